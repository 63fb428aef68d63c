#include "player/StateView.h"

#include <algorithm>
#include <mutex>

namespace Player {

void StateView::setState(PlayerState newState) {
    if (state.load(std::memory_order_acquire) == newState) {
        return;
    }
    std::lock_guard guard(stateLock);
    if (state.exchange(newState, std::memory_order_acq_rel) == newState) {
        return; // another thread got there first
    }
    for (StateObserver* observer : stateObservers) {
        observer->stateChanged(newState);
    }
}

void StateView::addStateObserver(StateObserver* observer) {
    if (observer == nullptr) {
        return;
    }
    std::lock_guard guard(stateLock);
    stateObservers.push_back(observer);
}

void StateView::removeStateObserver(StateObserver* observer) {
    std::lock_guard guard(stateLock);
    std::erase(stateObservers, observer);
}

void ActionView::emitAction(Action action) {
    lastAction.store(action.kind, std::memory_order_relaxed);
    std::lock_guard guard(actionLock);
    for (ActionObserver* observer : actionObservers) {
        observer->actionPerformed(action);
    }
}

void ActionView::addActionObserver(ActionObserver* observer) {
    if (observer != nullptr) {
        std::lock_guard guard(actionLock);
        actionObservers.push_back(observer);
    }
}

void ActionView::removeActionObserver(ActionObserver* observer) {
    std::lock_guard guard(actionLock);
    std::erase(actionObservers, observer);
}

} // namespace Player
