#pragma once

#include "foundation/ProgramPath.h"
#include "tests/support/ChildProcess.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace EncoderTests {

// The build tree has the install layout: tests/ and lib/kestrova/ side by side.
inline std::string moduleFolder() {
    return Foundation::programFolder().utf8() + "/../lib/kestrova";
}

// Interleaved 16-bit samples of a 440 Hz tone.
inline std::vector<std::int16_t> sine(int rate, int channels, double seconds) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<std::int16_t>(
            8000.0 * std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c) {
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
        }
    }
    return samples;
}

struct Probe {
    double duration = -1; // seconds, -1 when ffprobe gave none
    std::string warnings; // what ffprobe said about the file
};

// ffprobe's view of a file. "Estimating duration from bitrate" among the
// warnings means it found no header stating the length.
inline Probe probe(const std::string& path) {
    const ChildResult result =
        runChild("/usr/bin/ffprobe", {"-v", "warning", "-show_entries", "format=duration", "-of",
                                      "default=noprint_wrappers=1:nokey=1", path});
    Probe probed;
    probed.warnings = result.err;
    if (result.exitCode == 0 && !result.out.empty()) {
        probed.duration = std::strtod(result.out.c_str(), nullptr);
    }
    return probed;
}

} // namespace EncoderTests
