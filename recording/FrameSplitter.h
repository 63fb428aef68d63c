#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Recording {

// The framings of streams the recorder saves as received.
enum class FrameFormat {
    Mpeg, // MPEG audio (Layers I to III, MPEG-1, -2 and 2.5): 4 header bytes
    Adts, // AAC in ADTS frames: 7 header bytes
};

// Header bytes needed to know a frame's length.
[[nodiscard]] constexpr std::size_t frameHeaderBytes(FrameFormat format) {
    return format == FrameFormat::Mpeg ? 4 : 7;
}

// Length of the frame whose header starts at `header` (frameHeaderBytes of
// them), 0 when they are no valid header: wrong sync, a reserved version,
// layer, rate or sampling index, a free-format bit rate, or an ADTS length
// shorter than its own header.
[[nodiscard]] std::size_t frameLength(FrameFormat format, const std::uint8_t* header);

// A piece of the stream: one whole frame, or bytes that belong to no frame
// (before the first frame, or where the chain broke).
struct FramePiece {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    bool isFrame = false;
};

// Follows the chain of frames through a stream handed over in blocks, so that
// a recording can begin and end on whole frames. A chain is taken up only
// where two headers of one stream follow each other, so a stray sync pattern
// inside the audio data does not start one; once taken up, each header must
// come where the last frame ends and agree with it in version, layer (or
// profile) and sampling rate, else the chain is lost and sought again.
//
// No lock: the owner serialises the calls.
class FrameSplitter {
public:
    explicit FrameSplitter(FrameFormat format) : format_(format) {}

    // Forgets the chain (after a gap in the stream).
    void reset() { synced = false; }

    // Hands the whole frames and the frameless bytes at the start of `bytes`
    // to `onPiece`, in order, and returns how many leading bytes it handed
    // over. The rest (a frame not yet complete, or bytes that may yet become
    // one) waits for more data, to be given again in front of it.
    std::size_t split(const std::uint8_t* bytes, std::size_t size,
                      const std::function<void(const FramePiece&)>& onPiece);

    // The rest waiting is the start of a frame already taken up.
    [[nodiscard]] bool inFrame() const { return synced; }
    [[nodiscard]] FrameFormat format() const { return format_; }

private:
    [[nodiscard]] bool sameStream(const std::uint8_t* header) const;

    FrameFormat format_;
    bool synced = false;
    // The header bytes every frame of the chain shares (masked).
    std::uint8_t fixed[2] = {0, 0};
};

} // namespace Recording
