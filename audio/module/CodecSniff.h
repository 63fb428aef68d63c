// Which decoder a stream needs, told by its first bytes: the lean decoders
// of the module take Ogg Vorbis, Ogg Opus and AAC in ADTS frames; anything
// else goes to FFmpeg. Pure byte work, apart from the network so that tests
// and the fuzzer reach it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KestrovaAudio {

// The codec of a stream that starts with these bytes: KA_CTYPE_OGG (Vorbis),
// KA_CTYPE_OPUS, KA_CTYPE_AAC (ADTS), KA_CTYPE_UNKNOWN for anything else,
// or 0 when more bytes are needed to tell. Past kCodecSniffLimit bytes the
// answer is never 0.
[[nodiscard]] uint32_t sniffCodec(const uint8_t* bytes, size_t size);

constexpr size_t kCodecSniffLimit = 4096;

// An ADTS frame header at bytes (at least 7 of them): its whole length with
// the header, or 0 when the bytes are no such header.
[[nodiscard]] size_t adtsFrameLength(const uint8_t* bytes, size_t size);

// Looks for the first ADTS frame whose header the next frame's header
// confirms (a station joined mid-frame starts anywhere). found: the frame's
// offset. Not found: the offset before which no frame can start, whatever
// bytes follow; the bytes from there on must be kept for the next look.
[[nodiscard]] size_t findAdtsFrame(const uint8_t* bytes, size_t size, bool& found);

} // namespace KestrovaAudio
