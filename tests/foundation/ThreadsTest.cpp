#include "foundation/ECriticalSection.h"
#include "foundation/EThreadedEventHandler.h"
#include "foundation/EThreadingTarget.h"
#include "tests/foundation/WaitSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace Foundation;
using WaitSupport::Gate;
using WaitSupport::kPatience;

namespace {

// Asks another thread whether it can take the lock right now.
bool otherThreadCanEnter(ECriticalSection& section) {
    auto probe = std::async(std::launch::async, [&section] {
        if (!section.tryEnter()) {
            return false;
        }
        section.leave();
        return true;
    });
    return probe.get();
}

TEST(ECriticalSectionTest, OwnerReentersWhileOthersWaitForTheLastLeave) {
    ECriticalSection section;
    section.enter();
    {
        std::lock_guard<ECriticalSection> again(section);
        EXPECT_FALSE(otherThreadCanEnter(section));
    }
    EXPECT_FALSE(otherThreadCanEnter(section)) << "one leave per enter";
    section.leave();
    EXPECT_TRUE(otherThreadCanEnter(section));
}

// A target whose run holds at a gate, so a test controls when the thread ends.
class GatedTarget : public EThreadingTarget {
public:
    ~GatedTarget() override {
        release.open();
        waitForThread();
    }

    Gate started;
    Gate release;
    std::atomic<int> runs{0};
    std::atomic<bool> leftRun{false};

protected:
    void run() override {
        leftRun = false;
        ++runs;
        started.open();
        release.waitOpen();
        leftRun = true;
    }
};

// A target whose run returns at once.
class QuickTarget : public EThreadingTarget {
public:
    ~QuickTarget() override { waitForThread(); }

    std::atomic<int> runs{0};

protected:
    void run() override { ++runs; }
};

TEST(EThreadingTargetTest, StartingARunningTargetIsRefused) {
    GatedTarget target;
    ASSERT_TRUE(startThread(&target));
    ASSERT_TRUE(target.started.waitOpen());
    EXPECT_TRUE(target.isRunning());
    EXPECT_FALSE(startThread(&target));

    target.release.open();
    target.waitForThread();
    EXPECT_FALSE(target.isRunning());
    EXPECT_EQ(target.runs, 1) << "the refused start must not have run a second thread";
}

TEST(EThreadingTargetTest, NullTargetIsRefused) {
    EXPECT_FALSE(startThread(nullptr));
}

// Each start follows the end of the previous run at once, while the ended
// thread may not have been joined yet.
TEST(EThreadingTargetTest, StartsAgainAfterItsThreadEnded) {
    QuickTarget target;
    constexpr int kStarts = 100;
    for (int i = 0; i < kStarts; ++i) {
        ASSERT_TRUE(startThread(&target)) << "start " << i;
        target.waitForThread();
        ASSERT_FALSE(target.isRunning());
    }
    EXPECT_EQ(target.runs, kStarts);
}

TEST(EThreadingTargetTest, WaitingOnAnIdleTargetReturnsFalse) {
    QuickTarget target;
    EXPECT_FALSE(target.waitForThread()) << "never started";

    ASSERT_TRUE(startThread(&target));
    target.waitForThread();
    EXPECT_FALSE(target.waitForThread()) << "already ended";
}

// Several threads wait while run is held; none returns before run has left.
// Whether a waiter comes in time to wait depends on scheduling, so the case
// is repeated until the main thread has really waited.
TEST(EThreadingTargetTest, WaitersReturnOnceTheThreadHasEnded) {
    bool mainThreadWaited = false;
    for (int attempt = 0; attempt < 20 && !mainThreadWaited; ++attempt) {
        GatedTarget target;
        ASSERT_TRUE(startThread(&target));
        std::vector<std::future<bool>> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.push_back(std::async(std::launch::async, [&target] {
                target.waitForThread();
                return target.leftRun.load();
            }));
        }
        std::thread opener([&target] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            target.release.open();
        });
        mainThreadWaited = target.waitForThread();
        EXPECT_TRUE(target.leftRun) << "waitForThread returned before run had ended";
        EXPECT_FALSE(target.isRunning());
        opener.join();
        for (auto& waiter : waiters) {
            ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
            EXPECT_TRUE(waiter.get()) << "a waiter returned before run had ended";
        }
    }
    EXPECT_TRUE(mainThreadWaited);
}

// Waiters come while the thread is ending: the main thread and a helper that
// starts waiting the moment it sees the round begin. Either may find the
// thread running or ended, but neither may be left waiting.
TEST(EThreadingTargetTest, WaitersRacingTheEndAreReleased) {
    QuickTarget target;
    constexpr int kRounds = 300;
    std::atomic<int> begun{0};
    std::atomic<int> released{0};
    std::thread helper([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (begun.load() < round) {
                std::this_thread::yield();
            }
            target.waitForThread();
            released = round;
        }
    });
    for (int round = 1; round <= kRounds; ++round) {
        if (!startThread(&target)) {
            ADD_FAILURE() << "start refused in round " << round;
            break;
        }
        begun = round;
        target.waitForThread();
        EXPECT_FALSE(target.isRunning());
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (released.load() < round && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (released.load() < round) {
            ADD_FAILURE() << "the helper is still waiting in round " << round;
            break;
        }
    }
    begun = kRounds; // Lets the helper run out if a round failed.
    helper.join();
}

using Posted = std::pair<int, int>;

