#pragma once

#include "foundation/ECriticalSection.h"
#include "player/Observers.h"

#include <atomic>
#include <vector>

namespace Player {

// Keeps a player state and tells the registered observers when it changes.
//
// stateLock guards stateObservers and every assignment of state. Observers run
// on the thread that changed the state, inside stateLock; one adapter change
// runs down adapter -> PlayerManager -> ThreadedProxy -> user interface nested
// in their stateLocks in that order, never the other way round.
class StateView {
public:
    void setState(PlayerState newState);
    // Lock-free read; the value may change at any moment after it returns.
    [[nodiscard]] PlayerState getState() const { return state.load(std::memory_order_acquire); }
    void addStateObserver(StateObserver* observer);
    void removeStateObserver(StateObserver* observer);

protected:
    StateView() = default;
    ~StateView() = default;
    Foundation::ECriticalSection& stateGuard() { return stateLock; }

private:
    std::atomic<PlayerState> state{StateStopped};
    std::vector<StateObserver*> stateObservers; // guarded by stateLock
    Foundation::ECriticalSection stateLock;
};

// Passes every player action to the registered observers on the emitting
// thread. actionLock guards actionObservers and is held while they are told,
// so an observer that removed itself is never called afterwards, whichever
// thread the owner emits on.
class ActionView {
public:
    void emitAction(Action action);
    void addActionObserver(ActionObserver* observer);
    void removeActionObserver(ActionObserver* observer);
    [[nodiscard]] ActionKind getLastAction() const {
        return lastAction.load(std::memory_order_relaxed);
    }

protected:
    ActionView() = default;
    ~ActionView() = default;

private:
    std::atomic<ActionKind> lastAction{ActionNone};
    std::vector<ActionObserver*> actionObservers; // guarded by actionLock
    Foundation::ECriticalSection actionLock;
};

} // namespace Player
