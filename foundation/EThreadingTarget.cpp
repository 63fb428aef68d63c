#include "foundation/EThreadingTarget.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

namespace Foundation {

namespace {

// The process-wide list of targets whose thread has been started and has not
// yet ended. mutex guards targets; it is taken by startThread on the starting
// thread and by each thread routine as its thread ends, always inside the
// target's own stateMutex_.
struct Registry {
    std::mutex mutex;
    std::vector<const EThreadingTarget*> targets;
};

// Gives threads that are still ending at process exit a moment to finish.
// It does not wait for them to end, so it cannot hang the exit.
class ExitGrace {
public:
    explicit ExitGrace(Registry& watched) : registry_(watched) {}
    ExitGrace(const ExitGrace&) = delete;
    ExitGrace& operator=(const ExitGrace&) = delete;
    ~ExitGrace();

private:
    Registry& registry_;
};

Registry& registry() {
    // The registry itself is never destroyed: a thread that is still ending
    // during process exit must not find its mutex gone.
    static Registry* const theRegistry = new Registry;
    static ExitGrace grace(*theRegistry);
    return *theRegistry;
}

ExitGrace::~ExitGrace() {
    bool anyLeft = false;
    {
        std::lock_guard<std::mutex> guard(registry_.mutex);
        anyLeft = !registry_.targets.empty();
    }
    if (anyLeft) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void addToRegistry(const EThreadingTarget* target) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.targets.push_back(target);
}

void removeFromRegistry(const EThreadingTarget* target) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = std::find(r.targets.begin(), r.targets.end(), target);
    if (it != r.targets.end()) {
        r.targets.erase(it);
    }
}

} // namespace

bool startThread(EThreadingTarget* target) {
    if (target == nullptr) {
        return false;
    }
    return target->startThreadWith([target] { target->run(); });
}

EThreadingTarget::~EThreadingTarget() {
    assert(!isRunning() && "an EThreadingTarget is destroyed while its thread runs");
    joinThread();
    // A waiter released by the end of the thread may not have left
    // waitForThread yet; it still needs the mutex and the condition variable.
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return waiters_ == 0; });
}

bool EThreadingTarget::startThreadWith(std::function<void()> body) {
    std::lock_guard<std::mutex> guard(stateMutex_);
    if (running_) {
        return false;
    }
    // The previous thread has left run and has already released its waiters
    // under this mutex; all that is left of it is returning, so this join
    // cannot wait on anything that needs the mutex.
    if (thread_.joinable()) {
        thread_.join();
    }
    running_ = true;
    addToRegistry(this);
    try {
        thread_ = std::thread([this, threadBody = std::move(body)] { threadMain(threadBody); });
    } catch (const std::system_error&) {
        running_ = false;
        removeFromRegistry(this);
        return false;
    }
    return true;
}

void EThreadingTarget::threadMain(const std::function<void()>& body) {
    // On platforms with a component-object model the thread would join it as a
    // multi-threaded apartment here; nothing on this platform needs it.
    body();
    std::lock_guard<std::mutex> guard(stateMutex_);
    removeFromRegistry(this);
    running_ = false;
    ++generation_;
    stateChanged_.notify_all();
    // Nothing of the target may be touched after this point: a released
    // waiter may go on to destroy it, which joins this thread first.
}

bool EThreadingTarget::waitForThread() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    if (!running_ || thread_.get_id() == std::this_thread::get_id()) {
        return false;
    }
    const unsigned long awaited = generation_;
    ++waiters_;
    stateChanged_.wait(lock, [this, awaited] { return generation_ != awaited; });
    --waiters_;
    if (waiters_ == 0) {
        stateChanged_.notify_all();
    }
    return true;
}

bool EThreadingTarget::isRunning() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return running_;
}

void EThreadingTarget::joinThread() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        ending = std::move(thread_);
    }
    if (ending.joinable()) {
        ending.join();
    }
}

} // namespace Foundation
