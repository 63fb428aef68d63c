// The pieces of the lean decoders that need no network: which decoder a
// stream's first bytes choose, and the conversion of a chained stream's
// later formats to its first one.
#include "audio/module/CodecSniff.h"
#include "audio/module/KestrovaAudio.h"
#include "audio/module/PcmConvert.h"
#include "tests/support/StationMedia.h"
#include "tests/support/ToneCheck.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using KestrovaAudio::PcmConvert;
using KestrovaAudio::sniffCodec;
using TestSupport::MediaKind;

namespace {

uint32_t sniff(const std::string& bytes) {
    return sniffCodec(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The first page of an Ogg stream whose first packet starts with `packet`.
std::string oggFirstPage(const std::string& packet) {
    std::string page = "OggS";
    page += '\0';                  // version
    page += '\x02';                // first page of a logical stream
    page += std::string(20, '\0'); // granule position, serial, sequence, checksum
    page += '\x01';                // one segment
    page += static_cast<char>(packet.size());
    return page + packet;
}

TEST(CodecSniff, NamesTheLeanCodecsAndLeavesTheRestToFfmpeg) {
    const std::string& vorbis = TestSupport::stationMedia(MediaKind::ChainedOgg).bytes;
    const std::string& opus = TestSupport::stationMedia(MediaKind::OggOpus).bytes;
    const std::string& aac = TestSupport::stationMedia(MediaKind::AacAdts).bytes;
    const std::string& mp3 = TestSupport::stationMedia(MediaKind::Mp3).bytes;
    const std::string& m4a = TestSupport::stationMedia(MediaKind::M4a).bytes;
    ASSERT_TRUE(!vorbis.empty() && !opus.empty() && !aac.empty() && !mp3.empty() && !m4a.empty());
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t expected; // 0: more bytes needed
    };
    const Case cases[] = {
        {"Ogg Vorbis", vorbis.substr(0, 4096), KA_CTYPE_OGG},
        {"Ogg Opus", opus.substr(0, 4096), KA_CTYPE_OPUS},
        {"Ogg FLAC",
         oggFirstPage("\x7f"
                      "FLAC\x01\x00\x00\x01"),
         KA_CTYPE_UNKNOWN},
        {"Ogg page cut short", vorbis.substr(0, 30), 0},
        {"not a stream's first page", "OggS" + std::string(1, '\0') + std::string(40, '\0'),
         KA_CTYPE_UNKNOWN},
        {"ADTS from its start", aac.substr(0, 4096), KA_CTYPE_AAC},
        {"ADTS joined mid-frame", aac.substr(333, 4096), KA_CTYPE_AAC},
        {"ADTS before the next header", aac.substr(0, 20), 0},
        {"MP3 frames", mp3.substr(0, 4096), KA_CTYPE_UNKNOWN},
        {"MP3, too little to tell", mp3.substr(0, 300), 0},
        {"ID3 tag first", "ID3\x04" + std::string(100, '\0'), KA_CTYPE_UNKNOWN},
        {"MP4 file", m4a.substr(0, 4096), KA_CTYPE_UNKNOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sniff(c.bytes), c.expected) << c.name;
    }
}

std::vector<int16_t> tone(uint32_t rate, uint32_t chans, double seconds) {
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> pcm(frames * chans);
    for (size_t i = 0; i < frames; ++i) {
        const auto value =
            static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * TestSupport::kMediaToneHz *
                                                              static_cast<double>(i) / rate)));
        for (uint32_t c = 0; c < chans; ++c) {
            pcm[i * chans + c] = value;
        }
    }
    return pcm;
}

TEST(PcmConvert, ChannelsAreSpreadOrMixedAndSameFormatsPassUnchanged) {
    struct Case {
        const char* name;
        uint32_t outChans;
        uint32_t inChans;
        std::vector<int16_t> in;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {"same format", 2, 2, {1, -2, 3, -4}, {1, -2, 3, -4}},
        {"mono to stereo", 2, 1, {5, -7}, {5, 5, -7, -7}},
        {"stereo to mono", 1, 2, {10, 20, -4, -8}, {15, -6}},
        {"surround to stereo", 2, 6, {1, 2, 3, 4, 5, 6}, {1, 2}},
        {"stereo to surround", 6, 2, {1, 2}, {1, 2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PcmConvert convert(44100, c.outChans);
        std::vector<int16_t> out;
        convert.convert(c.in.data(), c.in.size() / c.inChans, 44100, c.inChans, out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(PcmConvert, AnotherRateKeepsTheToneAndTheLengthAcrossPieces) {
    struct Case {
        uint32_t inRate;
        uint32_t outRate;
    };
    for (const Case c : {Case{22050, 44100}, Case{48000, 44100}, Case{32000, 48000}}) {
        SCOPED_TRACE(std::to_string(c.inRate) + " to " + std::to_string(c.outRate));
        const std::vector<int16_t> in = tone(c.inRate, 1, 2.0);
        PcmConvert convert(c.outRate, 2);
        std::vector<int16_t> out;
        // Pieces of odd sizes, as a decoder hands them out: no seam may show.
        size_t at = 0;
        for (size_t piece = 97; at < in.size(); piece = piece * 7 % 1531 + 1) {
            const size_t n = std::min(piece, in.size() - at);
            convert.convert(in.data() + at, n, c.inRate, 1, out);
            at += n;
        }
        EXPECT_NEAR(static_cast<double>(out.size() / 2), 2.0 * c.outRate, 2.0);
        EXPECT_TRUE(
            TestSupport::carriesTone(out, 2, c.outRate, TestSupport::kMediaToneHz, 10, 0.98));
    }
}

} // namespace
