#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Recording {

// What one MPEG audio frame header tells: the bit rate in kbit/s and the
// stream type code (Player::StreamType). Both are 0 for anything the
// recorder does not count: MPEG-2.5, reserved versions or layers, and the
// free-format and forbidden bit rate indexes.
struct Mp3FrameInfo {
    int bitrate = 0;
    int streamType = 0;
    friend bool operator==(const Mp3FrameInfo&, const Mp3FrameInfo&) = default;
};

// Reads the second and third header bytes (version, layer, bit rate index)
// of a frame whose first byte is 0xFF.
[[nodiscard]] Mp3FrameInfo readMp3FrameHeader(std::uint8_t second, std::uint8_t third);

// Counts the frame headers seen in an MP3 stream, so the recorder can name
// the stream's bit rate and MPEG layer although the stream carries no
// header of its own. Headers are not validated beyond their sync bits and
// tables: a stray sync pattern in the audio data counts as well, which the
// majority vote absorbs.
//
// No lock: the owner serialises the calls.
class Mp3FrameStatistics {
public:
    static constexpr int kBitrates = 512;
    static constexpr int kTypes = 16;

    // Scans every position up to (not including) the last 4 bytes; a header
    // split between two blocks is not seen. Counts are scaled down by 10000
    // once one passes 100000, so they never overflow and old blocks weigh less.
    void scan(const std::uint8_t* bytes, std::size_t count);
    void clear();

    // The bit rate 1..511 counted most often (the lowest on a tie), 0 when none.
    [[nodiscard]] int bitrate() const;
    // The type code 1..15 counted most often at that bit rate, 0 when none.
    [[nodiscard]] int streamType() const;

    [[nodiscard]] std::int32_t frameCount(int bitrate, int type) const {
        return frameCounts[static_cast<std::size_t>(bitrate)][static_cast<std::size_t>(type)];
    }
    [[nodiscard]] std::int32_t bitrateCount(int bitrate) const {
        return bitrateCounts[static_cast<std::size_t>(bitrate)];
    }

private:
    std::array<std::array<std::int32_t, kTypes>, kBitrates> frameCounts{};
    std::array<std::int32_t, kBitrates> bitrateCounts{};
};

} // namespace Recording
