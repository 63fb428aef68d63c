#include "recording/Id3Tag.h"

#include "player/TrackTitle.h"

#include <array>
#include <string>

using Foundation::EString;

namespace Recording {

namespace {

constexpr std::uint8_t kUtf8Encoding = 3;
constexpr std::size_t kHeaderSize = 10;
// A synchsafe integer carries 7 bits in each of its 4 bytes.
constexpr std::uint32_t kMaxSynchsafe = (1u << 28) - 1;

void appendSynchsafe(std::vector<std::uint8_t>& out, std::size_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    out.push_back(static_cast<std::uint8_t>((v >> 21) & 0x7F));
    out.push_back(static_cast<std::uint8_t>((v >> 14) & 0x7F));
    out.push_back(static_cast<std::uint8_t>((v >> 7) & 0x7F));
    out.push_back(static_cast<std::uint8_t>(v & 0x7F));
}

void appendFrame(std::vector<std::uint8_t>& out, const char (&id)[5], const std::string& body) {
    out.insert(out.end(), id, id + 4);
    appendSynchsafe(out, body.size());
    out.push_back(0); // status flags
    out.push_back(0); // format flags
    out.insert(out.end(), body.begin(), body.end());
}

// UTF-8 of the text with control characters as spaces, cut to the frame
// limit before a character's first byte.
std::string frameText(const EString& text) {
    std::string bytes = text.utf8();
    for (char& c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    if (bytes.size() > kId3MaxFrameText) {
        std::size_t cut = kId3MaxFrameText;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        bytes.resize(cut);
    }
    return bytes;
}

void appendTextFrame(std::vector<std::uint8_t>& out, const char (&id)[5], const EString& text) {
    const std::string bytes = frameText(text);
    if (!bytes.empty()) {
        appendFrame(out, id, static_cast<char>(kUtf8Encoding) + bytes);
    }
}

// The address in printable ASCII; empty when that is too long for a frame.
std::string percentEncoded(const EString& address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : address.utf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded.size() <= kId3MaxFrameText ? encoded : std::string();
}

// "YYYY-MM-DDTHH:MM:SS" in local time; empty when the time has no such form.
std::string recordingTime(std::time_t recorded) {
    std::tm local{};
    if (recorded == 0 || localtime_r(&recorded, &local) == nullptr || local.tm_year < 1000 - 1900 ||
        local.tm_year > 9999 - 1900) {
        return {};
    }
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text.data(), length);
}

} // namespace

std::vector<std::uint8_t> buildId3v24Tag(const RecordingTags& tags) {
    std::vector<std::uint8_t> frames;
    appendTextFrame(frames, "TIT2", tags.title);
    appendTextFrame(frames, "TPE1", tags.artist);
    appendTextFrame(frames, "TALB", tags.album);
    const std::string time = recordingTime(tags.recorded);
    if (!time.empty()) {
        appendFrame(frames, "TDRC", static_cast<char>(kUtf8Encoding) + time);
    }
    const std::string address = percentEncoded(tags.streamUrl);
    if (!address.empty()) {
        appendFrame(frames, "WOAS", address);
    }
    // Five frames of at most 4 KiB each stay far below the synchsafe limit.
    static_assert(5 * (kHeaderSize + 1 + kId3MaxFrameText) < kMaxSynchsafe);
    if (frames.empty()) {
        return {};
    }
    std::vector<std::uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    appendSynchsafe(tag, frames.size());
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

RecordingTags recordingTagsFor(const EString& streamTitle, const EString& station,
                               const EString& streamUrl, std::time_t recorded) {
    Player::ArtistTitle parts = Player::splitStreamTitle(streamTitle);
    RecordingTags tags;
    tags.title = std::move(parts.title);
    tags.artist = std::move(parts.artist);
    tags.album = station;
    tags.streamUrl = streamUrl;
    tags.recorded = recorded;
    return tags;
}

} // namespace Recording
