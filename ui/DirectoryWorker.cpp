#include "ui/DirectoryWorker.h"

namespace UI {

DirectoryWorker::~DirectoryWorker() {
    serial.cancelCurrent();
    {
        const std::lock_guard guard(lock);
        stopping = true;
        waiting.reset();
    }
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

std::uint64_t DirectoryWorker::submit(Job job) {
    // Cancelled here, outside the lock: the token's callbacks end the
    // request under way at once.
    Foundation::RequestTicket ticket = serial.begin();
    const std::uint64_t generation = ticket.generation;
    {
        const std::lock_guard guard(lock);
        waiting.emplace(std::move(ticket), std::move(job));
        if (!thread.joinable()) {
            thread = std::thread([this] { run(); });
        }
    }
    wake.notify_all();
    return generation;
}

void DirectoryWorker::cancel() {
    serial.cancelCurrent();
    const std::lock_guard guard(lock);
    waiting.reset();
}

void DirectoryWorker::run() {
    for (;;) {
        std::optional<std::pair<Foundation::RequestTicket, Job>> next;
        {
            std::unique_lock guard(lock);
            wake.wait(guard, [this] { return stopping || waiting.has_value(); });
            if (stopping) {
                return;
            }
            next.swap(waiting);
        }
        next->second(next->first);
    }
}

} // namespace UI
