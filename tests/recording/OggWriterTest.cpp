#include "recording/OggWriter.h"

#include "recording/OggPageSplitter.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/recording/RecorderTestSupport.h"

#include <gtest/gtest.h>

using Foundation::EString;
using Recording::OggPageGroup;
using Recording::OggWriter;

namespace {

// One Ogg page with the given header type and segment sizes; the payload
// bytes are `fill`. CRC and granule are not checked by the recorder.
std::string page(int headerType, const std::vector<int>& segments, char fill = 'x') {
    std::string bytes = "OggS";
    bytes += '\0';
    bytes += static_cast<char>(headerType);
    bytes.append(20, '\0'); // granule, serial, sequence, checksum
    bytes += static_cast<char>(segments.size());
    std::size_t payload = 0;
    for (int size : segments) {
        bytes += static_cast<char>(size);
        payload += static_cast<std::size_t>(size);
    }
    bytes.append(payload, fill);
    return bytes;
}

// A Vorbis-like identification page of 58 bytes whose nominal bit rate
// field holds `nominal`.
std::string identificationPage(std::uint32_t nominal) {
    std::string bytes = page(2, {30}, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[48 + static_cast<std::size_t>(i)] = static_cast<char>(nominal >> (8 * i));
    }
    return bytes;
}

struct Group {
    int type;
    std::size_t length;
    friend bool operator==(const Group&, const Group&) = default;
};

std::ostream& operator<<(std::ostream& out, const Group& group) {
    return out << "{" << group.type << ", " << group.length << "}";
}

TEST(OggPageSplitter, GroupsAreKnownOnceTheNextPageHeaderIsThere) {
    const std::string a = page(0, {100});
    const std::string b = page(0, {255, 10});
    const std::string continued = page(1, {50});
    const std::string begin = page(2, {30});
    const std::string next27 = page(0, {1}).substr(0, 27);
    const std::string next26 = next27.substr(0, 26);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Group> groups;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"nothing", "", {}, 0},
        {"no page: all but a possible pattern start", "0123456789", {}, 6},
        {"a lone page waits for the next", a, {}, 0},
        {"next page 26 bytes: still unknown", a + next26, {}, 0},
        {"next page header complete", a + next27, {{0, a.size()}}, a.size()},
        {"bytes before the first page are dropped",
         "junk" + a + next27,
         {{0, a.size()}},
         4 + a.size()},
        {"continuations join the group",
         a + continued + continued + b + next27,
         {{0, a.size() + 2 * continued.size()}, {0, b.size()}},
         a.size() + 2 * continued.size() + b.size()},
        {"a continuation whose table is cut keeps the group open",
         a + continued.substr(0, 27),
         {},
         0},
        {"stray bytes belong to the group before them",
         a + "junk" + b + next27,
         {{0, a.size() + 4}, {0, b.size()}},
         a.size() + 4 + b.size()},
        {"header types as they stand",
         begin + page(4, {3}) + page(6, {3}) + continued + next27,
         {{2, begin.size()}, {4, 31}, {6, 31 + continued.size()}},
         begin.size() + 62 + continued.size()},
        {"a group may start with a continuation",
         continued + a + next27,
         {{1, continued.size()}, {0, a.size()}},
         continued.size() + a.size()},
        {"\"OggS\" with another version is not a page",
         a + "OggS\x01" + next27,
         {{0, a.size() + 5}},
         a.size() + 5},
    };
    for (const Case& c : cases) {
        std::vector<Group> groups;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        const std::size_t consumed =
            Recording::splitOggPageGroups(bytes, c.bytes.size(), [&](const OggPageGroup& g) {
                groups.push_back({g.headerType, g.length});
                EXPECT_GE(g.bytes, bytes);
            });
        EXPECT_EQ(groups, c.groups) << c.what;
        EXPECT_EQ(consumed, c.consumed) << c.what;
    }
}

