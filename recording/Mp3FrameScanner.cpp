#include "recording/Mp3FrameScanner.h"

#include "player/StreamMeta.h"

namespace Recording {

namespace {

// Bit rates in kbit/s by index 1..14 (index 0 is free format, 15 forbidden).
constexpr int kMpeg1Layer1[14] = {32,  64,  96,  128, 160, 192, 224,
                                  256, 288, 320, 352, 384, 416, 448};
constexpr int kMpeg1Layer2[14] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kMpeg1Layer3[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Layer1[14] = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
// MPEG-2 Layers II and III share one table.
constexpr int kMpeg2Layer23[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

struct LayerTable {
    int version; // the header's two version bits
    int layer;   // the header's two layer bits
    const int* rates;
    int type;
};

constexpr LayerTable kLayers[] = {
    {3, 3, kMpeg1Layer1, Player::StreamTypeMpeg1Layer1},
    {3, 2, kMpeg1Layer2, Player::StreamTypeMpeg1Layer2},
    {3, 1, kMpeg1Layer3, Player::StreamTypeMp3},
    {2, 3, kMpeg2Layer1, Player::StreamTypeMpeg2Layer1},
    {2, 2, kMpeg2Layer23, Player::StreamTypeMpeg2Layer2},
    {2, 1, kMpeg2Layer23, Player::StreamTypeMpeg2Layer3},
};

constexpr std::int32_t kScaleThreshold = 100000;
constexpr std::int32_t kScaleDivisor = 10000;

} // namespace

Mp3FrameInfo readMp3FrameHeader(std::uint8_t second, std::uint8_t third) {
    const int version = (second >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    const int layer = (second >> 1) & 3;   // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
    const int index = third >> 4;
    if (index == 0 || index == 15) {
        return {};
    }
    for (const LayerTable& entry : kLayers) {
        if (entry.version == version && entry.layer == layer) {
            return {entry.rates[index - 1], entry.type};
        }
    }
    return {};
}

void Mp3FrameStatistics::scan(const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr || count <= 4) {
        return;
    }
    bool scale = false;
    const std::size_t end = count - 4;
    std::size_t i = 0;
    while (i < end) {
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0) {
            const Mp3FrameInfo info = readMp3FrameHeader(bytes[i + 1], bytes[i + 2]);
            if (info.bitrate != 0 && info.streamType != 0) {
                const auto rate = static_cast<std::size_t>(info.bitrate);
                ++frameCounts[rate][static_cast<std::size_t>(info.streamType)];
                if (++bitrateCounts[rate] > kScaleThreshold) {
                    scale = true;
                }
                i += 2;
                continue;
            }
        }
        ++i;
    }
    if (scale) {
        for (std::size_t rate = 0; rate < bitrateCounts.size(); ++rate) {
            bitrateCounts[rate] /= kScaleDivisor;
            for (std::int32_t& n : frameCounts[rate]) {
                n /= kScaleDivisor;
            }
        }
    }
}

void Mp3FrameStatistics::clear() {
    frameCounts = {};
    bitrateCounts = {};
}

int Mp3FrameStatistics::bitrate() const {
    int best = 0;
    std::int32_t bestCount = 0;
    for (int rate = 1; rate < kBitrates; ++rate) {
        if (bitrateCounts[static_cast<std::size_t>(rate)] > bestCount) {
            bestCount = bitrateCounts[static_cast<std::size_t>(rate)];
            best = rate;
        }
    }
    return best;
}

int Mp3FrameStatistics::streamType() const {
    const int rate = bitrate();
    if (rate == 0) {
        return 0;
    }
    int best = 0;
    std::int32_t bestCount = 0;
    for (int type = 1; type < kTypes; ++type) {
        if (frameCount(rate, type) > bestCount) {
            bestCount = frameCount(rate, type);
            best = type;
        }
    }
    return best;
}

} // namespace Recording
