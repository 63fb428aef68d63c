#include "player/ThreadedProxy.h"

#include "player/PlayerManager.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/LocalHttpServer.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Foundation::EString;
using Foundation::EStringList;
using Player::ThreadedProxy;
using PlayerTests::A;
using PlayerTests::addresses;
using PlayerTests::B;
using PlayerTests::C;
using PlayerTests::EventLog;
using PlayerTests::failedOpen;
using PlayerTests::joined;
using PlayerTests::OpenScript;
using PlayerTests::playingOpen;
using TestSupport::LocalHttpServer;

std::size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// A proxy with its worker thread, initialised, observed by `log`.
class ThreadedProxyTest : public ::testing::Test {
protected:
    using PlayerManagerWaits = Player::PlayerManager::WaitTimes;

    void start(PlayerManagerWaits waits = {1ms, 1ms}) {
        proxy = std::make_unique<ThreadedProxy>(world.environment);
        proxy->addStateObserver(&log);
        proxy->addActionObserver(&log);
        proxy->manager().setWaitTimes(waits);
        proxy->initialize();
        ASSERT_TRUE(log.waitFor("action ActionInitialized"));
        log.clear();
    }

    // Lets the worker finish every queued operation and end.
    void finish() {
        if (proxy != nullptr) {
            proxy->shutdown();
            proxy.reset();
        }
    }

    void TearDown() override { finish(); }

    PlayerTests::PlayerWorld world;
    EventLog log;
    std::unique_ptr<ThreadedProxy> proxy;
};

TEST_F(ThreadedProxyTest, ObserversSeeThePlaylistStateBeforeConnecting) {
    const std::string X = "http://station.invalid/x";
    const std::string Y = "http://station.invalid/y";
    LocalHttpServer server;
    ASSERT_TRUE(server.start(LocalHttpServer::routes({
        {"/two.pls",
         LocalHttpServer::response("200 OK", "[playlist]\nFile1=" + X + "\nFile2=" + Y + "\n",
                                   "Content-Type: audio/x-scpls\r\n")},
    })));
    world.audio.script(X, {{Player::OpenRetry}});
    world.audio.script(Y, {{Player::OpenPlaying}});
    start();

    proxy->setSource(EString::fromUtf8(server.url("/two.pls")));

    ASSERT_TRUE(log.waitFor("state StatePlaying"));
    EXPECT_EQ(log.lines(), joined({{"action ActionRetrievingPlaylist " + server.url("/two.pls"),
                                    "state StateRetrievingPlaylist"},
                                   failedOpen(X),
                                   playingOpen(Y)}));
    EXPECT_EQ(proxy->getState(), Player::StatePlaying);
}

