#include "recording/OggStreamTags.h"

#include "player/TrackTitle.h"
#include "recording/OggPageSplitter.h"

#include <cstring>
#include <optional>
#include <string_view>

using Foundation::EString;

namespace Recording {

namespace {

enum class Codec { Vorbis, Opus };

struct Page {
    std::size_t start = 0;
    std::size_t length = 0;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::size_t segments = 0;

    [[nodiscard]] std::size_t payloadStart() const { return start + kOggHeaderSize + segments; }
};

constexpr std::uint8_t kContinued = 0x01;
constexpr std::uint8_t kBeginOfStream = 0x02;

constexpr std::string_view kVorbisHead("\x01vorbis", 7);
constexpr std::string_view kVorbisComments("\x03vorbis", 7);
constexpr std::string_view kOpusHead("OpusHead", 8);
constexpr std::string_view kOpusComments("OpusTags", 8);

std::uint32_t readLe32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Walks the whole pages of the bytes in order, skipping anything between
// them; stops at the first page that is cut off.
class PageWalker {
public:
    PageWalker(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    [[nodiscard]] std::optional<Page> next() {
        const std::size_t start = findOggPage(bytes_, size_, next_);
        if (start == kOggNotFound) {
            return std::nullopt;
        }
        const std::size_t length = oggPageLength(bytes_, size_, start);
        if (length == 0 || length > size_ - start) {
            return std::nullopt;
        }
        next_ = start + length;
        const std::uint8_t* header = bytes_ + start;
        return Page{start,     length, header[5], readLe32(header + 14), readLe32(header + 18),
                    header[26]};
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t next_ = 0;
};

bool payloadStartsWith(const std::uint8_t* bytes, const Page& page, std::string_view magic) {
    const std::size_t payload = page.start + page.length - page.payloadStart();
    return payload >= magic.size() &&
           std::memcmp(bytes + page.payloadStart(), magic.data(), magic.size()) == 0;
}

struct Stream {
    std::uint32_t serial = 0;
    Codec codec = Codec::Vorbis;
};

// The first known stream among the beginning-of-stream pages that open the
// bytes; its identification header is alone on that page.
std::optional<Stream> findStream(const std::uint8_t* bytes, std::size_t size) {
    PageWalker walker(bytes, size);
    bool seenBegin = false;
    while (const std::optional<Page> page = walker.next()) {
        if ((page->flags & kBeginOfStream) == 0) {
            if (seenBegin) {
                return std::nullopt;
            }
            continue;
        }
        seenBegin = true;
        if (payloadStartsWith(bytes, *page, kVorbisHead)) {
            return Stream{page->serial, Codec::Vorbis};
        }
        if (payloadStartsWith(bytes, *page, kOpusHead)) {
            return Stream{page->serial, Codec::Opus};
        }
    }
    return std::nullopt;
}

// The stream's second packet into `packet`; false while it is not whole in
// the bytes.
bool readSecondPacket(const std::uint8_t* bytes, std::size_t size, std::uint32_t serial,
                      std::string& packet) {
    PageWalker walker(bytes, size);
    bool begun = false;
    std::uint32_t expectedSequence = 0;
    int index = 0;       // of the packet the next segment belongs to
    bool inside = false; // the next segment continues a packet
    while (const std::optional<Page> page = walker.next()) {
        if (page->serial != serial || (!begun && (page->flags & kBeginOfStream) == 0)) {
            continue;
        }
        // A missing page or a continuation out of place would splice
        // unrelated bytes into the packet.
        if ((begun && page->sequence != expectedSequence) ||
            ((page->flags & kContinued) != 0) != inside) {
            return false;
        }
        begun = true;
        expectedSequence = page->sequence + 1;
        std::size_t at = page->payloadStart();
        for (std::size_t i = 0; i < page->segments; ++i) {
            const std::size_t lacing = bytes[page->start + kOggHeaderSize + i];
            if (index == 1) {
                packet.append(reinterpret_cast<const char*>(bytes + at), lacing);
            }
            at += lacing;
            inside = lacing == 255;
            if (!inside && ++index == 2) {
                return true;
            }
        }
    }
    return false;
}

// Keys are ASCII by the comment format; compared without the locale, so no
// other letter folds onto an ASCII one.
bool isKey(std::string_view key, std::string_view lowerName) {
    if (key.size() != lowerName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowerName[i]) {
            return false;
        }
    }
    return true;
}

// Reads the comment list after the packet's magic: vendor, count, comments.
// Every length comes from outside, so each is checked against what is left.
void readComments(std::string_view packet, OggStreamComments& comments) {
    bool haveArtist = false;
    bool haveTitle = false;
    auto take32 = [&packet](std::uint32_t& value) {
        if (packet.size() < 4) {
            return false;
        }
        value = readLe32(reinterpret_cast<const std::uint8_t*>(packet.data()));
        packet.remove_prefix(4);
        return true;
    };
    std::uint32_t vendorLength = 0;
    if (!take32(vendorLength) || vendorLength > packet.size()) {
        return;
    }
    packet.remove_prefix(vendorLength);
    std::uint32_t count = 0;
    if (!take32(count)) {
        return;
    }
    for (std::uint32_t i = 0; i < count && !(haveArtist && haveTitle); ++i) {
        std::uint32_t length = 0;
        if (!take32(length) || length > packet.size()) {
            return;
        }
        const std::string_view comment = packet.substr(0, length);
        packet.remove_prefix(length);
        const std::size_t equals = comment.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = comment.substr(0, equals);
        const std::string_view value = comment.substr(equals + 1);
        if (!haveArtist && isKey(key, "artist")) {
            comments.artist = EString::fromUtf8(value);
            haveArtist = true;
        } else if (!haveTitle && isKey(key, "title")) {
            comments.title = EString::fromUtf8(value);
            haveTitle = true;
        }
    }
}

} // namespace

OggStreamComments readOggStreamComments(const std::uint8_t* pages, std::size_t size) {
    OggStreamComments comments;
    if (pages == nullptr) {
        return comments;
    }
    const std::optional<Stream> stream = findStream(pages, size);
    if (!stream) {
        return comments;
    }
    std::string packet;
    if (!readSecondPacket(pages, size, stream->serial, packet)) {
        return comments;
    }
    comments.complete = true;
    const std::string_view magic = stream->codec == Codec::Vorbis ? kVorbisComments : kOpusComments;
    if (std::string_view(packet).starts_with(magic)) {
        readComments(std::string_view(packet).substr(magic.size()), comments);
    }
    return comments;
}

EString oggTrackTitle(const OggStreamComments& comments) {
    return Player::joinArtistTitle(comments.artist, comments.title);
}

} // namespace Recording
