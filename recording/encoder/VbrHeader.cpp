// beWriteVBRHeader: gives a finished MP3 file a header frame that states its
// length. The recorder cuts files out of one continuing encoder stream, so
// the header is built from the file's own frames rather than from the
// encoder's totals, which would describe the whole stream.
#include "recording/encoder/KestrovaMp3.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One MPEG audio Layer III frame header, as far as the length and the header
// frame need it.
struct FrameHeader {
    int version = 0; // 1 = MPEG-1, 2 = MPEG-2, 3 = MPEG-2.5
    int rateIndex = 0;
    int bitrateIndex = 0;
    int sampleRate = 0;
    bool mono = false;
    std::size_t length = 0;
};

constexpr std::array<int, 15> kBitratesV1 = {0,   32,  40,  48,  56,  64,  80, 96,
                                             112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> kBitratesV2 = {0,  8,  16, 24,  32,  40,  48, 56,
                                             64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 3> kRatesV1 = {44100, 48000, 32000};

int bitrateOf(int version, int index) {
    return version == 1 ? kBitratesV1[static_cast<std::size_t>(index)]
                        : kBitratesV2[static_cast<std::size_t>(index)];
}

std::size_t frameLength(int version, int bitrateIndex, int sampleRate, int padding) {
    const int perFrame = version == 1 ? 144000 : 72000;
    return static_cast<std::size_t>(perFrame * bitrateOf(version, bitrateIndex) / sampleRate +
                                    padding);
}

// False for anything but a Layer III header with a usable bitrate and rate.
bool parseHeader(const uint8_t* p, FrameHeader& header) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || ((p[1] >> 1) & 3) != 1) {
        return false;
    }
    const int versionBits = (p[1] >> 3) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return false;
    }
    header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    header.rateIndex = rateIndex;
    header.bitrateIndex = bitrateIndex;
    header.sampleRate = kRatesV1[static_cast<std::size_t>(rateIndex)] >> (header.version - 1);
    header.mono = (p[3] >> 6) == 3;
    header.length = frameLength(header.version, bitrateIndex, header.sampleRate, (p[2] >> 1) & 1);
    return true;
}

bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.rateIndex == b.rateIndex && a.mono == b.mono;
}

std::size_t sideInfoLength(const FrameHeader& header) {
    if (header.version == 1) {
        return header.mono ? 17 : 32;
    }
    return header.mono ? 9 : 17;
}

// The file mapped for reading; unmapped and closed on destruction.
struct MappedFile {
    int fd = -1;
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    mode_t mode = 0644;

    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data != nullptr) {
            munmap(const_cast<uint8_t*>(data), size);
        }
        if (fd >= 0) {
            close(fd);
        }
    }

    bool open(const char* path) {
        fd = ::open(path, O_RDWR | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
            return false;
        }
        mode = info.st_mode & 07777;
        size = static_cast<std::size_t>(info.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            return false;
        }
        data = static_cast<const uint8_t*>(mapped);
        return true;
    }
};

// The frames of a file: where the first one starts and where each starts.
struct FrameScan {
    FrameHeader first;
    std::size_t start = 0;
    std::vector<std::size_t> offsets;
    bool constantBitrate = true;
};

// A frame start is trusted only when the next frame (or the end of the
// file) follows right where its length says, so that the tail of a frame
// cut off at the file's start is not taken for a header.
// The length of an ID3v2 tag at the start of the file, 0 when there is
// none: the frames are sought after it, and it stays in front of them.
std::size_t leadingTagLength(const MappedFile& file) {
    if (file.size < 10 || std::memcmp(file.data, "ID3", 3) != 0) {
        return 0;
    }
    std::size_t length = 10;
    for (std::size_t i = 6; i < 10; ++i) {
        if ((file.data[i] & 0x80) != 0) {
            return 0; // not a synchsafe size: no tag of ours
        }
        length += static_cast<std::size_t>(file.data[i]) << (7 * (9 - i));
    }
    if ((file.data[5] & 0x10) != 0) {
        length += 10; // a footer
    }
    return length <= file.size ? length : 0;
}

bool findFirstFrame(const MappedFile& file, FrameScan& scan) {
    for (std::size_t p = leadingTagLength(file); p + 4 <= file.size; ++p) {
        FrameHeader header;
        if (!parseHeader(file.data + p, header)) {
            continue;
        }
        const std::size_t next = p + header.length;
        FrameHeader following;
        if (next == file.size ||
            (next + 4 <= file.size && parseHeader(file.data + next, following) &&
             sameStream(header, following))) {
            scan.first = header;
            scan.start = p;
            return true;
        }
    }
    return false;
}

