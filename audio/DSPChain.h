#pragma once

#include "player/Observers.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Audio {

// An ordered list of StreamDSPs that output threads walk while the
// user-interface thread changes it.
//
// The output threads must never wait for the user-interface thread, and they
// must not allocate, so the list is published read-copy-update style: every
// change builds a new immutable snapshot and swaps it in with one atomic store;
// `run` reads whichever snapshot is current and never blocks. The old snapshot
// is freed only after every `run` that could still be walking it has returned,
// which is tracked with two reader counters that alternate between grace
// periods. A change therefore waits (on the user-interface thread) for the
// blocks that are being processed at that moment, never the other way round.
//
// This also gives the guarantee the plug-in host builds on: once remove or
// clear has returned, no output thread is inside the removed member's
// `process` through this chain, so the member may be shut down and unloaded.
//
// Any number of threads may call `run` at once. The other operations are for
// the user-interface thread (any single thread at a time is fine; they are
// serialised among themselves) and must never be called from inside a
// member's `process`, which would wait for itself.
class DSPChain {
public:
    DSPChain() = default;
    ~DSPChain();
    DSPChain(const DSPChain&) = delete;
    DSPChain& operator=(const DSPChain&) = delete;

    // Appends dsp at the end. A null pointer is ignored.
    void append(Player::StreamDSP* dsp);
    // Removes every entry equal to dsp; no effect when absent.
    void remove(Player::StreamDSP* dsp);
    void clear();
    // The members in order, as of now.
    [[nodiscard]] std::vector<Player::StreamDSP*> members() const;

    // Passes the block through every member in order: bytes := member's
    // process(samples, bytes). Returns the last count; a member's answer is
    // held to the range 0 .. the count it was given, since the caller's buffer
    // holds no more. Runs on output threads; wait-free apart from the members.
    int run(void* samples, int bytes);

private:
    using Snapshot = std::vector<Player::StreamDSP*>;

    // Publishes next (null for an empty chain) and frees the previous snapshot
    // once no `run` can still be reading it. Called with writerMutex_ held.
    void publish(std::unique_ptr<const Snapshot> next);

    // writerMutex_ serialises the changing operations and guards owned_. It is
    // only ever taken on the changing (user-interface) thread; `run` never
    // touches it.
    mutable std::mutex writerMutex_;
    // The owner of the snapshot that current_ points to.
    std::unique_ptr<const Snapshot> owned_;

    // Read by `run` without any lock.
    std::atomic<const Snapshot*> current_{nullptr};
    // The grace-period number; a reader registers in readers_[epoch_ & 1].
    std::atomic<unsigned> epoch_{0};
    // How many `run` calls are inside the chain, per grace period.
    std::atomic<unsigned> readers_[2]{};
};

} // namespace Audio
