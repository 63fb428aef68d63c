// Chunked transfer decoding over arbitrary bodies, delivered in network
// blocks and read in pieces whose sizes the input chooses. Checks that every
// byte handed out is a byte of a chunk, that no chunk hands out more than its
// size line announced, and that a well-formed body (decoded apart, strictly)
// comes out whole and exactly.
#include "audio/module/ChunkedBody.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The connection as HttpStream reads it: lines end at "\n" (a "\r" before it
// is dropped), raw reads give at most one network block.
class MemoryInput final : public KestrovaAudio::ChunkedInput {
public:
    MemoryInput(std::string_view bytes, std::size_t block) : bytes_(bytes), block_(block) {}

    bool readLine(std::string& line) override {
        const std::size_t end = bytes_.find('\n', at_);
        if (end == std::string_view::npos) {
            at_ = bytes_.size();
            return false;
        }
        line.assign(bytes_.substr(at_, end - at_));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        at_ = end + 1;
        return true;
    }
    int64_t readRaw(std::uint8_t* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, block_, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        lastRaw_ = at_;
        at_ += n;
        return static_cast<int64_t>(n);
    }
    [[nodiscard]] std::size_t lastRaw() const { return lastRaw_; }

private:
    std::string_view bytes_;
    std::size_t block_;
    std::size_t at_ = 0;
    std::size_t lastRaw_ = 0;
};

// RFC 9112 chunked coding without extensions or trailers, lines ended by
// CRLF; nothing when the body is not of that form.
std::optional<std::string> strictDecode(std::string_view bytes) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string_view::npos || end == at || end - at > 8) {
            return std::nullopt;
        }
        std::size_t length = 0;
        for (std::size_t i = at; i < end; ++i) {
            const char c = bytes[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            length = length * 16 + static_cast<std::size_t>(digit);
        }
        at = end + 2;
        if (length == 0) {
            return out;
        }
        if (bytes.size() - at < length + 2 || bytes.substr(at + length, 2) != "\r\n") {
            return std::nullopt;
        }
        out.append(bytes.substr(at, length));
        at += length + 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte chooses the network block, the second the read size.
    const std::size_t block = 1 + data[0] % 64;
    const std::size_t readSize = 1 + data[1] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    MemoryInput input(bytes, block);
    KestrovaAudio::ChunkedBody body;
    std::string out;
    std::uint8_t buffer[64];
    int64_t got = 0;
    // Every read but the last takes at least one byte of the input.
    for (std::size_t reads = 0; reads <= bytes.size() + 1; ++reads) {
        const int64_t chunkBefore = body.chunkLeft();
        got = body.read(input, buffer, readSize);
        FUZZ_CHECK(body.chunkLeft() >= 0);
        if (got <= 0) {
            break;
        }
        FUZZ_CHECK(static_cast<std::size_t>(got) <= readSize);
        FUZZ_CHECK(chunkBefore == 0 || got <= chunkBefore);
        FUZZ_CHECK(std::memcmp(buffer, bytes.data() + input.lastRaw(),
                               static_cast<std::size_t>(got)) == 0);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    }
    FUZZ_CHECK(got <= 0);
    FUZZ_CHECK((got == 0) == body.ended());
    FUZZ_CHECK(out.size() <= bytes.size());

    if (const auto expected = strictDecode(bytes)) {
        FUZZ_CHECK(got == 0);
        FUZZ_CHECK(out == *expected);
    }
    return 0;
}
