#include "recording/Id3Tag.h"

#include "tests/foundation/EStringPrinting.h"
#include "tests/recording/RecorderTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

using Foundation::EString;
using Recording::buildId3v24Tag;
using Recording::kId3MaxFrameText;
using Recording::RecordingTags;

namespace {

std::string bytesOf(const std::vector<std::uint8_t>& tag) {
    return std::string(tag.begin(), tag.end());
}

std::size_t synchsafe(const std::string& bytes, std::size_t at) {
    std::size_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + i]);
        EXPECT_LT(byte, 0x80u) << "not synchsafe at " << at + i;
        value = value << 7 | byte;
    }
    return value;
}

// The frames of a tag by id, each body as written; checks the header and
// that the frames fill the size it declares exactly.
std::map<std::string, std::string> framesOf(const std::vector<std::uint8_t>& tag) {
    std::map<std::string, std::string> frames;
    const std::string bytes = bytesOf(tag);
    if (bytes.size() < 10) {
        ADD_FAILURE() << "no tag header";
        return frames;
    }
    EXPECT_EQ(bytes.substr(0, 6), std::string("ID3\x04\x00\x00", 6));
    EXPECT_EQ(synchsafe(bytes, 6), bytes.size() - 10);
    std::size_t at = 10;
    while (at + 10 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = synchsafe(bytes, at + 4);
        EXPECT_EQ(bytes.substr(at + 8, 2), std::string(2, '\0')) << id;
        EXPECT_EQ(frames.count(id), 0u) << "two " << id;
        frames[id] = bytes.substr(at + 10, size);
        at += 10 + size;
    }
    EXPECT_EQ(at, bytes.size()) << "frames do not fill the tag";
    return frames;
}

std::string utf8Frame(const std::string& text) {
    return "\x03" + text;
}

// Sets the process's time zone for one test and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
            hadOld_ = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::string old_;
    bool hadOld_ = false;
};

// 2023-11-14 22:13:20 UTC.
constexpr std::time_t kRecorded = 1700000000;

TEST(Id3Tag, SmallTagByteForByte) {
    RecordingTags tags;
    tags.title = u"T";
    tags.artist = u"A";
    const std::string expected("ID3\x04\x00\x00"
                               "\x00\x00\x00\x18"
                               "TIT2\x00\x00\x00\x02\x00\x00\x03T"
                               "TPE1\x00\x00\x00\x02\x00\x00\x03"
                               "A",
                               34);
    EXPECT_EQ(bytesOf(buildId3v24Tag(tags)), expected);
}

TEST(Id3Tag, SizesAreSynchsafe) {
    struct Case {
        std::size_t titleBytes;
        std::string frameSize; // the title frame's size field
    };
    const Case cases[] = {
        {126, std::string("\x00\x00\x00\x7F", 4)},
        {127, std::string("\x00\x00\x01\x00", 4)},
        {199, std::string("\x00\x00\x01\x48", 4)},
        {4096, std::string("\x00\x00\x20\x01", 4)},
    };
    for (const Case& c : cases) {
        RecordingTags tags;
        tags.title = EString(std::u16string(c.titleBytes, u'x'));
        const std::string bytes = bytesOf(buildId3v24Tag(tags));
        ASSERT_EQ(bytes.size(), 10 + 10 + 1 + c.titleBytes) << c.titleBytes;
        EXPECT_EQ(bytes.substr(14, 4), c.frameSize) << c.titleBytes;
        EXPECT_EQ(synchsafe(bytes, 6), 10 + 1 + c.titleBytes) << c.titleBytes;
    }
}

