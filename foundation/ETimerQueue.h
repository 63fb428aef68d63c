#pragma once

#include "foundation/ETimerTarget.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace Foundation {

// The process-wide timer queue: calls an ETimerTarget back on a pool thread,
// once or periodically. One scheduler thread sleeps until the earliest due
// time and hands due timers to a small pool of threads, so a slow onTimer
// holds up only its own timer. The queue is created on first use; at process
// exit its threads are stopped and joined in the order of the process-wide
// objects' exit (the reverse of their creation). The object itself is never
// destroyed, so a destructor that runs later and removes its timers finds an
// empty queue instead of freed memory.
//
// Every timer fires for the first time at once. A periodic timer then fires
// every interval; a firing that comes due while the previous call for the
// same timer is still waiting or running is skipped, not queued, so calls
// never pile up or overlap. A one-shot timer fires that once only and is gone.
//
// A target must outlive its timers. Before destroying one, remove its timers
// and then call waitForCallbacks, because a call already under way may still
// finish after removeTimer has returned.
class ETimerQueue {
public:
    enum class Repeat { Once, Periodic };

    // The queue, created (with its threads) on the first call. Any thread.
    static ETimerQueue& instance();

    ~ETimerQueue() = delete;
    ETimerQueue(const ETimerQueue&) = delete;
    ETimerQueue& operator=(const ETimerQueue&) = delete;

    // Adds a timer that calls target->onTimer(id) at once and, for a periodic
    // one, every intervalMs milliseconds after. Returns false, adding
    // nothing, when target is null, when a periodic timer has an interval
    // below 1 ms, when the queue is shutting down, or when a periodic timer is
    // asked for while any timer with the same target and id exists (a
    // periodic timer runs at most once per target and id). One-shot timers
    // ignore the interval and are never refused for that reason.
    //
    // Any thread, including onTimer; it does not wait for any callback.
    bool addTimer(ETimerTarget* target, int id, int intervalMs, Repeat repeat);

    // Removes the first timer (in the order they were added) with this target
    // and id; nothing happens when there is none. Does not wait for a call in
    // progress, which may still finish after this returns; no other call of
    // that timer follows. Any thread, including onTimer.
    void removeTimer(ETimerTarget* target, int id);

    // Blocks until no call of target's timers is in progress, except one on
    // the calling thread itself (so onTimer may call it). Once the target's
    // timers are removed no new call can begin, so removeTimer followed by
    // this makes it safe to destroy the target. A timer of the target that is
    // still in the queue may call it again afterwards. Any thread.
    void waitForCallbacks(ETimerTarget* target);

private:
    using Clock = std::chrono::steady_clock;
    using Cookie = std::uint32_t;

    struct Timer {
        ETimerTarget* target;
        int id;
        bool repeat;
        Clock::duration interval;
        // When it fires next; valid while scheduled.
        Clock::time_point due;
        bool scheduled;
        // Handed to the pool and its call not finished yet.
        bool busy;
    };

    class ExitHook;

    ETimerQueue();

    // Stops the threads at process exit: every timer is dropped, no call
    // starts any more, calls under way finish, then every thread is joined.
    // Later addTimer calls are refused. Runs on the exiting thread.
    void shutdown();
    void schedulerLoop();
    void poolLoop();
    void unschedule(Cookie cookie, Timer& timer);

    // mutex_ guards every field below except the thread objects. The scheduler
    // and pool threads hold it only to move timers between the fields; onTimer
    // is always called without it, so callbacks may add and remove timers.
    std::mutex mutex_;
    // The scheduler sleeps on this until the earliest due time, a new timer or
    // the shutdown.
    std::condition_variable schedulerWake_;
    // Pool threads sleep on this until a timer is ready or the shutdown.
    std::condition_variable poolWake_;
    // Signalled when a call has finished, for waitForCallbacks.
    std::condition_variable callFinished_;
    // Every live timer by its cookie. Cookies count up, so the map's order is
    // the order of adding until the 32-bit counter wraps.
    std::map<Cookie, Timer> timers_;
    // Scheduled firings in time order: (due, cookie) of each scheduled timer.
    std::set<std::pair<Clock::time_point, Cookie>> schedule_;
    // Cookies of timers that are due and wait for a pool thread.
    std::deque<Cookie> ready_;
    // The calls under way: each target with the pool thread that calls it,
    // entered before the lock is let go for the call and left after it.
    std::vector<std::pair<const ETimerTarget*, std::thread::id>> calling_;
    Cookie nextCookie_ = 0;
    bool stopping_ = false;

    // Started by the constructor, joined by shutdown; not touched in between.
    std::thread scheduler_;
    std::vector<std::thread> pool_;
};

} // namespace Foundation
