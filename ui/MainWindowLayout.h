#pragma once

// The measures and timings the main window's source files share. Internal to
// MainWindow*.cpp.
namespace UI::MainWindowLayout {

inline constexpr int kWidth = 380;
inline constexpr int kMinimumHeight = 218;
inline constexpr int kVolumeSteps = 20;
inline constexpr int kStatusIntervalMs = 500;
// Right edges of the first two status parts; the third reaches the edge.
inline constexpr int kStatusEdges[2] = {80, 280};

// The slider's position for a stored volume in percent: 0 at the top is
// the loudest.
[[nodiscard]] inline int sliderPosition(int volumePercent) {
    return static_cast<int>(kVolumeSteps - volumePercent / 100.0 * kVolumeSteps);
}

} // namespace UI::MainWindowLayout
