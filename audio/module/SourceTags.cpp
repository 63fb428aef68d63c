// Tag lists of a source.
#include "audio/module/SourceTags.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace KestrovaAudio {

namespace {

constexpr size_t kRetiredLists = 32;

// An entry ends at its first NUL: a header value with a NUL in it must not
// become two entries, the second one of the sender's choosing.
void appendEntry(std::string& list, std::string_view entry) {
    list.append(entry.substr(0, entry.find('\0')));
    list.push_back('\0');
}

// "key=value" entries, in their order.
std::string pairList(const TagPairs& pairs) {
    std::string list;
    for (const auto& [key, value] : pairs) {
        appendEntry(list, key + "=" + value);
    }
    return list;
}

// FFmpeg's ASF demuxer gives the content description under its generic
// names; WMA tags carry the ASF ones ("Author", not "artist"), which is
// what readers of WMA tags look for.
std::string wmaList(const TagPairs& pairs) {
    struct Name {
        const char* generic;
        const char* asf;
    };
    static constexpr Name kNames[] = {{"title", "Title"},         {"artist", "Author"},
                                      {"author", "Author"},       {"copyright", "Copyright"},
                                      {"comment", "Description"}, {"rating", "Rating"}};
    std::string list;
    for (const auto& [generic, value] : pairs) {
        const char* key = generic.c_str();
        for (const Name& name : kNames) {
            if (strcasecmp(key, name.generic) == 0) {
                key = name.asf;
                break;
            }
        }
        appendEntry(list, std::string(key) + "=" + value);
    }
    return list;
}

bool hasComments(uint32_t ctype) {
    return ctype == KA_CTYPE_OGG || ctype == KA_CTYPE_OPUS || ctype == KA_CTYPE_FLAC;
}

} // namespace

bool SourceTags::store(uint32_t type, std::string list) {
    list.push_back('\0'); // the empty string that ends the list
    auto it = lists_.find(type);
    if (it != lists_.end()) {
        if (it->second == list) {
            return false;
        }
        retired_.push_back(std::move(it->second));
        if (retired_.size() > kRetiredLists) {
            retired_.pop_front();
        }
        it->second = std::move(list);
    } else {
        lists_.emplace(type, std::move(list));
    }
    return true;
}

void SourceTags::setHeaders(const std::string& icyHeaders, const std::string& mime) {
    std::string icy;
    size_t start = 0;
    while (start < icyHeaders.size()) {
        size_t end = icyHeaders.find('\n', start);
        if (end == std::string::npos) {
            end = icyHeaders.size();
        }
        std::string_view line(icyHeaders.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            appendEntry(icy, line);
        }
        start = end + 1;
    }
    // The HTTP list holds the content type and the icy-* lines (the form
    // both network sources can give), for servers that answer "HTTP/1.x"
    // but still send station headers.
    std::string http;
    if (!mime.empty()) {
        appendEntry(http, "Content-Type: " + mime);
    }
    http += icy;
    std::lock_guard lock(mutex_);
    if (!icy.empty()) {
        store(KA_TAG_ICY, std::move(icy));
    }
    if (!http.empty()) {
        store(KA_TAG_HTTP, std::move(http));
    }
}

uint32_t SourceTags::icyBitrate() {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(KA_TAG_ICY);
    if (it == lists_.end()) {
        return 0;
    }
    for (const char* line = it->second.c_str(); *line != '\0'; line += std::strlen(line) + 1) {
        if (strncasecmp(line, "icy-br:", 7) == 0) {
            return static_cast<uint32_t>(std::strtoul(line + 7, nullptr, 10));
        }
    }
    return 0;
}

void SourceTags::setMeta(const std::string& packet) {
    std::lock_guard lock(mutex_);
    store(KA_TAG_META, packet);
}

void SourceTags::setStreamTags(uint32_t ctype, const TagPairs& container, const TagPairs* stream,
                               int64_t bitRate) {
    std::lock_guard lock(mutex_);
    if (hasComments(ctype)) {
        // Ogg comments belong to the logical stream; FFmpeg keeps them there.
        store(KA_TAG_OGG, pairList(stream != nullptr ? *stream : container));
    } else if (ctype == KA_CTYPE_WMA) {
        wmaBitRate_ = bitRate;
        std::string list = wmaList(container);
        if (bitRate > 0) {
            appendEntry(list, "Bitrate=" + std::to_string(bitRate));
        }
        store(KA_TAG_WMA, std::move(list));
    } else if (ctype == KA_CTYPE_MP4) {
        store(KA_TAG_MP4, pairList(container));
    }
}

bool SourceTags::setCommentUpdate(uint32_t ctype, const TagPairs& update) {
    std::lock_guard lock(mutex_);
    if (hasComments(ctype)) {
        return store(KA_TAG_OGG, pairList(update));
    }
    if (ctype == KA_CTYPE_WMA) {
        // New tags in the stream leave the bitrate as it was.
        std::string list = wmaList(update);
        if (wmaBitRate_ > 0) {
            appendEntry(list, "Bitrate=" + std::to_string(wmaBitRate_));
        }
        return store(KA_TAG_WMA, std::move(list));
    }
    return false;
}

const char* SourceTags::get(uint32_t type) {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(type);
    return it == lists_.end() ? nullptr : it->second.c_str();
}

} // namespace KestrovaAudio
