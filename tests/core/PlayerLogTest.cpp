#include "core/PlayerLog.h"

#include "core/AppPaths.h"
#include "core/LanguageDefaults.h"
#include "core/MetaManager.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/ScratchFolder.h"

#include <gtest/gtest.h>

using Foundation::EString;

namespace {

using CoreTests::CollectingSink;
using CoreTests::ScriptedPlayer;

class PlayerLogTest : public ::testing::Test {
protected:
    PlayerLogTest() { registerLanguageDefaults(language); }

    void connect(const char16_t* address) {
        player.emitAction(Player::Action{Player::ActionConnecting, address});
        player.setState(Player::StateConnecting);
    }

    Foundation::EConfig language;
    MetaManager meta;
    ScriptedPlayer player;
    CollectingSink sink;
    PlayerLog log{language, meta, &player, sink};
};

TEST_F(PlayerLogTest, ConnectingThenStationThenTrack) {
    meta.setStation(u"http://a/", u"", u"");
    connect(u"http://a/");
    meta.setStationTitle(u"Radio A");
    meta.setTrackTitle(u"Artist - Song");
    player.setState(Player::StatePlaying);
    meta.setTrackTitle(u"Artist - Song"); // the same title again adds nothing
    meta.setTrackTitle(u"Next & Last");
    player.setState(Player::StateStopped);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "303030_ffffff Connecting to http://a/",
                              "702020_efb537 Radio A",
                              "402020_f4e6b5 Artist - Song",
                              "402020_f4e6b5 Next & Last",
                              "c03030_ffffff Stopped..",
                          }));
}

TEST_F(PlayerLogTest, NamelessStationSaysPlayingAndNamesArriveLater) {
    meta.setStation(u"http://a/", u"", u"");
    connect(u"http://a/");
    player.setState(Player::StatePlaying);
    meta.setStationTitle(u"Late Name"); // justConnected was cleared: no station line
    meta.setTrackTitle(u"Song");
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "303030_ffffff Connecting to http://a/",
                              "303030_ffffff Playing",
                              "402020_f4e6b5 Song",
                          }));
}

// A cleared title writes no line, and a title after it is news even when it
// is the one before. Another source starts without the old source's title.
TEST_F(PlayerLogTest, ClearedTitlesWriteNothingAndTheNextSourceStartsUntitled) {
    meta.setStation(u"http://a/", u"", u"");
    connect(u"http://a/");
    meta.setCurrentSource(u"http://a/");
    meta.setTrackTitle(u"Song");
    player.setState(Player::StatePlaying);
    meta.setTrackTitle(u"");
    meta.setTrackTitle(u"Song");
    player.setState(Player::StateStopped);
    connect(u"http://b/");
    meta.setCurrentSource(u"http://b/");
    player.setState(Player::StatePlaying);
    meta.setTrackTitle(u"");
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "303030_ffffff Connecting to http://a/",
                              "303030_ffffff Playing",
                              "402020_f4e6b5 Song",
                              "402020_f4e6b5 Song",
                              "c03030_ffffff Stopped..",
                              "303030_ffffff Connecting to http://b/",
                              "303030_ffffff Playing",
                          }));
}

TEST_F(PlayerLogTest, MessagesAreShownAsTheyAre) {
    player.emitAction(Player::Action{Player::ActionRetrievingPlaylist, u"http://a/x.pls"});
    player.emitAction(Player::Action{Player::ActionMessage, u"100% & more %s"});
    player.emitAction(Player::Action{Player::ActionConnectionLost, u""});
    player.emitAction(Player::Action{Player::ActionGaveUp, u"All sources failed, giving up!"});
    player.emitAction(Player::Action{Player::ActionStopped, u""}); // no line of its own
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "303030_ffffff Retrieving playlist, http://a/x.pls",
                              "c03030_ffffff 100% & more %s",
                              "c03030_ffffff Connection lost..",
                              "c03030_ffffff All sources failed, giving up!",
                          }));
}

TEST_F(PlayerLogTest, HostileLanguageTextCannotReadMissingArguments) {
    language.setString(u"Log/Message/Connecting", u"%s %s %d %n");
    connect(u"http://a/");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0], "303030_ffffff %s %s %d %n http://a/");
}

TEST_F(PlayerLogTest, LongLinesAreCut) {
    player.emitAction(Player::Action{Player::ActionMessage, EString(std::u16string(3000, u'x'))});
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].size(), std::string("c03030_ffffff ").size() + 1023);
    // An emoji across the cut goes whole, never as half of its pair.
    player.emitAction(
        Player::Action{Player::ActionMessage, EString(std::u16string(1022, u'x') + u"\U0001F305")});
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[1], EString(std::u16string(1022, u'x')));
}

TEST(AppPaths, UnreadableFilesAreSetAsideNotLost) {
    ScratchFolder folder;
    const EString path = EString::fromUtf8(folder.file("favorites.xml"));
    EXPECT_TRUE(AppPaths::setAsideUnreadable(path).isEmpty()); // nothing there
    for (const char* content : {"<broken", "<broken again"}) {
        std::FILE* file = std::fopen(folder.file("favorites.xml").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(content, file);
        std::fclose(file);
        EXPECT_FALSE(AppPaths::setAsideUnreadable(path).isEmpty());
    }
    EXPECT_EQ(folder.listing(),
              (std::vector<std::string>{"favorites.xml.bad", "favorites.xml.bad.2"}));
    EXPECT_EQ(readWholeFile(folder.file("favorites.xml.bad")), "<broken");
    EXPECT_EQ(readWholeFile(folder.file("favorites.xml.bad.2")), "<broken again");
}

} // namespace
