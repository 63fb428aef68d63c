// Brings decoded 16-bit PCM of any rate and channel count to the format a
// source started with. Outputs and recorders are set up for a source's
// first format, but a chained Ogg stream may change it at a logical stream
// boundary. One thread (the decode thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KestrovaAudio {

class PcmConvert {
public:
    PcmConvert(uint32_t rate, uint32_t chans) : rate_(rate), chans_(chans) {}

    // Interleaved frames of inRate and inChans, converted and appended to
    // out. Channels are mixed down to mono or spread from mono; otherwise
    // the first channels are kept and missing ones left silent. Another rate
    // is resampled by linear interpolation, with no seam between calls.
    void convert(const int16_t* in, size_t frames, uint32_t inRate, uint32_t inChans,
                 std::vector<int16_t>& out);

private:
    void mapChannels(const int16_t* in, size_t frames, uint32_t inChans);

    const uint32_t rate_;
    const uint32_t chans_;
    std::vector<int16_t> mapped_; // the input in the output's channels
    // The resampler's state: the last input frame, the input rate it runs
    // at, and where the next output frame falls, in input frames from the
    // last one (1 = on the next input frame).
    std::vector<int16_t> last_;
    uint32_t lastRate_ = 0;
    double phase_ = 1.0;
};

} // namespace KestrovaAudio
