#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Recording {

// Estimates an AAC stream's bit rate in kbit/s from the ADTS frame headers in
// one block of raw bytes: each header's frame length and buffer fullness at
// its sampling rate, averaged over the block. 0 when the block holds no frame
// or the estimate falls outside 1..511. Headers are trusted by their sync
// bits alone, and a header split between two blocks is not seen; the
// majority vote of AdtsStatistics absorbs both.
[[nodiscard]] int estimateAdtsBitrate(const std::uint8_t* bytes, std::size_t count);

// Counts the per-block estimates so that the most frequent one names the
// stream's bit rate. No lock: the owner serialises the calls.
class AdtsStatistics {
public:
    static constexpr int kBitrates = 512;

    void scan(const std::uint8_t* bytes, std::size_t count);
    void clear() { counts.fill(0); }
    // The estimate 1..511 counted most often (the lowest on a tie), 0 when none.
    [[nodiscard]] int bitrate() const;
    [[nodiscard]] std::int32_t count(int bitrate) const {
        return counts[static_cast<std::size_t>(bitrate)];
    }

private:
    std::array<std::int32_t, kBitrates> counts{};
};

} // namespace Recording
