#include "audio/module/ChunkedBody.h"

#include <algorithm>
#include <cstdint>

namespace KestrovaAudio {

namespace {

// The size a chunk's size line announces ("1a", "1A;name=value"); -1 for a
// line that is no size, so that garbage ends the body as a failure rather
// than being read as a chunk of any length.
int64_t chunkSize(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    int64_t size = 0;
    const size_t first = at;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            break;
        }
        if (size > (INT64_MAX >> 4)) {
            return -1;
        }
        size = size * 16 + digit;
    }
    if (first == std::string::npos || at == first) {
        return -1;
    }
    return at == line.size() || line[at] == ';' || line[at] == ' ' || line[at] == '\t' ? size : -1;
}

} // namespace

int64_t ChunkedBody::read(ChunkedInput& input, uint8_t* buffer, size_t size) {
    if (ended_) {
        return 0;
    }
    if (chunkLeft_ == 0) {
        // The size line of the next chunk; the one before ended with a line end.
        std::string line;
        do {
            if (!input.readLine(line)) {
                return -1;
            }
        } while (line.empty());
        chunkLeft_ = chunkSize(line);
        if (chunkLeft_ < 0) {
            chunkLeft_ = 0;
            return -1;
        }
        if (chunkLeft_ == 0) {
            ended_ = true;
            return 0;
        }
    }
    const int64_t got = input.readRaw(buffer, std::min(size, static_cast<size_t>(chunkLeft_)));
    if (got > 0) {
        chunkLeft_ -= got;
    }
    return got == 0 ? -1 : got; // a chunked body ends with its last chunk, not a close
}

} // namespace KestrovaAudio
