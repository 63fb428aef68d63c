#include "audio/PullBuffer.h"

#include "tests/audio/FakeAudioLibrary.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using Audio::PullBuffer;
using AudioTests::rampBytes;

namespace {

// A source of ramp bytes that keeps every block it hands on. Only the pulls
// touch it, and they are serialised by the buffer's lock.
class RampSource final : public Audio::PullSource {
public:
    bool hasSource() override { return present; }

    uint32_t readDecoded(void* data, uint32_t bytes) override {
        ++reads;
        if (failingReads > 0) {
            --failingReads;
            return 0xFFFFFFFFu;
        }
        if (dry) {
            return 0;
        }
        uint64_t n = std::min<uint64_t>(bytes, total - produced);
        if (perRead != 0) {
            n = std::min<uint64_t>(n, perRead);
        }
        const std::vector<uint8_t> ramp = rampBytes(produced, static_cast<std::size_t>(n));
        std::copy(ramp.begin(), ramp.end(), static_cast<uint8_t*>(data));
        produced += n;
        return static_cast<uint32_t>(n);
    }

    int deliverDecoded(void* data, int bytes) override {
        const auto* begin = static_cast<const uint8_t*>(data);
        blocks.emplace_back(begin, begin + bytes);
        return effect ? effect(data, bytes) : bytes;
    }

    bool sourceActive() override { return produced < total; }

