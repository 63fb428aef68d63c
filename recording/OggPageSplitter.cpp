#include "recording/OggPageSplitter.h"

#include <cstring>

namespace Recording {

namespace {

constexpr std::uint8_t kCapture[5] = {'O', 'g', 'g', 'S', 0};

} // namespace

std::size_t findOggPage(const std::uint8_t* bytes, std::size_t size, std::size_t from) {
    if (bytes == nullptr || size < sizeof kCapture) {
        return kOggNotFound;
    }
    for (std::size_t i = from; i + sizeof kCapture <= size; ++i) {
        const void* hit = std::memchr(bytes + i, 'O', size - i - (sizeof kCapture - 1));
        if (hit == nullptr) {
            return kOggNotFound;
        }
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
        if (std::memcmp(bytes + i, kCapture, sizeof kCapture) == 0) {
            return i;
        }
    }
    return kOggNotFound;
}

std::size_t oggPageLength(const std::uint8_t* bytes, std::size_t size, std::size_t pos) {
    if (pos > size || size - pos < kOggHeaderSize) {
        return 0;
    }
    const std::size_t segments = bytes[pos + 26];
    if (size - pos - kOggHeaderSize < segments) {
        return 0;
    }
    std::size_t length = kOggHeaderSize + segments;
    for (std::size_t i = 0; i < segments; ++i) {
        length += bytes[pos + kOggHeaderSize + i];
    }
    return length;
}

std::size_t oggPageGroupLength(const std::uint8_t* bytes, std::size_t size, std::size_t pos) {
    std::size_t pageLength = oggPageLength(bytes, size, pos);
    std::size_t pageStart = pos;
    while (pageLength != 0) {
        const std::size_t next = findOggPage(bytes, size, pageStart + pageLength);
        if (next == kOggNotFound || size - next < kOggHeaderSize) {
            return 0;
        }
        if (bytes[next + 5] != OggContinuedPage) {
            return next - pos;
        }
        pageStart = next;
        pageLength = oggPageLength(bytes, size, next);
    }
    return 0;
}

std::size_t splitOggPageGroups(const std::uint8_t* bytes, std::size_t size,
                               const std::function<void(const OggPageGroup&)>& onGroup) {
    std::size_t pos = findOggPage(bytes, size, 0);
    if (pos == kOggNotFound) {
        return size > sizeof kCapture - 1 ? size - (sizeof kCapture - 1) : 0;
    }
    for (;;) {
        const std::size_t length = oggPageGroupLength(bytes, size, pos);
        if (length == 0) {
            return pos;
        }
        onGroup(OggPageGroup{bytes + pos, length, bytes[pos + 5]});
        // A known length ends at the start of the next page.
        pos += length;
    }
}

} // namespace Recording
