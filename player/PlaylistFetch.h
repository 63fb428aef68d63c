#pragma once

#include "foundation/ContentSniff.h"
#include "foundation/EString.h"
#include "foundation/FailureDetail.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Foundation {
class EHttpClient;
}

// How the station source list tells a downloaded playlist from a stream that
// merely sits at a playlist-like address (".php" scripts, a ".pls" answered
// with audio). Pure byte and text work, shared with the tests and the fuzz
// target.
namespace Player::PlaylistFetching {

// Limits of one playlist download. Playlists are a few hundred bytes; the
// first request reads at most probeBytes, which even a slow stream delivers
// at once, and only a text that turns out longer is fetched again with the
// full limit.
constexpr std::uint32_t probeBytes = 16 * 1024;
constexpr std::uint32_t maxPlaylistBytes = 1024 * 1024;

// Time limits of one playlist download: to connect (lookup and TLS
// included), without any progress, and for the whole fetch, so that a server
// that trickles bytes cannot hold the player either.
constexpr std::chrono::milliseconds connectTimeout{10000};
constexpr std::chrono::milliseconds idleTimeout{10000};
constexpr std::chrono::milliseconds totalTimeout{30000};

// How a Content-Type and the start of a body are judged; the audio module
// judges an answer by the same rules.
using Foundation::classifyContentType;
using Foundation::ContentKind;
using Foundation::looksLikeText;

// True when an answer with this Content-Type and this start of a body is a
// stream rather than a playlist. What arrived decides; the type decides only
// when no body byte arrived.
[[nodiscard]] bool answerIsAudio(std::string_view contentType, const std::uint8_t* body,
                                 std::size_t size);

// "http://" or "https://" at the start, in any case: fetched over the network,
// never taken for a local file name.
[[nodiscard]] bool isWebAddress(const Foundation::EString& address);

// True when the address's path (without query or fragment) ends in ".m3u8":
// an HLS stream, which the audio library plays itself.
[[nodiscard]] bool isHlsAddress(const Foundation::EString& address);

// Downloads a playlist with the client (whose user agent, proxy and CA the
// caller has set) within the limits above and returns its text. A stream
// instead of a playlist sets servesAudio and gives an empty text, as does any
// failure, whose cause goes to `failure` when given (none after a cancel from
// outside; the total time limit counts as timed out). The client's cancel()
// ends the download from another thread.
[[nodiscard]] Foundation::EString downloadPlaylist(Foundation::EHttpClient& client,
                                                   const Foundation::EString& address,
                                                   bool& servesAudio,
                                                   Foundation::FailureDetail* failure = nullptr);

// Reads a local playlist file of at most maxPlaylistBytes; its bytes become
// text as a download's do. Empty when the file cannot be read or is too long;
// a file that cannot be opened puts the reason in `failure` when given.
[[nodiscard]] Foundation::EString readLocalPlaylist(const Foundation::EString& path,
                                                    bool& servesAudio,
                                                    Foundation::FailureDetail* failure = nullptr);

} // namespace Player::PlaylistFetching
