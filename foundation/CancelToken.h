#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace Foundation {

// Says that a piece of blocking work is no longer wanted. Copies share one
// state: whoever holds a copy may cancel it, and every holder sees it. A
// cancel is final and never blocks the canceller beyond the callbacks it
// runs.
//
// Threads: every operation may be called from any thread. cancel() runs the
// registered callbacks on the cancelling thread before it returns; a callback
// registered after the cancel runs at once on the registering thread. So a
// callback must be short and must not wait: it only wakes the work (writes an
// eventfd, sets a state, notifies a condition), and it may take only locks
// that the cancelling threads never hold while they cancel.
class CancelToken {
public:
    // Keeps a callback registered for as long as it lives. Its destruction
    // waits while the callback runs on another thread, so that the callback
    // never outlives what it uses: never destroy one while holding a lock the
    // callback takes.
    class Callback {
    public:
        Callback(const Callback&) = delete;
        Callback& operator=(const Callback&) = delete;
        Callback(Callback&&) noexcept = default;
        Callback& operator=(Callback&&) noexcept = default;
        ~Callback() = default;

    private:
        friend class CancelToken;
        explicit Callback(std::unique_ptr<std::stop_callback<std::function<void()>>> held)
            : held_(std::move(held)) {}
        std::unique_ptr<std::stop_callback<std::function<void()>>> held_;
    };

    // A fresh token, not cancelled.
    CancelToken();

    void cancel() const;
    [[nodiscard]] bool cancelled() const;

    // Runs onCancel once when the token is cancelled (at once when it
    // already is), for as long as the returned registration lives.
    [[nodiscard]] Callback onCancel(std::function<void()> onCancel) const;

    // Sleeps up to `length`; returns early, with true, once the token is
    // cancelled.
    bool waitFor(std::chrono::milliseconds length) const;

private:
    std::stop_source source_;
};

// One request of a kind where only the newest counts (a play request, an
// update check): its number, which tells a late result or notice from a
// stale request apart, and its token.
struct RequestTicket {
    std::uint64_t generation = 0;
    CancelToken token;
};

// Hands out the tickets of one kind of request. A new request cancels the
// one before it at once, on the asking thread, so that the older work gives
// up while the new one waits its turn.
//
// Threads: any. `lock` guards current_ and is never held while a token is
// cancelled (the callbacks may take other locks).
class RequestSerial {
public:
    RequestSerial();

    // Cancels the current request and makes a new one current.
    RequestTicket begin();
    // Cancels the current request; it stays current (a stale one is still
    // told apart by its number) until the next begin.
    void cancelCurrent();
    [[nodiscard]] RequestTicket current() const;
    // True while the ticket is the current one and not cancelled.
    [[nodiscard]] bool isCurrent(const RequestTicket& ticket) const;

private:
    mutable std::mutex lock;
    RequestTicket current_;
};

} // namespace Foundation
