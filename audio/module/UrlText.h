// Address and content type checks both network sources make alike.
#pragma once

#include <string>

namespace KestrovaAudio {

[[nodiscard]] std::string lowered(std::string text);
// http:// or https:// (either case).
[[nodiscard]] bool isHttpUrl(const std::string& url);
// An HLS playlist address: its path ends in .m3u8.
[[nodiscard]] bool isHlsUrl(const std::string& url);
// The media type of a Content-Type value, lower case, without parameters
// or surrounding blanks.
[[nodiscard]] std::string mimeType(const std::string& contentType);
// An HLS playlist answer (".../mpegurl").
[[nodiscard]] bool isPlaylistMime(const std::string& contentType);
// Answers that are surely no audio: text, images, JSON.
[[nodiscard]] bool isNotAudioMime(const std::string& contentType);
// Plain MPEG audio: audio/mpeg, audio/mp3, audio/x-mpeg.
[[nodiscard]] bool isMpegAudioMime(const std::string& contentType);

} // namespace KestrovaAudio
