#include "recording/FrameSplitter.h"

#include "recording/Mp3FrameScanner.h"

#include <algorithm>
#include <array>

namespace Recording {

namespace {

// Sampling rates of MPEG-1 by index; MPEG-2 halves them, MPEG-2.5 quarters.
constexpr std::array<std::uint32_t, 3> kMpeg1Rates{44100, 48000, 32000};

// The header bits every frame of one stream shares, in the second and third
// header bytes: MPEG version, layer and sampling rate; ADTS version, layer,
// profile and sampling index.
constexpr std::uint8_t kMpegFixed1 = 0xFE;
constexpr std::uint8_t kMpegFixed2 = 0x0C;
constexpr std::uint8_t kAdtsFixed1 = 0xFE;
constexpr std::uint8_t kAdtsFixed2 = 0xFC;

std::size_t mpegFrameLength(const std::uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
        return 0;
    }
    const int version = (h[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (h[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int rateIndex = h[2] >> 4;
    const int samplingIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || samplingIndex == 3) {
        return 0;
    }
    const bool mpeg1 = version == 3;
    const auto layerIndex = static_cast<std::size_t>(3 - layer); // 0: I, 1: II, 2: III
    // MPEG-2.5 has MPEG-2's bit rates; the statistics leave it out, the
    // chain of frames does not.
    const std::uint8_t counted = version == 0 ? static_cast<std::uint8_t>(h[1] | 0x10) : h[1];
    const auto kbps = static_cast<std::uint32_t>(readMp3FrameHeader(counted, h[2]).bitrate);
    if (kbps == 0) {
        return 0;
    }
    std::uint32_t rate = kMpeg1Rates[static_cast<std::size_t>(samplingIndex)];
    rate /= mpeg1 ? 1 : (version == 2 ? 2 : 4);
    const std::uint32_t padding = (h[2] >> 1) & 1;
    if (layerIndex == 0) {
        return (12 * kbps * 1000 / rate + padding) * 4;
    }
    // Layer III of MPEG-2 and 2.5 carries half the samples in a frame.
    const std::uint32_t factor = layerIndex == 2 && !mpeg1 ? 72 : 144;
    return factor * kbps * 1000 / rate + padding;
}

std::size_t adtsFrameLength(const std::uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0 || ((h[2] >> 2) & 15) > 12) {
        return 0;
    }
    const std::size_t length = (static_cast<std::size_t>(h[3] & 3) << 11) |
                               (static_cast<std::size_t>(h[4]) << 3) |
                               static_cast<std::size_t>(h[5] >> 5);
    const std::size_t header = (h[1] & 1) != 0 ? 7 : 9; // without or with a CRC
    return length > header ? length : 0;
}

} // namespace

std::size_t frameLength(FrameFormat format, const std::uint8_t* header) {
    return format == FrameFormat::Mpeg ? mpegFrameLength(header) : adtsFrameLength(header);
}

bool FrameSplitter::sameStream(const std::uint8_t* header) const {
    const bool mpeg = format_ == FrameFormat::Mpeg;
    return (header[1] & (mpeg ? kMpegFixed1 : kAdtsFixed1)) == fixed[0] &&
           (header[2] & (mpeg ? kMpegFixed2 : kAdtsFixed2)) == fixed[1];
}

std::size_t FrameSplitter::split(const std::uint8_t* bytes, std::size_t size,
                                 const std::function<void(const FramePiece&)>& onPiece) {
    const std::size_t headerSize = frameHeaderBytes(format_);
    const bool mpeg = format_ == FrameFormat::Mpeg;
    std::size_t pos = 0;
    while (pos < size) {
        if (synced) {
            if (size - pos < headerSize) {
                break;
            }
            const std::size_t length = frameLength(format_, bytes + pos);
            if (length == 0 || !sameStream(bytes + pos)) {
                synced = false;
                continue;
            }
            if (length > size - pos) {
                break;
            }
            onPiece({bytes + pos, length, true});
            pos += length;
            continue;
        }
        // Seek two headers of one stream, one right after the other.
        std::size_t found = size;
        bool waitForMore = false;
        for (std::size_t at = pos; at + headerSize <= size; ++at) {
            const std::size_t length = bytes[at] == 0xFF ? frameLength(format_, bytes + at) : 0;
            if (length == 0) {
                continue;
            }
            if (length > size - at - headerSize) {
                found = at;
                waitForMore = true; // its follower has not arrived yet
                break;
            }
            const std::uint8_t* next = bytes + at + length;
            fixed[0] = bytes[at + 1] & (mpeg ? kMpegFixed1 : kAdtsFixed1);
            fixed[1] = bytes[at + 2] & (mpeg ? kMpegFixed2 : kAdtsFixed2);
            if (frameLength(format_, next) != 0 && sameStream(next)) {
                found = at;
                break;
            }
        }
        if (found == size) {
            // The last bytes may yet begin a header.
            found = size >= headerSize - 1 ? std::max(pos, size - (headerSize - 1)) : pos;
            waitForMore = true;
        }
        if (found > pos) {
            onPiece({bytes + pos, found - pos, false});
            pos = found;
        }
        if (waitForMore) {
            break;
        }
        synced = true;
    }
    return pos;
}

} // namespace Recording
