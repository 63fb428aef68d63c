#include "player/PlayerManager.h"

#include "tests/foundation/EStringPrinting.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/LocalHttpServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Foundation::EString;
using Foundation::EStringList;
using Player::PlayerManager;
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

template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// Runs what the audio library's notification thread would run, on a thread
// of its own, and waits for it.
void onNotificationThread(const std::function<void()>& notification) {
    std::thread notifier(notification);
    notifier.join();
}

// A PlayerManager without worker thread: the reaction to an ended stream runs
// on the notifying thread. The waits before a retry or restart are cut short
// unless a test wants them long.
class PlayerManagerTest : public ::testing::Test {
protected:
    void start() {
        player = std::make_unique<PlayerManager>(world.environment);
        player->addStateObserver(&log);
        player->addActionObserver(&log);
        player->setWaitTimes({1ms, 1ms});
        player->initialize();
        log.clear();
    }

    void TearDown() override {
        if (player != nullptr) {
            player->shutdown();
        }
    }

    void setSources(const std::vector<std::string>& list) {
        world.sources.setSources(addresses(list));
    }

    PlayerTests::PlayerWorld world;
    EventLog log;
    std::unique_ptr<PlayerManager> player;
};

// ---------------------------------------------------------------------------
// Fail-over with the limits of a user's play: one try per source, no restart.

struct FailoverCase {
    const char* name;
    std::vector<std::string> sources;
    std::vector<std::pair<std::string, OpenScript>> scripts;
    std::vector<std::string> expected;
    std::vector<std::string> opened;
    Player::PlayerState finalState;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailoverCase& c, std::ostream* out) {
    *out << c.name;
}

const FailoverCase failoverCases[] = {
    {"OneStreamPlays",
     {A},
     {{A, {{Player::OpenPlaying}}}},
     playingOpen(A),
     {A},
     Player::StatePlaying},
    {"LaterSourcePlays",
     {A, B},
     {{A, {{Player::OpenRetry}}}, {B, {{Player::OpenPlaying}}}},
     joined({failedOpen(A), playingOpen(B)}),
     {A, B},
     Player::StatePlaying},
    {"EverySourceFailsInOrder",
     {A, B, C},
     {{A, {{Player::OpenBadSource}}}, {B, {{Player::OpenRetry}}}, {C, {{Player::OpenFailed}}}},
     joined({failedOpen(A),
             failedOpen(B),
             failedOpen(C),
             {"action ActionGaveUp All sources failed, giving up!"}}),
     {A, B, C},
     Player::StateStopped},
    {"CriticalFailureStopsAtOnce",
     {A, B},
     {{A, {{Player::OpenCritical}}}, {B, {{Player::OpenPlaying}}}},
     {"action ActionConnecting " + A, "state StateConnecting", "state StateStopped",
      "action ActionMessage Critical error, giving up: cannot open " + A},
     {A},
     Player::StateStopped},
    {"StoppedOpenEndsQuietly",
     {A, B},
     {{A, {{Player::OpenStopped}}}, {B, {{Player::OpenPlaying}}}},
     {"action ActionConnecting " + A, "state StateConnecting", "state StateStopped"},
     {A},
     Player::StateStopped},
    // The adapter's detail follows the language file's message whole, in
    // the message the log, the status line and the give-up box all show.
    {"ConnectErrorTellsWhatHappened",
     {A, B},
     {{A,
       {{Player::OpenBadSource},
        -1.0,
        {Foundation::FailureDetail::Cause::HttpStatus, 404, "Not Found"}}},
      {B,
       {{Player::OpenRetry},
        -1.0,
        {Foundation::FailureDetail::Cause::HostNotFound, 0, "station.invalid"}}}},
     {"action ActionConnecting " + A, "state StateConnecting", "state StateStopped",
      "action ActionMessage Connect error: cannot open " + A + " (HTTP 404 Not Found)",
      "action ActionConnecting " + B, "state StateConnecting", "state StateStopped",
      "action ActionMessage Connect error: cannot open " + B + " (host not found: station.invalid)",
      "action ActionGaveUp All sources failed, giving up!"},
     {A, B},
     Player::StateStopped},
    {"CriticalErrorTellsWhatHappened",
     {A},
     {{A, {{Player::OpenCritical}, -1.0, {Foundation::FailureDetail::Cause::TimedOut, 0, {}}}}},
     {"action ActionConnecting " + A, "state StateConnecting", "state StateStopped",
      "action ActionMessage Critical error, giving up: cannot open " + A + " (timed out)"},
     {A},
     Player::StateStopped},
    {"EmptyAddressIsSkippedWithoutOpening",
     {"", B},
     {{B, {{Player::OpenPlaying}}}},
     joined({{"action ActionMessage Connect error: "}, playingOpen(B)}),
     {B},
     Player::StatePlaying},
    {"EmptyListGivesUpAtOnce",
     {},
     {},
     {"action ActionMessage No sources in list, giving up!"},
     {},
     Player::StateStopped},
};

