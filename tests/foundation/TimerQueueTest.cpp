#include "foundation/ETimerQueue.h"
#include "tests/foundation/WaitSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Foundation;
using WaitSupport::Gate;
using WaitSupport::kPatience;
using Repeat = ETimerQueue::Repeat;

namespace {

constexpr int kHourMs = 3600 * 1000;

ETimerQueue& timers() {
    return ETimerQueue::instance();
}

// Gives a wrongly late call a chance to show before a test checks that none
// came. Never needed for a test to pass.
void linger() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Counts its calls per timer id and runs an optional hook on each call.
class CountingTarget : public ETimerTarget {
public:
    // Gets the target, the timer id and that id's call count (this one included).
    using Hook = std::function<void(CountingTarget&, int, int)>;

    explicit CountingTarget(Hook hook = {}) : hook_(std::move(hook)) {}

    // The owner's duty: no timer and no call may be left when the target goes.
    ~CountingTarget() override {
        for (int id : addedIds_) {
            timers().removeTimer(this, id);
        }
        timers().waitForCallbacks(this);
    }

    // Adds a timer for this target; the test thread only.
    bool add(int id, int intervalMs, Repeat repeat) {
        addedIds_.push_back(id);
        return timers().addTimer(this, id, intervalMs, repeat);
    }

    int calls(int id) {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_[id];
    }

    bool waitCalls(int id, int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return calls_[id] >= count; });
    }

    void onTimer(int id) override {
        int count = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            count = ++calls_[id];
        }
        changed_.notify_all();
        if (hook_) {
            hook_(*this, id, count);
        }
    }

private:
    const Hook hook_;
    // Written by the test thread only, before the timers it names run.
    std::vector<int> addedIds_;
    // mutex_ guards calls_, which pool threads write and the test reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, int> calls_;
};

TEST(ETimerQueueTest, PeriodicTimerRepeatsUntilRemoved) {
    CountingTarget target;
    ASSERT_TRUE(target.add(1, 10, Repeat::Periodic));
    ASSERT_TRUE(target.waitCalls(1, 4));

    timers().removeTimer(&target, 1);
    timers().waitForCallbacks(&target);
    const int callsAtRemoval = target.calls(1);
    linger();
    EXPECT_EQ(target.calls(1), callsAtRemoval);
}

// With an interval of an hour, only the immediate first call can come.
TEST(ETimerQueueTest, FirstCallComesAtOnce) {
    for (Repeat repeat : {Repeat::Once, Repeat::Periodic}) {
        CountingTarget target;
        ASSERT_TRUE(target.add(1, kHourMs, repeat));
        EXPECT_TRUE(target.waitCalls(1, 1)) << (repeat == Repeat::Once ? "one-shot" : "periodic");
    }
}

TEST(ETimerQueueTest, SecondPeriodicTimerForTheSameTargetAndIdIsRefused) {
    struct Case {
        const char* what;
        bool sameTarget;
        int id;
        Repeat repeat;
        bool added;
    };
    const Case cases[] = {
        {"periodic, same target and id", true, 1, Repeat::Periodic, false},
        {"periodic, same target, other id", true, 2, Repeat::Periodic, true},
        {"periodic, other target, same id", false, 1, Repeat::Periodic, true},
        {"one-shot, same target and id", true, 1, Repeat::Once, true},
    };
    for (const Case& c : cases) {
        CountingTarget first;
        CountingTarget other;
        ASSERT_TRUE(first.add(1, kHourMs, Repeat::Periodic)) << c.what;
        CountingTarget& second = c.sameTarget ? first : other;
        EXPECT_EQ(second.add(c.id, kHourMs, c.repeat), c.added) << c.what;
    }

    CountingTarget target;
    ASSERT_TRUE(target.add(1, kHourMs, Repeat::Periodic));
    timers().removeTimer(&target, 1);
    EXPECT_TRUE(target.add(1, kHourMs, Repeat::Periodic)) << "a removed timer may be added again";
}

TEST(ETimerQueueTest, InvalidTimersAreRefused) {
    CountingTarget target;
    EXPECT_FALSE(timers().addTimer(nullptr, 1, 10, Repeat::Periodic));
    EXPECT_FALSE(timers().addTimer(nullptr, 1, 10, Repeat::Once));
    EXPECT_FALSE(target.add(1, 0, Repeat::Periodic)) << "a periodic timer needs an interval";
    EXPECT_FALSE(target.add(1, -5, Repeat::Periodic));
    EXPECT_TRUE(target.add(2, 0, Repeat::Once)) << "a one-shot timer does not use its interval";
    EXPECT_TRUE(target.waitCalls(2, 1));
}

