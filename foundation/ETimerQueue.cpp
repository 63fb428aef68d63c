#include "foundation/ETimerQueue.h"

#include <algorithm>
#include <system_error>

namespace Foundation {

namespace {

// Enough for the few periodic refreshes of the program plus a slow callback or
// two; idle pool threads cost nothing but their stacks.
constexpr int kPoolThreads = 3;

} // namespace

// Shuts the queue down when the process-wide objects are destroyed at exit.
class ETimerQueue::ExitHook {
public:
    explicit ExitHook(ETimerQueue& queue) : queue_(queue) {}
    ExitHook(const ExitHook&) = delete;
    ExitHook& operator=(const ExitHook&) = delete;
    ~ExitHook() { queue_.shutdown(); }

private:
    ETimerQueue& queue_;
};

ETimerQueue& ETimerQueue::instance() {
    static ETimerQueue* const queue = new ETimerQueue;
    static ExitHook exitHook(*queue);
    return *queue;
}

ETimerQueue::ETimerQueue() {
    // On platforms with a component-object model these threads would join it
    // as a multi-threaded apartment; nothing on this platform needs it.
    try {
        scheduler_ = std::thread([this] { schedulerLoop(); });
        pool_.reserve(kPoolThreads);
        for (int i = 0; i < kPoolThreads; ++i) {
            pool_.emplace_back([this] { poolLoop(); });
        }
    } catch (const std::system_error&) {
        // Without all its threads the queue refuses every timer, as a
        // platform that refuses timers would.
        shutdown();
    }
}

void ETimerQueue::shutdown() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        timers_.clear();
        schedule_.clear();
        ready_.clear();
    }
    schedulerWake_.notify_all();
    poolWake_.notify_all();
    // Without the lock: a call that is finishing may still add or remove
    // timers, which the cleared queue then refuses or ignores. A process that
    // exits from inside onTimer cannot join the pool thread it runs on; that
    // one is left to end with the process.
    const std::thread::id self = std::this_thread::get_id();
    if (scheduler_.joinable()) {
        scheduler_.join();
    }
    for (std::thread& worker : pool_) {
        if (worker.joinable() && worker.get_id() != self) {
            worker.join();
        }
    }
}

bool ETimerQueue::addTimer(ETimerTarget* target, int id, int intervalMs, Repeat repeat) {
    const bool periodic = repeat == Repeat::Periodic;
    if (target == nullptr || (periodic && intervalMs < 1)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_) {
            return false;
        }
        if (periodic) {
            for (const auto& entry : timers_) {
                if (entry.second.target == target && entry.second.id == id) {
                    return false;
                }
            }
        }
        // A cookie is only reused after the counter wraps, and never while its
        // earlier timer still lives.
        Cookie cookie = nextCookie_++;
        while (timers_.count(cookie) != 0) {
            cookie = nextCookie_++;
        }
        const Clock::time_point now = Clock::now();
        timers_.emplace(cookie, Timer{target, id, periodic, std::chrono::milliseconds(intervalMs),
                                      now, true, false});
        schedule_.emplace(now, cookie);
    }
    schedulerWake_.notify_one();
    return true;
}

void ETimerQueue::removeTimer(ETimerTarget* target, int id) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.target == target && it->second.id == id) {
            unschedule(it->first, it->second);
            // A cookie still in ready_ or a call in progress finds no record
            // afterwards and does nothing more.
            timers_.erase(it);
            return;
        }
    }
}

void ETimerQueue::waitForCallbacks(ETimerTarget* target) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    callFinished_.wait(lock, [this, target, self] {
        for (const auto& call : calling_) {
            if (call.first == target && call.second != self) {
                return false;
            }
        }
        return true;
    });
}

void ETimerQueue::unschedule(Cookie cookie, Timer& timer) {
    if (timer.scheduled) {
        schedule_.erase({timer.due, cookie});
        timer.scheduled = false;
    }
}

void ETimerQueue::schedulerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (schedule_.empty()) {
            schedulerWake_.wait(lock);
            continue;
        }
        const auto [due, cookie] = *schedule_.begin();
        const Clock::time_point now = Clock::now();
        if (due > now) {
            schedulerWake_.wait_until(lock, due);
            continue;
        }
        schedule_.erase(schedule_.begin());
        Timer& timer = timers_.at(cookie);
        timer.scheduled = false;
        if (!timer.busy) {
            timer.busy = true;
            ready_.push_back(cookie);
            poolWake_.notify_one();
        }
        if (timer.repeat) {
            // Keep to the timer's own beat; after a stall (a slow machine, a
            // skipped firing) start a new beat from now instead of firing the
            // missed ones in a burst.
            Clock::time_point next = due + timer.interval;
            if (next <= now) {
                next = now + timer.interval;
            }
            timer.due = next;
            timer.scheduled = true;
            schedule_.emplace(next, cookie);
        }
    }
}

void ETimerQueue::poolLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        poolWake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
        if (stopping_) {
            return;
        }
        const Cookie cookie = ready_.front();
        ready_.pop_front();
        auto it = timers_.find(cookie);
        if (it == timers_.end()) {
            continue;
        }
        ETimerTarget* const target = it->second.target;
        const int id = it->second.id;
        if (!it->second.repeat) {
            timers_.erase(it);
        }
        const std::pair<const ETimerTarget*, std::thread::id> call(target,
                                                                   std::this_thread::get_id());
        calling_.push_back(call);
        lock.unlock();
        target->onTimer(id);
        lock.lock();
        calling_.erase(std::find(calling_.begin(), calling_.end(), call));
        callFinished_.notify_all();
        // Found again by cookie: the timer may have been removed meanwhile,
        // and another timer of the same target and id would have its own.
        auto after = timers_.find(cookie);
        if (after != timers_.end()) {
            after->second.busy = false;
        }
    }
}

} // namespace Foundation
