#include "recording/RecorderQueue.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Recording::RecorderQueue;
using Kind = RecorderQueue::Kind;
using Resume = RecorderQueue::Resume;

namespace {

// What the recorder thread would see, as text: "raw:abcd", "order:A", "cut".
class Drain {
public:
    explicit Drain(RecorderQueue& drained) : queue(drained) {}

    std::string next() {
        queue.take(taken);
        std::string text;
        switch (taken.kind) {
        case Kind::Raw:
            text = "raw:" + std::string(taken.bytes.begin(), taken.bytes.end());
            break;
        case Kind::Decoded:
            text = "decoded:" + std::string(taken.bytes.begin(), taken.bytes.end());
            break;
        case Kind::Order:
            taken.order();
            text = "order:" + ran;
            break;
        case Kind::Cut:
            text = "cut";
            break;
        case Kind::Closed:
            text = "closed";
            break;
        }
        queue.doneWithTaken();
        return text;
    }

    RecorderQueue::Order order(const std::string& name) {
        return [this, name] { ran = name; };
    }

private:
    RecorderQueue& queue;
    RecorderQueue::Taken taken;
    std::string ran;
};

void push(RecorderQueue& queue, Kind kind, const std::string& bytes, bool accepted = true) {
    EXPECT_EQ(queue.pushData(kind, bytes.data(), bytes.size()), accepted) << bytes;
}

TEST(RecorderQueueTest, ItemsComeInTheOrderGivenWithBlocksOfOneKindJoined) {
    RecorderQueue queue;
    Drain drain(queue);
    push(queue, Kind::Raw, "ab");
    push(queue, Kind::Raw, "cd");
    queue.pushOrder(drain.order("A"));
    push(queue, Kind::Decoded, "ef");
    push(queue, Kind::Raw, "gh");
    push(queue, Kind::Raw, std::string(RecorderQueue::kMaxTake, 'x'));
    EXPECT_EQ(drain.next(), "raw:abcd");
    EXPECT_EQ(drain.next(), "order:A");
    EXPECT_EQ(drain.next(), "decoded:ef");
    EXPECT_EQ(drain.next(), "raw:gh") << "joined only up to the largest take";
    EXPECT_EQ(drain.next(), "raw:" + std::string(RecorderQueue::kMaxTake, 'x'));
    EXPECT_TRUE(queue.waitUntilIdle(std::chrono::milliseconds(0)));
}

// A full queue refuses the block and gives up what the current file has
// waiting (the disk would never catch up with it), with one cut right after
// the order that began that file; it refuses every later block until an
// order starts anew, so nothing is skipped in the middle of a file. What
// belongs to an earlier file stays.
TEST(RecorderQueueTest, FullQueueCutsTheCurrentFileAndRefusesUntilANewStart) {
    RecorderQueue queue(256);
    Drain drain(queue);
    const std::string block(100, 'a');
    push(queue, Kind::Raw, "old");
    queue.pushOrder(drain.order("file"), Resume::Yes);
    push(queue, Kind::Raw, block);
    push(queue, Kind::Raw, block);
    push(queue, Kind::Raw, block, false);
    push(queue, Kind::Raw, "b", false);
    queue.pushOrder(drain.order("same track"));
    push(queue, Kind::Decoded, "c", false);
    queue.pushOrder(drain.order("next file"), Resume::Yes);
    push(queue, Kind::Raw, "d");
    EXPECT_EQ(drain.next(), "raw:old");
    EXPECT_EQ(drain.next(), "order:file");
    EXPECT_EQ(drain.next(), "cut");
    EXPECT_EQ(drain.next(), "order:same track");
    EXPECT_EQ(drain.next(), "order:next file");
    EXPECT_EQ(drain.next(), "raw:d");
    EXPECT_EQ(queue.queuedBytes(), 0u);
}

// Overflowing while the recorder thread is already inside the file: the cut
// comes next, before anything given later.
TEST(RecorderQueueTest, CutComesNextWhenTheFileIsAlreadyBeingWritten) {
    RecorderQueue queue(256);
    Drain drain(queue);
    queue.pushOrder(drain.order("file"), Resume::Yes);
    push(queue, Kind::Raw, "first");
    EXPECT_EQ(drain.next(), "order:file");
    EXPECT_EQ(drain.next(), "raw:first");
    const std::string block(100, 'a');
    push(queue, Kind::Raw, block);
    queue.pushOrder(drain.order("switch off"));
    push(queue, Kind::Raw, block);
    push(queue, Kind::Raw, block, false);
    EXPECT_EQ(drain.next(), "cut");
    EXPECT_EQ(drain.next(), "order:switch off");
    EXPECT_EQ(queue.queuedBytes(), 0u);
}

TEST(RecorderQueueTest, ClosingPastItsDeadlineGivesUpDataButRunsOrders) {
    RecorderQueue queue;
    Drain drain(queue);
    push(queue, Kind::Raw, "late");
    queue.pushOrder(drain.order("stop"));
    queue.close(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    push(queue, Kind::Raw, "after close", false);
    EXPECT_EQ(drain.next(), "cut");
    EXPECT_EQ(drain.next(), "order:stop");
    EXPECT_EQ(drain.next(), "closed");
}

TEST(RecorderQueueTest, ClosingInTimeHandsOutEverything) {
    RecorderQueue queue;
    Drain drain(queue);
    push(queue, Kind::Raw, "all");
    queue.close(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(drain.next(), "raw:all");
    EXPECT_EQ(drain.next(), "closed");
}

TEST(RecorderQueueTest, IdleOnlyOnceTheTakenItemIsDone) {
    RecorderQueue queue;
    push(queue, Kind::Raw, "x");
    EXPECT_FALSE(queue.waitUntilIdle(std::chrono::milliseconds(0)));
    RecorderQueue::Taken taken;
    queue.take(taken);
    EXPECT_FALSE(queue.waitUntilIdle(std::chrono::milliseconds(0))) << "still being written";
    queue.doneWithTaken();
    EXPECT_TRUE(queue.waitUntilIdle(std::chrono::milliseconds(0)));
}

} // namespace
