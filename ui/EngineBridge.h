#pragma once

#include "player/Observers.h"

#include <QObject>
#include <atomic>
#include <mutex>
#include <variant>
#include <vector>

class KestrovaCore;
class MetaManager;

namespace UI {

class PlayerModel;

// The one way the engine's notices reach the desktop program: it observes
// the player, the MetaManager and the recorder on their threads, queues what
// they tell and hands the queue to the PlayerModel on the UI thread. A burst
// of notices is one hand-over: the actions and states in the order they
// came, then one reading of the texts and switches.
class EngineBridge : public QObject,
                     public Player::ActionObserver,
                     public Player::StateObserver,
                     public Player::MetaObserver,
                     public Player::RecorderObserver {
    Q_OBJECT

public:
    // Registers with the engine at once.
    EngineBridge(KestrovaCore& core, MetaManager& meta, PlayerModel& model);
    // Unregisters, if stop() has not.
    ~EngineBridge() override;
    EngineBridge(const EngineBridge&) = delete;
    EngineBridge& operator=(const EngineBridge&) = delete;

    // Unregisters from the engine; notices racing it, and any still queued,
    // go nowhere. UI thread.
    void stop();

    // Any thread: the core switched recording off at a stream's start.
    void recordingSwitchedOff();

    // Observers: any thread; each only queues.
    void actionPerformed(Player::Action action) override;
    void stateChanged(Player::PlayerState newState) override;
    void metaChanged(Player::MetaField what) override;
    void recorderChanged(Player::RecorderStatus status) override;

private:
    struct RecordingOff {};
    using Notice = std::variant<Player::Action, Player::PlayerState, Player::RecorderStatus,
                                RecordingOff, std::monostate>;
    void queue(Notice notice);
    void handOver();

    KestrovaCore& core_;
    MetaManager& meta_;
    PlayerModel& model_;
    // Guards queued_. Taken by the engine's threads for a push and by the
    // UI thread to take the queue; nothing else runs under it.
    std::mutex lock_;
    std::vector<Notice> queued_;
    // Cleared by stop before the observers go. Read on any thread.
    std::atomic<bool> observing_{true};
    bool registered_ = true; // UI thread
};

} // namespace UI
