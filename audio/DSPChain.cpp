#include "audio/DSPChain.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Audio {

DSPChain::~DSPChain() = default;

void DSPChain::append(Player::StreamDSP* dsp) {
    if (dsp == nullptr) {
        return;
    }
    const std::lock_guard guard(writerMutex_);
    auto next = owned_ ? std::make_unique<Snapshot>(*owned_) : std::make_unique<Snapshot>();
    next->push_back(dsp);
    publish(std::move(next));
}

void DSPChain::remove(Player::StreamDSP* dsp) {
    const std::lock_guard guard(writerMutex_);
    if (!owned_ || std::find(owned_->begin(), owned_->end(), dsp) == owned_->end()) {
        return;
    }
    auto next = std::make_unique<Snapshot>(*owned_);
    std::erase(*next, dsp);
    publish(next->empty() ? nullptr : std::move(next));
}

void DSPChain::clear() {
    const std::lock_guard guard(writerMutex_);
    if (owned_) {
        publish(nullptr);
    }
}

std::vector<Player::StreamDSP*> DSPChain::members() const {
    const std::lock_guard guard(writerMutex_);
    return owned_ ? *owned_ : Snapshot();
}

int DSPChain::run(void* samples, int bytes) {
    // Register as a reader of the current grace period. If the period changed
    // between reading its number and registering, a writer may already be
    // waiting for the old period's readers without having counted this one:
    // step back and register again.
    unsigned slot = 0;
    for (;;) {
        const unsigned epoch = epoch_.load();
        slot = epoch & 1U;
        readers_[slot].fetch_add(1);
        if (epoch_.load() == epoch) {
            break;
        }
        readers_[slot].fetch_sub(1);
    }

    if (const Snapshot* members = current_.load()) {
        for (Player::StreamDSP* dsp : *members) {
            bytes = std::clamp(dsp->process(samples, bytes), 0, bytes);
        }
    }

    readers_[slot].fetch_sub(1);
    return bytes;
}

void DSPChain::publish(std::unique_ptr<const Snapshot> next) {
    current_.store(next.get());
    std::unique_ptr<const Snapshot> old = std::move(owned_);
    owned_ = std::move(next);

    // Start a new grace period: from now on readers register in the other
    // counter, and they all see the new snapshot, because the store above
    // comes first. Every reader that may hold the old snapshot registered in
    // the old period's counter (the previous change drained the counter
    // before that one), so the old snapshot is free once that counter is 0.
    const unsigned epoch = epoch_.fetch_add(1);
    std::atomic<unsigned>& oldReaders = readers_[epoch & 1U];
    for (int spins = 0; oldReaders.load() != 0; ++spins) {
        // A block takes microseconds; a slow plug-in may take longer, and
        // then the user-interface thread sleeps instead of spinning.
        if (spins < 64) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // old goes out of scope here.
}

} // namespace Audio
