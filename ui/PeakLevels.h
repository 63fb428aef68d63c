#pragma once

namespace UI {

// Rows of each level bar.
inline constexpr int kMeterRows = 138;

// The smoothed levels of the two bars, kept apart from the widget so the
// arithmetic can be tested without drawing.
struct PeakLevels {
    double left = 0.0;  // 0.0 to 1.0
    double right = 0.0; // 0.0 to 1.0

    // One tick of the meter: takes a packed level (left channel in the low
    // 16 bits, right in the high 16, 32768 full scale) scaled by `gain` (the
    // volume when the meter follows it, else 1): a louder level shows at
    // once, a quieter one pulls the bar down by a fifth of the gap.
    void take(int packedLevel, double gain);
    void reset() { left = right = 0.0; }

    [[nodiscard]] static int rows(double peak) { return static_cast<int>(peak * kMeterRows); }
    // Whether the bars of `other` differ from these in a whole row.
    [[nodiscard]] bool sameRows(const PeakLevels& other) const {
        return rows(left) == rows(other.left) && rows(right) == rows(other.right);
    }
};

} // namespace UI
