#include "recording/LameWriter.h"

#include "recording/AdtsScanner.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/recording/EncoderTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using Foundation::EString;
using Recording::LameWriter;

EString text(const std::string& utf8) {
    return EString::fromUtf8(utf8);
}

// One ADTS frame of `length` bytes: the header, then silence.
std::vector<uint8_t> adtsFrame(int rateIndex, int length, int fullness) {
    std::vector<uint8_t> frame(static_cast<std::size_t>(length), 0);
    frame[0] = 0xFF;
    frame[1] = 0xF1;
    frame[2] = static_cast<uint8_t>((1 << 6) | (rateIndex << 2));
    frame[3] = static_cast<uint8_t>(0x80 | ((length >> 11) & 3));
    frame[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    frame[5] = static_cast<uint8_t>(((length & 7) << 5) | ((fullness >> 6) & 0x1F));
    frame[6] = static_cast<uint8_t>((fullness & 0x3F) << 2);
    return frame;
}

std::vector<uint8_t> repeat(const std::vector<uint8_t>& frame, int times) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < times; ++i) {
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

TEST(AdtsEstimateTest, EstimatesFromFrameLengthFullnessAndRate) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int expected;
    };
    const std::vector<uint8_t> single = adtsFrame(4, 400, 0);
    std::vector<uint8_t> shifted = repeat(adtsFrame(3, 400, 0), 3);
    shifted.insert(shifted.begin(), {0x12, 0xFF, 0x00}); // noise and a false start
    const Case cases[] = {
        // 400 bytes at 44100 Hz: 3200 bits * 44100 / 1024 per frame.
        {"44.1 kHz", repeat(adtsFrame(4, 400, 0), 3), 137},
        // Buffer fullness adds half of its value in bits.
        {"fullness", repeat(adtsFrame(4, 400, 0x7FF), 3), 181},
        {"48 kHz after noise", shifted, 150},
        {"reserved rate", repeat(adtsFrame(13, 400, 0), 3), 0},
        {"no sync", std::vector<uint8_t>(2000, 0x55), 0},
        // A header in the last seven bytes is not read.
        {"header only", std::vector<uint8_t>(single.begin(), single.begin() + 7), 0},
        // Above 511 kbit/s: not counted.
        {"too high", repeat(adtsFrame(0, 8000, 0), 2), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Recording::estimateAdtsBitrate(c.bytes.data(), c.bytes.size()), c.expected);
    }
    EXPECT_EQ(Recording::estimateAdtsBitrate(nullptr, 100), 0);
}

TEST(AdtsEstimateTest, MostFrequentEstimateWinsAndTiesGoToTheLower) {
    Recording::AdtsStatistics statistics;
    EXPECT_EQ(statistics.bitrate(), 0);
    const auto at48 = repeat(adtsFrame(3, 400, 0), 3); // 150
    const auto at44 = repeat(adtsFrame(4, 400, 0), 3); // 137
    statistics.scan(at48.data(), at48.size());
    statistics.scan(at44.data(), at44.size());
    EXPECT_EQ(statistics.bitrate(), 137);
    statistics.scan(at48.data(), at48.size());
    EXPECT_EQ(statistics.bitrate(), 150);
    statistics.clear();
    EXPECT_EQ(statistics.bitrate(), 0);
}

TEST(LameWriterSettingsTest, BitrateSettingSnapsToMp3Bitrates) {
    const std::pair<int, int> cases[] = {
        {0, 32},    {36, 32},    {37, 40},   {44, 40},   {45, 48},   {48, 48},   {49, 56},
        {60, 56},   {61, 64},    {64, 64},   {65, 80},   {72, 80},   {73, 96},   {100, 96},
        {104, 96},  {105, 112},  {120, 112}, {121, 128}, {130, 128}, {144, 128}, {145, 160},
        {176, 160}, {177, 192},  {208, 192}, {209, 224}, {240, 224}, {241, 256}, {288, 256},
        {289, 320}, {1000, 320}, {-1, 320},  {-128, 320}};
    LameWriter writer(u"/nonexistent");
    EXPECT_EQ(writer.encodeBitrate(), 128);
    for (const auto& [setting, expected] : cases) {
        SCOPED_TRACE(setting);
        writer.setEncodeBitrate(setting);
        EXPECT_EQ(writer.encodeBitrate(), expected);
    }
}

uint32_t at(const BE_CONFIG& config, std::size_t offset, std::size_t width) {
    uint8_t bytes[sizeof(BE_CONFIG)];
    std::memcpy(bytes, &config, sizeof bytes);
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= uint32_t{bytes[offset + i]} << (8 * i);
    }
    return value;
}

