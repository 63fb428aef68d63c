#include "recording/Mp3Writer.h"

#include "recording/Mp3FrameScanner.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/recording/RecorderTestSupport.h"

#include <gtest/gtest.h>

using Recording::Mp3FrameInfo;
using Recording::Mp3FrameStatistics;
using Recording::Mp3Writer;

namespace {

std::string frameHeader(std::uint8_t second, std::uint8_t third) {
    return std::string{'\xFF', static_cast<char>(second), static_cast<char>(third), '\x44'};
}

// `count` frames of `size` bytes each: a header and zero bytes, which hold no
// stray sync pattern.
std::string frames(std::uint8_t second, std::uint8_t third, int count, std::size_t size) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += frameHeader(second, third);
        bytes.append(size - 4, '\0');
    }
    return bytes;
}

void feed(Mp3Writer& writer, const std::string& bytes) {
    writer.writeRaw(bytes.data(), static_cast<int>(bytes.size()));
}

TEST(Mp3FrameHeader, BitrateAndTypeFromTheStandardTables) {
    struct Case {
        const char* what;
        std::uint8_t second;
        std::uint8_t third;
        Mp3FrameInfo expected;
    };
    const Case cases[] = {
        {"MPEG-1 Layer III 128", 0xFB, 0x90, {128, 1}},
        {"MPEG-1 Layer III 320, no CRC bit", 0xFA, 0xE0, {320, 1}},
        {"MPEG-1 Layer III 32", 0xFB, 0x10, {32, 1}},
        {"MPEG-1 Layer II 128", 0xFD, 0x80, {128, 7}},
        {"MPEG-1 Layer II 384", 0xFD, 0xE0, {384, 7}},
        {"MPEG-1 Layer I 448", 0xFF, 0xE0, {448, 6}},
        {"MPEG-2 Layer I 256", 0xF7, 0xE0, {256, 8}},
        {"MPEG-2 Layer II 8", 0xF5, 0x10, {8, 9}},
        {"MPEG-2 Layer III 160", 0xF3, 0xE0, {160, 10}},
        {"MPEG-2 Layer III 64", 0xF3, 0x80, {64, 10}},
        {"MPEG-2.5 is not counted", 0xE3, 0x90, {0, 0}},
        {"reserved version", 0xEB, 0x90, {0, 0}},
        {"reserved layer", 0xF9, 0x90, {0, 0}},
        {"free format", 0xFB, 0x00, {0, 0}},
        {"forbidden index", 0xFB, 0xF0, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Recording::readMp3FrameHeader(c.second, c.third), c.expected) << c.what;
    }
}

TEST(Mp3FrameStatistics, MostFrequentBitrateAndItsMostFrequentType) {
    struct Case {
        const char* what;
        std::string stream;
        int bitrate;
        int type;
    };
    const Case cases[] = {
        {"nothing", std::string(1000, '\0'), 0, 0},
        {"Layer III at 128", frames(0xFB, 0x90, 20, 417), 128, 1},
        {"Layer II at 192", frames(0xFD, 0xA0, 20, 626), 192, 7},
        {"majority wins", frames(0xFB, 0x90, 5, 417) + frames(0xFB, 0xB0, 9, 600), 192, 1},
        {"a tie goes to the lower bit rate",
         frames(0xFB, 0xB0, 6, 600) + frames(0xFB, 0x90, 6, 417), 128, 1},
        {"type of the winning bit rate only",
         frames(0xFB, 0x90, 7, 417) + frames(0xFD, 0x80, 3, 417) + frames(0xF3, 0xE0, 6, 300), 128,
         1},
        {"types at one bit rate: the lower code on a tie",
         frames(0xFD, 0x80, 4, 417) + frames(0xFB, 0x90, 4, 417), 128, 1},
        {"sync bits without a valid header", frames(0xE3, 0x90, 10, 100), 0, 0},
    };
    for (const Case& c : cases) {
        Mp3FrameStatistics statistics;
        statistics.scan(reinterpret_cast<const std::uint8_t*>(c.stream.data()), c.stream.size());
        EXPECT_EQ(statistics.bitrate(), c.bitrate) << c.what;
        EXPECT_EQ(statistics.streamType(), c.type) << c.what;
    }
}