// Records every event it handles. Type kQuit ends the thread; type kHold
// holds the worker until `release` opens; type kRepost posts (param, 0) to
// its own queue.
class RecordingHandler : public EThreadedEventHandler {
public:
    static constexpr int kQuit = 1;
    static constexpr int kHold = 9;
    static constexpr int kRepost = 8;

    explicit RecordingHandler(const std::vector<Posted>& postedAtOnce = {}) {
        for (const Posted& event : postedAtOnce) {
            postEvent(event.first, event.second);
        }
    }

    // The owner's duty: end the thread before the handler goes.
    ~RecordingHandler() override {
        release.open();
        postEvent(kQuit, 0);
        waitForThread();
    }

    std::vector<Posted> handled() {
        std::lock_guard<std::mutex> guard(mutex_);
        return handled_;
    }

    bool waitHandled(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return handled_.size() >= count; });
    }

    Gate holding;
    Gate release;

protected:
    int handleEvent(int type, int param) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            handled_.emplace_back(type, param);
        }
        changed_.notify_all();
        if (type == kHold) {
            holding.open();
            release.waitOpen();
        }
        if (type == kRepost) {
            postEvent(param, 0);
        }
        return type == kQuit ? kEndThread : 0;
    }

private:
    // mutex_ guards handled_; the worker writes it, the test reads it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> handled_;
};

TEST(EThreadedEventHandlerTest, EventsPostedBeforeTheLoopRunsAreHandledInOrder) {
    const std::vector<Posted> early = {{2, 20}, {3, 30}, {4, 40}};
    RecordingHandler handler(early);
    ASSERT_TRUE(handler.waitHandled(early.size()));
    EXPECT_EQ(handler.handled(), early);
}

// Events posted while the thread is ended wait for the next start.
TEST(EThreadedEventHandlerTest, RestartHandlesEventsQueuedMeanwhile) {
    RecordingHandler handler;
    handler.postEvent(RecordingHandler::kQuit, 0);
    handler.waitForThread();
    ASSERT_FALSE(handler.isRunning());

    handler.postEvent(6, 1);
    handler.postEvent(7, 2);
    ASSERT_TRUE(startThread(&handler));
    ASSERT_TRUE(handler.waitHandled(3));
    const std::vector<Posted> expected = {{RecordingHandler::kQuit, 0}, {6, 1}, {7, 2}};
    EXPECT_EQ(handler.handled(), expected);
}

TEST(EThreadedEventHandlerTest, ClearThenPostLeavesExactlyThatEvent) {
    RecordingHandler handler;
    handler.postEvent(RecordingHandler::kHold, 0);
    ASSERT_TRUE(handler.holding.waitOpen());
    handler.postEvent(2, 0);
    handler.postEvent(3, 0);
    handler.clearEvents();
    handler.postEvent(5, 0);
    handler.postEvent(RecordingHandler::kQuit, 0);
    handler.release.open();
    handler.waitForThread();

    const std::vector<Posted> expected = {
        {RecordingHandler::kHold, 0}, {5, 0}, {RecordingHandler::kQuit, 0}};
    EXPECT_EQ(handler.handled(), expected)
        << "the held event completes, the cleared ones never run";
}

TEST(EThreadedEventHandlerTest, EndingTheThreadLeavesLaterEventsUnhandled) {
    RecordingHandler handler;
    handler.postEvent(RecordingHandler::kHold, 0);
    ASSERT_TRUE(handler.holding.waitOpen());
    handler.postEvent(RecordingHandler::kQuit, 0);
    handler.postEvent(3, 0);
    handler.postEvent(4, 0);
    handler.release.open();
    handler.waitForThread();

    EXPECT_FALSE(handler.isRunning());
    const std::vector<Posted> expected = {{RecordingHandler::kHold, 0},
                                          {RecordingHandler::kQuit, 0}};
    EXPECT_EQ(handler.handled(), expected);
}

TEST(EThreadedEventHandlerTest, ConcurrentPostersLoseNothing) {
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 2000;
    RecordingHandler handler;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&handler, p] {
            for (int i = 0; i < kPerPoster; ++i) {
                handler.postEvent(100 + p, i);
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(handler.waitHandled(kPosters * kPerPoster));

    const std::vector<Posted> handled = handler.handled();
    ASSERT_EQ(handled.size(), static_cast<std::size_t>(kPosters * kPerPoster));
    std::vector<int> nextParam(kPosters, 0);
    for (const Posted& event : handled) {
        const int poster = event.first - 100;
        ASSERT_TRUE(poster >= 0 && poster < kPosters) << event.first;
        ASSERT_EQ(event.second, nextParam[poster]++) << "poster " << poster << " out of order";
    }
}

// Each post comes as the worker goes back to sleep: a post between its look
// at the empty queue and its wait must still wake it, or the round never ends.
// The window is narrow, so this is a stress test; it cannot prove its absence.
TEST(EThreadedEventHandlerTest, PingPongNeverLosesAWakeUp) {
    RecordingHandler handler;
    constexpr int kRounds = 20000;
    for (int i = 0; i < kRounds; ++i) {
        handler.postEvent(2, i);
        ASSERT_TRUE(handler.waitHandled(static_cast<std::size_t>(i) + 1)) << "round " << i;
    }
}

TEST(EThreadedEventHandlerTest, HandlerMayPostToItsOwnQueue) {
    RecordingHandler handler;
    handler.postEvent(RecordingHandler::kRepost, 6);
    ASSERT_TRUE(handler.waitHandled(2));
    const std::vector<Posted> expected = {{RecordingHandler::kRepost, 6}, {6, 0}};
    EXPECT_EQ(handler.handled(), expected);
}

} // namespace
