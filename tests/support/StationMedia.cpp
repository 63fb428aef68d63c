#include "tests/support/StationMedia.h"

#include "tests/support/BackgroundProcess.h"
#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace TestSupport {

namespace {

struct MediaFolder {
    std::filesystem::path path;
    MediaFolder()
        : path(std::filesystem::temp_directory_path() /
               ("kestrova-media-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~MediaFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    MediaFolder(const MediaFolder&) = delete;
    MediaFolder& operator=(const MediaFolder&) = delete;
};

MediaFolder& mediaFolder() {
    static MediaFolder folder;
    return folder;
}

std::string toneSource(double seconds, uint32_t rate) {
    return "sine=frequency=" + std::to_string(static_cast<int>(kMediaToneHz)) +
           ":duration=" + std::to_string(seconds) + ":sample_rate=" + std::to_string(rate);
}

// Runs ffmpeg on a tone and returns the file's bytes, or empty.
std::string encode(double seconds, uint32_t rate, const std::vector<std::string>& codecArgs,
                   const std::string& path) {
    std::vector<std::string> args = {"-nostdin",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     toneSource(seconds, rate),
                                     "-ac",
                                     "2"};
    args.insert(args.end(), codecArgs.begin(), codecArgs.end());
    args.push_back(path);
    if (runChild("/usr/bin/ffmpeg", args, {}, std::chrono::seconds(120)).exitCode != 0) {
        return {};
    }
    return fileText(path);
}

MediaFile make(MediaKind kind) {
    MediaFile media;
    media.channels = 2;
    switch (kind) {
    case MediaKind::Mp3:
        media.path = mediaTempPath("tone.mp3");
        media.seconds = 10;
        media.sampleRate = 44100;
        media.contentType = "audio/mpeg";
        media.bytes = encode(media.seconds, media.sampleRate,
                             {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0",
                              "-write_xing", "0", "-f", "mp3"},
                             media.path);
        break;
    case MediaKind::ChainedOgg: {
        media.path = mediaTempPath("chained.ogg");
        media.sampleRate = 44100;
        media.contentType = "application/ogg";
        const char* names[][2] = {{"Artist One", "Title One"},
                                  {"Artist Two", "Title Two"},
                                  {"Artist Three", "Title Three"}};
        int index = 0;
        for (const auto& name : names) {
            OggPart part{name[0], name[1], {}};
            part.bytes = encode(3, media.sampleRate,
                                {"-c:a", "libvorbis", "-q:a", "4", "-metadata",
                                 std::string("ARTIST=") + name[0], "-metadata",
                                 std::string("TITLE=") + name[1], "-f", "ogg"},
                                mediaTempPath("part" + std::to_string(++index) + ".ogg"));
            if (part.bytes.empty()) {
                return {};
            }
            media.bytes += part.bytes;
            media.seconds += 3;
            media.oggParts.push_back(std::move(part));
        }
        break;
    }
    case MediaKind::AacAdts:
        media.path = mediaTempPath("tone.aac");
        media.seconds = 10;
        media.sampleRate = 44100;
        media.contentType = "audio/aac";
        media.bytes = encode(media.seconds, media.sampleRate,
                             {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, media.path);
        break;
    case MediaKind::OggOpus:
        media.path = mediaTempPath("tone.opus");
        media.seconds = 10;
        media.sampleRate = 48000;
        media.contentType = "audio/ogg";
        media.bytes = encode(media.seconds, media.sampleRate,
                             {"-c:a", "libopus", "-b:a", "96k", "-f", "ogg"}, media.path);
        break;
    case MediaKind::Wma:
        media.path = mediaTempPath("tone.wma");
        media.seconds = 4;
        media.sampleRate = 44100;
        media.contentType = "audio/x-ms-wma";
        media.title = "Wma Title";
        media.artist = "Wma Author";
        media.bytes = encode(media.seconds, media.sampleRate,
                             {"-c:a", "wmav2", "-b:a", "128k", "-metadata", "title=Wma Title",
                              "-metadata", "author=Wma Author", "-f", "asf"},
                             media.path);
        break;
    case MediaKind::AacLowRate:
        media.path = mediaTempPath("low-rate.aac");
        media.seconds = 10;
        media.sampleRate = 24000;
        media.channels = 1;
        media.contentType = "audio/aacp";
        media.bytes = encode(media.seconds, media.sampleRate,
                             {"-ac", "1", "-c:a", "aac", "-b:a", "32k", "-f", "adts"}, media.path);
        break;
    case MediaKind::kCount:
        return {};
    case MediaKind::M4a:
        media.path = mediaTempPath("tone.m4a");
        media.seconds = 4;
        media.sampleRate = 44100;
        media.contentType = "audio/mp4";
        media.title = "Mp4 Title";
        media.artist = "Mp4 Artist";
        media.bytes =
            encode(media.seconds, media.sampleRate,
                   {"-c:a", "aac", "-b:a", "128k", "-metadata", "title=Mp4 Title", "-metadata",
                    "artist=Mp4 Artist", "-movflags", "+faststart", "-f", "ipod"},
                   media.path);
        break;
    }
    if (media.bytes.empty()) {
        return {};
    }
    media.byteRate = static_cast<uint32_t>(static_cast<double>(media.bytes.size()) / media.seconds);
    return media;
}

} // namespace

std::string mediaTempPath(const std::string& name) {
    return (mediaFolder().path / name).string();
}

const char* mediaName(MediaKind kind) {
    switch (kind) {
    case MediaKind::Mp3:
        return "mp3";
    case MediaKind::ChainedOgg:
        return "chained-ogg";
    case MediaKind::AacAdts:
        return "aac-adts";
    case MediaKind::OggOpus:
        return "ogg-opus";
    case MediaKind::Wma:
        return "wma";
    case MediaKind::M4a:
        return "m4a";
    case MediaKind::AacLowRate:
        return "aac-low-rate";
    case MediaKind::kCount:
        break;
    }
    return "?";
}

const MediaFile& stationMedia(MediaKind kind) {
    // mutex guards files and made: each kind is made once, and a second
    // caller of any thread waits for the first.
    static std::mutex mutex;
    static MediaFile files[static_cast<size_t>(MediaKind::kCount)];
    static bool made[static_cast<size_t>(MediaKind::kCount)] = {};
    const auto index = static_cast<size_t>(kind);
    std::lock_guard lock(mutex);
    if (!made[index]) {
        files[index] = make(kind);
        made[index] = true;
    }
    return files[index];
}

} // namespace TestSupport
