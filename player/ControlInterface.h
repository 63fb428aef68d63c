#pragma once

#include "player/LevelWatcher.h"
#include "player/StateView.h"

namespace Player {

// What the user interface and the core use to drive the player. The
// ThreadedProxy implements it by queueing play, next, previous, stop,
// initialize and shutdown onto the player's worker thread; every other call
// runs directly on the caller's thread. The PlayerManager implements it
// synchronously on whatever thread the proxy calls it from.
class ControlInterface : public StateView, public ActionView {
public:
    virtual ~ControlInterface() = default;

    virtual void initialize() = 0;
    virtual void shutdown() = 0;
    // Replace the station source list, then play.
    virtual void setSources(const Foundation::EStringList& sources) = 0;
    virtual void setSource(const Foundation::EString& source) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Asks a connection attempt in progress to give up; never blocks.
    virtual void cancelConnect() = 0;
    [[nodiscard]] virtual bool isMuted() = 0;
    virtual void mute() = 0;
    virtual void unmute() = 0;
    virtual void setVolume(double volume) = 0; // 0.0 to 1.0; leaves the muted state
    [[nodiscard]] virtual double getVolume() = 0;
    // Packed peak level: left channel in the low 16 bits, right in the high 16.
    [[nodiscard]] virtual int getLevel() = 0;
    // `watcher` (nullptr: none) hears when either channel of getLevel moved
    // by at least `step` (of 32768) since it last heard. Any thread; once
    // this returns, a watcher it replaced is never called again.
    virtual void setLevelWatcher(LevelWatcher* watcher, int step) = 0;
    // Percent of the stream's length played; -1.0 for a stream without length.
    [[nodiscard]] virtual double getProgress() = 0;
    // The mirrored state; hides the StateView read on purpose.
    [[nodiscard]] virtual PlayerState getState() = 0;
    // The output devices under the numbers "Sound/PlayOnDevices" takes.
    [[nodiscard]] virtual OutputDeviceList getDevices() = 0;
};

} // namespace Player
