#include "player/StationSourceList.h"

#include "tests/foundation/ScratchFolder.h"
#include "tests/player/PlayerTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Foundation::EString;
using Foundation::EStringList;
using Player::ResolveResult;
using Player::StationSourceList;

using PlayerTests::nameOf;
using PlayerTests::walkToEnd;

namespace {

// Playlists as local files; the list reads them like downloads.
class SourceListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.valid()); }

    EString playlistFile(const std::string& name, const std::string& bytes) {
        const std::string path = scratch.file(name);
        writeWholeFile(path, bytes);
        return EString::fromUtf8(path);
    }

    ScratchFolder scratch;
    StationSourceList list;
};

TEST_F(SourceListTest, EmptyListHasNothingToOffer) {
    list.setSources({});
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(list.getCurrent().isEmpty());
    EXPECT_TRUE(list.getStationSource().isEmpty());
    EXPECT_FALSE(list.isPlaylist());
    EXPECT_FALSE(list.hasNext());
    EXPECT_FALSE(list.hasPrevious());
    list.next();
    list.previous();
    list.restart();
    EXPECT_TRUE(list.getCurrent().isEmpty());
    EXPECT_EQ(list.resolvePlaylist(), ResolveResult::Failed);
}

TEST_F(SourceListTest, ResolvedEntriesTakeThePlaylistsPlaceUntilWalkedPast) {
    const EString a =
        playlistFile("a.pls", "[playlist]\nFile1=http://x.example/1\nFile2=http://y.example/2\n");
    const EString b = u"http://b.example/stream";
    list.setSources({a, b});
    ASSERT_TRUE(list.isPlaylist());
    ASSERT_EQ(list.resolvePlaylist(), ResolveResult::Resolved);

    EXPECT_EQ(list.getCurrent().utf8(), "http://x.example/1");
    EXPECT_EQ(list.getEntriesLeft(), 2);
    EXPECT_EQ(list.getStationSource(), a);
    EXPECT_FALSE(list.hasPrevious());
    EXPECT_FALSE(list.isPlaylist());

    list.next();
    EXPECT_EQ(list.getCurrent().utf8(), "http://y.example/2");
    EXPECT_EQ(list.getEntriesLeft(), 1);
    EXPECT_EQ(list.getStationSource(), a);

    list.next();
    EXPECT_EQ(list.getCurrent(), b);
    EXPECT_EQ(list.getEntriesLeft(), 0);
    EXPECT_EQ(list.getStationSource(), b);
    EXPECT_FALSE(list.hasNext());
    list.next(); // at the end: nothing happens
    EXPECT_EQ(list.getCurrent(), b);
    EXPECT_EQ(list.getEntriesLeft(), 0);

    // previous leaves the playlist bookkeeping alone.
    list.previous();
    EXPECT_EQ(list.getCurrent().utf8(), "http://y.example/2");
    EXPECT_EQ(list.getStationSource().utf8(), "http://y.example/2");

    // restart goes back to the list as given.
    list.restart();
    EXPECT_EQ(list.getCurrent(), a);
    EXPECT_FALSE(list.hasPrevious());
    EXPECT_EQ(walkToEnd(list), (std::vector<std::string>{a.utf8(), b.utf8()}));
}

TEST_F(SourceListTest, NestedPlaylistsDescribeTheInnermost) {
    const EString inner = playlistFile("inner.m3u", "#EXTM3U\nhttp://deep.example/1\n");
    const EString outer = playlistFile("outer.pls", "[playlist]\nFile1=" + inner.utf8() +
                                                        "\nFile2=http://o.example/2\n");
    list.setSource(outer);
    ASSERT_EQ(list.resolvePlaylist(), ResolveResult::Resolved);
    ASSERT_EQ(list.getCurrent(), inner);
    ASSERT_TRUE(list.isPlaylist());
    ASSERT_EQ(list.resolvePlaylist(), ResolveResult::Resolved);
    EXPECT_EQ(list.getStationSource(), inner);
    EXPECT_EQ(list.getEntriesLeft(), 1);
    EXPECT_EQ(walkToEnd(list),
              (std::vector<std::string>{"http://deep.example/1", "http://o.example/2"}));
}

TEST_F(SourceListTest, SettingTheListAgainForgetsThePlaylistAndCountsAGeneration) {
    list.setSources({playlistFile("a.pls", "File1=http://x.example/1\n"), u"http://b.example/"});
    ASSERT_EQ(list.resolvePlaylist(), ResolveResult::Resolved);
    const auto before = list.generation();
    list.setSource(u"http://c.example/");
    EXPECT_EQ(list.generation(), before + 1);
    EXPECT_EQ(list.getEntriesLeft(), 0);
    EXPECT_EQ(list.getStationSource().utf8(), "http://c.example/");
    EXPECT_FALSE(list.hasNext());
    EXPECT_FALSE(list.hasPrevious());
}

TEST_F(SourceListTest, PreviousFromTheFirstDoesNothing) {
    list.setSources({u"http://a.example/", u"http://b.example/"});
    list.previous();
    EXPECT_EQ(list.getCurrent().utf8(), "http://a.example/");
    EXPECT_TRUE(list.hasNext());
}

