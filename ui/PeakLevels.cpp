#include "ui/PeakLevels.h"

#include <algorithm>
#include <cstdint>

namespace UI {

namespace {

constexpr double kFullScale = 32768.0;

double clampUnit(double value) {
    // NaN (a gain gone wrong) shows nothing rather than a full bar.
    if (!(value > 0.0)) {
        return 0.0;
    }
    return std::min(value, 1.0);
}

void follow(double& peak, double level) {
    if (level > peak) {
        peak = level;
    } else {
        peak = 0.8 * peak + 0.2 * level;
    }
    peak = clampUnit(peak);
}

} // namespace

void PeakLevels::take(int packedLevel, double gain) {
    const auto packed = static_cast<std::uint32_t>(packedLevel);
    const double leftLevel = clampUnit((packed & 0xFFFFu) / kFullScale * gain);
    const double rightLevel = clampUnit(((packed >> 16) & 0xFFFFu) / kFullScale * gain);
    follow(left, leftLevel);
    follow(right, rightLevel);
}

} // namespace UI