TEST_F(ThreadedProxyTest, StopDropsTheRequestsQueuedBeforeIt) {
    struct Case {
        const char* name;
        bool adapterNoticesStop;
    };
    const Case cases[] = {{"AdapterGivesUp", true}, {"OpenSucceedsAnyway", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finish();
        world.audio.setDefaultResult(Player::OpenPlaying);
        world.audio.setHonourStop(c.adapterNoticesStop);
        world.sources.setSources(addresses({A, B, C}));
        start();
        const auto opensBefore = world.audio.opens().size();
        world.audio.holdOpens(true);

        proxy->play();
        ASSERT_TRUE(world.audio.waitForHeldOpen());
        // The worker is blocked; the state comes from the proxy's mirror.
        EXPECT_EQ(proxy->getState(), Player::StateConnecting);
        proxy->play();
        proxy->next();
        proxy->next();
        proxy->stop();
        world.audio.holdOpens(false);
        if (!c.adapterNoticesStop) {
            world.audio.releaseOpen();
        }
        finish();

        const auto opens = world.audio.opens();
        const std::vector<std::string> opened(opens.begin() + static_cast<long>(opensBefore),
                                              opens.end());
        if (c.adapterNoticesStop) {
            // Each newer request cancelled the open before it at once, so the
            // worker may have begun the superseded ones; none of them played.
            ASSERT_FALSE(opened.empty());
            EXPECT_EQ(opened.front(), A);
            EXPECT_LE(opened.size(), 4U);
            EXPECT_EQ(log.count("state StatePlaying"), 0);
        } else {
            EXPECT_EQ(opened, std::vector<std::string>{A});
        }
        const auto lines = log.lines();
        // cancelConnect showed StateStopping at once; nothing played after.
        EXPECT_LT(indexOf(lines, "state StateStopping"), lines.size());
        const auto lastState =
            std::find_if(lines.rbegin(), lines.rend(),
                         [](const std::string& line) { return line.starts_with("state "); });
        ASSERT_NE(lastState, lines.rend());
        EXPECT_EQ(*lastState, "state StateStopped");
        log.clear();
    }
}

TEST_F(ThreadedProxyTest, ALiveDropReconnectsOnTheWorkerThread) {
    world.audio.script(A, {{Player::OpenPlaying}});
    world.sources.setSource(EString::fromUtf8(A));
    start();
    proxy->play();
    ASSERT_TRUE(log.waitFor("state StatePlaying"));
    log.clear();

    // The notification returns although the reconnection's open is held:
    // the reaction does not run on the notifying thread.
    world.audio.holdOpens(true);
    std::thread notifier([&] { world.audio.simulateEnd(); });
    const std::thread::id notifierId = notifier.get_id();
    notifier.join();
    ASSERT_TRUE(world.audio.waitForHeldOpen());
    world.audio.holdOpens(false);
    world.audio.releaseOpen();
    ASSERT_TRUE(log.waitFor("state StatePlaying"));

    EXPECT_EQ(log.lines(),
              joined({{"state StateStopped", "action ActionConnectionLost"}, playingOpen(A)}));
    const auto threads = world.audio.openThreads();
    ASSERT_EQ(threads.size(), 2U);
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_NE(threads[1], notifierId);
}

TEST_F(ThreadedProxyTest, StopDuringAReconnectionWaitIsPrompt) {
    world.audio.script(A, {{Player::OpenPlaying, Player::OpenRetry}});
    world.sources.setSource(EString::fromUtf8(A));
    // Only a stop can end these waits within the test's patience.
    start({10min, 10min});
    proxy->play();
    ASSERT_TRUE(log.waitFor("state StatePlaying"));

    std::thread([&] { world.audio.simulateEnd(); }).join();
    ASSERT_TRUE(log.waitFor("action ActionMessage Retrying in 5 seconds.."));
    const int stopsBefore = world.audio.count("stop");
    proxy->stop();

    // The procedure stops the adapter as it gives up, then the queued stop
    // runs: both only once the wait is over.
    EXPECT_TRUE(world.audio.waitForCount("stop", stopsBefore + 2));
    EXPECT_EQ(proxy->getState(), Player::StateStopped);
    EXPECT_EQ(world.audio.opens(), (std::vector<std::string>{A, A}));
}

TEST_F(ThreadedProxyTest, ANewStationDuringAReconnectionWaitStartsAtOnce) {
    world.audio.script(A, {{Player::OpenPlaying, Player::OpenRetry}});
    world.audio.script(B, {{Player::OpenPlaying}});
    world.sources.setSource(EString::fromUtf8(A));
    start({10min, 10min});
    proxy->play();
    ASSERT_TRUE(log.waitFor("state StatePlaying"));
    std::thread([&] { world.audio.simulateEnd(); }).join();
    ASSERT_TRUE(log.waitFor("action ActionMessage Retrying in 5 seconds.."));

    proxy->setSources(addresses({B, C}));

    EXPECT_TRUE(log.waitFor("state StatePlaying", 2));
    EXPECT_EQ(world.audio.opens(), (std::vector<std::string>{A, A, B}));
    EXPECT_EQ(log.count("action ActionGaveUp All sources failed, giving up!"), 0);
}

TEST_F(ThreadedProxyTest, StopEndsAHangingPlaylistDownload) {
    LocalHttpServer server;
    ASSERT_TRUE(server.start(
        [](const TestSupport::RecordedRequest&) { return TestSupport::Reply::hold(); }));
    start();
    proxy->setSource(EString::fromUtf8(server.url("/station.pls")));
    ASSERT_TRUE(server.waitForRequests(1));
    const int stopsBefore = world.audio.count("stop");

    proxy->stop();

    // The queued stop runs only once the download has ended.
    EXPECT_TRUE(world.audio.waitForCount("stop", stopsBefore + 2));
    EXPECT_EQ(proxy->getState(), Player::StateStopped);
    EXPECT_EQ(log.count("action ActionMessage Could not retrieve playlist.."), 0);
    EXPECT_TRUE(world.audio.opens().empty());
    server.stop();
}

// A stop returns the worker promptly whichever step of the connection
// procedure it is in: every step blocks on something only the stop can end
// within the test's patience.
TEST_F(ThreadedProxyTest, StopDuringEachStepOfTheProcedureIsPrompt) {
    enum class Step { Opening, FetchingPlaylist, WaitingToRetry, WaitingToRestart };
    struct Case {
        const char* name;
        Step step;
        std::string reached; // the line that shows the procedure is in the step
    };
    const Case cases[] = {
        {"Opening", Step::Opening, "state StateConnecting"},
        {"FetchingPlaylist", Step::FetchingPlaylist, "state StateRetrievingPlaylist"},
        {"WaitingToRetry", Step::WaitingToRetry, "action ActionMessage Retrying in 5 seconds.."},
        {"WaitingToRestart", Step::WaitingToRestart,
         "action ActionMessage Reconnecting from scratch in 10 seconds.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finish();
        log.clear();
        LocalHttpServer server;
        ASSERT_TRUE(server.start(
            [](const TestSupport::RecordedRequest&) { return TestSupport::Reply::hold(); }));
        world.audio.holdOpens(c.step == Step::Opening);
        start({10min, 10min});
        if (c.step == Step::WaitingToRetry || c.step == Step::WaitingToRestart) {
            // Waits come with the limits of a dropped live stream.
            world.audio.script(
                A, {{Player::OpenPlaying,
                     c.step == Step::WaitingToRetry ? Player::OpenRetry : Player::OpenBadSource}});
            proxy->setSource(EString::fromUtf8(A));
            ASSERT_TRUE(log.waitFor("state StatePlaying"));
            std::thread([&] { world.audio.simulateEnd(); }).join();
        } else if (c.step == Step::FetchingPlaylist) {
            proxy->setSource(EString::fromUtf8(server.url("/station.pls")));
        } else {
            proxy->setSource(EString::fromUtf8(A));
        }
        ASSERT_TRUE(log.waitFor(c.reached));
        const auto opensBefore = world.audio.opens().size();

        proxy->stop();
        // The queued stop is the last thing the worker does before the shut-down.
        finish();
        world.audio.holdOpens(false);
        server.stop();

        EXPECT_EQ(world.audio.opens().size(), opensBefore);
        EXPECT_EQ(log.count("action ActionGaveUp All sources failed, giving up!"), 0);
        const auto lines = log.lines();
        const auto lastState =
            std::find_if(lines.rbegin(), lines.rend(),
                         [](const std::string& line) { return line.starts_with("state "); });
        ASSERT_NE(lastState, lines.rend());
        EXPECT_EQ(*lastState, "state StateStopped");
    }
}

TEST_F(ThreadedProxyTest, ANewStationStopsTheOldStreamBeforeConnecting) {
    world.audio.setDefaultResult(Player::OpenPlaying);
    start();
    proxy->setSource(EString::fromUtf8(A));
    ASSERT_TRUE(log.waitFor("state StatePlaying"));

    proxy->setSource(EString::fromUtf8(B));
    ASSERT_TRUE(log.waitFor("state StatePlaying", 2));

    const auto calls = world.audio.calls();
    const auto stopAt = indexOf(calls, "stop");
    ASSERT_LT(stopAt, calls.size());
    EXPECT_LT(indexOf(calls, "open " + A), stopAt);
    EXPECT_LT(stopAt, indexOf(calls, "open " + B));
    EXPECT_EQ(world.sources.getCurrent(), EString::fromUtf8(B));
    const auto lines = log.lines();
    EXPECT_LT(indexOf(lines, "action ActionStopped"),
              indexOf(lines, "action ActionConnecting " + B));
}

TEST_F(ThreadedProxyTest, DirectCallsReachTheManagerAtOnce) {
    start();
    proxy->setVolume(0.25);
    EXPECT_DOUBLE_EQ(world.audio.volume(), 0.25);
    proxy->mute();
    EXPECT_TRUE(proxy->isMuted());
    EXPECT_DOUBLE_EQ(proxy->getVolume(), 0.25);
    proxy->unmute();
    EXPECT_DOUBLE_EQ(world.audio.volume(), 0.25);
    EXPECT_EQ(proxy->getDevices(), (Player::OutputDeviceList{{1, u"Fake device"}}));
    struct NullWatcher final : Player::LevelWatcher {
        void levelMoved() noexcept override {}
    } watcher;
    proxy->setLevelWatcher(&watcher, 300);
    EXPECT_EQ(world.audio.levelWatcher(), &watcher);
    EXPECT_EQ(world.audio.levelStep(), 300);
    proxy->setLevelWatcher(nullptr, 300);
    EXPECT_EQ(world.audio.levelWatcher(), nullptr);
}

TEST_F(ThreadedProxyTest, DestructionWithoutShutdownStillShutsTheAdapterDown) {
    start();
    proxy.reset();
    EXPECT_EQ(world.audio.count("shutdown"), 1);
}

} // namespace
