#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Audio {

// What the shared buffer reads from and passes decoded audio through.
class PullSource {
public:
    virtual ~PullSource() = default;
    // False once the source is gone (stopped or ended and cleared).
    [[nodiscard]] virtual bool hasSource() = 0;
    // Decoded bytes available now, never waiting; -1 (all ones) on a failed read.
    [[nodiscard]] virtual uint32_t readDecoded(void* buffer, uint32_t bytes) = 0;
    // Hands a fresh block to the parsers, then the effects; returns the valid byte count.
    [[nodiscard]] virtual int deliverDecoded(void* data, int bytes) = 0;
    // False when the source has ended and holds nothing more.
    [[nodiscard]] virtual bool sourceActive() = 0;
};

// Decoded audio shared by every output device. The first output to need new
// audio reads it from the source once, so parsers and effects see each block
// once; each output only keeps its own byte position. A slow output makes the
// block grow instead of making the others skip, up to the largest lag
// allowed: an output that has stopped pulling (a device unplugged) then
// skips ahead, so the block stays bounded and the others play on.
//
// The output callbacks of different devices can run at the same time, so
// `lock` guards every field below it; it is held for a whole pull, including
// the parsers and effects, and never while anything waits on the network.
class PullBuffer {
public:
    static constexpr int maxReaders = 16;
    static constexpr uint32_t endedBit = 0x80000000u;

    explicit PullBuffer(PullSource& source);

    // Readers 0 .. count-1 take part in dropping consumed data.
    void setReaderCount(int count);
    // How far (bytes) one reader may fall behind the reader that asks for
    // more; 0 for no limit.
    void setMaxLag(uint32_t bytes);
    // Fill and positions to 0; the block keeps its size for reuse.
    void clear();
    // Copies up to `length` bytes for `reader`; the ended bit is set once this
    // reader has everything and the source has ended.
    [[nodiscard]] uint32_t pull(int reader, void* out, uint32_t length);

    // The opaque value an output's callback carries to find its reader.
    [[nodiscard]] void* readerTag(int reader) { return &tags[static_cast<std::size_t>(reader)]; }
    [[nodiscard]] static uint32_t pullTagged(void* tag, void* out, uint32_t length);

    [[nodiscard]] std::size_t capacity() const;

private:
    struct ReaderTag {
        PullBuffer* buffer;
        int reader;
    };
    void refill(uint32_t& needed);

    PullSource& source;
    std::array<ReaderTag, maxReaders> tags;

    mutable std::mutex lock;
    int readerCount = 0;
    uint32_t maxLag = 0;
    std::vector<uint8_t> data; // size() is the capacity
    uint32_t fill = 0;
    std::array<uint32_t, maxReaders> positions{};
};

} // namespace Audio
