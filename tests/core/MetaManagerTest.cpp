#include "core/MetaManager.h"

#include "core/LanguageDefaults.h"
#include "settings/SettingsKeys.h"
#include "tests/player/PlayerPrinting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Foundation::EString;

namespace {

class RecordingObserver : public Player::MetaObserver {
public:
    void metaChanged(Player::MetaField what) override { seen.push_back(what); }
    std::vector<Player::MetaField> seen;
};

// Keeps the history in a store of its own, as the core keeps it in the settings.
class FakeHost : public HistoryHost {
public:
    explicit FakeHost(MetaManager& manager) : meta(manager) {
        store.setInt(Keys::MaxHistoryLength, 5);
    }
    EString stationSource() override { return meta.currentSource(); }
    void restoreSource(const EString& source) override { restored = source; }
    void saveHistory() override {
        meta.writeConfig(store);
        ++saves;
    }
    int maxHistoryLength() override { return store.getInt(Keys::MaxHistoryLength); }

    MetaManager& meta;
    Foundation::EConfig store;
    EString restored;
    int saves = 0;
};

class MetaManagerTest : public ::testing::Test {
protected:
    MetaManagerTest() { meta.setHistoryHost(&host); }

    void play(const char16_t* source, const char16_t* title) {
        meta.setStation(source, title, u"http://example.org/");
        meta.streamStarted();
    }

    std::vector<EString> historySources() const {
        std::vector<EString> sources;
        for (const HistoryEntry& entry : meta.history()) {
            sources.push_back(entry.source);
        }
        return sources;
    }

