#include "foundation/ContentSniff.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

namespace Foundation {

namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The media type without parameters, lower case: "audio/mpeg" of
// "Audio/MPEG; charset=x".
std::string mediaType(std::string_view contentType) {
    const std::size_t semicolon = contentType.find(';');
    std::string_view type = contentType.substr(0, semicolon);
    const std::size_t first = type.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    type = type.substr(first, type.find_last_not_of(" \t") - first + 1);
    return lowerAscii(type);
}

constexpr std::array<std::string_view, 14> audioTypes = {
    "audio/mpeg",   "audio/mp3", "audio/mpeg3",     "audio/aac",  "audio/aacp",
    "audio/x-aac",  "audio/ogg", "application/ogg", "audio/opus", "audio/flac",
    "audio/x-flac", "audio/mp4", "audio/x-ms-wma",  "audio/webm",
};

constexpr std::array<std::string_view, 12> playlistTypes = {
    "audio/x-scpls",
    "audio/scpls",
    "audio/x-mpegurl",
    "audio/mpegurl",
    "application/vnd.apple.mpegurl",
    "application/x-mpegurl",
    "video/x-ms-asf",
    "video/x-ms-asx",
    "audio/x-ms-wax",
    "video/x-ms-wvx",
    "application/pls+xml",
    "application/xspf+xml",
};

bool startsWithBytes(const std::uint8_t* bytes, std::size_t size, std::string_view prefix,
                     std::size_t at = 0) {
    return size >= at + prefix.size() && std::memcmp(bytes + at, prefix.data(), prefix.size()) == 0;
}

// The first bytes of the audio formats and containers stations send.
bool hasAudioSignature(const std::uint8_t* b, std::size_t n) {
    using namespace std::string_view_literals;
    if (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) {
        return true; // MPEG audio frame or ADTS (AAC) sync
    }
    if (n >= 2 && b[0] == 0x0B && b[1] == 0x77) {
        return true; // AC-3
    }
    return startsWithBytes(b, n, "ID3"sv) || startsWithBytes(b, n, "OggS"sv) ||
           startsWithBytes(b, n, "fLaC"sv) || startsWithBytes(b, n, "RIFF"sv) ||
           startsWithBytes(b, n, "FLV\x01"sv) ||
           startsWithBytes(b, n, "\x30\x26\xB2\x75"sv)    // ASF (WMA)
           || startsWithBytes(b, n, "\x1A\x45\xDF\xA3"sv) // Matroska, WebM
           || startsWithBytes(b, n, "ftyp"sv, 4);         // MP4, M4A
}

// Characters that never occur in a playlist: C0 controls other than white
// space (and the old end-of-file mark), and DEL.
bool isControl(unsigned unit) {
    if (unit == 0x7F) {
        return true;
    }
    if (unit >= 0x20) {
        return false;
    }
    return unit != '\t' && unit != '\n' && unit != '\r' && unit != '\v' && unit != '\f' &&
           unit != 0x1A;
}

// Audio is full of control bytes (about one in nine of random bytes); a text
// may hold a stray one or two.
bool fewControls(std::size_t controls, std::size_t units) {
    return controls <= units / 32 + 1;
}

bool looksLikeWideText(const std::uint8_t* b, std::size_t n, bool bigEndian) {
    std::size_t controls = 0;
    const std::size_t units = n / 2;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const unsigned unit = bigEndian ? (b[i] << 8u) | b[i + 1] : (b[i + 1] << 8u) | b[i];
        controls += isControl(unit) || unit == 0 ? 1 : 0;
    }
    return fewControls(controls, units);
}

// The start of a text as lower-case narrow characters: byte-order marks and
// the zero bytes of 16-bit Latin text dropped, so that one search finds a
// word in narrow and in 16-bit texts alike.
std::string searchableText(const std::uint8_t* bytes, std::size_t size) {
    std::size_t n = std::min(size, sniffBytes);
    std::size_t at = 0;
    if (startsWithBytes(bytes, n, "\xEF\xBB\xBF")) {
        at = 3;
    } else if (startsWithBytes(bytes, n, "\xFF\xFE") || startsWithBytes(bytes, n, "\xFE\xFF")) {
        at = 2;
    }
    std::string text;
    text.reserve(n - at);
    for (; at < n; ++at) {
        if (bytes[at] != 0) {
            text.push_back(static_cast<char>(std::tolower(bytes[at])));
        }
    }
    return text;
}

bool isHls(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || text.compare(start, 7, "#extm3u") != 0) {
        return false;
    }
    return text.find("\n#ext-x-") != std::string::npos ||
           text.find("\r#ext-x-") != std::string::npos;
}

bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&text](std::string_view word) {
        return text.find(word) != std::string::npos;
    });
}

} // namespace

ContentKind classifyContentType(std::string_view contentType) {
    const std::string type = mediaType(contentType);
    if (std::find(playlistTypes.begin(), playlistTypes.end(), type) != playlistTypes.end()) {
        return ContentKind::Playlist;
    }
    if (std::find(audioTypes.begin(), audioTypes.end(), type) != audioTypes.end()) {
        return ContentKind::Audio;
    }
    return ContentKind::Unknown;
}

bool looksLikeText(const std::uint8_t* bytes, std::size_t size) {
    std::size_t n = std::min(size, sniffBytes);
    if (n == 0) {
        return true;
    }
    if (startsWithBytes(bytes, n, "\xEF\xBB\xBF") || startsWithBytes(bytes, n, "\xFF\xFE") ||
        startsWithBytes(bytes, n, "\xFE\xFF")) {
        return true;
    }
    if (hasAudioSignature(bytes, n)) {
        return false;
    }
    // Some servers end a text with a zero byte or unit; it says nothing.
    if (n == size) {
        while (n > 0 && bytes[n - 1] == 0) {
            --n;
        }
        if (n == 0) {
            return false; // nothing but zeros: silence, not a playlist
        }
    }
    std::size_t zerosFirst = 0;
    std::size_t zerosSecond = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == 0) {
            ++(i % 2 == 0 ? zerosFirst : zerosSecond);
        }
    }
    if (zerosFirst + zerosSecond == 0) {
        std::size_t controls = 0;
        for (std::size_t i = 0; i < n; ++i) {
            controls += isControl(bytes[i]) ? 1 : 0;
        }
        return fewControls(controls, n);
    }
    // 16-bit text without an order mark: the zeros of its Latin characters
    // sit on one side of the byte pairs. Zeros on both sides are binary data.
    const std::size_t major = std::max(zerosFirst, zerosSecond);
    const std::size_t minor = std::min(zerosFirst, zerosSecond);
    if (major < 4 * minor + 1 || 4 * major < n / 2) {
        return false;
    }
    return looksLikeWideText(bytes, n, zerosFirst > zerosSecond);
}

bool looksLikeHlsText(const std::uint8_t* bytes, std::size_t size) {
    return looksLikeText(bytes, size) && isHls(searchableText(bytes, size));
}

bool looksLikePlaylistText(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0 || !looksLikeText(bytes, size)) {
        return false;
    }
    const std::string text = searchableText(bytes, size);
    if (isHls(text)) {
        return false;
    }
    // The order of the parsers: ASX, XSPF and PLS texts are taken whatever
    // else they hold; any other text only when it is no web page and names a
    // stream address.
    if (containsAny(text, {"<asx", "<tracklist", "file1="})) {
        return true;
    }
    if (containsAny(text, {"<html", "<!doctype html", "<a href="})) {
        return false;
    }
    return containsAny(text, {"http://", "https://", "icy://", "mms://", "rtsp://"});
}

} // namespace Foundation
