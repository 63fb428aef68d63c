#include "audio/module/ChunkedBody.h"

#include <algorithm>
#include <cstdlib>

namespace KestrovaAudio {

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
        chunkLeft_ = static_cast<int64_t>(std::strtoull(line.c_str(), nullptr, 16));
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
