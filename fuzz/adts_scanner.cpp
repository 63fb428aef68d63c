// The ADTS bit rate estimate over arbitrary received bytes: every block of
// an AAC stream passes through it on the audio library's network thread.
#include "recording/AdtsScanner.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int estimate = Recording::estimateAdtsBitrate(data, size);
    if (estimate < 0 || estimate >= Recording::AdtsStatistics::kBitrates) {
        __builtin_trap();
    }
    Recording::AdtsStatistics statistics;
    statistics.scan(data, size);
    if (statistics.bitrate() != estimate) {
        __builtin_trap();
    }
    return 0;
}