TEST(Mp3FrameStatistics, HeadersInTheLastFourBytesOfABlockAreNotSeen) {
    // A header at position i needs i < size - 4.
    struct Case {
        std::size_t padding;
        std::size_t size;
        std::int32_t counted;
    };
    const Case cases[] = {{3, 8, 1}, {4, 8, 0}, {0, 4, 0}, {0, 5, 1}};
    for (const Case& c : cases) {
        std::string block(c.padding, '\0');
        block += frameHeader(0xFB, 0x90);
        block.resize(c.size, '\0');
        Mp3FrameStatistics statistics;
        statistics.scan(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
        EXPECT_EQ(statistics.bitrateCount(128), c.counted) << c.padding << "/" << c.size;
    }
}

TEST(Mp3FrameStatistics, CountsAreScaledDownPastOneHundredThousand) {
    Mp3FrameStatistics statistics;
    const std::string small =
        frames(0xFD, 0x80, 3, 4) + frames(0xFB, 0xB0, 40000, 4) + std::string(4, '\0');
    statistics.scan(reinterpret_cast<const std::uint8_t*>(small.data()), small.size());
    ASSERT_EQ(statistics.bitrateCount(192), 40000);

    // 100001 headers of 4 bytes each, plus 4 bytes so the last one is scanned.
    const std::string many = frames(0xFB, 0x90, 100001, 4) + std::string(4, '\0');
    statistics.scan(reinterpret_cast<const std::uint8_t*>(many.data()), many.size());
    EXPECT_EQ(statistics.bitrateCount(128), 10);
    EXPECT_EQ(statistics.frameCount(128, 1), 10);
    EXPECT_EQ(statistics.bitrateCount(192), 4);
    EXPECT_EQ(statistics.frameCount(128, 7), 0); // 3 / 10000
    EXPECT_EQ(statistics.bitrate(), 128);
}

TEST(Mp3Writer, RealStreamsReportTheirBitrateAndLayer) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int bitrate;
        int type;
    };
    const Case cases[] = {
        {"a.mp3",
         {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"},
         128,
         1},
        {"b.mp2", {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}, 192, 7},
        {"c.mp3",
         {"-c:a", "libmp3lame", "-ar", "22050", "-b:a", "64k", "-write_xing", "0", "-id3v2_version",
          "0"},
         64,
         10},
    };
    for (const Case& c : cases) {
        const std::string stream = RecorderTests::makeTone(folder, c.name, 440, 3.0, c.codec);
        ASSERT_FALSE(stream.empty());
        Mp3Writer writer;
        writer.setFormat(44100, 2);
        std::size_t at = 0;
        for (std::size_t n : RecorderTests::blockSizes(stream.size(), 4096, 7)) {
            writer.writeRaw(stream.data() + at, static_cast<int>(n));
            at += n;
        }
        EXPECT_EQ(writer.bitrate(), c.bitrate) << c.name;
        EXPECT_EQ(writer.streamType(), c.type) << c.name;
        writer.setFormat(44100, 2);
        EXPECT_EQ(writer.bitrate(), 0) << "a new stream starts counting afresh";
    }
}

TEST(Mp3Writer, PreRecordLimitIsRoundedDownToHalfMebibytes) {
    struct Case {
        unsigned maxBuffer;
        unsigned limit;
    };
    const Case cases[] = {{0, 0},
                          {524287, 0},
                          {524288, 524288},
                          {1048575, 524288},
                          {10485760, 10485760},
                          {4294967295u, 4294443008u}};
    for (const Case& c : cases) {
        EXPECT_EQ(Recording::preRecordLimit(c.maxBuffer), c.limit) << c.maxBuffer;
    }
}

TEST(Mp3Writer, PreRecordBufferKeepsTheNewestBytesAfterTrimming) {
    ScratchFolder folder;
    Mp3Writer writer;
    writer.setMaxBuffer(1048575); // 524288
    const std::string stream = RecorderTests::randomBytes(524289, 11);
    feed(writer, stream.substr(0, 524288));
    EXPECT_EQ(writer.bufferedBytes(), 524288u) << "at the limit nothing is dropped";
    feed(writer, stream.substr(524288));
    // 524289 - 524288 + 52428 oldest bytes go.
    EXPECT_EQ(writer.bufferedBytes(), 471860u);

    ASSERT_TRUE(writer.openFile(Foundation::EString::fromUtf8(folder.file("f.mp3"))));
    writer.closeFile();
    EXPECT_EQ(readWholeFile(folder.file("f.mp3")), stream.substr(52429));
}

TEST(Mp3Writer, BufferSmallerThanHalfAMebibyteKeepsNothing) {
    ScratchFolder folder;
    Mp3Writer writer;
    writer.setMaxBuffer(1048576);
    feed(writer, "before");
    writer.setMaxBuffer(524287);
    EXPECT_EQ(writer.bufferedBytes(), 0u) << "a limit of 0 empties the buffer";
    feed(writer, "ignored");
    ASSERT_TRUE(writer.openFile(Foundation::EString::fromUtf8(folder.file("f.mp3"))));
    feed(writer, "live");
    writer.closeFile();
    EXPECT_EQ(readWholeFile(folder.file("f.mp3")), "live");
}

