#include "player/PlaylistParsers.h"

#include "player/StationSourceList.h"
#include "tests/player/PlayerTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Foundation::EString;
using Foundation::EStringList;

using PlayerTests::nameOf;

namespace {

std::vector<std::string> utf8List(const EStringList& list) {
    std::vector<std::string> out;
    for (const EString& item : list) {
        out.push_back(item.utf8());
    }
    return out;
}

// Which parser claims a text when they are asked in the list's order.
enum class Claimant { Asx, Xspf, Pls, Raw, None };

Claimant claimantOf(const EString& text) {
    if (Player::ASXParser().canParse(text)) {
        return Claimant::Asx;
    }
    if (Player::XSPFParser().canParse(text)) {
        return Claimant::Xspf;
    }
    if (Player::M3UParser().canParse(text)) {
        return Claimant::Pls;
    }
    if (Player::RawFileParser().canParse(text)) {
        return Claimant::Raw;
    }
    return Claimant::None;
}

struct ParseCase {
    const char* name;
    const char16_t* text;
    Claimant claimant;
    std::vector<std::string> addresses;
};

const ParseCase parseCases[] = {
    {"PlsWithLowerCaseKeysAndPort",
     u"[playlist]\r\nnumberofentries=2\r\nfile1=http://one.example:8000/live\r\nTitle1=Some "
     u"Station\r\n"
     u"File2=http://two.example/stream\r\nLength1=-1\r\nVersion=2\r\n",
     Claimant::Pls,
     {"http://one.example:8000/live", "http://two.example/stream"}},
    {"PlsEmptyEntryIsKept",
     u"[playlist]\nFile1=\nFile2=http://two.example/x\n",
     Claimant::Pls,
     {"", "http://two.example/x"}},
    {"PlsKeepsFileOrderNotNumbers",
     u"[playlist]\nFile2=http://second/\nFile1=http://first/\n",
     Claimant::Pls,
     {"http://second/", "http://first/"}},
    {"PlsCrOnlyLineEnds",
     u"[playlist]\rFile1=http://a/1\rFile2=mms://b/2\r",
     Claimant::Pls,
     {"http://a/1", "mms://b/2"}},
    {"AsxRefWithSpacedEqualsAndQuotedMms",
     u"<asx version=\"3.0\">\n<entry>\n<Ref href = \"mms://media.example/live\" />\n"
     u"<ref HREF=\"http://media.example:8080/s\"/>\n</entry>\n</asx>\n",
     Claimant::Asx,
     {"mms://media.example/live", "http://media.example:8080/s"}},
    {"AsxEntryRefDoesNotMatch",
     u"<ASX version=\"3\"><ENTRYREF HREF=\"http://other.example/list.asx\"/>"
     u"<Entry><REF HREF=\"http://s.example/1\"/></Entry></ASX>",
     Claimant::Asx,
     {"http://s.example/1"}},
    {"AsxQuotedAddressKeepsSpaces",
     u"<asx><ref href=\"http://a.example/b c\"/></asx>",
     Claimant::Asx,
     {"http://a.example/b c"}},
    {"AsxTrailingRefHrefAddsNothing",
     u"<asx><ref href=\"http://a.example/1\"/> ref href\n",
     Claimant::Asx,
     {"http://a.example/1"}},
    {"AsxUnterminatedQuoteIsDropped", u"<asx><ref href=\"http://cut.example/", Claimant::Asx, {}},
    {"AsxWinsOverFile1",
     u"<asx><ref href=\"http://a/1\"/></asx> File1=http://b/2",
     Claimant::Asx,
     {"http://a/1"}},
    {"XspfTrackLocationsInOrderWithEntities",
     u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
     u"xmlns=\"http://xspf.org/ns/0/\">\n"
     u"  <title>Radio</title><location>http://radio.example/about</location>\n  <trackList>\n"
     u"    <track><title>Main</title><location>\n      http://s.example:8000/live?a=1&amp;b=2\n    "
     u"</location></track>\n"
     u"    "
     u"<track><location>http://s.example/&#x61;ac</location><location>mms://s.example/backup</"
     u"location></track>\n"
     u"  </trackList>\n</playlist>\n",
     Claimant::Xspf,
     {"http://s.example:8000/live?a=1&b=2", "http://s.example/aac", "mms://s.example/backup"}},
    {"XspfCdataEmptyAndCutOffLocations",
     u"<PLAYLIST><TRACKLIST><TRACK><LOCATION><![CDATA[http://s.example/a?x=1&y=2]]></LOCATION></"
     u"TRACK>"
     u"<track><location/><location></location></track><track><location>http://cut.example/",
     Claimant::Xspf,
     {"http://s.example/a?x=1&y=2"}},
    {"XspfLoneAmpersandsAndUnknownReferencesStay",
     u"<trackList><track><location>http://s.example/a?x=1&y=2&bogus;&#0;&amp</location></track>"
     u"<track><title>No "
     u"address</title></track><track><locationx>http://not/</locationx></track></trackList>",
     Claimant::Xspf,
     {"http://s.example/a?x=1&y=2&bogus;&#0;&amp"}},
    {"XspfWinsOverFile1AndAddresses",
     u"<playlist><trackList><track><location>http://a/1</location></track></trackList></playlist>"
     u" File1=http://b/2 http://c/3",
     Claimant::Xspf,
     {"http://a/1"}},
    {"M3uWithTitles",
     u"#EXTM3U\n#EXTINF:-1,My Great Station - http style\nhttp://s.example:8000/stream\n",
     Claimant::Raw,
     {"http://s.example:8000/stream"}},
    {"M3uAddressOnCommentLineCounts",
     u"#EXTM3U\n#EXTINF:-1,Mirror http://m.example/live\n",
     Claimant::Raw,
     {"http://m.example/live"}},
    {"HtmlSuffixDropped",
     u"http://www.example/page.html\nhttp://s.example/live\n",
     Claimant::Raw,
     {"http://s.example/live"}},
    {"PhpDroppedButQueryKept",
     u"http://s.example/listen.php\nhttp://s.example/listen.php?sid=1\n",
     Claimant::Raw,
     {"http://s.example/listen.php?sid=1"}},
    {"OtherSuffixesDropped",
     u"http://a/x.htm http://a/x.gif http://a/x.jpg http://a/x.png http://a/x.asp http://a/x.aspx "
     u"http://a/x.dtd http://a/x.zip http://a/x.rar http://a/x.exe http://a/x.mp3",
     Claimant::Raw,
     {"http://a/x.mp3"}},
    {"HttpsTokensLikeHttp",
     u"https://s.example/live.aac\nhttps://s.example/page.htm\n",
     Claimant::Raw,
     {"https://s.example/live.aac"}},
    {"AddressInsideTokenAndOtherSchemes",
     u"url=http://a.example/1 <icy://b.example/2> 'mms://c.example/3' x=rtsp://d.example/4 "
     u"ftp://e/5",
     Claimant::Raw,
     {"http://a.example/1", "icy://b.example/2", "mms://c.example/3", "rtsp://d.example/4"}},
    {"UpperCaseHtmlYieldsNothing",
     u"<HTML><body>http://s.example/live</body></HTML>",
     Claimant::None,
     {}},
    {"AnchorYieldsNothing",
     u"<p><A HREF=\"http://s.example/live\">listen</a></p>",
     Claimant::None,
     {}},
    {"EmptyText", u"", Claimant::Raw, {}},
};

class ParsePlaylistTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePlaylistTest, FirstClaimingParserExtractsTheAddresses) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(claimantOf(c.text), c.claimant);
    Player::StationSourceList list;
    EXPECT_EQ(utf8List(list.parsePlaylist(c.text)), c.addresses);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParsePlaylistTest, ::testing::ValuesIn(parseCases),
                         nameOf<ParseCase>);

// A parser that claims a text and finds nothing does not pass it on.
TEST(ParsePlaylist, ClaimingParserWithoutResultEndsTheSearch) {
    Player::StationSourceList list;
    const EString text = u"<asx><entry><title>http://not.an.entry/stream</title></entry></asx>";
    EXPECT_TRUE(Player::RawFileParser().canParse(text));
    EXPECT_TRUE(list.parsePlaylist(text).empty());
}

TEST(HlsText, NeedsTheHeaderAndATagAtALineStart) {
    struct Case {
        const char16_t* text;
        bool hls;
    };
    const Case cases[] = {
        {u"#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg1.aac\n", true},
        {u"\xFEFF  #EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=64000\r\nlow/index.m3u8\r\n", true},
        {u"#EXTM3U\n#EXTINF:-1,Station\nhttp://s.example/live\n", false},
        {u"#EXTM3U\n#EXTINF:-1,About #EXT-X-TAGS\nhttp://s.example/live\n", false},
        {u"[playlist]\n#EXT-X-VERSION:3\n#EXTM3U\n", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Player::isHlsText(c.text), c.hls) << EString(c.text).utf8();
    }
}

} // namespace