    bool present = true;
    uint64_t total = UINT64_MAX;
    uint32_t perRead = 0; // 0: whatever is asked
    int failingReads = 0;
    bool dry = false; // nothing decoded at the moment, but the stream goes on
    uint64_t produced = 0;
    int reads = 0;
    std::vector<std::vector<uint8_t>> blocks;
    std::function<int(void*, int)> effect;
};

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> all;
    for (const auto& block : blocks) {
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

// What one reader received over its pulls, and the answers it got.
struct Reader {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> answers;

    void pull(PullBuffer& buffer, int reader, uint32_t length) {
        std::vector<uint8_t> block(length);
        const uint32_t answer = buffer.pull(reader, block.data(), length);
        answers.push_back(answer);
        block.resize(answer & ~PullBuffer::endedBit);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
};

TEST(PullBufferTest, ReadersAtDifferentPacesGetTheSameBytesAndEachBlockIsReadOnce) {
    struct Case {
        uint32_t first;
        uint32_t second;
        uint32_t perRead;
    };
    const Case cases[] = {
        {1000, 333, 0}, {4096, 4096, 0},  {1, 7, 0},
        {5000, 128, 0}, {1000, 333, 100}, {64, 4000, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "/" << c.second << " per read " << c.perRead);
        RampSource source;
        source.perRead = c.perRead;
        PullBuffer buffer(source);
        buffer.setReaderCount(2);
        Reader a;
        Reader b;
        while (a.bytes.size() < 20000 || b.bytes.size() < 20000) {
            a.pull(buffer, 0, c.first);
            b.pull(buffer, 1, c.second);
        }
        EXPECT_EQ(a.bytes, rampBytes(0, a.bytes.size()));
        EXPECT_EQ(b.bytes, rampBytes(0, b.bytes.size()));
        EXPECT_EQ(joined(source.blocks), rampBytes(0, source.produced));
        // Never read further ahead than the faster reader asked for.
        EXPECT_EQ(source.produced, std::max(a.bytes.size(), b.bytes.size()));
    }
}

TEST(PullBufferTest, ASlowReaderMakesTheBlockGrowOnceAndThenItIsReused) {
    RampSource source;
    PullBuffer buffer(source);
    buffer.setReaderCount(2);
    Reader fast;
    Reader slow;
    for (int i = 0; i < 10; ++i) {
        fast.pull(buffer, 0, 4000);
    }
    // The distance between the readers plus one request.
    EXPECT_EQ(buffer.capacity(), 40000u);
    slow.pull(buffer, 1, 40000);
    EXPECT_EQ(slow.bytes, fast.bytes);
    EXPECT_EQ(source.produced, 40000u);

    for (int i = 0; i < 50; ++i) {
        fast.pull(buffer, 0, 4000);
        slow.pull(buffer, 1, 4000);
    }
    EXPECT_EQ(buffer.capacity(), 40000u);
    EXPECT_EQ(fast.bytes, rampBytes(0, 240000));
    EXPECT_EQ(slow.bytes, fast.bytes);
}

// An output that stops pulling (a device unplugged) holds the others back
// by at most the largest lag: then it skips ahead, the block stays bounded,
// the others play on without a gap, and on its return it plays in order
// from the oldest byte still kept.
TEST(PullBufferTest, AReaderThatStopsPullingSkipsAheadOnceItLagsTooFar) {
    RampSource source;
    PullBuffer buffer(source);
    buffer.setReaderCount(3);
    buffer.setMaxLag(16000);
    Reader playing;
    Reader alsoPlaying;
    Reader unplugged;
    unplugged.pull(buffer, 2, 1000);
    for (int i = 0; i < 200; ++i) {
        playing.pull(buffer, 0, 1000);
        alsoPlaying.pull(buffer, 1, 1000);
    }
    EXPECT_EQ(playing.bytes, rampBytes(0, 200000));
    EXPECT_EQ(alsoPlaying.bytes, playing.bytes);
    EXPECT_LE(buffer.capacity(), 16000u + 1000u);

    unplugged.pull(buffer, 2, 500);
    ASSERT_EQ(unplugged.bytes.size(), 1500u);
    // Where it went on: within the lag behind the fastest, and in order.
    const std::vector<uint8_t> after(unplugged.bytes.begin() + 1000, unplugged.bytes.end());
    bool found = false;
    for (uint64_t at = 200000 - 16000 - 1000; at < 200000 && !found; ++at) {
        found = rampBytes(at, 500) == after;
    }
    EXPECT_TRUE(found);
}

TEST(PullBufferTest, EachReaderEndsAfterDeliveringWhatItHasLeft) {
    RampSource source;
    source.total = 10000;
    PullBuffer buffer(source);
    buffer.setReaderCount(2);
    Reader a;
    Reader b;
    for (int i = 0; i < 4; ++i) {
        a.pull(buffer, 0, 3000);
    }
    a.pull(buffer, 0, 3000);
    EXPECT_EQ(a.answers, (std::vector<uint32_t>{3000, 3000, 3000, 1000 | PullBuffer::endedBit,
                                                0 | PullBuffer::endedBit}));
    b.pull(buffer, 1, 9000);
    b.pull(buffer, 1, 9000);
    EXPECT_EQ(b.answers, (std::vector<uint32_t>{9000, 1000 | PullBuffer::endedBit}));
    EXPECT_EQ(a.bytes, rampBytes(0, 10000));
    EXPECT_EQ(b.bytes, a.bytes);
}

TEST(PullBufferTest, FailedOrEmptyReadsAddNothing) {
    RampSource source;
    PullBuffer buffer(source);
    buffer.setReaderCount(1);
    Reader a;
    source.failingReads = 1;
    a.pull(buffer, 0, 100);
    source.dry = true;
    a.pull(buffer, 0, 100);
    EXPECT_EQ(a.answers, (std::vector<uint32_t>{0, 0}));
    EXPECT_TRUE(source.blocks.empty());

    source.dry = false;
    a.pull(buffer, 0, 100);
    EXPECT_EQ(a.bytes, rampBytes(0, 100));
}

TEST(PullBufferTest, EffectsDecideHowManyBytesArePlayed) {
    struct Case {
        const char* name;
        std::function<int(void*, int)> effect;
        std::size_t kept; // of each 1000-byte block
    };
    const Case cases[] = {
        {"half", [](void*, int bytes) { return bytes / 2; }, 500},
        {"none", [](void*, int) { return 0; }, 0},
        {"negative", [](void*, int) { return -5; }, 0},
        {"more than given", [](void*, int bytes) { return bytes * 2; }, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RampSource source;
        source.perRead = 1000;
        source.effect = c.effect;
        PullBuffer buffer(source);
        buffer.setReaderCount(1);
        Reader a;
        for (int i = 0; i < 4; ++i) {
            a.pull(buffer, 0, 1000);
        }
        std::vector<uint8_t> expected;
        for (const auto& block : source.blocks) {
            expected.insert(expected.end(), block.begin(),
                            block.begin() + static_cast<std::ptrdiff_t>(c.kept));
        }
        ASSERT_LE(a.bytes.size(), expected.size());
        EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.end(), expected.begin()));
        EXPECT_EQ(joined(source.blocks), rampBytes(0, source.produced));
    }
}

TEST(PullBufferTest, NoSourceOrUnknownReaderGetsNothing) {
    RampSource source;
    PullBuffer buffer(source);
    buffer.setReaderCount(2);
    uint8_t block[16] = {};
    EXPECT_EQ(buffer.pull(-1, block, sizeof block), 0u);
    EXPECT_EQ(buffer.pull(PullBuffer::maxReaders, block, sizeof block), 0u);
    source.present = false;
    EXPECT_EQ(buffer.pull(0, block, sizeof block), 0u);
    EXPECT_EQ(source.reads, 0);
}

TEST(PullBufferTest, ClearStartsOverButKeepsTheBlock) {
    RampSource source;
    PullBuffer buffer(source);
    buffer.setReaderCount(2);
    Reader a;
    a.pull(buffer, 0, 5000);
    ASSERT_EQ(buffer.capacity(), 5000u);

    buffer.clear();
    Reader b;
    b.pull(buffer, 1, 100);
    a.pull(buffer, 0, 100);
    // Both start at the new stream's first byte: what reader 1 never played is gone.
    EXPECT_EQ(b.bytes, rampBytes(5000, 100));
    EXPECT_EQ(std::vector<uint8_t>(a.bytes.begin() + 5000, a.bytes.end()), b.bytes);
    EXPECT_EQ(buffer.capacity(), 5000u);
}

TEST(PullBufferTest, TaggedPullsFindTheirReader) {
    RampSource source;
    PullBuffer buffer(source);
    buffer.setReaderCount(3);
    uint8_t block[10] = {};
    ASSERT_EQ(PullBuffer::pullTagged(buffer.readerTag(2), block, 10), 10u);
    ASSERT_EQ(PullBuffer::pullTagged(buffer.readerTag(2), block, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 10), rampBytes(10, 10));
    ASSERT_EQ(PullBuffer::pullTagged(buffer.readerTag(0), block, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 10), rampBytes(0, 10));
}

// Output devices pull on their own threads at the same time.
TEST(PullBufferTest, ConcurrentReadersGetTheSameBytes) {
    RampSource source;
    PullBuffer buffer(source);
    buffer.setReaderCount(2);
    Reader a;
    Reader b;
    std::thread first([&] {
        for (int i = 0; i < 2000; ++i) {
            a.pull(buffer, 0, 256);
        }
    });
    std::thread second([&] {
        for (int i = 0; i < 1000; ++i) {
            b.pull(buffer, 1, 512);
        }
    });
    first.join();
    second.join();
    EXPECT_EQ(a.bytes, rampBytes(0, 512000));
    EXPECT_EQ(b.bytes, a.bytes);
    EXPECT_EQ(joined(source.blocks), rampBytes(0, source.produced));
}

} // namespace