TEST(Mp3Writer, TrackChangeEmptiesTheBufferSoAFileStartsWithItsTrack) {
    ScratchFolder folder;
    Mp3Writer writer;
    writer.setMaxBuffer(10485760);
    feed(writer, "old track ");
    writer.trackChanged();
    feed(writer, "new track ");
    ASSERT_TRUE(writer.openFile(Foundation::EString::fromUtf8(folder.file("f.mp3"))));
    feed(writer, "goes on");
    writer.finish();
    EXPECT_EQ(readWholeFile(folder.file("f.mp3")), "new track goes on");
    EXPECT_FALSE(writer.isFileOpen());
}

// Files opened and closed at arbitrary points, with no track change between,
// hold together exactly the bytes received: nothing lost, nothing doubled.
TEST(Mp3Writer, FilesTogetherEqualTheStreamByteForByte) {
    ScratchFolder folder;
    const std::string stream = RecorderTests::randomBytes(900000, 3);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        Mp3Writer writer;
        writer.setMaxBuffer(10485760);
        writer.setFormat(44100, 2);
        const std::vector<std::size_t> blocks =
            RecorderTests::blockSizes(stream.size(), 9000, seed);
        std::vector<std::string> names;
        std::size_t at = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            writer.writeRaw(stream.data() + at, static_cast<int>(blocks[i]));
            at += blocks[i];
            if (i % 37 == 5) {
                names.push_back(folder.file(std::to_string(seed) + "-" +
                                            std::to_string(names.size()) + ".mp3"));
                ASSERT_TRUE(writer.openFile(Foundation::EString::fromUtf8(names.back())));
            } else if (i % 37 == 20) {
                writer.closeFile();
            }
        }
        writer.finish();
        std::string joined;
        for (const std::string& name : names) {
            joined += readWholeFile(name);
        }
        EXPECT_EQ(joined.size(), stream.size()) << "seed " << seed;
        EXPECT_TRUE(joined == stream) << "seed " << seed;
    }
}

TEST(Mp3Writer, FailedWriteClosesTheFileReportsOnceAndTheNextFileWorks) {
    ScratchFolder folder;
    Mp3Writer writer;
    writer.setMaxBuffer(10485760);
    // The full device accepts the open and refuses every write.
    ASSERT_TRUE(writer.openFile(u"/dev/full"));
    EXPECT_TRUE(writer.takeWriteError().isEmpty());
    feed(writer, "lost");
    EXPECT_FALSE(writer.isFileOpen());
    const Foundation::EString error = writer.takeWriteError();
    EXPECT_NE(error.find(u"/dev/full"), Foundation::EString::npos) << error.utf8();
    EXPECT_NE(error.find(u"Could not write"), Foundation::EString::npos) << error.utf8();
    EXPECT_TRUE(writer.takeWriteError().isEmpty()) << "reported once";

    feed(writer, "kept ");
    EXPECT_TRUE(writer.takeWriteError().isEmpty()) << "no file, no further failure";
    ASSERT_TRUE(writer.openFile(Foundation::EString::fromUtf8(folder.file("next.mp3"))));
    feed(writer, "and more");
    writer.closeFile();
    EXPECT_EQ(readWholeFile(folder.file("next.mp3")), "kept and more");
}

TEST(Mp3Writer, FileThatCannotBeCreatedIsReportedOnceAndTheBufferStays) {
    ScratchFolder folder;
    Mp3Writer writer;
    writer.setMaxBuffer(10485760);
    feed(writer, "waiting ");
    const Foundation::EString missing = Foundation::EString::fromUtf8(folder.file("no/such/f.mp3"));
    EXPECT_FALSE(writer.openFile(missing));
    const Foundation::EString error = writer.takeWriteError();
    EXPECT_NE(error.find(u"Could not create"), Foundation::EString::npos) << error.utf8();
    EXPECT_NE(error.find(missing.c_str()), Foundation::EString::npos) << error.utf8();
    EXPECT_TRUE(writer.takeWriteError().isEmpty());
    EXPECT_FALSE(writer.isFileOpen());

    feed(writer, "still ");
    // Backslashes separate folders as in the recording settings.
    std::filesystem::create_directory(folder.file("sub"));
    ASSERT_TRUE(writer.openFile(Foundation::EString::fromUtf8(folder.file("sub")) + u"\\f.mp3"));
    writer.closeFile();
    EXPECT_EQ(readWholeFile(folder.file("sub/f.mp3")), "waiting still ");
}

} // namespace
