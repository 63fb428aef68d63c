#pragma once

#include <mutex>

namespace Foundation {

// A re-entrant mutual-exclusion lock: the thread that holds it may enter it
// again, and every enter is matched by one leave. It also meets the standard
// Lockable requirements (lock, try_lock, unlock), so std::lock_guard and
// std::scoped_lock work with it.
//
// Any thread may use it; enter and lock block until the lock is free. It cannot
// be waited on with a condition variable; code that needs one uses a plain
// std::mutex instead.
class ECriticalSection {
public:
    ECriticalSection() = default;
    ~ECriticalSection() = default;
    ECriticalSection(const ECriticalSection&) = delete;
    ECriticalSection& operator=(const ECriticalSection&) = delete;

    // Blocks until the calling thread holds the lock.
    void enter();
    // Takes the lock if that is possible without waiting.
    [[nodiscard]] bool tryEnter();
    // Gives up one enter of the calling thread, which must hold the lock.
    void leave();

    void lock() { enter(); }
    [[nodiscard]] bool try_lock() { return tryEnter(); }
    void unlock() { leave(); }

private:
    std::recursive_mutex mutex_;
};

} // namespace Foundation
