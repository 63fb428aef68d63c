#pragma once

#include "foundation/EString.h"
#include "foundation/EThreadingTarget.h"
#include "player/Observers.h"

struct KestrovaDspModule;

namespace Audio {

class DSPManager;

// One loaded DSP plug-in: a shared object exporting winampDSPGetHeader2 (see
// plugins/include/kestrova_dsp_plugin.h). Enabled, it is one more StreamDSP in
// the DSPManager's chain; its configuration runs on the plug-in's own thread.
//
// Threads: load, configure, setEnabled, quit and unload run on the
// user-interface thread, which alone reads and writes initialized_ and
// enabled_. `process` runs on output threads and `run` on the plug-in's
// thread; both only read module_, which is fixed once load has returned.
class DspPlugin : public Player::StreamDSP, public Foundation::EThreadingTarget {
public:
    explicit DspPlugin(DSPManager& dsp);
    // Waits for an open configuration call, then releases the library if
    // unload has not. The owner calls quit first.
    ~DspPlugin() override;

    // Loads the shared object at path (a full path), asks it for its header
    // and module 0 and hands the module the library handle and a null parent
    // window. Nothing of the plug-in runs beyond the header and module
    // getters. False, with nothing kept, when the file is not a shared
    // object, lacks the export, or either getter gives null.
    [[nodiscard]] bool load(const Foundation::EString& path);

    // The module's sample function on the block, described as 16-bit stereo
    // at 44100 Hz; returns the frames it kept times 4, at most bytes.
    int process(void* samples, int bytes) override;

    // Initialises the plug-in if need be, then shows its configuration on the
    // plug-in's own thread; nothing more while that thread still runs.
    void configure();
    // Whether the module has a configuration function at all; without one,
    // configure shows the user nothing.
    [[nodiscard]] bool hasSettings() const;
    // Adds the plug-in to the DSPManager's chain (initialising it first if
    // need be) or removes it; nothing when it already is in that state.
    void setEnabled(bool on);
    [[nodiscard]] bool isEnabled() const { return enabled_; }
    [[nodiscard]] bool isInitialized() const { return initialized_; }

    // The module's description from the system character set; empty when no
    // module is loaded.
    [[nodiscard]] Foundation::EString displayName() const;
    [[nodiscard]] const Foundation::EString& path() const { return path_; }

    // The module's quit function, for shutdown; the plug-in must be out of
    // the chain by then.
    void quit();
    // Releases the library. The plug-in's thread must have ended.
    void unload();

protected:
    // The module's configuration function (the plug-in's own thread).
    void run() override;

private:
    void initializeOnce();

    bool initialized_ = false;
    bool enabled_ = false;
    void* library_ = nullptr;
    Foundation::EString path_;
    KestrovaDspModule* module_ = nullptr;
    DSPManager& dsp_;
};

} // namespace Audio
