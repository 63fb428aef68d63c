#include "recording/OggStreamTags.h"

#include "tests/foundation/EStringPrinting.h"
#include "tests/recording/RecorderTestSupport.h"
#include "tests/support/StationMedia.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using Foundation::EString;
using Recording::OggStreamComments;

namespace {

std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>(value >> (8 * i));
    }
    return bytes;
}

// Packs the packets of one logical stream into pages with correct lacing:
// the first packet alone on the beginning-of-stream page, as Vorbis and Opus
// want it, the rest in pages of at most `maxSegments` lacing values, a
// packet that does not fit continuing on the next page. Checksums stay 0.
std::vector<std::string> packPages(std::uint32_t serial, const std::vector<std::string>& packets,
                                   std::size_t maxSegments = 255) {
    std::vector<std::string> pages;
    std::uint32_t sequence = 0;
    std::string table;
    std::string payload;
    bool continued = false;
    const auto flush = [&](bool begin) {
        std::string page = "OggS";
        page += '\0';
        page += static_cast<char>((begin ? 2 : 0) | (continued ? 1 : 0));
        page.append(8, '\0'); // granule position
        page += le32(serial) + le32(sequence++) + le32(0);
        page += static_cast<char>(table.size());
        pages.push_back(page + table + payload);
        continued = !table.empty() && static_cast<unsigned char>(table.back()) == 255;
        table.clear();
        payload.clear();
    };
    for (std::size_t index = 0; index < packets.size(); ++index) {
        const std::string& packet = packets[index];
        std::size_t at = 0;
        for (;;) {
            if (table.size() == maxSegments) {
                flush(false);
            }
            const std::size_t lacing = std::min<std::size_t>(255, packet.size() - at);
            table += static_cast<char>(lacing);
            payload += packet.substr(at, lacing);
            at += lacing;
            if (lacing < 255) {
                break;
            }
        }
        if (index == 0 || index + 1 == packets.size()) {
            flush(index == 0);
        }
    }
    return pages;
}

std::string joined(const std::vector<std::string>& pages) {
    std::string bytes;
    for (const std::string& page : pages) {
        bytes += page;
    }
    return bytes;
}

const std::string kVorbisHead = std::string("\x01vorbis", 7) + std::string(23, '\0');
const std::string kOpusHead = "OpusHead" + std::string(11, '\0');
const std::string kVorbisSetup = std::string("\x05vorbis", 7) + std::string(300, 's');

std::string commentList(const std::string& vendor, const std::vector<std::string>& comments) {
    std::string bytes = le32(static_cast<std::uint32_t>(vendor.size())) + vendor +
                        le32(static_cast<std::uint32_t>(comments.size()));
    for (const std::string& comment : comments) {
        bytes += le32(static_cast<std::uint32_t>(comment.size())) + comment;
    }
    return bytes;
}

std::string vorbisComments(const std::vector<std::string>& comments,
                           const std::string& vendor = "Xiph.Org libVorbis I 20200704") {
    return std::string("\x03vorbis", 7) + commentList(vendor, comments) + '\x01';
}

std::string opusComments(const std::vector<std::string>& comments) {
    return "OpusTags" + commentList("libopus 1.3.1", comments);
}

// A Vorbis stream's three header packets and an audio packet.
std::vector<std::string> vorbisPages(const std::vector<std::string>& comments,
                                     std::uint32_t serial = 0x1234, std::size_t maxSegments = 255) {
    return packPages(serial,
                     {kVorbisHead, vorbisComments(comments), kVorbisSetup, std::string(40, 'a')},
                     maxSegments);
}

OggStreamComments read(const std::string& bytes) {
    return Recording::readOggStreamComments(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size());
}

struct Expected {
    const char* artist;
    const char* title;
    bool complete;
};

void expectComments(const OggStreamComments& got, const Expected& expected, const char* what) {
    EXPECT_EQ(got.artist, EString::fromUtf8(expected.artist)) << what;
    EXPECT_EQ(got.title, EString::fromUtf8(expected.title)) << what;
    EXPECT_EQ(got.complete, expected.complete) << what;
}

