#include "audio/module/CodecSniff.h"

#include "audio/module/KestrovaAudio.h"

#include <algorithm>
#include <cstring>

namespace KestrovaAudio {

namespace {

// An Ogg stream's first page starts its first logical stream; the start of
// that page's first packet names the codec. 0 while the bytes are too few.
uint32_t oggCodec(const uint8_t* bytes, size_t size) {
    constexpr size_t kHeader = 27;
    if (size < kHeader) {
        return 0;
    }
    if (bytes[4] != 0 || (bytes[5] & 0x02) == 0) {
        return KA_CTYPE_UNKNOWN; // another version, or not a stream's first page
    }
    const size_t packet = kHeader + bytes[26];
    if (size < packet + 8) {
        return 0;
    }
    if (std::memcmp(bytes + packet, "\x01vorbis", 7) == 0) {
        return KA_CTYPE_OGG;
    }
    if (std::memcmp(bytes + packet, "OpusHead", 8) == 0) {
        return KA_CTYPE_OPUS;
    }
    return KA_CTYPE_UNKNOWN; // FLAC, Speex, video ...
}

// The fields two frames of one ADTS stream share: profile, sampling rate,
// channel configuration.
uint32_t adtsFixed(const uint8_t* header) {
    return (static_cast<uint32_t>(header[2]) << 8 | header[3]) & 0xFDC0;
}

} // namespace

size_t adtsFrameLength(const uint8_t* bytes, size_t size) {
    // Sync word, MPEG layer 0 (MP3 frames have layer 1), a known sampling
    // rate index.
    if (size < 7 || bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0 ||
        ((bytes[2] >> 2) & 0x0F) > 12) {
        return 0;
    }
    const size_t length = (static_cast<size_t>(bytes[3] & 0x03) << 11) |
                          (static_cast<size_t>(bytes[4]) << 3) | (bytes[5] >> 5);
    const size_t header = (bytes[1] & 0x01) != 0 ? 7 : 9;
    return length > header ? length : 0;
}

size_t findAdtsFrame(const uint8_t* bytes, size_t size, bool& found) {
    found = false;
    size_t at = 0;
    for (; at + 7 <= size; ++at) {
        const size_t length = adtsFrameLength(bytes + at, size - at);
        if (length == 0) {
            continue;
        }
        if (at + length + 7 > size) {
            return at; // the next header, which decides, is still to come
        }
        const uint8_t* next = bytes + at + length;
        if (adtsFrameLength(next, 7) != 0 && adtsFixed(next) == adtsFixed(bytes + at)) {
            found = true;
            return at;
        }
    }
    return at;
}

uint32_t sniffCodec(const uint8_t* bytes, size_t size) {
    if (size >= 4 && std::memcmp(bytes, "OggS", 4) == 0) {
        const uint32_t codec = oggCodec(bytes, size);
        return codec == 0 && size >= kCodecSniffLimit ? uint32_t{KA_CTYPE_UNKNOWN} : codec;
    }
    if (size < 4 && std::memcmp(bytes, "OggS", size) == 0) {
        return 0;
    }
    // An ID3 tag first is a file's, of MP3 or AAC alike: FFmpeg reads past it.
    if (size >= 3 && std::memcmp(bytes, "ID3", 3) == 0) {
        return KA_CTYPE_UNKNOWN;
    }
    bool found = false;
    static_cast<void>(findAdtsFrame(bytes, std::min(size, kCodecSniffLimit), found));
    if (found) {
        return KA_CTYPE_AAC;
    }
    return size >= kCodecSniffLimit ? uint32_t{KA_CTYPE_UNKNOWN} : 0u;
}

} // namespace KestrovaAudio
