#include "audio/TagReader.h"

#include "core/LanguageDefaults.h"
#include "core/MetaManager.h"
#include "tests/audio/FakeAudioLibrary.h"
#include "tests/foundation/EStringPrinting.h"

#include <clocale>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;
using AudioTests::FakeAudioLibrary;
using Foundation::EString;

namespace {

// ---------------------------------------------------------------- the rules

TEST(TagRulesTest, StreamTitle) {
    struct Case {
        std::string metadata;
        const char16_t* title; // null: the title stays as it was
    };
    const Case cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", u"Artist - Song"},
        {"StreamTitle='It's here';", u"It's here"},
        {"StreamTitle='A';StreamTitle='B';", u"A"},
        {"StreamTitle='" + std::string(255, 'x') + "';", nullptr /* checked below */},
        // The stream plays something without a title: the old one goes.
        {"StreamTitle='';", u""},
        {"StreamTitle='';StreamUrl='x';", u""},
        {"StreamTitle=' \t ';", u""},
        {"StreamTitle='" + std::string(256, 'x') + "';", nullptr},
        {"StreamTitle='No end", nullptr},
        {"StreamTitle='No end'", nullptr},
        {"streamtitle='Song';", nullptr},
        {" StreamTitle='Song';", nullptr},
        {"StreamUrl='';StreamTitle='Song';", nullptr},
        {"StreamTitle=", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        MetaManager meta;
        meta.setTrackTitle(u"Before");
        Audio::TagRules::applyStreamTitle(c.metadata.c_str(), meta);
        if (c.metadata.size() == 13 + 255 + 2) {
            EXPECT_EQ(meta.trackTitle().utf8(), std::string(255, 'x'));
        } else {
            EXPECT_EQ(meta.trackTitle(), EString(c.title != nullptr ? c.title : u"Before"));
        }
    }
}

TEST(TagRulesTest, HeaderLines) {
    struct Case {
        std::string lines; // each line ends with a NUL; the list's own end is the string's
        const char16_t* station;
        const char16_t* url;
    };
    const Case cases[] = {
        {"ICY 200 OK\0icy-name:My Station\0icy-url:http://station.test\0"s, u"My Station",
         u"http://station.test"},
        {"icy-name: \tPadded \r\n\0icy-url:  www.station.test \0"s, u"Padded", u"www.station.test"},
        {"icy-url:ftp://station.test\0"s, u"Old", u"http://old.test"}, // not a web address
        {"content-type:audio/mpeg\0icy-br:128\0"s, u"Old", u"http://old.test"},
        {"ICY-NAME:Shouted\0"s, u"Old", u"http://old.test"},
        {"icy-name:\0"s, u"", u"http://old.test"},
        {"icy-name:First\0icy-name:Second\0"s, u"Second", u"http://old.test"},
        {""s, u"Old", u"http://old.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        MetaManager meta;
        meta.setStation(u"http://source.test/", u"Old", u"http://old.test");
        Audio::TagRules::applyHeaders(c.lines.c_str(), meta);
        EXPECT_EQ(meta.stationTitle(), EString(c.station));
        EXPECT_EQ(meta.stationUrl(), EString(c.url));
    }
}

TEST(TagRulesTest, OggComments) {
    struct Case {
        std::string comments;
        const char16_t* title; // null: the title stays as it was
    };
    const Case cases[] = {
        {"ARTIST=X\0TITLE=Y\0"s, u"X - Y"},
        {"TITLE=Y\0ARTIST=X\0"s, u"X - Y"},
        {"TITLE=Y\0"s, u"Y"},
        {"artist=X\0ENCODER=lib\0"s, u"X"},
        {"Title=Old\0TITLE=New\0Artist=A\0"s, u"A - New"},
        {"TITLE=Caf\xC3\xA9 \xE2\x82\xAC\0"s, u"Caf\u00e9 \u20ac"},
        {"ARTISTS=X\0TITLES=Y\0"s, nullptr},
        {"ARTIST=\0TITLE=\0"s, nullptr},
        {"ENCODER=lib\0"s, nullptr},
        {""s, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comments);
        MetaManager meta;
        meta.setTrackTitle(u"Before");
        Audio::TagRules::applyOggComments(c.comments.c_str(), meta);
        EXPECT_EQ(meta.trackTitle(), EString(c.title != nullptr ? c.title : u"Before"));
    }
}

TEST(TagRulesTest, WmaTags) {
    struct Case {
        std::string tags;
        int bitrateBefore;
        const char16_t* station; // null: the station name stays as it was
        int bitrate;
    };
    const Case cases[] = {
        {"Title=T\0Author=A\0"s, 0, u"A - T", 0},
        {"Author=A\0Title=T\0"s, 0, u"A - T", 0},
        {"Bitrate=128000\0"s, 0, nullptr, 125},
        {"Bitrate=128000\0"s, 96, nullptr, 96},
        {"CurrentBitrate=64000\0Title=T\0"s, 0, u"T", 62},
        {"Bitrate=1023\0"s, 0, nullptr, 0},
        {"Author=A\0"s, 0, u"A", 0},
        {"TITLE=Loud\0"s, 0, u"Loud", 0},
        {"Title=Caf\xC3\xA9\0"s, 0, u"Caf\u00e9", 0},
        {"Title=\0Author=\0"s, 0, nullptr, 0},
        {"WM/Genre=Jazz\0"s, 0, nullptr, 0},
        {"Title\0"s, 0, u"Title", 0}, // no "=": the value is the whole text
        {""s, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        MetaManager meta;
        meta.setStation(u"http://source.test/", u"Before", u"");
        meta.setBitrate(c.bitrateBefore);
        Audio::TagRules::applyWmaTags(c.tags.c_str(), meta);
        EXPECT_EQ(meta.stationTitle(), EString(c.station != nullptr ? c.station : u"Before"));
        EXPECT_EQ(meta.bitrate(), c.bitrate);
        EXPECT_EQ(meta.trackTitle(), EString()); // WMA tags name the station, not the track
    }
}

TEST(TagRulesTest, StreamTypes) {
    const std::pair<uint32_t, int> cases[] = {
        {KA_CTYPE_MP3, Player::StreamTypeMp3},  {KA_CTYPE_OGG, Player::StreamTypeOgg},
        {KA_CTYPE_WMA, Player::StreamTypeWma},  {KA_CTYPE_AAC, Player::StreamTypeAac},
        {KA_CTYPE_MP4, Player::StreamTypeMp4},  {KA_CTYPE_UNKNOWN, Player::StreamTypeNone},
        {KA_CTYPE_MP2, Player::StreamTypeNone}, {KA_CTYPE_FLAC, Player::StreamTypeNone},
        {0xFFFFFFFFu, Player::StreamTypeNone},
    };
    for (const auto& [libraryType, code] : cases) {
        EXPECT_EQ(Audio::TagRules::streamTypeOf(libraryType), code) << std::hex << libraryType;
    }
}

// ICY titles and header values name no character set: valid UTF-8 is read
// as UTF-8, anything else as Windows-1252, and the locale changes nothing
// (services run under LANG=C).
class TagRulesCharsetTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_ = std::setlocale(LC_ALL, nullptr);
};

struct CharsetCase {
    const char* name;
    std::string bytes;
    const char16_t* text;
};

const CharsetCase kCharsetCases[] = {
    {"utf-8 accents", "Beyonc\xC3\xA9 - D\xC3\xA9j\xC3\xA0 vu", u"Beyoncé - Déjà vu"},
    {"utf-8 emoji", "Sunrise \xF0\x9F\x8C\x85 Mix", u"Sunrise \U0001F305 Mix"},
    {"latin-1", "Beyonc\xE9 - D\xE9j\xE0 vu", u"Beyoncé - Déjà vu"},
    {"windows-1252 quotes", "\x93Quoted\x94 \x96 Live", u"\u201CQuoted\u201D \u2013 Live"},
    {"invalid utf-8 read as windows-1252", "Caf\xC3\xA9 \xFF", u"CafÃ© ÿ"},
    {"valid utf-8 and valid latin-1", "Caf\xC3\xA9", u"Café"},
};

TEST_P(TagRulesCharsetTest, StreamTitleAndHeaders) {
    for (const CharsetCase& c : kCharsetCases) {
        SCOPED_TRACE(c.name);
        MetaManager meta;
        meta.setStation(u"http://source.test/", u"Old", u"http://old.test");
        const std::string metadata = "StreamTitle='" + c.bytes + "';StreamUrl='';";
        Audio::TagRules::applyStreamTitle(metadata.c_str(), meta);
        EXPECT_EQ(meta.trackTitle(), EString(c.text));
        const std::string headers = "icy-name:" + c.bytes + "\0icy-url:http://x.test/\0"s;
        Audio::TagRules::applyHeaders(headers.c_str(), meta);
        EXPECT_EQ(meta.stationTitle(), EString(c.text));
        EXPECT_EQ(meta.stationUrl(), EString(u"http://x.test/"));
    }
}

// Each text is judged on its own: a Latin-1 StreamUrl or header does not
// turn a UTF-8 title or name into Windows-1252.
TEST_P(TagRulesCharsetTest, EachTextIsJudgedOnItsOwn) {
    MetaManager meta;
    Audio::TagRules::applyStreamTitle("StreamTitle='Caf\xC3\xA9';StreamUrl='caf\xE9';", meta);
    EXPECT_EQ(meta.trackTitle(), EString(u"Café"));
    Audio::TagRules::applyHeaders("icy-genre:Caf\xE9\0icy-name:Caf\xC3\xA9\0"s.c_str(), meta);
    EXPECT_EQ(meta.stationTitle(), EString(u"Café"));
}

// The length limit counts characters, not bytes: 255 two-byte letters are
// a title, 256 are not.
TEST_P(TagRulesCharsetTest, TitleLengthCountsCharacters) {
    std::string utf8;
    std::string latin1;
    for (int i = 0; i < 255; ++i) {
        utf8 += "\xC3\xA9";
        latin1 += "\xE9";
    }
    const std::u16string letters(255, u'é');
    for (const auto& [bytes, tooLong] :
         {std::pair{utf8, utf8 + "\xC3\xA9"}, std::pair{latin1, latin1 + "\xE9"}}) {
        MetaManager meta;
        Audio::TagRules::applyStreamTitle(("StreamTitle='" + bytes + "';").c_str(), meta);
        EXPECT_EQ(meta.trackTitle().str(), letters);
        meta.setTrackTitle(u"Before");
        Audio::TagRules::applyStreamTitle(("StreamTitle='" + tooLong + "';").c_str(), meta);
        EXPECT_EQ(meta.trackTitle(), EString(u"Before"));
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, TagRulesCharsetTest, ::testing::Values("C", "C.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& locale) {
                             return std::string(locale.index == 0 ? "C" : "CUtf8");
                         });

// ---------------------------------------------------------------- the reader

class TagReaderTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSource = 7;

    TagReaderTest() {
        EXPECT_TRUE(fake.load());
        meta.setStation(u"http://source.test/", u"", u"");
    }

    // The tag types asked for by one refresh.
    std::vector<uint32_t> refreshAsking(Audio::TagReader& reader) {
        const std::size_t before = fake.tagRequests().size();
        reader.refresh(kSource);
        const auto all = fake.tagRequests();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    FakeAudioLibrary fake;
    MetaManager meta;
};

TEST_F(TagReaderTest, HeadersAreReadOncePerStream) {
    fake.setTags(KA_TAG_ICY, "icy-name:Test FM\0icy-url:http://test.fm\0"s);
    Audio::TagReader reader(fake.api(), meta);
    EXPECT_EQ(refreshAsking(reader), (std::vector<uint32_t>{KA_TAG_ICY, KA_TAG_META}));
    EXPECT_EQ(meta.stationTitle(), EString(u"Test FM"));
    EXPECT_EQ(meta.stationUrl(), EString(u"http://test.fm"));

    // However often metadata arrives, the headers are not read again.
    fake.setTags(KA_TAG_ICY, "icy-name:Other FM\0"s);
    meta.setStationTitle(u"Set by the user");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(refreshAsking(reader), std::vector<uint32_t>{KA_TAG_META});
    }
    EXPECT_EQ(meta.stationTitle(), EString(u"Set by the user"));

    // The next stream has a new reader, which reads its headers.
    Audio::TagReader next(fake.api(), meta);
    next.refresh(kSource);
    EXPECT_EQ(meta.stationTitle(), EString(u"Other FM"));
}

TEST_F(TagReaderTest, HeadersMissingAtStartAreReadAtTheNextRefresh) {
    Audio::TagReader reader(fake.api(), meta);
    EXPECT_EQ(refreshAsking(reader), (std::vector<uint32_t>{KA_TAG_ICY, KA_TAG_HTTP, KA_TAG_META}));
    EXPECT_EQ(meta.stationTitle(), EString());

    fake.setTags(KA_TAG_HTTP, "HTTP/1.1 200 OK\0icy-name:Late FM\0"s);
    EXPECT_EQ(refreshAsking(reader), (std::vector<uint32_t>{KA_TAG_ICY, KA_TAG_HTTP, KA_TAG_META}));
    EXPECT_EQ(meta.stationTitle(), EString(u"Late FM"));
    EXPECT_EQ(refreshAsking(reader), std::vector<uint32_t>{KA_TAG_META});
}

TEST_F(TagReaderTest, IcyHeadersComeBeforeHttpHeaders) {
    fake.setTags(KA_TAG_ICY, "icy-name:From ICY\0"s);
    fake.setTags(KA_TAG_HTTP, "icy-name:From HTTP\0"s);
    Audio::TagReader reader(fake.api(), meta);
    EXPECT_EQ(refreshAsking(reader), (std::vector<uint32_t>{KA_TAG_ICY, KA_TAG_META}));
    EXPECT_EQ(meta.stationTitle(), EString(u"From ICY"));
}

TEST_F(TagReaderTest, EachStreamTypeReadsItsOwnTags) {
    struct Case {
        uint32_t libraryType;
        int code;
        uint32_t tagType;
        const char16_t* track;
        const char16_t* station;
    };
    const Case cases[] = {
        {KA_CTYPE_MP3, Player::StreamTypeMp3, KA_TAG_META, u"Icy Song", u""},
        {KA_CTYPE_OGG, Player::StreamTypeOgg, KA_TAG_OGG, u"Ogg Artist - Ogg Song", u""},
        {KA_CTYPE_WMA, Player::StreamTypeWma, KA_TAG_WMA, u"", u"Wma Author - Wma Song"},
        // MP4 tags are fetched and nothing in them is used.
        {KA_CTYPE_MP4, Player::StreamTypeMp4, KA_TAG_MP4, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libraryType);
        MetaManager caseMeta;
        fake.setInfo({44100, 2, 0, c.libraryType, 0});
        fake.setTags(KA_TAG_ICY, "icy-br:128\0"s);
        fake.setTags(KA_TAG_META, "StreamTitle='Icy Song';"s);
        fake.setTags(KA_TAG_OGG, "ARTIST=Ogg Artist\0TITLE=Ogg Song\0"s);
        fake.setTags(KA_TAG_WMA, "Title=Wma Song\0Author=Wma Author\0"s);
        fake.setTags(KA_TAG_MP4, "title=Mp4 Song\0artist=Mp4 Artist\0"s);
        Audio::TagReader reader(fake.api(), caseMeta);
        reader.refresh(kSource);
        EXPECT_EQ(caseMeta.streamType(), c.code);
        EXPECT_EQ(caseMeta.trackTitle(), EString(c.track));
        EXPECT_EQ(caseMeta.stationTitle(), EString(c.station));
        EXPECT_EQ(refreshAsking(reader), std::vector<uint32_t>{c.tagType});
    }
}

TEST_F(TagReaderTest, AacSetsItsTypeAndAMissingTagIsIgnored) {
    fake.setInfo({44100, 2, 0, KA_CTYPE_AAC, 0});
    Audio::TagReader reader(fake.api(), meta);
    reader.refresh(kSource);
    EXPECT_EQ(meta.streamType(), Player::StreamTypeAac);
    EXPECT_EQ(meta.streamDescription(defaultLanguage()),
              EString(u"Streaming Advanced Audio Coding (AAC)"));

    fake.setInfo({44100, 2, 0, KA_CTYPE_MP3, 0});
    reader.refresh(kSource); // no metadata yet: nothing happens
    EXPECT_EQ(meta.streamType(), Player::StreamTypeMp3);
    EXPECT_EQ(meta.trackTitle(), EString());
}

TEST_F(TagReaderTest, WmaBitrateShowsInTheStreamDescription) {
    fake.setInfo({44100, 2, 0, KA_CTYPE_WMA, 0});
    fake.setTags(KA_TAG_WMA, "Bitrate=128000\0Title=T\0Author=A\0"s);
    Audio::TagReader reader(fake.api(), meta);
    reader.refresh(kSource);
    EXPECT_EQ(meta.bitrate(), 125);
    EXPECT_EQ(meta.stationTitle(), EString(u"A - T"));
    EXPECT_EQ(meta.streamDescription(defaultLanguage()),
              EString(u"125 kbps, Streaming Windows Media Audio"));

    // A known bit rate is kept.
    fake.setTags(KA_TAG_WMA, "Bitrate=64000\0"s);
    reader.refresh(kSource);
    EXPECT_EQ(meta.bitrate(), 125);
}

} // namespace