TEST(Id3Tag, EveryFieldHasItsFrameAndEmptyOnesAreLeftOut) {
    const TimeZone utc("UTC0");
    struct Case {
        const char* what;
        RecordingTags tags;
        std::map<std::string, std::string> frames;
    };
    const Case cases[] = {
        {"all",
         {u"Title", u"Artist", u"Station", u"http://127.0.0.1:8000/live", kRecorded},
         {{"TIT2", utf8Frame("Title")},
          {"TPE1", utf8Frame("Artist")},
          {"TALB", utf8Frame("Station")},
          {"TDRC", utf8Frame("2023-11-14T22:13:20")},
          {"WOAS", "http://127.0.0.1:8000/live"}}},
        {"title only", {u"Title", u"", u"", u"", 0}, {{"TIT2", utf8Frame("Title")}}},
        {"station only", {u"", u"", u"Station", u"", 0}, {{"TALB", utf8Frame("Station")}}},
        {"time only",
         {u"", u"", u"", u"", kRecorded},
         {{"TDRC", utf8Frame("2023-11-14T22:13:20")}}},
        {"address only", {u"", u"", u"", u"http://h/s", 0}, {{"WOAS", "http://h/s"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framesOf(buildId3v24Tag(c.tags)), c.frames) << c.what;
    }
    EXPECT_TRUE(buildId3v24Tag(RecordingTags{}).empty());
}

TEST(Id3Tag, RecordingTimeIsLocal) {
    struct Case {
        const char* zone;
        std::time_t recorded;
        std::string date; // empty: no TDRC frame
    };
    const Case cases[] = {
        {"UTC0", kRecorded, "2023-11-14T22:13:20"},
        {"CET-1", kRecorded, "2023-11-14T23:13:20"},
        {"EST5", kRecorded, "2023-11-14T17:13:20"},
        {"UTC0", 1, "1970-01-01T00:00:01"},
        {"UTC0", 0, ""},
        // Years with other than four digits have no place in the form.
        {"UTC0", 253402300800, ""}, // 10000-01-01
        {"UTC0", -62135596800, ""}, // 0001-01-01
    };
    for (const Case& c : cases) {
        const TimeZone zone(c.zone);
        RecordingTags tags;
        tags.title = u"T";
        tags.recorded = c.recorded;
        const auto frames = framesOf(buildId3v24Tag(tags));
        if (c.date.empty()) {
            EXPECT_EQ(frames.count("TDRC"), 0u) << c.recorded;
        } else {
            EXPECT_EQ(frames.count("TDRC") ? frames.at("TDRC") : "", utf8Frame(c.date))
                << c.zone << " " << c.recorded;
        }
    }
}

TEST(Id3Tag, TextIsUtf8AndCutAtACharacterBoundary) {
    const std::string a4094(4094, 'a');
    struct Case {
        const char* what;
        EString title;
        std::string frame;
    };
    const Case cases[] = {
        {"CJK", u"東京事変", "\x03\xE6\x9D\xB1\xE4\xBA\xAC\xE4\xBA\x8B\xE5\xA4\x89"},
        {"emoji", u"Song 🎵", "\x03Song \xF0\x9F\x8E\xB5"},
        {"accents", u"Ærø Café", "\x03\xC3\x86r\xC3\xB8 Caf\xC3\xA9"},
        {"controls become spaces", EString(std::u16string(u"a\nb\tc\0d", 7)),
         "\x03"
         "a b c d"},
        {"exactly the limit", EString(std::u16string(4096, u'a')), "\x03" + std::string(4096, 'a')},
        {"one byte over", EString(std::u16string(4097, u'a')), "\x03" + std::string(4096, 'a')},
        {"emoji across the limit", EString(std::u16string(4094, u'a') + u"🎵"), "\x03" + a4094},
        {"euro across the limit", EString(std::u16string(4095, u'a') + u"€"),
         "\x03" + std::string(4095, 'a')},
        {"hostile length", EString(std::u16string(1 << 20, u'界')),
         "\x03" +
             [] {
                 std::string text;
                 for (int i = 0; i < 4096 / 3; ++i) {
                     text += "\xE7\x95\x8C";
                 }
                 return text;
             }()},
    };
    for (const Case& c : cases) {
        RecordingTags tags;
        tags.title = c.title;
        tags.artist = c.title;
        tags.album = c.title;
        const auto frames = framesOf(buildId3v24Tag(tags));
        for (const char* id : {"TIT2", "TPE1", "TALB"}) {
            EXPECT_EQ(frames.count(id) ? frames.at(id) : "", c.frame) << c.what << " " << id;
        }
    }
}

TEST(Id3Tag, AddressIsPercentEncodedLatin1) {
    struct Case {
        EString address;
        std::string written; // empty: no WOAS frame
    };
    const Case cases[] = {
        {u"http://127.0.0.1:8000/live.mp3?x=1&y=%41", "http://127.0.0.1:8000/live.mp3?x=1&y=%41"},
        {u"http://host/my stream", "http://host/my%20stream"},
        {u"http://hö.st/ü", "http://h%C3%B6.st/%C3%BC"},
        {u"http://host/東", "http://host/%E6%9D%B1"},
        {u"http://host/\u007F\t", "http://host/%7F%09"},
        {u"http://host/" + EString(std::u16string(4084, u'a')),
         "http://host/" + std::string(4084, 'a')},
        // Cut, it would lead somewhere else: left out.
        {u"http://host/" + EString(std::u16string(4085, u'a')), ""},
        {u"http://host/" + EString(std::u16string(1362, u'é')), ""},
    };
    for (const Case& c : cases) {
        RecordingTags tags;
        tags.title = u"T";
        tags.streamUrl = c.address;
        const auto frames = framesOf(buildId3v24Tag(tags));
        if (c.written.empty()) {
            EXPECT_EQ(frames.count("WOAS"), 0u) << c.address.utf8().substr(0, 40);
        } else {
            EXPECT_EQ(frames.count("WOAS") ? frames.at("WOAS") : "", c.written)
                << c.address.utf8().substr(0, 40);
        }
    }
}

TEST(Id3Tag, RecordingTagsComeFromTheStreamTitle) {
    struct Case {
        const char16_t* streamTitle;
        const char16_t* artist;
        const char16_t* title;
    };
    const Case cases[] = {
        {u"Artist - Title", u"Artist", u"Title"},
        {u"Just a title", u"", u"Just a title"},
        {u"東京事変 - 群青日和", u"東京事変", u"群青日和"},
    };
    for (const Case& c : cases) {
        const RecordingTags tags =
            Recording::recordingTagsFor(c.streamTitle, u"Station", u"http://h/s", kRecorded);
        EXPECT_EQ(tags.artist, EString(c.artist));
        EXPECT_EQ(tags.title, EString(c.title));
        EXPECT_EQ(tags.album, EString(u"Station"));
        EXPECT_EQ(tags.streamUrl, EString(u"http://h/s"));
        EXPECT_EQ(tags.recorded, kRecorded);
    }
}

// --- What a real reader makes of the tag in front of real frames.

constexpr const char* kFfprobe = "/usr/bin/ffprobe";

// The value of "key": "value" in ffprobe's JSON, with its escapes undone;
// empty when absent.
std::string jsonValue(const std::string& json, const std::string& key) {
    const std::string start = "\"" + key + "\": \"";
    const std::size_t at = json.find(start);
    if (at == std::string::npos) {
        return {};
    }
    std::string value;
    for (std::size_t i = at + start.size(); i < json.size() && json[i] != '"'; ++i) {
        if (json[i] == '\\' && i + 1 < json.size()) {
            ++i;
        }
        value += json[i];
    }
    return value;
}

TEST(Id3Tag, FfprobeReadsTheTagInFrontOfMp3AndAdts) {
    if (access(RecorderTests::kFfmpeg, X_OK) != 0 || access(kFfprobe, X_OK) != 0) {
        GTEST_SKIP() << "needs the ffmpeg and ffprobe programs (package ffmpeg)";
    }
    const TimeZone utc("UTC0");
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    struct Case {
        const char* name;
        std::vector<std::string> codecArgs;
        const char* formatName;
    };
    const Case cases[] = {
        {"tone.mp3",
         {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-write_xing", "0", "-f",
          "mp3"},
         "mp3"},
        {"tone.aac", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, "aac"},
    };
    const std::vector<std::uint8_t> tag = buildId3v24Tag(
        Recording::recordingTagsFor(u"Künstler 東京 - Title 🎵 \"quoted\"", u"Station Ä",
                                    u"http://127.0.0.1:8000/ä b", kRecorded));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string frames = RecorderTests::makeTone(folder, c.name, 440, 1, c.codecArgs);
        ASSERT_FALSE(frames.empty());
        const std::string tagged = folder.file(std::string("tagged-") + c.name);
        writeWholeFile(tagged, bytesOf(tag) + frames);
        const ChildResult probe =
            runChild(kFfprobe, {"-v", "error", "-show_format", "-print_format", "json", tagged}, {},
                     std::chrono::seconds(60));
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.err, "");
        EXPECT_EQ(jsonValue(probe.out, "format_name"), c.formatName) << probe.out;
        EXPECT_EQ(jsonValue(probe.out, "title"), "Title 🎵 \"quoted\"") << probe.out;
        EXPECT_EQ(jsonValue(probe.out, "artist"), "Künstler 東京") << probe.out;
        EXPECT_EQ(jsonValue(probe.out, "album"), "Station Ä") << probe.out;
        EXPECT_EQ(jsonValue(probe.out, "date"), "2023-11-14T22:13:20") << probe.out;
        EXPECT_EQ(RecorderTests::decodeErrors(tagged), "");
    }
}

} // namespace
