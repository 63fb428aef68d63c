#include "foundation/CancelToken.h"

#include "tests/foundation/WaitSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using Foundation::CancelToken;
using Foundation::RequestSerial;
using Foundation::RequestTicket;
using namespace std::chrono_literals;

namespace {

TEST(CancelToken, CopiesShareOneCancelAndCallbacksRunOnce) {
    CancelToken token;
    const CancelToken copy = token;
    int early = 0;
    auto registered = token.onCancel([&] { ++early; });
    EXPECT_FALSE(copy.cancelled());

    copy.cancel();
    copy.cancel(); // a second cancel runs nothing again
    EXPECT_TRUE(token.cancelled());
    EXPECT_EQ(early, 1);

    // Registered after the cancel: runs at once, on this thread.
    int late = 0;
    auto afterwards = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(CancelToken, ADroppedRegistrationIsNotCalled) {
    CancelToken token;
    int calls = 0;
    {
        auto registered = token.onCancel([&] { ++calls; });
    }
    token.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(CancelToken, ACancelFromAnotherThreadEndsAWaitAtOnce) {
    CancelToken token;
    EXPECT_FALSE(token.waitFor(1ms)); // the whole length passes uncancelled

    const auto start = std::chrono::steady_clock::now();
    std::thread canceller([token] {
        std::this_thread::sleep_for(20ms);
        token.cancel();
    });
    EXPECT_TRUE(token.waitFor(
        std::chrono::duration_cast<std::chrono::milliseconds>(WaitSupport::kPatience)));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, WaitSupport::kPatience / 2);
    EXPECT_TRUE(token.waitFor(10min)); // cancelled already: no wait at all
}

TEST(RequestSerial, ANewRequestOrAStopCancelsTheOneBefore) {
    RequestSerial requests;
    const RequestTicket first = requests.begin();
    EXPECT_TRUE(requests.isCurrent(first));

    const RequestTicket second = requests.begin();
    EXPECT_GT(second.generation, first.generation);
    EXPECT_TRUE(first.token.cancelled());
    EXPECT_FALSE(requests.isCurrent(first));
    EXPECT_TRUE(requests.isCurrent(second));

    requests.cancelCurrent();
    EXPECT_TRUE(second.token.cancelled());
    EXPECT_FALSE(requests.isCurrent(second));
    // A stop leaves the number: a stale ticket still looks stale.
    EXPECT_EQ(requests.current().generation, second.generation);
}

} // namespace
