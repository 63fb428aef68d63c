// Feeds arbitrary bytes, cut into blocks where the input says, through the
// frame splitter of MP3 and ADTS recordings. Checks that the pieces it hands
// over are the bytes in order with nothing lost or added, that every frame
// piece is exactly the length its header gives, and that what waits is never
// more than one frame and its follower's header.
#include "fuzz/FuzzCheck.h"
#include "recording/FrameSplitter.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte chooses the format and the block size.
    const auto format =
        (data[0] & 1) != 0 ? Recording::FrameFormat::Adts : Recording::FrameFormat::Mpeg;
    const std::size_t block = 1 + (data[0] >> 1) % 128;
    ++data;
    --size;

    Recording::FrameSplitter splitter(format);
    std::string waiting;
    std::string handed;
    for (std::size_t at = 0; at < size; at += block) {
        const std::size_t n = size - at < block ? size - at : block;
        waiting.append(reinterpret_cast<const char*>(data + at), n);
        const std::size_t done = splitter.split(
            reinterpret_cast<const std::uint8_t*>(waiting.data()), waiting.size(),
            [&](const Recording::FramePiece& piece) {
                FUZZ_CHECK(piece.length > 0);
                if (piece.isFrame) {
                    FUZZ_CHECK(piece.length >= Recording::frameHeaderBytes(format));
                    FUZZ_CHECK(Recording::frameLength(format, piece.bytes) == piece.length);
                }
                handed.append(reinterpret_cast<const char*>(piece.bytes), piece.length);
            });
        FUZZ_CHECK(done <= waiting.size());
        waiting.erase(0, done);
        // The longest ADTS frame, then the header that must follow it.
        FUZZ_CHECK(waiting.size() <= 8191 + 7 + block);
    }
    FUZZ_CHECK(handed + waiting == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