TEST(OggWriter, NominalBitrateComesFromTheIdentificationPage) {
    struct Case {
        std::uint32_t nominal;
        int bitrate;
    };
    // A value of 1000 or less leaves the bit rate as it was.
    const Case cases[] = {{128000, 128}, {1000, 128}, {0, 128}, {1001, 1}, {320000, 320}};
    OggWriter writer;
    writer.setFormat(44100, 2);
    EXPECT_EQ(writer.bitrate(), 0);
    for (const Case& c : cases) {
        // The plain page completes the group before it and waits for the next.
        const std::string bytes = identificationPage(c.nominal) + page(0, {1});
        writer.writeRaw(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(writer.bitrate(), c.bitrate) << c.nominal;
    }
    EXPECT_EQ(writer.streamType(), 2);
    EXPECT_EQ(writer.extension(), EString(u"ogg"));
    writer.setFormat(44100, 2);
    EXPECT_EQ(writer.bitrate(), 0);
}

// Three Ogg Vorbis files made by ffmpeg and joined byte-wise, as a server
// that starts a new logical stream per track sends them.
class ChainedOgg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        for (int i = 0; i < 3; ++i) {
            tracks.push_back(RecorderTests::makeOggTrack(folder, i, 3.0 + i));
            ASSERT_FALSE(tracks.back().empty());
            offsets.push_back(stream.size());
            stream += tracks.back();
        }
        // A page group is complete only once the next page shows, so the
        // last track ends when the one after it begins, as on a live stream.
        const std::string next = RecorderTests::makeOggTrack(folder, 3, 1.0);
        ASSERT_FALSE(next.empty());
        stream += next;
    }

    EString path(const std::string& name) const { return EString::fromUtf8(folder.file(name)); }

    // Feeds the stream in blocks; opens file k (a title arriving) once the
    // bytes reach `openAt[k]`; a file the writer closed itself is done.
    std::vector<std::string> record(OggWriter& writer, const std::vector<std::size_t>& openAt,
                                    unsigned seed) {
        std::vector<std::string> names;
        std::size_t at = 0;
        for (std::size_t n : RecorderTests::blockSizes(stream.size(), 6000, seed)) {
            writer.writeRaw(stream.data() + at, static_cast<int>(n));
            at += n;
            if (names.size() < openAt.size() && at >= openAt[names.size()] &&
                !writer.isFileOpen()) {
                names.push_back(folder.file("seed" + std::to_string(seed) + "-" +
                                            std::to_string(names.size()) + ".ogg"));
                EXPECT_TRUE(writer.openFile(EString::fromUtf8(names.back())));
            }
        }
        writer.finish();
        return names;
    }

    ScratchFolder folder;
    std::vector<std::string> tracks;
    std::vector<std::size_t> offsets;
    std::string stream;
};

TEST_F(ChainedOgg, EachLogicalStreamBecomesItsOwnFileExactly) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        OggWriter writer;
        writer.setMaxBuffer(10485760);
        writer.setFormat(44100, 2);
        // The title of each track arrives somewhere in its middle.
        std::vector<std::size_t> openAt;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            openAt.push_back(offsets[i] + tracks[i].size() / 2);
        }
        const std::vector<std::string> names = record(writer, openAt, seed);
        ASSERT_EQ(names.size(), tracks.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string written = readWholeFile(names[i]);
            EXPECT_EQ(written.size(), tracks[i].size()) << names[i];
            EXPECT_TRUE(written == tracks[i]) << names[i];
            EXPECT_EQ(RecorderTests::decodeErrors(names[i]), "") << names[i];
        }
        EXPECT_EQ(writer.bitrate(), 96);
    }
}

TEST_F(ChainedOgg, WithoutBufferAFileStartsWithItsStreamHeadersAndDecodes) {
    OggWriter writer;
    writer.setMaxBuffer(0);
    writer.setFormat(44100, 2);
    const std::vector<std::string> names = record(writer, {offsets[1] + tracks[1].size() / 3}, 5);
    ASSERT_EQ(names.size(), 1u);
    const std::string written = readWholeFile(names[0]);
    // Identification, comment and setup of track 1, then pages from the
    // moment the file opened to the end of that track, and nothing of track 2.
    const std::size_t audio = tracks[1].find("OggS", tracks[1].find("BCV") + 1);
    ASSERT_NE(audio, std::string::npos);
    EXPECT_EQ(written.substr(0, audio), tracks[1].substr(0, audio));
    EXPECT_LT(written.size(), tracks[1].size());
    EXPECT_EQ(written.substr(written.size() - 200), tracks[1].substr(tracks[1].size() - 200));
    EXPECT_EQ(RecorderTests::decodeErrors(names[0]), "");
}

