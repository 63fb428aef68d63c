// Telling station playlists from HLS, web pages, other texts and audio by the
// first bytes of an answer, as the player's download and the audio module do.
#include "foundation/ContentSniff.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The text as 16-bit little-endian units behind a byte-order mark.
std::string utf16le(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += std::string{c, '\0'};
    }
    return bytes;
}

enum class Kind { Playlist, Hls, Other };

struct SniffCase {
    const char* name;
    std::string body;
    Kind kind;
};

const std::string kPls = "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://s.example:8000/live\r\n";

const SniffCase kCases[] = {
    {"Pls", kPls, Kind::Playlist},
    {"PlsLowerCaseKeysLatin1Title", "[playlist]\nfile1=http://s/\ntitle1=Caf\xE9\n",
     Kind::Playlist},
    {"PlsUtf16WithOrderMark", utf16le(kPls), Kind::Playlist},
    {"M3uWithTitles", "#EXTM3U\n#EXTINF:-1,Station\nhttp://s.example/live\n", Kind::Playlist},
    {"BareAddressList", "http://a.example/1\r\nicy://b.example/2\r\n", Kind::Playlist},
    {"MmsAddressOnly", "mms://media.example/live\n", Kind::Playlist},
    {"Asx", "<ASX version=\"3.0\"><Entry><Ref href=\"mms://m.example/x\"/></Entry></ASX>",
     Kind::Playlist},
    {"Xspf",
     "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
     "<track><location>http://s.example/live</location></track></trackList></playlist>",
     Kind::Playlist},
    {"XspfBehindUtf8OrderMark", "\xEF\xBB\xBF<playlist><trackList/></playlist>", Kind::Playlist},
    {"HlsMedia", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg1.aac\n", Kind::Hls},
    {"HlsMasterCrLf", "  #EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=1\r\nhttp://s/low.m3u8\r\n",
     Kind::Hls},
    {"HtmlPageWithAddresses",
     "<!DOCTYPE html>\n<html lang=\"en\"><body>Listen: http://s.example/live</body></html>",
     Kind::Other},
    {"AnchorFragment", "<p><a href=\"http://s.example/live\">listen</a></p>", Kind::Other},
    {"TextWithoutAddress", "Station offline, try again later.\n", Kind::Other},
    {"Empty", "", Kind::Other},
    {"MpegFrames", std::string("\xFF\xFB\x90\x64", 4) + std::string(400, '\x55'), Kind::Other},
    {"Id3ThenText", "ID3\x04" + std::string(6, '\0') + "http://s/", Kind::Other},
    {"ControlHeavyBytes", std::string(64, '\x01') + "http://s/", Kind::Other},
};

void PrintTo(const SniffCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class SniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTest, TellsPlaylistsFromHlsAndEverythingElse) {
    const SniffCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.body.data());
    EXPECT_EQ(Foundation::looksLikePlaylistText(bytes, c.body.size()), c.kind == Kind::Playlist);
    EXPECT_EQ(Foundation::looksLikeHlsText(bytes, c.body.size()), c.kind == Kind::Hls);
}

INSTANTIATE_TEST_SUITE_P(Cases, SniffTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SniffCase>& param) {
                             return std::string(param.param.name);
                         });

// Only the first sniffBytes count: an address far into a long text is not
// looked for, so that a judgement never waits for a whole large body.
TEST(SniffLimit, OnlyTheStartOfABodyIsSearched) {
    const std::string late = std::string(Foundation::sniffBytes, ' ') + "http://s.example/live\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(late.data());
    EXPECT_FALSE(Foundation::looksLikePlaylistText(bytes, late.size()));
    EXPECT_TRUE(Foundation::looksLikePlaylistText(bytes + 100, late.size() - 100));
}

} // namespace
