#pragma once

#include "foundation/EThreadedEventHandler.h"
#include "player/ControlInterface.h"
#include "player/PlayerEnvironment.h"

#include <atomic>
#include <memory>

namespace Player {

class PlayerManager;

// Puts the player on a thread of its own. The operations that may take long
// (initialize, shutdown, play, next, previous, stop) are queued and run one
// after the other on the worker thread, in the order they were asked for; the
// quick ones call the PlayerManager at once on the caller's thread. The
// manager's state changes and actions are passed on to the proxy's own
// observers.
//
// Threads: one caller thread (normally the user interface) calls the proxy;
// handleEvent and every queued operation run on the worker thread, which also
// runs the reaction to an ended stream (event EventStreamEnded, posted from
// the audio library's notification thread). State changes and actions reach
// the proxy's observers on the worker thread or on a notification thread,
// inside the state locks adapter -> PlayerManager -> proxy (the proxy's
// stateLock is the innermost); observers must not wait for the caller's
// thread there. The proxy adds no lock of its own: the event queue has its
// own, initializePending and shutdownRequested are atomic, and the play
// requests are the manager's (PlayerManager::beginRequest).
//
// Each play, next, previous and new source list begins a request when it is
// asked for, on the caller's thread, which cancels the request before it at
// once; a stop cancels the current one. So the procedure under way gives up
// without waiting for its turn in the queue, and a request that was queued
// before a newer one or a stop is dropped when the worker reaches it.
class ThreadedProxy final : public ControlInterface,
                            public StateObserver,
                            public ActionObserver,
                            public Foundation::EThreadedEventHandler {
public:
    // The event types of the worker's queue. The param of EventPlay,
    // EventNext, EventPrevious and EventStreamEnded is the number of the
    // request it belongs to (PlayerManager::requestNumber); else 0.
    enum EventType : int {
        EventInitialize = 0,
        EventShutdown = 1,
        EventPlay = 2,
        EventNext = 3,
        EventPrevious = 4,
        EventStop = 5,
        EventStreamEnded = 6,
    };

    // Starts the worker thread and creates the PlayerManager. The
    // environment's pointers must outlive the proxy.
    explicit ThreadedProxy(const PlayerEnvironment& environment);
    // Waits for the worker thread to finish every queued operation up to the
    // shut-down (queued here if nobody asked for it), then destroys the
    // PlayerManager.
    ~ThreadedProxy() override;
    ThreadedProxy(const ThreadedProxy&) = delete;
    ThreadedProxy& operator=(const ThreadedProxy&) = delete;

    // ControlInterface
    void initialize() override;
    void shutdown() override;
    void setSources(const Foundation::EStringList& addresses) override;
    void setSource(const Foundation::EString& address) override;
    void play() override;
    void stop() override;
    void next() override;
    void previous() override;
    void cancelConnect() override;
    [[nodiscard]] bool isMuted() override;
    void mute() override;
    void unmute() override;
    void setVolume(double volume) override;
    [[nodiscard]] double getVolume() override;
    [[nodiscard]] int getLevel() override;
    void setLevelWatcher(LevelWatcher* watcher, int step) override;
    [[nodiscard]] double getProgress() override;
    [[nodiscard]] PlayerState getState() override;
    [[nodiscard]] OutputDeviceList getDevices() override;

    // The PlayerManager's state changes and actions.
    void stateChanged(PlayerState newState) override;
    void actionPerformed(Action action) override;

    // The owned manager, for the core's wiring and for tests; calls on it
    // bypass the queue.
    [[nodiscard]] PlayerManager& manager() { return *manager_; }

protected:
    int handleEvent(int type, int param) override;

private:
    StationSourceList* sources;
    std::unique_ptr<PlayerManager> manager_;
    ControlInterface* target = nullptr;
    // An initialize was asked for and has not started yet: a stop, which
    // empties the queue, must not drop it.
    std::atomic<bool> initializePending{false};
    // A shutdown was asked for: a stop must not drop it either, and the
    // destructor need not queue one.
    std::atomic<bool> shutdownRequested{false};

    // Begins a request and queues the operation of `type` for it.
    void postRequest(EventType type);
};

} // namespace Player