TEST(OggStreamTags, ReadsArtistAndTitleOfVorbisAndOpus) {
    const std::string longTitle(1000, 't');
    struct Case {
        const char* what;
        std::string bytes;
        Expected expected;
    };
    const Case cases[] = {
        {"vorbis",
         joined(vorbisPages({"ARTIST=Artist", "TITLE=Title"})),
         {"Artist", "Title", true}},
        {"opus",
         joined(packPages(
             7, {kOpusHead, opusComments({"TITLE=Title", "ARTIST=Artist"}), std::string(50, 'a')})),
         {"Artist", "Title", true}},
        {"only a title", joined(vorbisPages({"ENCODER=x", "TITLE=Title"})), {"", "Title", true}},
        {"no comments", joined(vorbisPages({})), {"", "", true}},
        {"keys in any case", joined(vorbisPages({"artist=a", "TiTlE=t"})), {"a", "t", true}},
        {"the first of each counts",
         joined(vorbisPages({"TITLE=one", "ARTIST=A1", "TITLE=two", "ARTIST=A2"})),
         {"A1", "one", true}},
        {"the first artist before any title",
         joined(vorbisPages({"ARTIST=A1", "artist=A2", "TITLE=t"})),
         {"A1", "t", true}},
        {"other keys and no '=' pass",
         joined(vorbisPages({"TITLEX=no", "ARTISTS=no", "TITLE", "SUBTITLE=no", "=x"})),
         {"", "", true}},
        {"empty values", joined(vorbisPages({"ARTIST=", "TITLE=T"})), {"", "T", true}},
        {"'=' in a value", joined(vorbisPages({"TITLE=a=b"})), {"", "a=b", true}},
        {"unicode",
         joined(vorbisPages({"ARTIST=東京事変", "TITLE=Song 🎵"})),
         {"東京事変", "Song 🎵", true}},
        {"invalid UTF-8 is dropped",
         joined(vorbisPages({"TITLE=ab\xFF\xC3"
                             "c"})),
         {"", "abc", true}},
        {"a comment packet over several pages",
         joined(vorbisPages({"ARTIST=Artist", "TITLE=" + longTitle}, 0x1234, 2)),
         {"Artist", longTitle.c_str(), true}},
        {"bytes before the first page",
         "leftover" + joined(vorbisPages({"TITLE=T"})),
         {"", "T", true}},
    };
    for (const Case& c : cases) {
        expectComments(read(c.bytes), c.expected, c.what);
    }
}

TEST(OggStreamTags, FollowsItsOwnStreamAmongOthers) {
    // A multiplexed stream: every beginning-of-stream page first, then the
    // streams' pages interleaved; the first Vorbis or Opus stream counts.
    const std::vector<std::string> video = packPages(
        1,
        {std::string("\x80theora", 7) + std::string(35, '\0'),
         std::string("\x81theora", 7) + commentList("v", {"TITLE=Video"}), std::string(500, 'v')},
        1);
    const std::vector<std::string> audio = vorbisPages({"ARTIST=Artist", "TITLE=Title"}, 2, 1);
    const std::vector<std::string> other = vorbisPages({"ARTIST=Other", "TITLE=Other"}, 3, 1);
    std::string bytes = video[0] + audio[0] + other[0];
    for (std::size_t i = 1; i < std::max(video.size(), audio.size()); ++i) {
        if (i < video.size()) {
            bytes += video[i];
        }
        if (i < other.size()) {
            bytes += other[i];
        }
        if (i < audio.size()) {
            bytes += audio[i];
        }
    }
    expectComments(read(bytes), {"Artist", "Title", true}, "interleaved");

    // Only the first run of beginning-of-stream pages opens streams: a
    // Vorbis stream after another's data pages is not this stream's.
    const std::vector<std::string> flac = packPages(4, {std::string("\x7F"
                                                                    "FLAC",
                                                                    5) +
                                                            std::string(46, '\0'),
                                                        std::string(60, 'f')});
    expectComments(read(joined(flac) + joined(vorbisPages({"TITLE=T"}))), {"", "", false},
                   "a later stream");
}