    MetaManager meta;
    FakeHost host{meta};
};

TEST_F(MetaManagerTest, SetStationNotifiesInOrderAndWaitsForTheStream) {
    RecordingObserver observer;
    meta.addObserver(&observer);
    meta.setStation(u"http://a/", u"A", u"http://a.org/");
    using Player::MetaField;
    EXPECT_EQ(observer.seen,
              (std::vector<MetaField>{MetaField::Station, MetaField::Track, MetaField::Stream}));
    EXPECT_EQ(meta.connectTime(), 0);
    EXPECT_TRUE(meta.stationId().equals(u"0"));
    EXPECT_TRUE(meta.history().empty()); // a stream that never plays adds nothing
    meta.removeObserver(&observer);
}

TEST_F(MetaManagerTest, TextSettersCompareBeforeTrimming) {
    RecordingObserver observer;
    meta.addObserver(&observer);
    meta.setTrackTitle(u"Song");
    meta.setTrackTitle(u"Song");
    EXPECT_EQ(observer.seen.size(), 1u);
    meta.setTrackTitle(u" Song ");
    meta.setTrackTitle(u" Song ");
    EXPECT_EQ(observer.seen.size(), 3u); // stored trimmed, so the padded text differs each time
    EXPECT_TRUE(meta.trackTitle().equals(u"Song"));
    meta.removeObserver(&observer);
}

// What an observer reads at each notification.
class ReadingObserver : public Player::MetaObserver {
public:
    explicit ReadingObserver(const MetaManager& watched) : meta(watched) {}
    void metaChanged(Player::MetaField what) override {
        seen.push_back(what);
        sources.push_back(meta.currentSource().utf8());
        titles.push_back(meta.trackTitle().utf8());
    }
    const MetaManager& meta;
    std::vector<Player::MetaField> seen;
    std::vector<std::string> sources;
    std::vector<std::string> titles;
};

// A track title belongs to the source that sent it: another address starts
// without one, in the same step that names the address, so no observer
// reads the old title beside the new source. The same address again (a
// reconnect) keeps it, and the station's name and web address stay.
TEST_F(MetaManagerTest, TheTrackTitleBelongsToItsSource) {
    using Player::MetaField;
    struct Case {
        const char* name;
        const char16_t* title; // before the change
        const char16_t* next;  // the address opened next
        const char* expected;
        std::vector<MetaField> seen;
    };
    const Case cases[] = {
        {"another source", u"Song", u"http://b/", "", {MetaField::Station, MetaField::Track}},
        {"the same source", u"Song", u"http://a/", "Song", {}},
        {"nothing to clear", u"", u"http://b/", "", {MetaField::Station}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        meta.setStation(u"http://a/", u"Station A", u"http://a.org/");
        meta.setTrackTitle(c.title);
        ReadingObserver observer(meta);
        meta.addObserver(&observer);
        meta.setCurrentSource(c.next);
        meta.removeObserver(&observer);
        EXPECT_EQ(meta.trackTitle().utf8(), c.expected);
        EXPECT_EQ(observer.seen, c.seen);
        for (std::size_t i = 0; i < observer.seen.size(); ++i) {
            EXPECT_EQ(observer.sources[i], EString(c.next).utf8());
            EXPECT_EQ(observer.titles[i], c.expected);
        }
        EXPECT_TRUE(meta.stationTitle().equals(u"Station A"));
        EXPECT_TRUE(meta.stationUrl().equals(u"http://a.org/"));
    }
}

TEST_F(MetaManagerTest, StationUrlNeedsAWebAddress) {
    struct Case {
        const char16_t* url;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"ftp://files.example.org/", u""},
        {u"www.example.org", u"www.example.org"},
        {u"http://radio.example.org/", u"http://radio.example.org/"},
        {u"HTTP://LOUD.example.org/", u"http://radio.example.org/"},
    };
    meta.setStation(u"", u"", u"");
    for (const Case& c : cases) {
        meta.setStationUrl(c.url);
        EXPECT_TRUE(meta.stationUrl().equals(c.expected)) << meta.stationUrl().utf8();
    }
}

TEST_F(MetaManagerTest, HistoryKeepsEachStationOnceNewestFirst) {
    play(u"http://a/", u"A");
    play(u"http://b/", u"B");
    play(u"http://a/", u"A");
    EXPECT_EQ(historySources(), (std::vector<EString>{u"http://a/", u"http://b/"}));
    EXPECT_EQ(host.saves, 3);
}

TEST_F(MetaManagerTest, LoweredLimitRewritesOnlyTheKeptKeys) {
    for (const char16_t* source :
         {u"http://1/", u"http://2/", u"http://3/", u"http://4/", u"http://5/"}) {
        play(source, u"T");
    }
    host.store.setInt(Keys::MaxHistoryLength, 2);
    play(u"http://6/", u"T");
    EXPECT_EQ(historySources(), (std::vector<EString>{u"http://6/", u"http://5/"}));
    // Keys beyond the new length stay, so the next start reads five entries.
    EXPECT_TRUE(host.store.getString(u"Session/History/H04_Source").equals(u"http://1/"));

    MetaManager restarted;
    restarted.setHistoryHost(&host);
    restarted.readConfig(host.store);
    EXPECT_EQ(restarted.history().size(), 5u);
    EXPECT_TRUE(host.restored.equals(u"http://6/"));
    EXPECT_TRUE(restarted.currentSource().equals(u"http://6/"));
}

TEST_F(MetaManagerTest, HistoryLimitOfZeroAndNegative) {
    host.store.setInt(Keys::MaxHistoryLength, 0);
    play(u"http://a/", u"A");
    EXPECT_TRUE(meta.history().empty());
    host.store.setInt(Keys::MaxHistoryLength, -1);
    for (int i = 0; i < 12; ++i) {
        play(EString().format(u"http://%d/", i).c_str(), u"T");
    }
    EXPECT_EQ(meta.history().size(), 12u);
}

TEST_F(MetaManagerTest, EmptySourceEndsTheStoredHistory) {
    Foundation::EConfig store;
    store.setString(u"Session/History/H00_Source", u"http://first/");
    store.setString(u"Session/History/H00_Title", u"First");
    store.setString(u"Session/History/H00_StationId", u"17");
    store.setString(u"Session/History/H01_Source", u"");
    store.setString(u"Session/History/H02_Source", u"http://unreachable/");
    meta.readConfig(store);
    ASSERT_EQ(meta.history().size(), 1u);
    EXPECT_TRUE(meta.stationTitle().equals(u"First"));
    EXPECT_TRUE(meta.stationId().equals(u"17"));
}

TEST(StreamDescription, TypesAndBitrateInTheLanguagesWords) {
    Foundation::EConfig english;
    registerLanguageDefaults(english);
    Foundation::EConfig german;
    ASSERT_TRUE(german.load(Foundation::EString::fromUtf8(std::string(KESTROVA_SOURCE_DIR) +
                                                          "/languages/lang.deutsch.xml")));
    // A language file whose bit rate text lost its number still shows one.
    Foundation::EConfig broken;
    registerLanguageDefaults(broken);
    broken.setString(u"Main/StreamKind/Bitrate", u"kbps");
    struct Case {
        const Foundation::EConfig& language;
        int type;
        int bitrate;
        const char16_t* expected;
    };
    const Case cases[] = {
        {english, 1, 128, u"128 kbps, Streaming MP3 Audio"},
        {english, 2, 0, u"Streaming Ogg Vorbis Audio"},
        {english, 4, 64, u"64 kbps, Streaming Advanced Audio Coding (AAC)"},
        {english, 10, 0, u"Streaming MPEG-2 Layer 3"},
        {english, 0, 0, u""},
        {english, 11, 0, u""},
        {german, 1, 128, u"128 kbit/s, MP3-Audiostream"},
        {german, 2, 0, u"Ogg-Vorbis-Audiostream"},
        {broken, 1, 96, u"kbps 96, Streaming MP3 Audio"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeStream(c.type, c.bitrate, c.language).utf8(),
                  Foundation::EString(c.expected).utf8())
            << c.type;
    }
}

} // namespace
