// Every way to play a station goes through playStation: the new station's
// texts replace all of the playing one's before the player gets the sources,
// so the history saved at the stream's start names the new station, and the
// directory counts a click only for a station chosen from it.
#include "core/StationToPlay.h"

#include "core/MetaManager.h"
#include "core/StationDirectory.h"
#include "core/StationDirectoryClicks.h"
#include "player/StationSourceList.h"
#include "settings/SettingsKeys.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/FakeRadioBrowser.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Foundation::EString;
using Foundation::EStringList;

namespace {

constexpr std::chrono::seconds kPatience{30};
constexpr const char* kUuid = "96062a7b-0601-11e8-ae97-52543be04c81";

// Keeps the history in a store of its own; the station is the list's, as
// the core's is.
class StoreHost : public HistoryHost {
public:
    StoreHost(MetaManager& manager, const Player::StationSourceList& list)
        : meta(manager), sources(list) {
        store.setInt(Keys::MaxHistoryLength, 5);
    }
    EString stationSource() override { return sources.getStationSource(); }
    void restoreSource(const EString& /*source*/) override {}
    void saveHistory() override { meta.writeConfig(store); }
    int maxHistoryLength() override { return store.getInt(Keys::MaxHistoryLength); }

    MetaManager& meta;
    const Player::StationSourceList& sources;
    Foundation::EConfig store;
};

// Takes the sources into the list, as the real player does, and notes the
// station title the MetaManager held at that moment.
class ListPlayer : public CoreTests::ScriptedPlayer {
public:
    ListPlayer(Player::StationSourceList& list, MetaManager& manager)
        : sources(list), meta(manager) {}
    void setSources(const EStringList& addresses) override {
        sources.setSources(addresses);
        given.push_back(addresses);
        titleWhenGiven.push_back(meta.stationTitle().utf8());
    }

    Player::StationSourceList& sources;
    MetaManager& meta;
    std::vector<EStringList> given;
    std::vector<std::string> titleWhenGiven;
};

// What plays: the MetaManager, its history and the player, made anew for
// each case.
struct Engine {
    explicit Engine(Player::StationSourceList& sources)
        : host(meta, sources), player(sources, meta) {
        meta.setHistoryHost(&host);
    }
    MetaManager meta;
    StoreHost host;
    ListPlayer player;
};

class StationToPlayTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory.start());
        store.setString(Keys::DirectoryServerList, EString::fromUtf8(directory.base()));
        directory.setServers({directory.base()});
        store.setInt(Keys::DirectoryTimeout, 2);
    }

    // The current source connects and plays, as the player would report it.
    void streamStarts(MetaManager& meta) {
        meta.setCurrentSource(sources.getCurrent());
        meta.streamStarted();
        clicks.stateChanged(Player::StatePlaying);
    }

    bool waitForClicks(int n) const {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (clicks.clicksSent() < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return clicks.clicksSent() >= n;
    }

    TestSupport::FakeRadioBrowser directory{std::string(KESTROVA_SOURCE_DIR) +
                                            "/tests/data/radio-browser"};
    Foundation::EConfig store;
    std::recursive_mutex lock;
    SharedSettings settings{store, lock};
    Player::StationSourceList sources;
    Directory::MirrorMemory mirrors;
    DirectoryClicks clicks{settings, sources, mirrors};
};

// A named preset with an id plays with a track title; then each kind of
// choice replaces it.
TEST_F(StationToPlayTest, TheNewStationReplacesEveryTextOfTheOneBefore) {
    struct Case {
        const char* what;
        StationToPlay station;
        const char* expectedId; // "0": none
        int expectedClicks;
    };
    const Case cases[] = {
        {"an address typed, dropped or handed over",
         {{u"http://127.0.0.1:9/b"}, {}, {}, {}, {}},
         "0",
         0},
        {"a favorite with the directory's id",
         {{u"http://127.0.0.1:9/fav", u"http://127.0.0.1:9/fav-2"},
          u"Favorite",
          u"http://fav.example/",
          u"4711",
          {}},
         "4711",
         0},
        {"a station from the directory",
         {{u"http://127.0.0.1:9/dir"},
          u"Directory Station",
          u"http://dir.example/",
          {},
          EString::fromUtf8(kUuid)},
         "0",
         1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Engine engine(sources);
        MetaManager& meta = engine.meta;
        ListPlayer& player = engine.player;
        const int clicksBefore = clicks.clicksSent();

        playStation({{u"http://127.0.0.1:9/a"}, u"Station A", u"http://a.example/", u"77", {}},
                    meta, player, clicks);
        streamStarts(meta);
        meta.setTrackTitle(u"A Song");
        meta.setBitrate(128);
        ASSERT_EQ(meta.stationTitle().utf8(), "Station A");

        playStation(test.station, meta, player, clicks);
        const std::string title = test.station.title.utf8();
        EXPECT_EQ(meta.stationTitle().utf8(), title);
        EXPECT_EQ(meta.stationUrl().utf8(), test.station.website.utf8());
        EXPECT_EQ(meta.stationId().utf8(), test.expectedId);
        EXPECT_EQ(meta.trackTitle().utf8(), "");
        EXPECT_EQ(meta.bitrate(), 0);
        EXPECT_EQ(meta.currentSource().utf8(), test.station.sources.front().utf8());
        // The texts were the new station's before the player had the sources.
        ASSERT_EQ(player.given.size(), 2U);
        EXPECT_EQ(player.given.back(), test.station.sources);
        EXPECT_EQ(player.titleWhenGiven.back(), title);

        streamStarts(meta);
        const std::vector<HistoryEntry> history = meta.history();
        ASSERT_EQ(history.size(), 2U);
        EXPECT_EQ(history[0].source.utf8(), test.station.sources.front().utf8());
        EXPECT_EQ(history[0].title.utf8(), title);
        EXPECT_EQ(history[0].url.utf8(), test.station.website.utf8());
        EXPECT_EQ(history[0].stationId.utf8(), test.expectedId);
        EXPECT_EQ(history[1].title.utf8(), "Station A");
        EXPECT_EQ(history[1].stationId.utf8(), "77");
        // The settings file gets the same.
        const std::vector<HistoryEntry> saved = MetaManager::readHistory(engine.host.store);
        ASSERT_EQ(saved.size(), 2U);
        EXPECT_EQ(saved.front().title.utf8(), title);

        if (test.expectedClicks > 0) {
            EXPECT_TRUE(waitForClicks(clicksBefore + test.expectedClicks));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(clicks.clicksSent(), clicksBefore + test.expectedClicks);
    }
    EXPECT_EQ(directory.clicks(kUuid), 1);
}

// A directory station replaced before it played is not counted: the address
// that replaced it drops the click waiting for its play.
TEST_F(StationToPlayTest, AStationReplacedBeforeItPlaysIsNotCounted) {
    Engine engine(sources);
    playStation(
        {{u"http://127.0.0.1:9/dir"}, u"Directory Station", {}, {}, EString::fromUtf8(kUuid)},
        engine.meta, engine.player, clicks);
    playStation({{u"http://127.0.0.1:9/b"}, {}, {}, {}, {}}, engine.meta, engine.player, clicks);
    streamStarts(engine.meta);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(clicks.clicksSent(), 0);
    EXPECT_EQ(directory.clicks(kUuid), 0);
    EXPECT_EQ(engine.meta.stationTitle().utf8(), "");
    const std::vector<HistoryEntry> history = engine.meta.history();
    ASSERT_EQ(history.size(), 1U);
    EXPECT_EQ(history.front().source.utf8(), "http://127.0.0.1:9/b");
}

} // namespace