TEST(OggStreamTags, CutOrBrokenBytesGiveNoComments) {
    // The comment packet takes five lacing values, two on each of the pages
    // after the first and the last one on the fourth page.
    const std::string title(1200, 't');
    const std::vector<std::string> pages = vorbisPages({"ARTIST=Artist", "TITLE=" + title}, 9, 2);
    ASSERT_EQ(pages.size(), 5u);
    const std::string whole = joined(pages);
    const std::string untilComments = pages[0] + pages[1] + pages[2] + pages[3];

    // A page out of the middle of the packet: the flags still fit.
    std::vector<std::string> missingPage = pages;
    missingPage.erase(missingPage.begin() + 2);
    std::vector<std::string> noContinuation = pages;
    noContinuation[2][5] = 0;

    struct Case {
        const char* what;
        std::string bytes;
        Expected expected;
    };
    const Case cases[] = {
        {"nothing", "", {"", "", false}},
        {"only the first page", pages[0], {"", "", false}},
        {"comment packet's last page cut",
         untilComments.substr(0, untilComments.size() - 1),
         {"", "", false}},
        {"comment packet's last page header cut",
         pages[0] + pages[1] + pages[2] + pages[3].substr(0, 20),
         {"", "", false}},
        {"until the comment packet's end", untilComments, {"Artist", title.c_str(), true}},
        {"a page missing", joined(missingPage), {"", "", false}},
        {"a continuation flag missing", joined(noContinuation), {"", "", false}},
        {"no beginning-of-stream page", whole.substr(pages[0].size()), {"", "", false}},
        {"not Vorbis or Opus",
         joined(packPages(5, {std::string("\x7F"
                                          "FLAC",
                                          5) +
                                  std::string(46, '\0'),
                              std::string(4, '\x84') + "TITLE=T"})),
         {"", "", false}},
        {"second packet not a comment header",
         joined(packPages(5, {kVorbisHead, kVorbisSetup, std::string(10, 'a')})),
         {"", "", true}},
        {"Opus magic in a Vorbis stream",
         joined(packPages(5, {kVorbisHead, opusComments({"TITLE=T"})})),
         {"", "", true}},
    };
    for (const Case& c : cases) {
        expectComments(read(c.bytes), c.expected, c.what);
    }
    expectComments(Recording::readOggStreamComments(nullptr, 0), {"", "", false}, "null");
}

// Every length in the comment packet comes from the station: none may lead
// past the packet, and what was read before a bad one stays.
TEST(OggStreamTags, HostileLengthsStayInsideThePacket) {
    const std::string magic("\x03vorbis", 7);
    const std::string title = "TITLE=T";
    const std::string artist = "ARTIST=A";
    struct Case {
        const char* what;
        std::string packet;
        Expected expected;
    };
    const Case cases[] = {
        {"huge vendor length", magic + le32(0xFFFFFFFF) + "vendor", {"", "", true}},
        {"vendor one past the end", magic + le32(7) + "vendor", {"", "", true}},
        {"vendor length cut", magic + "\x01\x00", {"", "", true}},
        {"count missing", magic + le32(0), {"", "", true}},
        {"count 0xFFFFFFFF",
         magic + le32(0) + le32(0xFFFFFFFF) + le32(7) + title + le32(8) + artist,
         {"A", "T", true}},
        {"count 0xFFFFFFFF, one comment",
         magic + le32(0) + le32(0xFFFFFFFF) + le32(7) + title,
         {"", "T", true}},
        {"huge comment length after a good one",
         magic + le32(0) + le32(2) + le32(7) + title + le32(0xFFFFFFFF) + artist,
         {"", "T", true}},
        {"comment one past the end", magic + le32(0) + le32(1) + le32(8) + title, {"", "", true}},
        {"comment length cut", magic + le32(0) + le32(1) + "\x07\x00", {"", "", true}},
        {"just the magic", magic, {"", "", true}},
        {"magic cut", magic.substr(0, 4), {"", "", true}},
        {"empty packet", "", {"", "", true}},
    };
    for (const Case& c : cases) {
        // The packet is copied to its own buffer, so a read past it is seen
        // by the address sanitizer instead of landing in the next packet.
        expectComments(read(joined(packPages(3, {kVorbisHead, c.packet}))), c.expected, c.what);
    }
}

