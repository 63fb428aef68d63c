// What the audio module takes from a station's response head, apart from the
// connection so that tests and the fuzzer reach it.
#pragma once

#include "foundation/HttpResponse.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace KestrovaAudio {

struct StreamHead {
    bool chunked = false;
    // Content-Length of a plain body, -1 when unknown (live or chunked).
    int64_t contentLength = -1;
    // The icy-* headers as "name: value" lines, each ended by "\n".
    std::string icyHeaders;
};

[[nodiscard]] StreamHead readStreamHead(const Foundation::HttpResponseHead& head);

// Audio bytes between ICY metadata blocks from an "icy-metaint" value; 0
// when there are none.
[[nodiscard]] size_t icyMetaint(const std::string& value);

} // namespace KestrovaAudio