TEST(LameWriterSettingsTest, RecordCarriesRateModeAndBitrateAtTheirOffsets) {
    struct Case {
        int rate, channels, kbps;
        uint32_t mode;
    };
    for (const Case& c : {Case{22050, 1, 64, 3}, Case{44100, 2, 128, 1}, Case{48000, 6, 320, 1}}) {
        SCOPED_TRACE(c.channels);
        const BE_CONFIG config = LameWriter::makeConfig(c.rate, c.channels, c.kbps);
        const std::pair<std::size_t, uint32_t> expected[] = {{0, 256},
                                                             {4, 1},
                                                             {8, 331},
                                                             {12, static_cast<uint32_t>(c.rate)},
                                                             {16, 0},
                                                             {20, c.mode},
                                                             {24, static_cast<uint32_t>(c.kbps)},
                                                             {28, 0},
                                                             {32, 2},
                                                             {36, 1},
                                                             {60, 1},
                                                             {64, 0},
                                                             {68, 0},
                                                             {84, 1},
                                                             {88, 0}};
        for (const auto& [offset, value] : expected) {
            EXPECT_EQ(at(config, offset, 4), value) << "offset " << offset;
        }
        EXPECT_EQ(at(config, 92, 2), 0u);
        for (std::size_t offset = 94; offset < sizeof(BE_CONFIG); ++offset) {
            ASSERT_EQ(at(config, offset, 1), 0u) << "reserved byte " << offset;
        }
    }
}

TEST(LameWriterSettingsTest, WithoutTheModuleNothingIsReadyAndNoFileIsMade) {
    ScratchFolder scratch;
    LameWriter writer(text(scratch.file("no-module-here")));
    writer.setFormat(44100, 2);
    EXPECT_FALSE(writer.isReady());
    EXPECT_FALSE(writer.openFile(text(scratch.file("x.mp3"))));
    const auto samples = EncoderTests::sine(44100, 2, 0.5);
    writer.writeDecoded(samples.data(), static_cast<int>(samples.size() * 2));
    writer.closeFile();
    writer.finish();
    EXPECT_TRUE(scratch.listing().empty());
    EXPECT_EQ(writer.extension(), EString(u"mp3"));
    EXPECT_EQ(writer.streamType(), 0);
}

class LameWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.valid());
        writer.setFormat(44100, 2);
        ASSERT_TRUE(writer.isReady()) << "module not found in " << EncoderTests::moduleFolder();
    }

    // Feeds `seconds` of tone in blocks of 4410 frames, as playback does.
    void feed(double seconds) {
        const auto samples = EncoderTests::sine(44100, 2, seconds);
        constexpr std::size_t kBlock = 4410 * 2;
        for (std::size_t i = 0; i < samples.size(); i += kBlock) {
            const std::size_t count = std::min(kBlock, samples.size() - i);
            writer.writeDecoded(samples.data() + i, static_cast<int>(count * 2));
        }
    }

    ScratchFolder scratch;
    LameWriter writer{text(EncoderTests::moduleFolder())};
};

TEST_F(LameWriterTest, StartsStreamsWithModeFromChannelsAndTheSettingInForce) {
    writer.setEncodeBitrate(100);
    writer.setFormat(22050, 1);
    EXPECT_TRUE(writer.isReady());
    EXPECT_EQ(writer.lastConfig().nMode, 3);
    EXPECT_EQ(writer.lastConfig().dwBitrate, 96u);
    EXPECT_EQ(writer.lastConfig().dwSampleRate, 22050u);
    writer.setFormat(44100, 2);
    EXPECT_EQ(writer.lastConfig().nMode, 1);
    // MP3 carries at most two channels.
    writer.setFormat(48000, 6);
    EXPECT_FALSE(writer.isReady());
}

TEST_F(LameWriterTest, EstimatesAacBitrateFromAnAdtsStream) {
    struct Case {
        const char* bitrate;
        int low, high;
    };
    int previous = 0;
    for (const Case& c : {Case{"64k", 64, 130}, Case{"128k", 128, 190}}) {
        SCOPED_TRACE(c.bitrate);
        const std::string path = scratch.file(std::string("tone-") + c.bitrate + ".aac");
        const ChildResult made =
            runChild("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=5:sample_rate=44100", "-ac",
                                         "2", "-c:a", "aac", "-b:a", c.bitrate, path});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::string bytes = readWholeFile(path);
        writer.setFormat(44100, 2); // zeroes the counts
        for (std::size_t i = 0; i < bytes.size(); i += 4096) {
            writer.writeRaw(bytes.data() + i,
                            static_cast<int>(std::min<std::size_t>(4096, bytes.size() - i)));
        }
        EXPECT_GE(writer.bitrate(), c.low);
        EXPECT_LE(writer.bitrate(), c.high);
        EXPECT_GT(writer.bitrate(), previous);
        previous = writer.bitrate();
    }
    // Nothing of the raw bytes reached a file or the buffer.
    EXPECT_EQ(writer.bufferedBytes(), 0u);
}

