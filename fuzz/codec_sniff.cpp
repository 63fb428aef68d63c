// The codec sniff over arbitrary first bytes of a station's answer: it
// chooses the decoder on the opening thread. Checks that a longer start
// never changes an answer a shorter one gave, that the limit always brings
// one, and that a frame the ADTS search finds has a header.
#include "audio/module/CodecSniff.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t whole = KestrovaAudio::sniffCodec(data, size);
    FUZZ_CHECK(size < KestrovaAudio::kCodecSniffLimit || whole != 0);
    for (std::size_t n = 0; n < size && n < 200; ++n) {
        const std::uint32_t part = KestrovaAudio::sniffCodec(data, n);
        FUZZ_CHECK(part == 0 || part == whole);
    }
    bool found = false;
    const std::size_t at = KestrovaAudio::findAdtsFrame(data, size, found);
    FUZZ_CHECK(at <= size);
    if (found) {
        const std::size_t length = KestrovaAudio::adtsFrameLength(data + at, size - at);
        FUZZ_CHECK(length >= 7 && at + length + 7 <= size);
    }
    return 0;
}
