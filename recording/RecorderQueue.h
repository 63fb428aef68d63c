#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace Recording {

// Hands the stream to the recorder's own thread. The audio library's threads
// put raw stream bytes and decoded samples into a ring of fixed size (no
// allocation, no waiting: the lock below is only held to copy bytes), and
// the recorder puts its orders (open a file, a new track, stop) between
// them; the recorder thread takes everything in the order it was given.
//
// When the ring is full the disk has not kept up: the block is refused, the
// data queued since the last order marked as a new start (a new file, a new
// stream) is given up too, and a cut takes its place right after that order,
// so that the recorder thread ends the file at once instead of writing a
// backlog it cannot catch up with. Every later block is refused until the
// next new start, so no file ever has a hole in its middle.
class RecorderQueue {
public:
    enum class Kind : std::uint32_t { Raw, Decoded, Order, Cut, Closed };
    enum class Resume { No, Yes };
    using Order = std::function<void()>;

    // What the recorder thread takes next. Data blocks of one kind that
    // follow each other come together, up to kMaxTake bytes.
    struct Taken {
        Kind kind = Kind::Closed;
        std::vector<std::uint8_t> bytes; // Raw, Decoded; capacity kept between takes
        Order order;                     // Order
    };

    // The ring's size: about three seconds of decoded stereo at 44.1 kHz
    // (what the encoder takes), half a minute of a 128 kbit/s stream as
    // received. A disk that falls further behind has stopped keeping up.
    static constexpr std::size_t kDefaultCapacity = 524288;
    static constexpr std::size_t kMaxTake = 65536;

    explicit RecorderQueue(std::size_t capacity = kDefaultCapacity);
    RecorderQueue(const RecorderQueue&) = delete;
    RecorderQueue& operator=(const RecorderQueue&) = delete;

    // Any thread, the audio library's included: never allocates nor waits
    // for the recorder thread. False when the block was refused.
    bool pushData(Kind kind, const void* bytes, std::size_t count);
    // Control threads (allocates). Resume::Yes accepts data again after a cut.
    void pushOrder(Order order, Resume resume = Resume::No);

    // The recorder thread: waits for the next item. After close, what was
    // queued is still handed out until the deadline; data still queued then
    // is given up as a cut, orders still run. Kind::Closed once all is done.
    void take(Taken& out);
    // The recorder thread, after handling what take gave.
    void doneWithTaken();

    // No more items after what is queued; the recorder thread flushes until
    // the deadline.
    void close(std::chrono::steady_clock::time_point deadline);
    // Waits until everything given so far has been handled; false after limit.
    bool waitUntilIdle(std::chrono::milliseconds limit);

    // Bytes waiting in the ring (diagnostics).
    [[nodiscard]] std::size_t queuedBytes();

private:
    struct Header {
        std::uint64_t ticket;
        std::uint32_t kind;
        std::uint32_t size;
    };
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    // Each with `lock` held.
    void copyIn(const void* bytes, std::size_t count);
    void copyOut(void* bytes, std::size_t count);
    [[nodiscard]] Header peekHeader();
    [[nodiscard]] bool emptyLocked() const;
    void dropRingLocked();
    void addCutLocked(std::uint64_t ticket);
    [[nodiscard]] std::uint64_t firstCutLocked() const { return cutCount == 0 ? kNone : cuts[0]; }

    // Guards every field below. Held only to copy bytes in or out and to
    // move the orders; never while a writer runs.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::uint8_t> ring; // allocated once
    std::uint64_t head = 0;         // bytes taken, ever
    std::uint64_t tail = 0;         // bytes given, ever
    std::deque<std::pair<std::uint64_t, Order>> orders;
    // Cuts not yet taken, oldest first. Each needs a new start after the one
    // before, so more than a few cannot wait at once; beyond that the report
    // of one is lost, never a block in the middle of a file.
    static constexpr std::size_t kMaxCuts = 16;
    std::array<std::uint64_t, kMaxCuts> cuts{};
    std::size_t cutCount = 0;
    // Tickets of items go in steps of two; a cut takes the odd one right
    // after the new start it belongs to.
    std::uint64_t nextTicket = 2;
    std::uint64_t resumeTicket = 0; // the last new start
    std::uint64_t resumeTail = 0;   // the ring's tail at that moment
    bool refusing = false;          // since the last cut, until a Resume::Yes order
    bool busy = false;              // the recorder thread handles an item
    bool closed = false;
    std::chrono::steady_clock::time_point deadline{};
};

} // namespace Recording
