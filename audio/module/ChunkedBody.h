// The chunked transfer coding of a response body, apart from the connection
// so that tests and the fuzzer reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KestrovaAudio {

// Where a chunked body's bytes come from: the connection, or a test's bytes.
class ChunkedInput {
public:
    // The next line without its line end; false on a failure or the end.
    virtual bool readLine(std::string& line) = 0;
    // Up to size bytes: the count, 0 at the end, -1 on a failure.
    virtual int64_t readRaw(uint8_t* buffer, size_t size) = 0;

protected:
    ~ChunkedInput() = default;
};

// Takes the chunk framing off a body. One thread at a time.
class ChunkedBody {
public:
    // Body bytes: the count, 0 after the last chunk, -1 on a failure (a
    // body that stops before its last chunk is one).
    [[nodiscard]] int64_t read(ChunkedInput& input, uint8_t* buffer, size_t size);
    [[nodiscard]] bool ended() const { return ended_; }
    // Bytes left of the current chunk.
    [[nodiscard]] int64_t chunkLeft() const { return chunkLeft_; }

private:
    int64_t chunkLeft_ = 0;
    bool ended_ = false;
};

} // namespace KestrovaAudio
