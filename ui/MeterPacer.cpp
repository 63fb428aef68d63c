#include "ui/MeterPacer.h"

#include <algorithm>

namespace UI {

namespace {

// A fall covers four fifths of its gap in every seven ticks: after this many
// ticks at one level the bars sit within a millionth of it, which no row can
// show. Bounds both the work after a long rest and the look-ahead.
constexpr std::int64_t kSettleTicks = 128;

} // namespace

void MeterPacer::start(Clock::time_point now) {
    levels_.reset();
    level_ = 0;
    origin_ = now;
    ticksDone_ = 0;
}

bool MeterPacer::catchUp(Clock::time_point now) {
    if (now < origin_) {
        return false;
    }
    const std::int64_t due = (now - origin_) / kTick;
    if (due <= ticksDone_) {
        return false;
    }
    const PeakLevels before = levels_;
    const std::int64_t steps = std::min(due - ticksDone_, kSettleTicks);
    for (std::int64_t step = 0; step < steps; ++step) {
        levels_.take(level_, gain_);
    }
    ticksDone_ = due;
    return !levels_.sameRows(before);
}

void MeterPacer::setLevel(int packedLevel, double gain) {
    level_ = packedLevel;
    gain_ = gain;
}

std::optional<MeterPacer::Clock::time_point> MeterPacer::nextChange() const {
    PeakLevels ahead = levels_;
    for (std::int64_t step = 1; step <= kSettleTicks; ++step) {
        ahead.take(level_, gain_);
        if (!ahead.sameRows(levels_)) {
            return tickTime(ticksDone_ + step);
        }
    }
    return std::nullopt;
}

} // namespace UI
