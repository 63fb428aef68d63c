#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Foundation {

class EThreadingTarget;

// Starts the target's thread, which calls its run and then ends. Returns false,
// and changes nothing, when the target's thread from an earlier start is still
// running, when target is null, or when the system refuses a new thread.
//
// Any thread may call it except the target's own. It does not wait for run; it
// may block briefly to join the target's previous thread, which has already
// left run by then.
bool startThread(EThreadingTarget* target);

// An object whose run executes on a thread of its own, started by startThread.
// A target is idle until it is started, running until its run has returned,
// and then idle again; it may be started any number of times, one thread at a
// time. Every running target is listed in a process-wide registry.
//
// The target owns its thread object and joins it on the next start and on
// destruction, so a thread never outlives its target. Owners end the thread
// before they destroy the target (waitForThread after telling run to finish):
// by the time this base is destroyed, the derived parts that run uses are
// already gone. Destroying a target whose thread still runs is a programming
// error; debug builds assert, release builds block until run returns.
class EThreadingTarget {
public:
    EThreadingTarget() = default;
    virtual ~EThreadingTarget();
    EThreadingTarget(const EThreadingTarget&) = delete;
    EThreadingTarget& operator=(const EThreadingTarget&) = delete;

    // Blocks until the running thread has left run and returns true; returns
    // false at once when the target is idle. A wait that begins while the
    // thread is ending still returns once it has ended. Any number of threads
    // may wait at once; a call from the target's own thread returns false,
    // because that thread cannot wait for its own end.
    bool waitForThread();

    // True from a successful startThread until run has returned. Any thread;
    // the answer may be out of date as soon as it is given.
    [[nodiscard]] bool isRunning() const;

protected:
    // The thread's work (slot 0). Runs on the target's own thread only.
    virtual void run() = 0;

    // Starts the thread with body in place of the virtual run, for a class
    // whose constructor starts the thread: a virtual call would race with the
    // constructors of the classes derived from it, which set up the object's
    // dispatch while the new thread already runs. Same results as startThread.
    bool startThreadWith(std::function<void()> body);

    // Joins the target's thread object. Derived destructors call it before
    // their own members go, so that a thread that is still leaving run cannot
    // touch them. Blocks until the thread has ended.
    void joinThread();

private:
    friend bool startThread(EThreadingTarget* target);

    // The thread routine around body: runs it, then leaves the registry and
    // releases the waiters.
    void threadMain(const std::function<void()>& body);

    // stateMutex_ guards running_, generation_, waiters_ and thread_. It is
    // taken by startThread on the starting thread, by the thread routine as
    // the thread ends, and by waiters; it is never held while run executes.
    // Lock order: stateMutex_ before the registry's mutex.
    mutable std::mutex stateMutex_;
    // Signalled (notify_all) when running_ drops and when a waiter leaves.
    std::condition_variable stateChanged_;
    bool running_ = false;
    // Counts the ends of the target's threads, so that a waiter is released
    // by the end it waited for even if the target is started again at once.
    unsigned long generation_ = 0;
    // Threads inside waitForThread; destruction waits until they have left.
    int waiters_ = 0;
    std::thread thread_;
};

} // namespace Foundation
