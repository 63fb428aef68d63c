#pragma once

#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace RecorderTests {

inline constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

// Makes a short audio file with the ffmpeg program from a sine tone; empty
// when ffmpeg failed. `codecArgs` choose the codec and format.
inline std::string makeTone(const ScratchFolder& folder, const std::string& name, int frequency,
                            double seconds, const std::vector<std::string>& codecArgs) {
    std::vector<std::string> args = {"-v",
                                     "error",
                                     "-nostdin",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=" + std::to_string(frequency) +
                                         ":sample_rate=44100:duration=" + std::to_string(seconds)};
    args.insert(args.end(), codecArgs.begin(), codecArgs.end());
    args.push_back("-y");
    args.push_back(folder.file(name));
    const ChildResult result = runChild(kFfmpeg, args);
    if (result.exitCode != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << result.err;
        return {};
    }
    return readWholeFile(folder.file(name));
}

// An Ogg Vorbis file of one logical stream with its own serial number and
// title: pink noise, which does not compress (about 12 KB a second).
inline std::string makeOggTrack(const ScratchFolder& folder, int index, double seconds) {
    const std::string name = "track" + std::to_string(index) + ".ogg";
    const ChildResult result =
        runChild(kFfmpeg, {"-v",
                           "error",
                           "-nostdin",
                           "-f",
                           "lavfi",
                           "-i",
                           "anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:seed=" +
                               std::to_string(index + 1) + ":duration=" + std::to_string(seconds),
                           "-ac",
                           "2",
                           "-c:a",
                           "libvorbis",
                           "-b:a",
                           "96k",
                           "-metadata",
                           "title=Track " + std::to_string(index),
                           "-serial_offset",
                           std::to_string(1000 * (index + 1)),
                           "-f",
                           "ogg",
                           "-y",
                           folder.file(name)});
    if (result.exitCode != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << result.err;
        return {};
    }
    return readWholeFile(folder.file(name));
}

// What `ffmpeg -v error` says while decoding the whole file: empty for a
// file that decodes cleanly.
inline std::string decodeErrors(const std::string& path) {
    const ChildResult result =
        runChild(kFfmpeg, {"-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
    if (result.exitCode != 0 && result.err.empty()) {
        return "ffmpeg exit " + std::to_string(result.exitCode);
    }
    return result.err;
}

// Splits `total` bytes into blocks of 1..maxBlock bytes, as a network
// reader delivers them; the same seed gives the same blocks.
inline std::vector<std::size_t> blockSizes(std::size_t total, std::size_t maxBlock, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(1, maxBlock);
    std::vector<std::size_t> sizes;
    while (total > 0) {
        const std::size_t n = std::min(total, size(random));
        sizes.push_back(n);
        total -= n;
    }
    return sizes;
}

inline std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

} // namespace RecorderTests
