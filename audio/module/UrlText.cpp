// Address and content type checks.
#include "audio/module/UrlText.h"

#include <algorithm>
#include <cctype>

namespace KestrovaAudio {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isHttpUrl(const std::string& url) {
    const std::string lower = lowered(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

bool isHlsUrl(const std::string& url) {
    const std::string lower = lowered(url);
    const std::string path = lower.substr(0, lower.find_first_of("?#"));
    return path.size() >= 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0;
}

std::string mimeType(const std::string& contentType) {
    std::string type = lowered(contentType.substr(0, contentType.find(';')));
    const size_t first = type.find_first_not_of(" \t");
    const size_t last = type.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : type.substr(first, last - first + 1);
}

bool isPlaylistMime(const std::string& contentType) {
    // The media type only: a parameter that says "mpegurl" must not turn
    // "audio/mpeg; ..." into a playlist for one source and audio for another.
    return mimeType(contentType).find("mpegurl") != std::string::npos;
}

bool isNotAudioMime(const std::string& contentType) {
    const std::string type = mimeType(contentType);
    return type.rfind("text/", 0) == 0 || type.rfind("image/", 0) == 0 ||
           type.rfind("application/json", 0) == 0;
}

bool isMpegAudioMime(const std::string& contentType) {
    const std::string type = mimeType(contentType);
    return type == "audio/mpeg" || type == "audio/mp3" || type == "audio/x-mpeg";
}

} // namespace KestrovaAudio
