// Audio made at test time and the helpers that serve and measure it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace AudioTests {

// A 440 Hz stereo 44100 Hz MP3 of three seconds, encoded once per test run
// by the ffmpeg program; empty when that failed.
const std::string& sineMp3();

// A chained Ogg Vorbis stream of two logical streams, both 440 Hz: four
// seconds of stereo 44100 Hz (ARTIST=First, TITLE=One), then two of mono
// 22050 Hz (TITLE=Two); empty when ffmpeg failed.
const std::string& chainedOgg();

// A file in this run's temporary folder (removed when the program ends).
std::string tempPath(const std::string& name);

// The 16-bit samples of a raw file.
std::vector<int16_t> readSamples(const std::string& path);

// Audio bytes with an ICY metadata block after every metaint bytes. Block i
// carries titles[i] when present and non-empty, else it is empty.
std::string icyInterleave(const std::string& audio, size_t metaint,
                          const std::vector<std::string>& titles);

// The dominant frequency of one channel of interleaved 16-bit PCM, from the
// zero crossings after skipping the first skipFrames frames.
double dominantFrequency(const std::vector<int16_t>& pcm, unsigned channels, unsigned rate,
                         size_t skipFrames);

// Waits for a condition with a generous limit (the machine may be loaded).
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::seconds limit = std::chrono::seconds(60));

// Collects what the module hands to callbacks on its own threads.
struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    bool ended = false;
    std::vector<uint32_t> syncData;

    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::seconds limit = std::chrono::seconds(60));
};

void downloadInto(const void* buffer, uint32_t length, void* collector);
void syncInto(uint32_t sync, uint32_t channel, uint32_t data, void* collector);

} // namespace AudioTests
