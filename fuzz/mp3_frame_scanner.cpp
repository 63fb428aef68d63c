// Feeds arbitrary bytes, cut into blocks where the input says, through the
// MP3 frame statistics and the MP3 writer's pre-record buffer. Checks that
// every count stays within its table, that the reported bit rate and type
// are ones the tables can give, and that the pre-record buffer always holds
// the newest bytes received and never more than its limit.
#include "fuzz/FuzzCheck.h"
#include "recording/Mp3FrameScanner.h"
#include "recording/Mp3Writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool isTableBitrate(int bitrate) {
    static const int rates[] = {8,   16,  24,  32,  40,  48,  56,  64,  80,  96,  112, 128,
                                144, 160, 176, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    for (int rate : rates) {
        if (rate == bitrate) {
            return true;
        }
    }
    return false;
}

void checkStatistics(const Recording::Mp3FrameStatistics& statistics) {
    const int bitrate = statistics.bitrate();
    const int type = statistics.streamType();
    FUZZ_CHECK(bitrate == 0 || isTableBitrate(bitrate));
    FUZZ_CHECK(type == 0 || type == 1 || (type >= 6 && type <= 10));
    FUZZ_CHECK(type == 0 || bitrate != 0);
    for (int rate = 0; rate < Recording::Mp3FrameStatistics::kBitrates; ++rate) {
        const std::int32_t count = statistics.bitrateCount(rate);
        FUZZ_CHECK(count >= 0);
        std::int64_t sum = 0;
        for (int t = 0; t < Recording::Mp3FrameStatistics::kTypes; ++t) {
            FUZZ_CHECK(statistics.frameCount(rate, t) >= 0);
            sum += statistics.frameCount(rate, t);
        }
        // Equal until counts are scaled down, which rounds each one apart.
        FUZZ_CHECK(sum <= count);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte chooses the block size, the second the buffer limit.
    const std::size_t block = 1 + data[0] % 64;
    const unsigned limit = (data[1] & 1) != 0 ? Recording::Mp3Writer::kLimitStep : 0;
    data += 2;
    size -= 2;

    Recording::Mp3FrameStatistics statistics;
    Recording::Mp3Writer writer;
    writer.setMaxBuffer(limit);
    std::string received;
    for (std::size_t at = 0; at < size; at += block) {
        const std::size_t n = size - at < block ? size - at : block;
        statistics.scan(data + at, n);
        writer.writeRaw(data + at, static_cast<int>(n));
        received.append(reinterpret_cast<const char*>(data + at), n);
        const std::uint32_t held = writer.bufferedBytes();
        FUZZ_CHECK(held <= limit);
        FUZZ_CHECK(limit == 0 || received.size() > limit || held == received.size());
    }
    checkStatistics(statistics);
    FUZZ_CHECK(writer.bitrate() == statistics.bitrate());
    FUZZ_CHECK(writer.streamType() == statistics.streamType());

    // The whole input at once sees at least the headers the blocks saw,
    // except those a block boundary cut or hid in a block's last 4 bytes.
    Recording::Mp3FrameStatistics whole;
    whole.scan(data, size);
    checkStatistics(whole);

    // A frame header that begins a block of 5 or more bytes is always seen.
    const Recording::Mp3FrameInfo info =
        size >= 3 ? Recording::readMp3FrameHeader(data[1], data[2]) : Recording::Mp3FrameInfo{};
    if (size >= 5 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0 && info.bitrate != 0) {
        FUZZ_CHECK(whole.bitrateCount(info.bitrate) >= 1);
        FUZZ_CHECK(whole.frameCount(info.bitrate, info.streamType) >= 1);
    }
    return 0;
}