// Whole frames from the first one on; a header frame of ours or LAME's is
// skipped, and counting stops at the first byte that does not continue the
// stream (a cut-off last frame, a trailing tag).
void collectFrames(const MappedFile& file, FrameScan& scan, std::size_t& audioStart) {
    audioStart = scan.start;
    const std::size_t side = sideInfoLength(scan.first);
    const uint8_t* tag = file.data + scan.start + 4 + side;
    if (scan.start + 4 + side + 4 <= file.size &&
        (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0)) {
        audioStart = scan.start + scan.first.length;
    }
    int bitrateIndex = -1;
    std::size_t p = audioStart;
    FrameHeader header;
    while (p + 4 <= file.size && parseHeader(file.data + p, header) &&
           sameStream(header, scan.first) && p + header.length <= file.size) {
        scan.offsets.push_back(p);
        if (bitrateIndex >= 0 && header.bitrateIndex != bitrateIndex) {
            scan.constantBitrate = false;
        }
        bitrateIndex = header.bitrateIndex;
        p += header.length;
    }
}

void putBigEndian(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// The header frame: the stream's own header fields at the smallest bitrate,
// from the first frame's up, whose frame holds the tag; then the tag with
// frame count, byte count and the seek table.
std::vector<uint8_t> buildHeaderFrame(const MappedFile& file, const FrameScan& scan,
                                      std::size_t audioStart) {
    constexpr std::size_t kTagLength = 4 + 4 + 4 + 4 + 100;
    const FrameHeader& first = scan.first;
    const std::size_t side = sideInfoLength(first);
    int index = first.bitrateIndex;
    while (index < 14 &&
           frameLength(first.version, index, first.sampleRate, 0) < 4 + side + kTagLength) {
        ++index;
    }
    const std::size_t length = frameLength(first.version, index, first.sampleRate, 0);
    std::vector<uint8_t> frame(length, 0);
    if (frame.size() < 4 + side + kTagLength) {
        return {}; // cannot happen: the largest bitrate always holds the tag
    }
    const uint8_t* model = file.data + scan.start;
    frame[0] = 0xFF;
    frame[1] = static_cast<uint8_t>(model[1] | 1); // no CRC
    frame[2] = static_cast<uint8_t>((index << 4) | (first.rateIndex << 2));
    frame[3] = model[3];

    const std::size_t audioBytes = file.size - audioStart;
    const std::size_t total = length + audioBytes;
    uint8_t* tag = frame.data() + 4 + side;
    std::memcpy(tag, scan.constantBitrate ? "Info" : "Xing", 4);
    putBigEndian(tag + 4, 0x7); // frames, bytes and seek table present
    putBigEndian(tag + 8, static_cast<uint32_t>(scan.offsets.size()));
    putBigEndian(tag + 12, static_cast<uint32_t>(std::min<std::size_t>(total, UINT32_MAX)));
    for (std::size_t i = 0; i < 100; ++i) {
        const std::size_t frameIndex = i * scan.offsets.size() / 100;
        const std::size_t at = frameIndex < scan.offsets.size()
                                   ? length + scan.offsets[frameIndex] - audioStart
                                   : total;
        tag[16 + i] = static_cast<uint8_t>(std::min<std::size_t>(255, at * 256 / total));
    }
    return frame;
}

bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool pwriteAll(int fd, const std::vector<uint8_t>& data, off_t at) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written =
            pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Writes header frame and audio to a temporary file beside the original and
// renames it over the original, so a failure (a full disk) leaves the
// original as it was.
bool rewriteWithHeader(const std::string& path, const MappedFile& file,
                       const std::vector<uint8_t>& header, std::size_t audioStart) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::size_t tag = leadingTagLength(file);
    const bool written = fchmod(fd, file.mode) == 0 && writeAll(fd, file.data, tag) &&
                         writeAll(fd, header.data(), header.size()) &&
                         writeAll(fd, file.data + audioStart, file.size - audioStart);
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

extern "C" BE_API BE_ERR beWriteVBRHeader(const char* path) {
    if (path == nullptr) {
        return BE_ERR_FILE;
    }
    MappedFile file;
    FrameScan scan;
    if (!file.open(path) || !findFirstFrame(file, scan)) {
        return BE_ERR_FILE;
    }
    std::size_t audioStart = 0;
    collectFrames(file, scan, audioStart);
    if (scan.offsets.empty()) {
        return BE_ERR_FILE;
    }
    const std::vector<uint8_t> header = buildHeaderFrame(file, scan, audioStart);
    if (header.empty()) {
        return BE_ERR_FILE;
    }
    // A header frame of the same size at the very start (this call ran
    // before) is replaced where it is.
    const std::size_t tag = leadingTagLength(file);
    if (scan.start == tag && audioStart == tag + header.size()) {
        return pwriteAll(file.fd, header, static_cast<off_t>(tag)) ? BE_ERR_SUCCESSFUL
                                                                   : BE_ERR_FILE;
    }
    return rewriteWithHeader(path, file, header, audioStart) ? BE_ERR_SUCCESSFUL : BE_ERR_FILE;
}