class FailoverTest : public PlayerManagerTest,
                     public ::testing::WithParamInterface<FailoverCase> {};

TEST_P(FailoverTest, TriesEachSourceOnceInOrder) {
    const FailoverCase& c = GetParam();
    for (const auto& [address, script] : c.scripts) {
        world.audio.script(address, script);
    }
    start();
    setSources(c.sources);

    player->play();

    EXPECT_EQ(log.lines(), c.expected);
    EXPECT_EQ(world.audio.opens(), c.opened);
    EXPECT_EQ(player->getState(), c.finalState);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailoverTest, ::testing::ValuesIn(failoverCases),
                         caseName<FailoverCase>);

// ---------------------------------------------------------------------------
// Giving up: the action that ends the trying says why, whatever its text.

TEST(GiveUpTest, TheLastActionTellsWhyThePlayerStoppedTrying) {
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        std::vector<std::pair<std::string, OpenScript>> scripts;
        bool audioStarts;
        std::vector<Player::GiveUpReason> reasons;
        Player::ActionKind lastKind;
    };
    using enum Player::GiveUpReason;
    const Case cases[] = {
        {"AllSourcesFailed",
         {A, B},
         {{A, {{Player::OpenRetry}}}, {B, {{Player::OpenBadSource}}}},
         true,
         {AllSourcesFailed},
         Player::ActionGaveUp},
        {"CriticalFailure",
         {A, B},
         {{A, {{Player::OpenCritical}}}},
         true,
         {CriticalFailure},
         Player::ActionMessage},
        {"NoSource", {}, {}, true, {NoSource}, Player::ActionMessage},
        {"NoAudioLibrary", {A}, {}, false, {NoAudioLibrary}, Player::ActionMessage},
        // A failed source on the way to one that plays ends nothing.
        {"Plays",
         {A, B},
         {{A, {{Player::OpenRetry}}}, {B, {{Player::OpenPlaying}}}},
         true,
         {},
         Player::ActionConnecting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerTests::PlayerWorld local;
        local.audio.setInitializeResult(c.audioStarts);
        for (const auto& [address, script] : c.scripts) {
            local.audio.script(address, script);
        }
        local.sources.setSources(addresses(c.sources));
        PlayerManager manager(local.environment);
        EventLog events;
        manager.addActionObserver(&events);
        manager.initialize();

        manager.play();

        EXPECT_EQ(events.giveUps(), c.reasons);
        EXPECT_EQ(manager.getLastAction(), c.lastKind);
        manager.removeActionObserver(&events);
        manager.shutdown();
    }
}

// ---------------------------------------------------------------------------
// Playlists, served by a local HTTP server.

struct PlaylistCase {
    const char* name;
    std::string playlistPath; // on the server
    std::vector<std::pair<std::string, OpenScript>> scripts;
    bool secondSource; // C follows the playlist in the list
    // Lines after "action ActionRetrievingPlaylist <url>", "state StateRetrievingPlaylist"; "<url>"
    // stands for the playlist's address.
    std::vector<std::string> expected;
};