TEST(OggWriter, LongTrackBufferIsTrimmedAtPageBoundaries) {
    ScratchFolder folder;
    const std::string track = RecorderTests::makeOggTrack(folder, 7, 120.0);
    ASSERT_GT(track.size(), 1000000u);
    OggWriter writer;
    writer.setMaxBuffer(524288);
    writer.setFormat(44100, 2);
    std::size_t at = 0;
    std::size_t maxBuffered = 0;
    for (std::size_t n : RecorderTests::blockSizes(track.size() - 100000, 5000, 9)) {
        writer.writeRaw(track.data() + at, static_cast<int>(n));
        at += n;
        maxBuffered = std::max<std::size_t>(maxBuffered, writer.bufferedPageBytes());
    }
    EXPECT_LE(maxBuffered, 524288u);
    EXPECT_GT(writer.bufferedPageBytes(), 400000u);
    const std::string name = folder.file("late.ogg");
    ASSERT_TRUE(writer.openFile(EString::fromUtf8(name)));
    writer.writeRaw(track.data() + at, static_cast<int>(track.size() - at));
    writer.finish();
    const std::string written = readWholeFile(name);
    const std::size_t headers = writer.headerBytes(); // emptied by finish
    EXPECT_EQ(headers, 0u);
    // Headers, then the newest stretch of whole pages up to the last page,
    // which waits for a page after it that never comes.
    const std::size_t firstAudio = track.find("OggS", track.find("BCV") + 1);
    ASSERT_NE(firstAudio, std::string::npos);
    EXPECT_EQ(written.substr(0, firstAudio), track.substr(0, firstAudio));
    const std::string kept = written.substr(firstAudio);
    const std::size_t keptFrom = track.find(kept.substr(0, 64));
    ASSERT_NE(keptFrom, std::string::npos);
    EXPECT_GT(keptFrom, track.size() - 100000 - 524288);
    EXPECT_EQ(keptFrom + kept.size(), track.rfind("OggS"));
    EXPECT_TRUE(kept == track.substr(keptFrom, kept.size()));
    EXPECT_EQ(RecorderTests::decodeErrors(name), "");
}

TEST(OggWriter, FailedWriteIsReportedOnceAndTheNextFileStartsWithTheHeaders) {
    ScratchFolder folder;
    const std::string track = RecorderTests::makeOggTrack(folder, 1, 3.0);
    ASSERT_FALSE(track.empty());
    OggWriter writer;
    writer.setMaxBuffer(10485760);
    writer.setFormat(44100, 2);
    const std::size_t half = track.size() / 2;
    writer.writeRaw(track.data(), static_cast<int>(half));
    EXPECT_FALSE(writer.openFile(u"/dev/full")) << "the header pages could not be written";
    EXPECT_FALSE(writer.isFileOpen());
    const EString error = writer.takeWriteError();
    EXPECT_NE(error.find(u"/dev/full"), EString::npos) << error.utf8();
    EXPECT_TRUE(writer.takeWriteError().isEmpty());

    writer.writeRaw(track.data() + half, 100);
    const std::string name = folder.file("again.ogg");
    ASSERT_TRUE(writer.openFile(EString::fromUtf8(name)));
    writer.writeRaw(track.data() + half + 100, static_cast<int>(track.size() - half - 100));
    writer.finish();
    EXPECT_TRUE(writer.takeWriteError().isEmpty());
    EXPECT_EQ(RecorderTests::decodeErrors(name), "");
    EXPECT_EQ(readWholeFile(name).substr(0, 58), track.substr(0, 58));
}

} // namespace
