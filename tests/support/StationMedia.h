#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// Sine-tone media files made at test time by the ffmpeg program, once per
// test process, in a temporary folder of that process (removed at exit).
enum class MediaKind {
    Mp3,        // CBR 128 kbit/s, 44100 Hz stereo, bare frames (no ID3, no Xing)
    ChainedOgg, // three Ogg Vorbis files joined byte-wise, each its own logical stream
    AacAdts,    // AAC-LC in ADTS frames
    OggOpus,    // Opus in Ogg, 48000 Hz stereo
    Wma,        // WMA v2 in ASF with title and author
    M4a,        // AAC in MP4 (moov first, so it plays while downloading) with title and artist
    AacLowRate, // AAC-LC in ADTS frames, 24000 Hz mono: what HE-AAC decoders take for
                // HE-AAC with implicit signalling (they may double the rate and
                // spread it to stereo)
    kCount,
};

// Every file carries this tone in both channels.
constexpr double kMediaToneHz = 1000.0;

// The comments of one logical stream of the chained Ogg file.
struct OggPart {
    std::string artist;
    std::string title;
    std::string bytes; // this logical stream's bytes within the chain
};

struct MediaFile {
    std::string path;        // empty when ffmpeg failed
    std::string bytes;       // the whole file
    std::string contentType; // what a server announces for it
    double seconds = 0;      // playing time
    uint32_t byteRate = 0;   // bytes per second of playing time, for real-time sending
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    std::string title; // the title (and artist/author) tags written into WMA and MP4
    std::string artist;
    std::vector<OggPart> oggParts; // ChainedOgg only, in order
    [[nodiscard]] bool ok() const { return !bytes.empty(); }
};

// The file of a kind; made on first use (thread-safe). Check ok().
[[nodiscard]] const MediaFile& stationMedia(MediaKind kind);
[[nodiscard]] const char* mediaName(MediaKind kind);

// A path in this process's temporary media folder.
[[nodiscard]] std::string mediaTempPath(const std::string& name);

} // namespace TestSupport
