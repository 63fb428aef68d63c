#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TestSupport {

// How much of one channel of interleaved 16-bit PCM is a tone of a given
// frequency. The samples are cut into blocks of a whole number of the
// tone's periods (about 100 ms); in each block a Goertzel filter at the
// frequency gives the tone's energy, compared with the block's total energy.
// Blocks whose level is below silence are counted apart, so that leading
// silence or a stall does not dilute the result.
struct ToneMeasure {
    size_t blocks = 0;
    size_t silentBlocks = 0;
    size_t toneBlocks = 0; // non-silent blocks whose energy is mostly the tone
    double share = 0;      // tone energy / total energy over the non-silent blocks
};

// silence: RMS below which a block counts as silent (16-bit units).
[[nodiscard]] ToneMeasure measureTone(const std::vector<int16_t>& pcm, unsigned channels,
                                      unsigned channel, unsigned rate, double hz,
                                      double silence = 100.0);

// True when at least minBlocks non-silent blocks were measured and the tone
// holds at least minShare of their energy (0.8 by default: a clean tone
// through a lossy codec reaches above 0.95; noise or another tone stays far
// below).
[[nodiscard]] bool carriesTone(const std::vector<int16_t>& pcm, unsigned channels, unsigned rate,
                               double hz, size_t minBlocks = 5, double minShare = 0.8);

// Index of the first frame whose sample in any channel reaches threshold in
// magnitude, or the frame count when there is none.
[[nodiscard]] size_t firstLoudFrame(const std::vector<int16_t>& pcm, unsigned channels,
                                    int threshold = 1000);

} // namespace TestSupport
