#include "tests/support/ToneCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace TestSupport {

ToneMeasure measureTone(const std::vector<int16_t>& pcm, unsigned channels, unsigned channel,
                        unsigned rate, double hz, double silence) {
    ToneMeasure measure;
    if (channels == 0 || channel >= channels || rate == 0 || hz <= 0 || hz * 2 >= rate) {
        return measure;
    }
    const size_t frames = pcm.size() / channels;
    // A whole number of periods per block keeps the filter free of leakage
    // for a tone exactly at hz.
    const double period = rate / hz;
    const double periods = std::max(1.0, std::round(0.1 * rate / period));
    const auto blockFrames = static_cast<size_t>(std::lround(periods * period));
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double toneEnergy = 0;
    double totalEnergy = 0;
    for (size_t start = 0; start + blockFrames <= frames; start += blockFrames) {
        ++measure.blocks;
        double s1 = 0;
        double s2 = 0;
        double energy = 0;
        for (size_t i = 0; i < blockFrames; ++i) {
            const double x = pcm[(start + i) * channels + channel];
            energy += x * x;
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        if (std::sqrt(energy / static_cast<double>(blockFrames)) < silence) {
            ++measure.silentBlocks;
            continue;
        }
        // |X(hz)|^2 of a sine of amplitude A over N samples is (A N / 2)^2
        // while its energy is A^2 N / 2: scaled so a pure tone gives 1.
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        const double tone = 2.0 * power / static_cast<double>(blockFrames);
        toneEnergy += tone;
        totalEnergy += energy;
        if (tone >= 0.8 * energy) {
            ++measure.toneBlocks;
        }
    }
    measure.share = totalEnergy > 0 ? std::min(1.0, toneEnergy / totalEnergy) : 0.0;
    return measure;
}

bool carriesTone(const std::vector<int16_t>& pcm, unsigned channels, unsigned rate, double hz,
                 size_t minBlocks, double minShare) {
    for (unsigned channel = 0; channel < channels; ++channel) {
        const ToneMeasure measure = measureTone(pcm, channels, channel, rate, hz);
        if (measure.blocks - measure.silentBlocks < minBlocks || measure.share < minShare) {
            return false;
        }
    }
    return channels > 0;
}

size_t firstLoudFrame(const std::vector<int16_t>& pcm, unsigned channels, int threshold) {
    if (channels == 0) {
        return 0;
    }
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (std::abs(static_cast<int>(pcm[i])) >= threshold) {
            return i / channels;
        }
    }
    return pcm.size() / channels;
}

} // namespace TestSupport