// The recorder reads the header pages as they arrive: until the comment
// packet is whole there is no answer, from then on always the same one.
TEST(OggStreamTags, GrowingBytesAnswerOnceTheCommentsAreWhole) {
    const std::vector<std::string> pages =
        vorbisPages({"ARTIST=Artist", "TITLE=" + std::string(600, 't')}, 11, 2);
    const std::string bytes = joined(pages);
    // Three lacing values, two on the second page and one on the third.
    const std::size_t commentsEnd = pages[0].size() + pages[1].size() + pages[2].size();
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        const OggStreamComments got = read(bytes.substr(0, size));
        if (size < commentsEnd) {
            ASSERT_FALSE(got.complete) << size;
            ASSERT_TRUE(got.title.isEmpty()) << size;
        } else {
            ASSERT_TRUE(got.complete) << size;
            ASSERT_EQ(got.artist, EString(u"Artist")) << size;
            ASSERT_EQ(got.title.length(), 600u) << size;
        }
    }
}

TEST(OggStreamTags, TrackTitleJoinsArtistAndTitle) {
    struct Case {
        const char16_t* artist;
        const char16_t* title;
        const char16_t* track;
    };
    const Case cases[] = {
        {u"Artist", u"Title", u"Artist - Title"},
        {u"", u"Title", u"Title"},
        {u"Artist", u"", u"Artist"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        OggStreamComments comments;
        comments.artist = c.artist;
        comments.title = c.title;
        comments.complete = true;
        EXPECT_EQ(Recording::oggTrackTitle(comments), EString(c.track));
    }
}

// --- Files made by a real encoder.

TEST(OggStreamTags, ReadsWhatFfmpegWrites) {
    if (access(RecorderTests::kFfmpeg, X_OK) != 0) {
        GTEST_SKIP() << "needs the ffmpeg program (package ffmpeg)";
    }
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    struct Case {
        const char* name;
        const char* codec;
    };
    const Case cases[] = {{"vorbis.ogg", "libvorbis"}, {"opus.ogg", "libopus"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = RecorderTests::makeTone(
            folder, c.name, 440, 2,
            {"-c:a", c.codec, "-metadata", "title=Título 東京 🎵", "-metadata", "artist=Ärtist",
             "-metadata", "album=Not read", "-f", "ogg"});
        ASSERT_FALSE(bytes.empty());
        expectComments(read(bytes), {"Ärtist", "Título 東京 🎵", true}, c.name);
        // The header pages alone, as the recorder has them at a stream's
        // start: the same answer once they are whole, none before.
        bool answered = false;
        for (std::size_t size = 0; size <= std::min<std::size_t>(bytes.size(), 8192); size += 61) {
            const OggStreamComments got = read(bytes.substr(0, size));
            if (answered) {
                ASSERT_TRUE(got.complete) << size;
            }
            answered = got.complete;
            if (got.complete) {
                EXPECT_EQ(Recording::oggTrackTitle(got), EString(u"Ärtist - Título 東京 🎵"));
            }
        }
        EXPECT_TRUE(answered);
    }

    // Each logical stream of a chained file names itself.
    const TestSupport::MediaFile& chained =
        TestSupport::stationMedia(TestSupport::MediaKind::ChainedOgg);
    ASSERT_TRUE(chained.ok());
    std::size_t at = 0;
    for (const TestSupport::OggPart& part : chained.oggParts) {
        SCOPED_TRACE(part.title);
        expectComments(read(part.bytes), {part.artist.c_str(), part.title.c_str(), true}, "part");
        expectComments(read(chained.bytes.substr(at)),
                       {part.artist.c_str(), part.title.c_str(), true}, "rest of the chain");
        at += part.bytes.size();
    }
}

} // namespace
