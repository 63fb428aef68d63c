#include "foundation/CancelToken.h"

#include <condition_variable>
#include <utility>

namespace Foundation {

CancelToken::CancelToken() = default;

void CancelToken::cancel() const {
    // A stop_source is a handle: its copy shares the state.
    std::stop_source source = source_;
    source.request_stop();
}

bool CancelToken::cancelled() const {
    return source_.stop_requested();
}

CancelToken::Callback CancelToken::onCancel(std::function<void()> onCancel) const {
    return Callback(std::make_unique<std::stop_callback<std::function<void()>>>(
        source_.get_token(), std::move(onCancel)));
}

bool CancelToken::waitFor(std::chrono::milliseconds length) const {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    return woken.wait_for(lock, source_.get_token(), length, [] { return false; }) || cancelled();
}

RequestSerial::RequestSerial() = default;

RequestTicket RequestSerial::begin() {
    RequestTicket older;
    RequestTicket newer;
    {
        std::lock_guard guard(lock);
        older = current_;
        newer.generation = older.generation + 1;
        current_ = newer;
    }
    older.token.cancel();
    return newer;
}

void RequestSerial::cancelCurrent() {
    current().token.cancel();
}

RequestTicket RequestSerial::current() const {
    std::lock_guard guard(lock);
    return current_;
}

bool RequestSerial::isCurrent(const RequestTicket& ticket) const {
    const RequestTicket now = current();
    return now.generation == ticket.generation && !now.token.cancelled();
}

} // namespace Foundation
