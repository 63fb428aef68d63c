// The tag lists of one source, as ka_channel_get_tags hands them out.
#pragma once

#include "audio/module/KestrovaAudio.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace KestrovaAudio {

// Tags of a container or logical stream as key/value pairs, in their order.
using TagPairs = std::vector<std::pair<std::string, std::string>>;

// Each list is stored in the returned layout: NUL-terminated strings ended by
// an empty one. A pointer handed out stays valid until the source is freed or
// 32 newer lists of any type replaced it, so that a reader on another thread
// is not left with freed text when a title changes under it.
//
// mutex_ guards lists_, retired_ and wmaBitRate_: the opening thread sets the first lists,
// the network and decode threads update them, any caller reads.
class SourceTags {
public:
    // icyHeaders: "name: value\n" lines of every icy-* response header.
    void setHeaders(const std::string& icyHeaders, const std::string& mime);
    // The "icy-br" header in kbit/s, 0 when absent.
    [[nodiscard]] uint32_t icyBitrate();
    void setMeta(const std::string& packet);
    void setStreamTags(uint32_t ctype, const TagPairs& container, const TagPairs* stream,
                       int64_t bitRate);
    // A metadata update of the demuxer (a new chained Ogg stream, new ASF
    // tags); true when the list changed.
    [[nodiscard]] bool setCommentUpdate(uint32_t ctype, const TagPairs& update);
    [[nodiscard]] const char* get(uint32_t type);

private:
    // Caller holds mutex_.
    bool store(uint32_t type, std::string list);

    std::mutex mutex_;
    std::map<uint32_t, std::string> lists_;
    std::deque<std::string> retired_;
    int64_t wmaBitRate_ = 0; // bit/s of a WMA stream, kept for later tag updates
};

} // namespace KestrovaAudio
