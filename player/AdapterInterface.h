#pragma once

#include "foundation/CancelToken.h"
#include "foundation/FailureDetail.h"
#include "player/LevelWatcher.h"
#include "player/StateView.h"

#include <vector>

namespace Player {

// Decoding and sound output. The PlayerManager is the only caller and calls
// it from one thread at a time, except stop, which may come from another
// thread while open is under way, and the cancel of open's token, which runs
// on the cancelling thread. State changes come from the caller's thread
// (open, stop) and from the audio library's notification threads (stall, end).
class AdapterInterface : public StateView, public ActionView {
public:
    virtual ~AdapterInterface() = default;

    // Loads and starts the audio library; emits ActionInitialized on success.
    [[nodiscard]] virtual bool initialize() = 0;
    // Frees everything the library holds; emits ActionShutDown.
    virtual void shutdown() = 0;
    // Opens and starts a stream; returns an OpenResult. Blocks while
    // connecting; a cancel of the token meanwhile (or before) acts as a stop
    // while connecting: the open gives up at once and returns OpenStopped.
    [[nodiscard]] virtual OpenResult open(const Foundation::EString& address,
                                          const Foundation::CancelToken& cancel) = 0;
    // An open that nothing else can cancel.
    [[nodiscard]] OpenResult open(const Foundation::EString& address) {
        return open(address, Foundation::CancelToken());
    }
    // While connecting only marks StateStopping; while playing stops and frees.
    virtual void stop() = 0;
    [[nodiscard]] virtual Foundation::EString getErrorText() = 0;
    virtual void setUserAgent(const Foundation::EString& userAgent) = 0;
    virtual void setProxy(const Foundation::EString& hostColonPort) = 0; // empty: none
    virtual void setNetBufferLength(int milliseconds) = 0;
    virtual void setVolume(double volume) = 0;
    [[nodiscard]] virtual double getVolume() = 0;
    [[nodiscard]] virtual int getLevel() = 0;
    // As ControlInterface::setLevelWatcher, for the output getLevel reads,
    // including outputs created later. Any thread, while open runs too.
    virtual void setLevelWatcher(LevelWatcher* watcher, int step) = 0;
    [[nodiscard]] virtual double getProgress() = 0;
    [[nodiscard]] virtual bool isBlockStream() = 0;
    [[nodiscard]] virtual OutputDeviceList getDevices() = 0;
    virtual void setPlayDevices(const Foundation::EString& devices) = 0;
    // What is known about the last failed open beyond getErrorText: the HTTP
    // status, the host that did not resolve, a missing file. Cleared with the
    // error by stop. Called by the PlayerManager after open returned.
    [[nodiscard]] virtual Foundation::FailureDetail getErrorDetail() { return {}; }

    // Filled and emptied by the owner while no stream is open; called by the
    // adapter on the audio library's threads.
    std::vector<StreamDSP*> streamDSPs;
    std::vector<StreamParser*> streamParsers;
};

} // namespace Player
