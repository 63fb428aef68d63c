#include "audio/PullBuffer.h"

#include <algorithm>
#include <cstring>

namespace Audio {

PullBuffer::PullBuffer(PullSource& pullSource) : source(pullSource) {
    for (int i = 0; i < maxReaders; ++i) {
        tags[static_cast<std::size_t>(i)] = {this, i};
    }
}

void PullBuffer::setReaderCount(int count) {
    std::lock_guard guard(lock);
    readerCount = std::clamp(count, 0, maxReaders);
}

void PullBuffer::setMaxLag(uint32_t bytes) {
    std::lock_guard guard(lock);
    maxLag = bytes;
}

void PullBuffer::clear() {
    std::lock_guard guard(lock);
    fill = 0;
    positions.fill(0);
}

std::size_t PullBuffer::capacity() const {
    std::lock_guard guard(lock);
    return data.size();
}

uint32_t PullBuffer::pullTagged(void* tag, void* out, uint32_t length) {
    const auto* readerTag = static_cast<const ReaderTag*>(tag);
    return readerTag->buffer->pull(readerTag->reader, out, length);
}

void PullBuffer::refill(uint32_t& needed) {
    if (readerCount > 0 && maxLag != 0 && needed > maxLag) {
        // A reader this far behind has stopped pulling; it goes on from the
        // oldest byte still allowed, which keeps its sound in order.
        const uint32_t oldestKept = std::min(needed - maxLag, fill);
        for (int i = 0; i < readerCount; ++i) {
            uint32_t& position = positions[static_cast<std::size_t>(i)];
            position = std::max(position, oldestKept);
        }
    }
    if (readerCount > 0) {
        const uint32_t consumed =
            *std::min_element(positions.begin(), positions.begin() + readerCount);
        if (consumed > 0) {
            fill -= consumed;
            std::memmove(data.data(), data.data() + consumed, fill);
            for (int i = 0; i < readerCount; ++i) {
                positions[static_cast<std::size_t>(i)] -= consumed;
            }
            needed -= consumed;
        }
    }
    if (needed > data.size()) {
        data.resize(needed);
    }
    const uint32_t got = source.readDecoded(data.data() + fill, needed - fill);
    if (got == 0xFFFFFFFFu || got == 0) {
        return;
    }
    const int kept = source.deliverDecoded(data.data() + fill, static_cast<int>(got));
    fill += static_cast<uint32_t>(std::clamp(kept, 0, static_cast<int>(got)));
}

uint32_t PullBuffer::pull(int reader, void* out, uint32_t length) {
    if (reader < 0 || reader >= maxReaders || !source.hasSource()) {
        return 0;
    }
    std::lock_guard guard(lock);
    uint32_t& position = positions[static_cast<std::size_t>(reader)];
    uint32_t needed = position + length;
    if (needed > fill) {
        refill(needed);
    }
    const uint32_t n = std::min(length, fill - position);
    std::memcpy(out, data.data() + position, n);
    position += n;
    if (position == fill && !source.sourceActive()) {
        return n | endedBit;
    }
    return n;
}

} // namespace Audio