void PrintTo(const PlaylistCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string X = "http://station.invalid/x";
const std::string Y = "http://station.invalid/y";

const PlaylistCase playlistCases[] = {
    {"EntriesReplaceThePlaylistInPlace",
     "/two.pls",
     {{X, {{Player::OpenRetry}}}, {Y, {{Player::OpenPlaying}}}},
     true,
     joined({failedOpen(X), playingOpen(Y)})},
    {"FailedPlaylistMovesOn",
     "/missing.pls",
     {{C, {{Player::OpenPlaying}}}},
     true,
     joined({{"action ActionMessage Could not retrieve playlist.. (HTTP 404 Not Found)"},
             playingOpen(C)})},
    {"FailedLastPlaylistGivesUpStopped",
     "/missing.pls",
     {},
     false,
     {"action ActionMessage Could not retrieve playlist.. (HTTP 404 Not Found)",
      "state StateStopped", "action ActionGaveUp All sources failed, giving up!"}},
    {"PlaylistListingItselfIsNotFetchedAgain",
     "/self.pls",
     {},
     false,
     {"action ActionRetrievingPlaylist <url>", "action ActionMessage Could not retrieve playlist..",
      "state StateStopped", "action ActionGaveUp All sources failed, giving up!"}},
    {"AudioAtAPlaylistAddressIsOpened",
     "/live.pls",
     {{"<url>", {{Player::OpenPlaying}}}},
     false,
     {"action ActionConnecting <url>", "state StateConnecting", "state StatePlaying"}},
};

class PlaylistTest : public PlayerManagerTest,
                     public ::testing::WithParamInterface<PlaylistCase> {};

TEST_P(PlaylistTest, ResolvesOnTheWay) {
    const PlaylistCase& c = GetParam();
    LocalHttpServer server;
    std::string mp3Frames;
    for (int i = 0; i < 64; ++i) {
        mp3Frames +=
            std::string("\xFF\xFB\x90\x64\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16);
    }
    // The port is known only once the server runs, and /self.pls names it.
    const auto routes = [&server, &mp3Frames](const TestSupport::RecordedRequest& request) {
        const std::string target = LocalHttpServer::targetOf(request);
        const std::string pls = "Content-Type: audio/x-scpls\r\n";
        if (target == "/two.pls") {
            return TestSupport::Reply::send(LocalHttpServer::response(
                "200 OK", "[playlist]\nNumberOfEntries=2\nFile1=" + X + "\nFile2=" + Y + "\n",
                pls));
        }
        if (target == "/self.pls") {
            return TestSupport::Reply::send(LocalHttpServer::response(
                "200 OK", "[playlist]\nFile1=" + server.url("/self.pls") + "\n", pls));
        }
        if (target == "/live.pls") {
            return TestSupport::Reply::send(
                LocalHttpServer::response("200 OK", mp3Frames, "Content-Type: audio/mpeg\r\n"));
        }
        return TestSupport::Reply::send(LocalHttpServer::response("404 Not Found", "not here"));
    };
    ASSERT_TRUE(server.start(routes));
    const std::string url = server.url(c.playlistPath);
    for (auto [address, script] : c.scripts) {
        world.audio.script(address == "<url>" ? url : address, script);
    }
    start();
    setSources(c.secondSource ? std::vector<std::string>{url, C} : std::vector<std::string>{url});

    player->play();

    std::vector<std::string> expected = {"action ActionRetrievingPlaylist " + url,
                                         "state StateRetrievingPlaylist"};
    for (std::string line : c.expected) {
        if (const auto at = line.find("<url>"); at != std::string::npos) {
            line.replace(at, 5, url);
        }
        expected.push_back(line);
    }
    EXPECT_EQ(log.lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaylistTest, ::testing::ValuesIn(playlistCases),
                         caseName<PlaylistCase>);

// Addresses without a playlist's marks whose answer the audio library found
// to be a playlist (OpenPlaylist): resolved in place through the same
// download and parsers, at most once per round.

struct PlaylistAnswerCase {
    const char* name;
    std::string path; // on the server; the fake library answers OpenPlaylist for it
    std::vector<std::pair<std::string, OpenScript>> scripts;
    // Lines after the failed open of the address; "<url>" stands for it.
    std::vector<std::string> expected;
    std::vector<std::string> opened; // "<url>" stands for the address
};

void PrintTo(const PlaylistAnswerCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::string> playlistAnswer(const std::string& address) {
    return {"action ActionConnecting " + address, "state StateConnecting", "state StateStopped",
            "action ActionRetrievingPlaylist " + address, "state StateRetrievingPlaylist"};
}

const PlaylistAnswerCase playlistAnswerCases[] = {
    {"EntriesTakeTheAddressesPlaceAndAreTriedInOrder",
     "/listen",
     {{X, {{Player::OpenRetry}}}, {Y, {{Player::OpenPlaying}}}},
     joined({failedOpen(X), playingOpen(Y)}),
     {"<url>", X, Y}},
    {"AnswerListingItselfIsResolvedOnce",
     "/loop",
     {{C, {{Player::OpenPlaying}}}},
     joined({playlistAnswer("<url>"),
             {"action ActionMessage Could not retrieve playlist.."},
             playingOpen(C)}),
     {"<url>", "<url>", C}},
    {"AudioOnTheSecondLookCountsAsAFailedPlaylist",
     "/changes-mind",
     {{C, {{Player::OpenPlaying}}}},
     joined({{"action ActionMessage Could not retrieve playlist.."}, playingOpen(C)}),
     {"<url>", C}},
    {"WebPageYieldsNoEntries",
     "/page",
     {{C, {{Player::OpenPlaying}}}},
     joined({{"action ActionMessage Could not retrieve playlist.."}, playingOpen(C)}),
     {"<url>", C}},
};

class PlaylistAnswerTest : public PlayerManagerTest,
                           public ::testing::WithParamInterface<PlaylistAnswerCase> {};

TEST_P(PlaylistAnswerTest, IsResolvedInPlace) {
    const PlaylistAnswerCase& c = GetParam();
    LocalHttpServer server;
    const auto routes = [&server](const TestSupport::RecordedRequest& request) {
        const std::string target = LocalHttpServer::targetOf(request);
        if (target == "/listen") {
            return TestSupport::Reply::send(LocalHttpServer::response(
                "200 OK", "[playlist]\nFile1=" + X + "\nFile2=" + Y + "\n",
                "Content-Type: text/plain\r\n"));
        }
        if (target == "/loop") {
            return TestSupport::Reply::send(
                LocalHttpServer::response("200 OK", "#EXTM3U\n" + server.url("/loop") + "\n",
                                          "Content-Type: audio/x-mpegurl\r\n"));
        }
        if (target == "/changes-mind") {
            std::string frames;
            for (int i = 0; i < 64; ++i) {
                frames += std::string(
                    "\xFF\xFB\x90\x64\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16);
            }
            return TestSupport::Reply::send(
                LocalHttpServer::response("200 OK", frames, "Content-Type: audio/mpeg\r\n"));
        }
        return TestSupport::Reply::send(LocalHttpServer::response(
            "200 OK", "<html><body><a href=\"http://s.example/live\">Listen</a></body></html>",
            "Content-Type: text/html\r\n"));
    };
    ASSERT_TRUE(server.start(routes));
    const std::string url = server.url(c.path);
    const auto withUrl = [&url](std::string line) {
        if (const auto at = line.find("<url>"); at != std::string::npos) {
            line.replace(at, 5, url);
        }
        return line;
    };
    world.audio.script(url, {{Player::OpenPlaylist}});
    for (const auto& [address, script] : c.scripts) {
        world.audio.script(address, script);
    }
    start();
    setSources({url, C});

    player->play();

    std::vector<std::string> expected = playlistAnswer(url);
    for (const std::string& line : c.expected) {
        expected.push_back(withUrl(line));
    }
    EXPECT_EQ(log.lines(), expected);
    std::vector<std::string> opened;
    for (const std::string& address : c.opened) {
        opened.push_back(withUrl(address));
    }
    EXPECT_EQ(world.audio.opens(), opened);
    EXPECT_EQ(player->getState(), Player::StatePlaying);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaylistAnswerTest, ::testing::ValuesIn(playlistAnswerCases),
                         caseName<PlaylistAnswerCase>);

// ---------------------------------------------------------------------------
// Without a usable audio library.

TEST_F(PlayerManagerTest, WithoutAdapterPlayReportsTheInitErrorAndDirectCallsAnswerEmpty) {
    struct Case {
        const char* name;
        bool factoryGivesAdapter;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"NoAdapterCreated", false, {}},
        {"InitializeFails", true, {"initialize", "shutdown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerTests::PlayerWorld local;
        local.audio.setInitializeResult(false);
        if (!c.factoryGivesAdapter) {
            local.environment.createAdapter = [] {
                return std::unique_ptr<Player::AdapterInterface>();
            };
        }
        local.sources.setSource(EString::fromUtf8(A));
        PlayerManager manager(local.environment);
        EventLog events;
        manager.addActionObserver(&events);
        manager.initialize();
        events.clear();

        manager.play();
        manager.setVolume(0.3);

        EXPECT_EQ(events.lines(),
                  std::vector<std::string>{
                      "action ActionMessage Critical error! Could not initialize the audio "
                      "module, make sure libkestrova-audio.so exists.."});
        EXPECT_EQ(local.audio.calls(), c.calls);
        EXPECT_EQ(manager.getVolume(), 0.0);
        EXPECT_EQ(manager.getLevel(), 0);
        EXPECT_EQ(manager.getProgress(), 0.0);
        EXPECT_TRUE(manager.getDevices().empty());
        EXPECT_EQ(manager.getState(), Player::StateStopped);
    }
}

// ---------------------------------------------------------------------------
// Settings and wiring.

TEST_F(PlayerManagerTest, InitializeAppliesTheSettingsAndWiresTheRecorderAndEffects) {
    struct NullParser final : Player::StreamParser {
        void parseDecoded(const void*, int) override {}
        void parseStream(const void*, int) override {}
    } parser;
    struct NullDsp final : Player::StreamDSP {
        int process(void*, int bytes) override { return bytes; }
    } dsp;
    EventLog recorder;
    world.environment.recorderParser = &parser;
    world.environment.dsp = &dsp;
    world.environment.recorderObserver = &recorder;
    world.audio.script(A, {{Player::OpenPlaying}});
    world.settings.setString(u"General/Proxy", u"proxy.example");

    start();
    EXPECT_EQ(world.audio.calls(),
              (std::vector<std::string>{"initialize", "setUserAgent Kestrova Radio v0.4.4",
                                        "setVolume 0.80", "setNetBufferLength 5000",
                                        "setPlayDevices 1", "setProxy proxy.example:8080"}));
    EXPECT_EQ(world.audio.parserCount(), 1U);
    EXPECT_EQ(world.audio.dspCount(), 1U);

    world.sources.setSource(EString::fromUtf8(A));
    player->play();
    EXPECT_EQ(recorder.lines(),
              (std::vector<std::string>{"state StateConnecting", "state StatePlaying"}));
    EXPECT_EQ(player->getLevel(), 0x10002000);
    EXPECT_EQ(player->getDevices(), (Player::OutputDeviceList{{1, u"Fake device"}}));
}

TEST_F(PlayerManagerTest, TheLevelWatcherReachesEveryAdapterTheManagerCreates) {
    struct NullWatcher final : Player::LevelWatcher {
        void levelMoved() noexcept override {}
    } first, second;
    player = std::make_unique<PlayerManager>(world.environment);
    // Before any adapter exists: kept for the one initialize creates.
    player->setLevelWatcher(&first, 300);
    player->initialize();
    EXPECT_EQ(world.audio.levelWatcher(), &first);
    EXPECT_EQ(world.audio.levelStep(), 300);

    player->setLevelWatcher(&second, 600);
    EXPECT_EQ(world.audio.levelWatcher(), &second);
    EXPECT_EQ(world.audio.levelStep(), 600);

    // A new adapter after a shut-down gets the watcher last set.
    player->shutdown();
    player->setLevelWatcher(&first, 900);
    EXPECT_EQ(world.audio.levelWatcher(), &second) << "no adapter to tell";
    player->initialize();
    EXPECT_EQ(world.audio.levelWatcher(), &first);
    EXPECT_EQ(world.audio.levelStep(), 900);
}

TEST_F(PlayerManagerTest, AppliedSettingsReachTheAdapterWithTheRightProxy) {
    struct Case {
        const char* name;
        bool useSystemProxy;
        const char16_t* host;
        std::string expectedProxy;
    };
    const Case cases[] = {
        {"NoProxy", false, u"", "setProxy "},
        {"OwnProxy", false, u"proxy.example", "setProxy proxy.example:3128"},
        {"SystemProxyWins", true, u"proxy.example", "setProxy system.example:8000"},
    };
    world.environment.systemProxy = [] { return EString(u"system.example:8000"); };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::lock_guard guard(world.settingsLock);
        world.settings.setBool(u"General/UseSystemProxy", c.useSystemProxy);
        world.settings.setString(u"General/Proxy", c.host);
        world.settings.setInt(u"General/ProxyPort", 3128);
        world.settings.setInt(u"Sound/BufferSize", 2000);

        world.settings.readAll();

        const std::vector<std::string> calls = world.audio.calls();
        ASSERT_GE(calls.size(), 3U);
        EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                  (std::vector<std::string>{"setNetBufferLength 2000", "setPlayDevices 1",
                                            c.expectedProxy}));
    }
    // Once the adapter is gone, applied settings go nowhere.
    player->shutdown();
    const auto before = world.audio.calls().size();
    world.settings.readAll();
    EXPECT_EQ(world.audio.calls().size(), before);
}

// ---------------------------------------------------------------------------
// Streams that end by themselves.

TEST_F(PlayerManagerTest, StallAndResumeAreMirrored) {
    world.audio.script(A, {{Player::OpenPlaying}});
    start();
    setSources({A});
    player->play();
    log.clear();

    onNotificationThread([&] { world.audio.simulateStall(); });
    onNotificationThread([&] { world.audio.simulateResume(); });

    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"state StateBuffering", "state StatePlaying"}));
}

struct DropCase {
    const char* name;
    int reconnectRetries;
    int restartRetries;
    std::vector<std::string> sources;
    std::vector<std::pair<std::string, OpenScript>> scripts;
    bool stallFirst; // the stream stalls before it ends
    std::vector<std::string> afterDrop;
    Player::PlayerState finalState;
};

void PrintTo(const DropCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kWaitRetry = "action ActionMessage Retrying in 5 seconds..";
const std::string kWaitRestart = "action ActionMessage Reconnecting from scratch in 10 seconds..";

const DropCase dropCases[] = {
    {"SameSourceComesBack",
     3,
     2,
     {A, B},
     {{A, {{Player::OpenPlaying}}}},
     false,
     joined({{"state StateStopped", "action ActionConnectionLost"}, playingOpen(A)}),
     Player::StatePlaying},
    {"EndWhileBufferingIsADrop",
     3,
     2,
     {A},
     {{A, {{Player::OpenPlaying}}}},
     true,
     joined({{"state StateBuffering", "state StateStopped", "action ActionConnectionLost"},
             playingOpen(A)}),
     Player::StatePlaying},
    {"RetriesThenNextSourceThenRestart",
     2,
     1,
     {A, B},
     {{A, {{Player::OpenPlaying, Player::OpenRetry, Player::OpenRetry, Player::OpenPlaying}}},
      {B, {{Player::OpenBadSource}}}},
     false,
     joined({{"state StateStopped", "action ActionConnectionLost"},
             failedOpen(A),
             {kWaitRetry},
             failedOpen(A),
             failedOpen(B),
             {kWaitRestart},
             playingOpen(A)}),
     Player::StatePlaying},
    {"GivesUpAfterTheRestarts",
     1,
     1,
     {A},
     {{A, {{Player::OpenPlaying, Player::OpenBadSource}}}},
     false,
     joined({{"state StateStopped", "action ActionConnectionLost"},
             failedOpen(A),
             {kWaitRestart},
             failedOpen(A),
             {"action ActionGaveUp All sources failed, giving up!"}}),
     Player::StateStopped},
    {"ZeroRetriesStillTryOnce",
     0,
     0,
     {A},
     {{A, {{Player::OpenPlaying, Player::OpenRetry}}}},
     false,
     joined({{"state StateStopped", "action ActionConnectionLost"},
             failedOpen(A),
             {"action ActionGaveUp All sources failed, giving up!"}}),
     Player::StateStopped},
};

class LiveDropTest : public PlayerManagerTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(LiveDropTest, ReconnectsWithTheUsersLimits) {
    const DropCase& c = GetParam();
    world.settings.setInt(u"General/ReconnectRetries", c.reconnectRetries);
    world.settings.setInt(u"General/RestartRetries", c.restartRetries);
    for (const auto& [address, script] : c.scripts) {
        world.audio.script(address, script);
    }
    start();
    setSources(c.sources);
    player->play();
    ASSERT_EQ(player->getState(), Player::StatePlaying);
    log.clear();

    if (c.stallFirst) {
        onNotificationThread([&] { world.audio.simulateStall(); });
    }
    onNotificationThread([&] { world.audio.simulateEnd(); });

    EXPECT_EQ(log.lines(), c.afterDrop);
    EXPECT_EQ(player->getState(), c.finalState);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveDropTest, ::testing::ValuesIn(dropCases), caseName<DropCase>);

TEST_F(PlayerManagerTest, FileEndMovesOnSilentlyAndStaysStoppedAtTheEnd) {
    world.audio.script(A, {{Player::OpenPlaying}, 40.0});
    world.audio.script(B, {{Player::OpenPlaying}, 10.0});
    start();
    setSources({A, B});
    player->play();
    log.clear();

    onNotificationThread([&] { world.audio.simulateEnd(); });
    EXPECT_EQ(log.lines(), joined({{"state StateStopped"}, playingOpen(B)}));

    log.clear();
    onNotificationThread([&] { world.audio.simulateEnd(); });
    EXPECT_EQ(log.lines(), std::vector<std::string>{"state StateStopped"});
    EXPECT_EQ(world.audio.opens(), (std::vector<std::string>{A, B}));
    EXPECT_EQ(player->getState(), Player::StateStopped);
}

// The reaction to an end is handed to the worker (here: kept by the test)
// and must come to nothing when a stop or a new station came in between.
TEST_F(PlayerManagerTest, AQueuedEndReactionIsDroppedAfterAStopOrANewStation) {
    enum class Between { Nothing, Stop, NewList };
    struct Case {
        const char* name;
        double progress; // -1 live, else a file
        Between between;
        std::vector<std::string> expected; // after the end
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"LiveReconnects",
         -1.0,
         Between::Nothing,
         joined({{"state StateStopped", "action ActionConnectionLost"}, playingOpen(A)}),
         {A, A}},
        {"FileMovesOn",
         50.0,
         Between::Nothing,
         joined({{"state StateStopped"}, playingOpen(B)}),
         {A, B}},
        {"LiveAfterStop", -1.0, Between::Stop, {"state StateStopped"}, {A}},
        {"FileAfterStop", 50.0, Between::Stop, {"state StateStopped"}, {A}},
        {"LiveAfterNewList", -1.0, Between::NewList, {"state StateStopped"}, {A}},
        {"FileAfterNewList", 50.0, Between::NewList, {"state StateStopped"}, {A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerTests::PlayerWorld local;
        local.audio.script(A, {{Player::OpenPlaying}, c.progress});
        local.audio.script(B, {{Player::OpenPlaying}, c.progress});
        local.sources.setSources(addresses({A, B}));
        std::vector<int> posted;
        PlayerManager manager(local.environment, [&posted](int token) { posted.push_back(token); });
        manager.initialize();
        manager.play();
        EventLog events;
        manager.addStateObserver(&events);
        manager.addActionObserver(&events);

        onNotificationThread([&] { local.audio.simulateEnd(); });
        ASSERT_EQ(posted.size(), 1U);
        if (c.between == Between::Stop) {
            manager.stop();
        } else if (c.between == Between::NewList) {
            local.sources.setSources(addresses({B, C}));
        }
        manager.handleStreamEnded(posted.front());

        EXPECT_EQ(events.lines(), c.expected);
        EXPECT_EQ(local.audio.opens(), c.opened);
        manager.shutdown();
    }
}

// ---------------------------------------------------------------------------
// Stops from another thread.

TEST_F(PlayerManagerTest, CancelDuringOpenEndsStopped) {
    struct Case {
        const char* name;
        bool adapterNoticesStop; // else the open succeeds regardless
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"AdapterGivesUp",
         true,
         {"action ActionConnecting " + A, "state StateConnecting", "state StateStopping",
          "state StateStopped"}},
        {"OpenSucceedsAnyway",
         false,
         {"action ActionConnecting " + A, "state StateConnecting", "state StateStopping",
          "state StatePlaying", "action ActionStopped", "state StateStopped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerTests::PlayerWorld local;
        local.audio.script(A, {{Player::OpenPlaying}});
        local.audio.script(B, {{Player::OpenPlaying}});
        local.audio.holdOpens(true);
        local.audio.setHonourStop(c.adapterNoticesStop);
        local.sources.setSources(addresses({A, B}));
        PlayerManager manager(local.environment);
        EventLog events;
        manager.initialize();
        manager.addStateObserver(&events);
        manager.addActionObserver(&events);

        std::thread worker([&] { manager.play(); });
        ASSERT_TRUE(local.audio.waitForHeldOpen());
        manager.cancelConnect();
        if (!c.adapterNoticesStop) {
            local.audio.releaseOpen();
        }
        worker.join();

        EXPECT_EQ(events.lines(), c.expected);
        EXPECT_EQ(local.audio.opens(), std::vector<std::string>{A});
        EXPECT_EQ(local.audio.adapterState(), Player::StateStopped);
        manager.shutdown();
    }
}

TEST_F(PlayerManagerTest, StopDuringAWaitEndsTheReconnectionPromptly) {
    struct Case {
        const char* name;
        Player::OpenResult failure;
        std::string waitMessage;
    };
    const Case cases[] = {
        {"RetryWait", Player::OpenRetry, kWaitRetry},
        {"RestartWait", Player::OpenBadSource, kWaitRestart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerTests::PlayerWorld local;
        local.audio.script(A, {{Player::OpenPlaying, c.failure}});
        local.sources.setSource(EString::fromUtf8(A));
        PlayerManager manager(local.environment);
        // Far longer than any test may take: only a stop can end these waits.
        manager.setWaitTimes({10min, 10min});
        EventLog events;
        manager.addStateObserver(&events);
        manager.addActionObserver(&events);
        manager.initialize();
        manager.play();

        WaitSupport::Gate reactionOver;
        std::thread notifier([&] {
            local.audio.simulateEnd();
            reactionOver.open();
        });
        ASSERT_TRUE(events.waitFor(c.waitMessage));
        manager.stop();

        EXPECT_TRUE(reactionOver.waitOpen());
        notifier.join();
        EXPECT_EQ(local.audio.opens(), (std::vector<std::string>{A, A}));
        EXPECT_EQ(manager.getState(), Player::StateStopped);
        EXPECT_EQ(events.count("action ActionGaveUp All sources failed, giving up!"), 0);
        manager.shutdown();
    }
}

// ---------------------------------------------------------------------------
// Volume and mute.

TEST_F(PlayerManagerTest, MuteRemembersTheVolumeUntilSetVolumeOrPlay) {
    world.audio.script(A, {{Player::OpenPlaying}});
    start();
    setSources({A});
    ASSERT_DOUBLE_EQ(player->getVolume(), 0.8);

    player->mute();
    player->mute(); // a second mute must not remember the silence
    EXPECT_TRUE(player->isMuted());
    EXPECT_DOUBLE_EQ(world.audio.volume(), 0.0);
    EXPECT_DOUBLE_EQ(player->getVolume(), 0.8);

    player->setVolume(0.5);
    EXPECT_FALSE(player->isMuted());
    EXPECT_DOUBLE_EQ(player->getVolume(), 0.5);
    EXPECT_DOUBLE_EQ(world.audio.volume(), 0.5);

    player->mute();
    player->play();
    EXPECT_FALSE(player->isMuted());
    EXPECT_DOUBLE_EQ(world.audio.volume(), 0.5);

    const int volumeCalls = static_cast<int>(world.audio.calls().size());
    player->unmute(); // not muted: nothing to restore
    EXPECT_EQ(static_cast<int>(world.audio.calls().size()), volumeCalls);
}

TEST_F(PlayerManagerTest, MuteWithoutAdapterOnlyKeepsTheFlag) {
    PlayerManager manager(world.environment); // never initialised
    manager.mute();
    EXPECT_TRUE(manager.isMuted());
    EXPECT_EQ(manager.getVolume(), 0.0);
    manager.setVolume(0.3);
    EXPECT_FALSE(manager.isMuted());
    EXPECT_EQ(manager.getVolume(), 0.0);
}

TEST_F(PlayerManagerTest, AdapterActionsArePassedOnWithoutTheirMessage) {
    world.audio.script(A, {{Player::OpenPlaying}});
    player = std::make_unique<PlayerManager>(world.environment);
    player->addActionObserver(&log);
    player->initialize();
    setSources({A});
    player->play(); // the adapter's own ActionConnecting is dropped
    player->stop();
    player->shutdown();

    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"action ActionInitialized", "action ActionConnecting " + A,
                                        "action ActionStopped", "action ActionShutDown"}));
}

} // namespace