TEST(ETimerQueueTest, OneShotTimerAddedTwiceRunsTwice) {
    CountingTarget target;
    ASSERT_TRUE(target.add(7, kHourMs, Repeat::Once));
    ASSERT_TRUE(target.add(7, kHourMs, Repeat::Once));
    ASSERT_TRUE(target.waitCalls(7, 2));
    linger();
    EXPECT_EQ(target.calls(7), 2);
    // Each one-shot timer was gone once it ran, so nothing blocks a periodic one.
    EXPECT_TRUE(target.add(7, kHourMs, Repeat::Periodic));
}

TEST(ETimerQueueTest, RemovingAnUnknownTimerDoesNothing) {
    CountingTarget target;
    CountingTarget other;
    timers().removeTimer(&target, 1);
    ASSERT_TRUE(target.add(1, kHourMs, Repeat::Periodic));
    timers().removeTimer(&target, 2);
    timers().removeTimer(&other, 1);
    timers().removeTimer(nullptr, 1);
    EXPECT_FALSE(target.add(1, kHourMs, Repeat::Periodic)) << "the timer must still exist";
}

// The call holds at a gate: removeTimer returns regardless, the periodic
// timer skips its firings while its call runs, and nothing follows removal.
TEST(ETimerQueueTest, RemoveTimerDoesNotWaitForACallInProgress) {
    Gate entered;
    Gate release;
    CountingTarget target([&](CountingTarget&, int, int) {
        entered.open();
        release.waitOpen();
    });
    ASSERT_TRUE(target.add(1, 1, Repeat::Periodic));
    ASSERT_TRUE(entered.waitOpen());
    linger(); // Firings come due meanwhile; each must be skipped.

    auto removal = std::async(std::launch::async, [&target] { timers().removeTimer(&target, 1); });
    const bool removedWhileHeld = removal.wait_for(kPatience) == std::future_status::ready;
    release.open();
    EXPECT_TRUE(removedWhileHeld);
    timers().waitForCallbacks(&target);
    linger();
    EXPECT_EQ(target.calls(1), 1);
}

// A callback adds a one-shot timer, later removes its own periodic timer and
// waits for its target's callbacks, which must not wait for itself.
TEST(ETimerQueueTest, CallbacksMayChangeTimers) {
    CountingTarget target([](CountingTarget& self, int id, int count) {
        if (id != 1) {
            return;
        }
        if (count == 1) {
            EXPECT_TRUE(timers().addTimer(&self, 2, 0, Repeat::Once));
        } else if (count == 3) {
            timers().removeTimer(&self, 1);
            timers().waitForCallbacks(&self);
        }
    });
    ASSERT_TRUE(target.add(1, 1, Repeat::Periodic));
    ASSERT_TRUE(target.waitCalls(1, 3));
    ASSERT_TRUE(target.waitCalls(2, 1));
    timers().waitForCallbacks(&target);
    linger();
    EXPECT_EQ(target.calls(1), 3);
    EXPECT_EQ(target.calls(2), 1);
}

// Two callbacks can only meet if they run at the same time.
TEST(ETimerQueueTest, DifferentTimersRunConcurrently) {
    std::mutex mutex;
    std::condition_variable arrived;
    int present = 0;
    int met = 0;
    const auto meet = [&](CountingTarget&, int, int) {
        std::unique_lock<std::mutex> lock(mutex);
        ++present;
        arrived.notify_all();
        if (arrived.wait_for(lock, kPatience, [&] { return present == 2; })) {
            ++met;
        }
    };
    CountingTarget first(meet);
    CountingTarget second(meet);
    ASSERT_TRUE(first.add(1, 0, Repeat::Once));
    ASSERT_TRUE(second.add(1, 0, Repeat::Once));
    ASSERT_TRUE(first.waitCalls(1, 1));
    ASSERT_TRUE(second.waitCalls(1, 1));
    timers().waitForCallbacks(&first);
    timers().waitForCallbacks(&second);
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(met, 2);
}

// Runs in a child process: the exit starts while a callback is under way.
// The target outlives the queue's threads and uses the queue once more as it
// goes, as an object destroyed late in the exit might.
[[noreturn]] void exitDuringACallback() {
    struct SlowTarget : ETimerTarget {
        // No waitForCallbacks here: the shutdown alone must have let the
        // call finish before this runs.
        ~SlowTarget() override {
            timers().removeTimer(this, 1);
            if (!timers().addTimer(this, 2, 10, Repeat::Periodic)) {
                std::fputs("late timer refused\n", stderr);
            }
        }
        void onTimer(int) override {
            entered.open();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::fputs("callback finished\n", stderr);
        }
        Gate entered;
    };
    // Made before the queue's first use, so it is destroyed after the queue
    // has shut down.
    static SlowTarget target;
    if (!timers().addTimer(&target, 1, 0, Repeat::Once) || !target.entered.waitOpen()) {
        std::exit(1);
    }
    std::exit(0);
}

TEST(ETimerQueueDeathTest, ExitLetsACallbackInProgressFinish) {
    // The child must start afresh: this process already has threads and a queue.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitDuringACallback(), ::testing::ExitedWithCode(0),
                "callback finished.*late timer refused");
}

} // namespace
