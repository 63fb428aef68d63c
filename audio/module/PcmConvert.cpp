#include "audio/module/PcmConvert.h"

#include <cmath>

namespace KestrovaAudio {

void PcmConvert::mapChannels(const int16_t* in, size_t frames, uint32_t inChans) {
    mapped_.assign(frames * chans_, 0);
    for (size_t frame = 0; frame < frames; ++frame) {
        const int16_t* from = in + frame * inChans;
        int16_t* to = mapped_.data() + frame * chans_;
        if (chans_ == 1) {
            int32_t sum = 0;
            for (uint32_t c = 0; c < inChans; ++c) {
                sum += from[c];
            }
            to[0] = static_cast<int16_t>(sum / static_cast<int32_t>(inChans));
        } else if (inChans == 1) {
            for (uint32_t c = 0; c < chans_; ++c) {
                to[c] = from[0];
            }
        } else {
            for (uint32_t c = 0; c < chans_ && c < inChans; ++c) {
                to[c] = from[c];
            }
        }
    }
}

void PcmConvert::convert(const int16_t* in, size_t frames, uint32_t inRate, uint32_t inChans,
                         std::vector<int16_t>& out) {
    if (frames == 0 || inRate == 0 || inChans == 0) {
        return;
    }
    const int16_t* source = in;
    if (inChans != chans_) {
        mapChannels(in, frames, inChans);
        source = mapped_.data();
    }
    if (inRate == rate_) {
        lastRate_ = 0;
        out.insert(out.end(), source, source + frames * chans_);
        return;
    }
    if (inRate != lastRate_ || last_.size() != chans_) {
        last_.assign(chans_, 0);
        lastRate_ = inRate;
        phase_ = 1.0;
    }
    // Input frame i sits at position i + 1; the last frame of the call
    // before at position 0.
    const double step = static_cast<double>(inRate) / rate_;
    const auto count = static_cast<double>(frames);
    while (phase_ <= count) {
        const auto whole = static_cast<size_t>(phase_);
        const double part = phase_ - static_cast<double>(whole);
        const int16_t* a = whole == 0 ? last_.data() : source + (whole - 1) * chans_;
        const int16_t* b = whole == frames ? a : source + whole * chans_;
        for (uint32_t c = 0; c < chans_; ++c) {
            out.push_back(static_cast<int16_t>(std::lround(a[c] + part * (b[c] - a[c]))));
        }
        phase_ += step;
    }
    phase_ -= count;
    last_.assign(source + (frames - 1) * chans_, source + frames * chans_);
}

} // namespace KestrovaAudio
