#pragma once

#include "foundation/CancelToken.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace UI {

// Runs requests to the station directory for a window, one at a time on a
// thread of its own, where only the newest request counts: a new one cancels
// the one under way and replaces one still waiting. The window stays
// responsive whatever a mirror does, and its destruction never waits on the
// network, since the request under way is cancelled before the thread is
// joined.
//
// A job gets its ticket; it checks nothing itself but hands the ticket's
// generation along with its result, by which the window drops the results
// of replaced requests.
//
// Threads: submit, cancel and the destructor on the owner's thread (the UI
// thread); the jobs on the worker thread, started by the first submit.
class DirectoryWorker {
public:
    using Job = std::function<void(const Foundation::RequestTicket&)>;

    DirectoryWorker() = default;
    ~DirectoryWorker();
    DirectoryWorker(const DirectoryWorker&) = delete;
    DirectoryWorker& operator=(const DirectoryWorker&) = delete;

    // Cancels the request under way, drops one still waiting and queues
    // job; returns its generation.
    std::uint64_t submit(Job job);
    // Cancels the request under way and drops one still waiting.
    void cancel();

private:
    void run();

    Foundation::RequestSerial serial;

    // lock guards the members below; never held while a job runs or a
    // token is cancelled.
    std::mutex lock;
    std::condition_variable wake;
    std::optional<std::pair<Foundation::RequestTicket, Job>> waiting;
    bool stopping = false;
    std::thread thread; // started by the first submit, joined by the destructor
};

} // namespace UI
