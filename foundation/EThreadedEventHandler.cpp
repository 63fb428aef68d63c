#include "foundation/EThreadedEventHandler.h"

#include <cassert>

namespace Foundation {

EThreadedEventHandler::EThreadedEventHandler() {
    // The loop is entered without a virtual call: the classes derived from
    // this one are still being constructed while the thread starts.
    startThreadWith([this] { workLoop(); });
}

EThreadedEventHandler::~EThreadedEventHandler() {
    if (isRunning()) {
        assert(false && "an EThreadedEventHandler is destroyed while its thread runs");
        {
            std::lock_guard<std::mutex> guard(queueMutex_);
            stopping_ = true;
        }
        wake_.notify_all();
    }
    // The thread must be gone before the queue and its lock are.
    joinThread();
}

int EThreadedEventHandler::postEvent(int type, int param) {
    {
        std::lock_guard<std::mutex> guard(queueMutex_);
        queue_.push_back(Event{type, param});
    }
    wake_.notify_one();
    return 1;
}

void EThreadedEventHandler::clearEvents() {
    std::lock_guard<std::mutex> guard(queueMutex_);
    queue_.clear();
}

void EThreadedEventHandler::run() {
    workLoop();
}

void EThreadedEventHandler::workLoop() {
    for (;;) {
        Event event{};
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            event = queue_.front();
            queue_.pop_front();
        }
        if (handleEvent(event.type, event.param) == kEndThread) {
            return;
        }
    }
}

} // namespace Foundation