TEST_F(LameWriterTest, ContinuousModeKeepsTheNewestMp3WithinTheLimit) {
    writer.setContinuous(true);
    writer.setMaxBuffer(1048575); // a limit of 524288
    feed(20.0);                   // about 320 KB of MP3 at 128 kbit/s
    const uint32_t below = writer.bufferedBytes();
    EXPECT_GT(below, 300000u);
    feed(20.0); // past the limit: trimmed to about nine tenths
    const uint32_t trimmed = writer.bufferedBytes();
    EXPECT_LE(trimmed, 524288u);
    EXPECT_GE(trimmed, 524288u * 9 / 10 - 2000);

    ASSERT_TRUE(writer.openFile(text(scratch.file("a.mp3"))));
    EXPECT_EQ(writer.bufferedBytes(), 0u);
    writer.closeFile();
    EXPECT_TRUE(writer.isReady()); // the encoder stream goes on
    // The file holds just the buffered MP3: its bytes at 128 kbit/s.
    EXPECT_NEAR(EncoderTests::probe(scratch.file("a.mp3")).duration, trimmed * 8.0 / 128000, 0.2);

    feed(2.0);
    EXPECT_GT(writer.bufferedBytes(), 0u);
    writer.trackChanged();
    EXPECT_EQ(writer.bufferedBytes(), 0u);
    writer.setMaxBuffer(524287); // below one step: no buffer at all
    feed(2.0);
    EXPECT_EQ(writer.bufferedBytes(), 0u);
}

TEST_F(LameWriterTest, WithoutContinuousNothingIsEncodedBetweenFiles) {
    writer.setMaxBuffer(4 * 524288);
    feed(5.0);
    EXPECT_EQ(writer.bufferedBytes(), 0u);
    ASSERT_TRUE(writer.openFile(text(scratch.file("one.mp3"))));
    feed(3.0);
    writer.closeFile();
    feed(5.0); // not recorded
    ASSERT_TRUE(writer.openFile(text(scratch.file("two.mp3"))));
    feed(2.0);
    writer.finish();
    EXPECT_FALSE(writer.isFileOpen());
    EXPECT_FALSE(writer.isReady()); // the stream has ended until the next setFormat
    EXPECT_NEAR(EncoderTests::probe(scratch.file("one.mp3")).duration, 3.0, 0.15);
    EXPECT_NEAR(EncoderTests::probe(scratch.file("two.mp3")).duration, 2.0, 0.15);
    // finish has nothing left to do a second time.
    writer.finish();
}

// Closing a file in the middle of a stream hands the encoder's state to the
// next file: together the two files hold every sample once.
TEST_F(LameWriterTest, FilesCutFromOneStreamJoinWithoutLoss) {
    ASSERT_TRUE(writer.openFile(text(scratch.file("a.mp3"))));
    feed(3.0);
    ASSERT_TRUE(writer.openFile(text(scratch.file("b.mp3")))); // closes a.mp3 first
    feed(4.0);
    writer.finish();
    const double a = EncoderTests::probe(scratch.file("a.mp3")).duration;
    const double b = EncoderTests::probe(scratch.file("b.mp3")).duration;
    EXPECT_NEAR(a + b, 7.0, 0.15);
    EXPECT_NEAR(a, 3.0, 0.15);
    EXPECT_EQ(writer.takeWriteError(), EString());
}

TEST_F(LameWriterTest, FileThatCannotBeCreatedIsReportedOnceAndKeepsTheBuffer) {
    writer.setContinuous(true);
    writer.setMaxBuffer(524288);
    feed(2.0);
    const uint32_t buffered = writer.bufferedBytes();
    ASSERT_GT(buffered, 0u);
    EXPECT_FALSE(writer.openFile(text(scratch.file("missing-folder/x.mp3"))));
    EXPECT_FALSE(writer.isFileOpen());
    const EString error = writer.takeWriteError();
    EXPECT_NE(error.utf8().find("missing-folder/x.mp3"), std::string::npos) << error.utf8();
    EXPECT_EQ(writer.takeWriteError(), EString());
    EXPECT_EQ(writer.bufferedBytes(), buffered);
}

// /dev/full accepts the file but fails every write with "no space left".
TEST_F(LameWriterTest, WriteFailureClosesTheFileAndIsReportedOnce) {
    ASSERT_TRUE(writer.openFile(u"/dev/full"));
    feed(1.0);
    EXPECT_FALSE(writer.isFileOpen());
    const EString error = writer.takeWriteError();
    EXPECT_NE(error.utf8().find("/dev/full"), std::string::npos) << error.utf8();
    feed(1.0);
    writer.closeFile();
    EXPECT_EQ(writer.takeWriteError(), EString());

    // With a buffer to write, the open itself fails.
    writer.setContinuous(true);
    writer.setMaxBuffer(524288);
    feed(1.0);
    EXPECT_FALSE(writer.openFile(u"/dev/full"));
    EXPECT_FALSE(writer.isFileOpen());
    EXPECT_FALSE(writer.takeWriteError().isEmpty());

    // The next file works again.
    ASSERT_TRUE(writer.openFile(text(scratch.file("after.mp3"))));
    feed(1.0);
    writer.finish();
    EXPECT_GT(EncoderTests::probe(scratch.file("after.mp3")).duration, 1.0);
}

} // namespace
