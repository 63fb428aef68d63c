#include "tests/audio_module/TestMedia.h"

#include "tests/support/ChildProcess.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace AudioTests {

namespace {

struct TempFolder {
    std::filesystem::path path;
    TempFolder()
        : path(std::filesystem::temp_directory_path() /
               ("kestrova-audio-tests-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

TempFolder& tempFolder() {
    static TempFolder folder;
    return folder;
}

std::string readFile(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
            bytes.append(block, got);
        }
        std::fclose(file);
    }
    return bytes;
}

} // namespace

std::vector<int16_t> readSamples(const std::string& path) {
    const std::string bytes = readFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) { // memcpy must not see the null data() of an empty vector
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    }
    return samples;
}

std::string tempPath(const std::string& name) {
    return (tempFolder().path / name).string();
}

const std::string& sineMp3() {
    static const std::string bytes = [] {
        const std::string path = tempPath("sine440.mp3");
        const ChildResult result =
            runChild("/usr/bin/ffmpeg", {"-nostdin",
                                         "-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=440:duration=3:sample_rate=44100",
                                         "-ac",
                                         "2",
                                         "-c:a",
                                         "libmp3lame",
                                         "-b:a",
                                         "128k",
                                         "-id3v2_version",
                                         "0",
                                         "-write_xing",
                                         "0",
                                         path});
        return result.exitCode == 0 ? readFile(path) : std::string();
    }();
    return bytes;
}

const std::string& chainedOgg() {
    static const std::string bytes = [] {
        struct Part {
            const char* name;
            const char* source;
            const char* channels;
            std::vector<std::string> tags;
        };
        const Part parts[] = {
            {"first.ogg",
             "sine=frequency=440:duration=4:sample_rate=44100",
             "2",
             {"-metadata", "ARTIST=First", "-metadata", "TITLE=One"}},
            {"second.ogg",
             "sine=frequency=440:duration=2:sample_rate=22050",
             "1",
             {"-metadata", "TITLE=Two"}},
        };
        std::string chained;
        for (const Part& part : parts) {
            const std::string path = tempPath(part.name);
            std::vector<std::string> args = {"-nostdin", "-loglevel",   "error", "-y",
                                             "-f",       "lavfi",       "-i",    part.source,
                                             "-ac",      part.channels, "-c:a",  "libvorbis"};
            args.insert(args.end(), part.tags.begin(), part.tags.end());
            args.push_back(path);
            if (runChild("/usr/bin/ffmpeg", args).exitCode != 0) {
                return std::string();
            }
            chained += readFile(path);
        }
        return chained;
    }();
    return bytes;
}

std::string icyInterleave(const std::string& audio, size_t metaint,
                          const std::vector<std::string>& titles) {
    std::string out;
    size_t block = 0;
    for (size_t at = 0; at < audio.size(); at += metaint, ++block) {
        out += audio.substr(at, metaint);
        if (at + metaint > audio.size()) {
            break; // a partial last block has no metadata after it
        }
        const std::string title = block < titles.size() ? titles[block] : std::string();
        const size_t units = (title.size() + 15) / 16;
        out.push_back(static_cast<char>(units));
        out += title;
        out.append(units * 16 - title.size(), '\0');
    }
    return out;
}

double dominantFrequency(const std::vector<int16_t>& pcm, unsigned channels, unsigned rate,
                         size_t skipFrames) {
    const size_t frames = pcm.size() / channels;
    if (frames <= skipFrames + 1) {
        return 0.0;
    }
    size_t crossings = 0;
    for (size_t i = skipFrames + 1; i < frames; ++i) {
        const bool before = pcm[(i - 1) * channels] >= 0;
        const bool now = pcm[i * channels] >= 0;
        crossings += before != now ? 1 : 0;
    }
    const double seconds = static_cast<double>(frames - skipFrames - 1) / rate;
    return static_cast<double>(crossings) / 2.0 / seconds;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool Collector::waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, condition);
}

void downloadInto(const void* buffer, uint32_t length, void* collector) {
    auto* c = static_cast<Collector*>(collector);
    {
        std::lock_guard lock(c->mutex);
        if (buffer == nullptr) {
            c->ended = true;
        } else {
            c->bytes.append(static_cast<const char*>(buffer), length);
        }
    }
    c->changed.notify_all();
}

void syncInto(uint32_t, uint32_t, uint32_t data, void* collector) {
    auto* c = static_cast<Collector*>(collector);
    {
        std::lock_guard lock(c->mutex);
        c->syncData.push_back(data);
    }
    c->changed.notify_all();
}

} // namespace AudioTests