TEST(SourceListClassification, IsPlaylistByAddress) {
    struct Case {
        const char16_t* address;
        bool playlist;
    };
    const Case cases[] = {
        {u"http://s.example/listen.pls", true},
        {u"http://s.example/listen.m3u", true},
        {u"http://s.example/listen.asx", true},
        {u"http://s.example/listen.wax", true},
        {u"http://s.example/tune.php?sid=1&x=2", true},
        {u"https://s.example/radio.aspx", true},
        {u"http://s.example/listen.pls.mp3", true}, // anywhere, not only at the end
        {u"mms://s.example/live.asx", false},
        {u"rtsp://s.example/live.pls", false},
        {u"rtmp://s.example/live.m3u", false},
        {u"http://s.example/LISTEN.PLS", false},
        {u"http://s.example/live.m3u8", false},
        {u"https://s.example/live.m3u8?token=a.pls", false},
        {u"http://s.example/stream", false},
        {u"", false},
    };
    StationSourceList list;
    for (const Case& c : cases) {
        list.setSource(c.address);
        EXPECT_EQ(list.isPlaylist(), c.playlist) << EString(c.address).utf8();
    }
}

struct LocalFileCase {
    const char* name;
    std::string bytes;
    ResolveResult result;
    std::vector<std::string> entries;
};

const LocalFileCase localFileCases[] = {
    {"Utf8WithOrderMark",
     "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,Caf\xC3\xA9 Radio\nhttp://cafe.example/live\n",
     ResolveResult::Resolved,
     {"http://cafe.example/live"}},
    {"Utf16LittleEndianWithOrderMark",
     std::string("\xFF\xFE"
                 "F\0i\0l\0e\0"
                 "1\0=\0h\0t\0t\0p\0:\0/\0/\0a\0/\0\n\0",
                 34),
     ResolveResult::Resolved,
     {"http://a/"}},
    {"Utf16LittleEndianWithoutOrderMark",
     std::string("h\0t\0t\0p\0:\0/\0/\0b\0/\0\r\0\n\0", 22),
     ResolveResult::Resolved,
     {"http://b/"}},
    {"NoAddress", "#EXTM3U\n#EXTINF:-1,Nothing here\n", ResolveResult::Failed, {}},
    {"WebPage",
     "<html><body><a href=\"http://s.example/live\">x</a></body></html>",
     ResolveResult::Failed,
     {}},
    {"AudioBytes",
     std::string("\xFF\xFB\x90\x64\x00\x00\x00\x00\x00\x00\x11\x22", 12),
     ResolveResult::IsStream,
     {}},
    {"HlsText",
     "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg1.ts\n",
     ResolveResult::IsStream,
     {}},
};

class LocalFileTest : public SourceListTest, public ::testing::WithParamInterface<LocalFileCase> {};

// A failure, a stream and a resolved playlist each leave the list as stated.
TEST_P(LocalFileTest, ReadsBytesAsTextLikeADownload) {
    const LocalFileCase& c = GetParam();
    const EString file = playlistFile("list.pls", c.bytes);
    const EString other = u"http://other.example/";
    list.setSources({file, other});
    ASSERT_EQ(list.resolvePlaylist(), c.result);
    if (c.result == ResolveResult::Resolved) {
        EXPECT_EQ(list.getStationSource(), file);
        std::vector<std::string> expected = c.entries;
        expected.push_back(other.utf8());
        EXPECT_EQ(walkToEnd(list), expected);
    } else {
        EXPECT_EQ(list.getCurrent(), file);
        EXPECT_EQ(list.getEntriesLeft(), 0);
        EXPECT_EQ(walkToEnd(list), (std::vector<std::string>{file.utf8(), other.utf8()}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalFileTest, ::testing::ValuesIn(localFileCases),
                         nameOf<LocalFileCase>);

TEST_F(SourceListTest, MissingFileFailsAndLeavesTheList) {
    const EString missing = EString::fromUtf8(scratch.file("missing.pls"));
    list.setSource(missing);
    EXPECT_EQ(list.resolvePlaylist(), ResolveResult::Failed);
    EXPECT_EQ(list.getCurrent(), missing);
    EXPECT_TRUE(list.fetchPlaylistText(missing).isEmpty());
}

// The player shows why a playlist could not be had; a later fetch that works
// leaves no old reason behind.
TEST_F(SourceListTest, FailedFetchesTellWhy) {
    using Cause = Foundation::FailureDetail::Cause;
    const EString missing = EString::fromUtf8(scratch.file("missing.pls"));
    list.setSource(missing);
    EXPECT_EQ(list.resolvePlaylist(), ResolveResult::Failed);
    EXPECT_EQ(list.lastFetchFailure().cause, Cause::NoSuchFile);

    EXPECT_TRUE(
        list.fetchPlaylistText(EString::fromUtf8(scratch.file("no-folder/x.m3u"))).isEmpty());
    EXPECT_EQ(list.lastFetchFailure().cause, Cause::NoSuchFile);

    EXPECT_TRUE(list.fetchPlaylistText(u"http://nonexistent.invalid/x.pls?key=SECRET").isEmpty());
    EXPECT_EQ(Foundation::describeFailure(list.lastFetchFailure()),
              "(host not found: nonexistent.invalid)");

    const EString present = playlistFile("t.m3u", "http://t.example/\n");
    EXPECT_FALSE(list.fetchPlaylistText(present).isEmpty());
    EXPECT_EQ(list.lastFetchFailure().cause, Cause::None);
}

TEST_F(SourceListTest, FetchTrimsTheAddress) {
    const EString file = playlistFile("t.m3u", "http://t.example/\n");
    EXPECT_EQ(list.fetchPlaylistText(u" \t" + file + u"\r\n").utf8(), "http://t.example/\n");
}

} // namespace
