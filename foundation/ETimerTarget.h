#pragma once

namespace Foundation {

// Receives the calls of timers added to the ETimerQueue.
class ETimerTarget {
public:
    virtual ~ETimerTarget() = default;

    // Slot 0. Called on one of the timer queue's pool threads with the id the
    // timer was added with. Calls for different timers may run at the same
    // time, so implementations protect their own data; calls for one timer
    // never overlap. It may add and remove timers, its own included. It should
    // not block for long: while it runs, its own timer skips its firings and
    // one of the few pool threads is taken.
    virtual void onTimer(int id) = 0;

protected:
    ETimerTarget() = default;
    ETimerTarget(const ETimerTarget&) = default;
    ETimerTarget& operator=(const ETimerTarget&) = default;
};

} // namespace Foundation
