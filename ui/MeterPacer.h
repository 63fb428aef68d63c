#pragma once

#include "ui/PeakLevels.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace UI {

// The meter's clock. The level rule runs in fixed 15 ms ticks, counted from
// the moment the meter was switched on, however rarely the UI thread wakes: a
// wake first runs every tick it missed, in order, with the level that held
// until now, then takes the level from now on. So the bars rise and fall
// exactly as a 15 ms timer would move them, while the UI thread needs to wake
// only for a tick that changes a bar's height in rows (nextChange), and not
// at all once the bars have come to rest.
class MeterPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kTick = std::chrono::milliseconds(15);

    // Levels to zero; the first tick comes one tick after `now`.
    void start(Clock::time_point now);
    // Runs every tick due by `now` with the level that held until now.
    // Answers whether a bar's height in rows changed.
    bool catchUp(Clock::time_point now);
    // The level for the ticks from now on.
    void setLevel(int packedLevel, double gain);
    // The time of the next tick that changes a bar's rows while the level
    // stays as it is; none when the bars are at rest for good.
    [[nodiscard]] std::optional<Clock::time_point> nextChange() const;

    [[nodiscard]] const PeakLevels& levels() const { return levels_; }
    [[nodiscard]] std::int64_t ticksDone() const { return ticksDone_; }

private:
    [[nodiscard]] Clock::time_point tickTime(std::int64_t tick) const {
        return origin_ + tick * kTick;
    }

    PeakLevels levels_;
    int level_ = 0;
    double gain_ = 1.0;
    Clock::time_point origin_{};
    std::int64_t ticksDone_ = 0;
};

} // namespace UI
