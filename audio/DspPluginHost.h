#pragma once

#include "audio/DspPlugin.h"
#include "foundation/EConfig.h"
#include "foundation/EString.h"

#include <memory>
#include <vector>

namespace Audio {

class DSPManager;

// Loads every DSP plug-in ("dsp_*.so") of the plug-in folders at start,
// re-enables the ones listed in "Plugins/WinampDSP", and at the end records
// which are enabled and shuts them all down.
//
// It reads and writes its one key itself at construction and destruction and
// is not registered with the settings store. Everything runs on the
// user-interface thread; the caller holds whatever lock guards the store
// around construction, destruction, readConfig and writeConfig.
class DspPluginHost : public Foundation::EConfigurable {
public:
    // The menu commands of the "Plugins" submenu: plug-in i has "Enable" at
    // kFirstMenuCommand + 2i and "Configure" at kFirstMenuCommand + 2i + 1.
    static constexpr int kFirstMenuCommand = 5632;

    // Searches the folders in the order given (normally the program folder's
    // "plugins" and the install's plug-in folder) for "dsp_*.so", each folder
    // in name order. A file name found in an earlier folder hides the same
    // name in later ones, so a user's own copy of a shipped plug-in wins.
    // Files that are not plug-ins are skipped. Then reads the settings.
    DspPluginHost(Foundation::EConfig& settings, DSPManager& dsp,
                  std::vector<Foundation::EString> folders);
    // Writes "Plugins/WinampDSP", takes every plug-in out of the chain, then
    // from the last to the first: quit, wait for its configuration thread,
    // release the library.
    ~DspPluginHost() override;
    DspPluginHost(const DspPluginHost&) = delete;
    DspPluginHost& operator=(const DspPluginHost&) = delete;

    // The loaded plug-ins in the order found; owned by the loader.
    [[nodiscard]] std::vector<DspPlugin*> getPlugins() const;

    // Enables every loaded plug-in whose path is listed, in the order listed
    // (the order they then take in the chain). Listed paths that match no
    // plug-in are ignored.
    void readConfig(Foundation::EConfig& config) override;
    // The paths of the enabled plug-ins in load order, joined by ",".
    void writeConfig(Foundation::EConfig& config) override;

    // Runs a "Plugins" submenu command: toggles "Enable" or opens
    // "Configure". False when the command is not one of the submenu's.
    bool runMenuCommand(int command);

private:
    Foundation::EConfig& settings_;
    std::vector<std::unique_ptr<DspPlugin>> plugins_;
    DSPManager& dsp_;
};

} // namespace Audio
