#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// What an HTTP answer holds, judged by its Content-Type and the first bytes
// of its body: audio, a station playlist, or something else. Pure byte work,
// shared by the playlist download of the player and by the audio module
// (which builds this file in as well), so that both judge an answer alike.
namespace Foundation {

// What a Content-Type value names.
enum class ContentKind {
    Unknown,  // missing, text/html, application/octet-stream, anything else
    Audio,    // an audio codec: the answer is a stream
    Playlist, // a playlist type, though some of them start with "audio/"
};
[[nodiscard]] ContentKind classifyContentType(std::string_view contentType);

// How many bytes of a body the tests below look at: enough for several lines
// of a playlist and for hundreds of audio frame bytes.
constexpr std::size_t sniffBytes = 4096;

// True when the bytes (the start of a body) read as text: narrow text without
// control characters, or 16-bit text with or without a byte-order mark.
// Audio frames and container headers are not text.
[[nodiscard]] bool looksLikeText(const std::uint8_t* bytes, std::size_t size);

// True for the start of an HLS playlist: "#EXTM3U" first (after an optional
// byte-order mark and blanks) and an "#EXT-X-" tag at the start of a line.
// HLS lists media segments, not stations: it is a stream.
[[nodiscard]] bool looksLikeHlsText(const std::uint8_t* bytes, std::size_t size);

// True when the bytes are the text of a station playlist that the player's
// parsers take: ASX, XSPF, PLS, or M3U and other texts naming stream
// addresses; never a web page, HLS or audio. 16-bit texts count as well.
[[nodiscard]] bool looksLikePlaylistText(const std::uint8_t* bytes, std::size_t size);

} // namespace Foundation
