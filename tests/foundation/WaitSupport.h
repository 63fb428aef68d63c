#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace WaitSupport {

// How long a test waits for something that should happen at once. Far beyond
// any real delay on a loaded machine; it only turns a hang into a failure.
constexpr std::chrono::seconds kPatience{30};

// A one-way gate that threads wait at until a test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

    // True once the gate is open; false if it stayed shut for kPatience.
    bool waitOpen() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [this] { return open_; });
    }

    bool isOpen() {
        std::lock_guard<std::mutex> guard(mutex_);
        return open_;
    }

private:
    // mutex_ guards open_.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

} // namespace WaitSupport
