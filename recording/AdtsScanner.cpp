#include "recording/AdtsScanner.h"

#include <limits>

namespace Recording {

namespace {

// Sampling frequencies by ADTS index; 13 to 15 are reserved.
constexpr std::array<std::int64_t, 16> kAdtsRates = {96000, 88200, 64000, 48000, 44100, 32000,
                                                     24000, 22050, 16000, 12000, 11025, 8000,
                                                     7350,  0,     0,     0};

constexpr std::size_t kHeaderBytes = 7;

} // namespace

int estimateAdtsBitrate(const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr || count <= kHeaderBytes) {
        return 0;
    }
    // 64 bits: one frame's term reaches 66551 * 96000, past 32 bits.
    std::int64_t sum = 0;
    std::int64_t frames = 0;
    std::size_t p = 0;
    while (p + kHeaderBytes < count) {
        const std::uint8_t* h = bytes + p;
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) {
            ++p;
            continue;
        }
        const std::int64_t length = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
        const std::int64_t fullness = ((h[5] & 0x1F) << 6) + (h[6] >> 2);
        const std::int64_t rate = kAdtsRates[(h[2] >> 2) & 15];
        sum += (fullness / 2 + length * 8) * rate / 1024;
        ++frames;
        p += length > 0 ? static_cast<std::size_t>(length) : 1;
    }
    if (frames == 0) {
        return 0;
    }
    const std::int64_t estimate = sum / (frames * 1000);
    return estimate >= 1 && estimate < AdtsStatistics::kBitrates ? static_cast<int>(estimate) : 0;
}

void AdtsStatistics::scan(const std::uint8_t* bytes, std::size_t count) {
    const int estimate = estimateAdtsBitrate(bytes, count);
    if (estimate == 0) {
        return;
    }
    auto& slot = counts[static_cast<std::size_t>(estimate)];
    // One count per block takes years to overflow; halving keeps the vote
    // intact if it ever comes to that.
    if (slot == std::numeric_limits<std::int32_t>::max()) {
        for (auto& c : counts) {
            c /= 2;
        }
    }
    ++slot;
}

int AdtsStatistics::bitrate() const {
    int best = 0;
    for (int i = 1; i < kBitrates; ++i) {
        if (counts[static_cast<std::size_t>(i)] > counts[static_cast<std::size_t>(best)]) {
            best = i;
        }
    }
    return best;
}

} // namespace Recording
