// The HTTP side of MP3 sources.
#include "audio/module/HttpStream.h"

#include "foundation/HttpAddress.h"
#include "foundation/HttpRequest.h"

#include <cstdlib>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace KestrovaAudio {

using Foundation::HttpError;

namespace {

constexpr size_t kMaxLine = 64 * 1024;
constexpr size_t kBlock = 16 * 1024;

} // namespace

HttpStream::HttpStream() : cancelFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HttpStream::~HttpStream() {
    connection_.reset();
    if (cancelFd_ >= 0) {
        ::close(cancelFd_);
    }
}

void HttpStream::abandon() {
    abandoned_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(cancelFd_, &one, sizeof one);
}

std::string HttpStream::header(const std::string& name) const {
    const auto value = head_.header(name);
    return value ? std::string(*value) : std::string();
}

std::string HttpStream::icyHeaders() const {
    return stream_.icyHeaders;
}

Foundation::FailureDetail HttpStream::failure(HttpError error) const {
    return Foundation::httpFailureDetail(error, facts_);
}

void HttpStream::putBack(const uint8_t* data, size_t size) {
    returned_.insert(0, reinterpret_cast<const char*>(data), size);
}

HttpError HttpStream::open(const std::string& url, const HttpOptions& options,
                           Foundation::HttpDeadline deadline) {
    if (cancelFd_ < 0) {
        return HttpError::Resource;
    }
    Foundation::HttpRoute route;
    const std::optional<Foundation::HttpProxy> proxy = Foundation::parseHttpProxy(options.proxy);
    if (!proxy) {
        return HttpError::BadProxy;
    }
    route.proxy = *proxy;
    Foundation::HttpRequestOptions request;
    request.userAgent = options.agent.empty() ? std::string("KestrovaRadio") : options.agent;
    request.version = Foundation::HttpVersion::Http11;
    request.icyMetadata = true;
    Foundation::HttpTls tls;
    tls.setCaFile(options.caFile);
    Foundation::HttpTimeLimits limits;
    limits.openBy = deadline;
    Foundation::HttpAnswer answer;
    const HttpError error = Foundation::openHttpRequest(
        url, request, route, tls, Foundation::CancelSignal{cancelFd_, &abandoned_}, limits, answer);
    connection_ = std::move(answer.connection);
    pending_ = std::move(answer.pending);
    head_ = std::move(answer.head);
    facts_ = std::move(answer.facts);
    if (error != HttpError::None) {
        return error;
    }
    // The body has no time limit: a stalled station may send again later.
    connection_->limitTo(Foundation::HttpDeadline::max(), HttpError::IdleTimeout);
    stream_ = readStreamHead(head_);
    bodyLeft_ = stream_.contentLength;
    return HttpError::None;
}

void HttpStream::limitBody(Foundation::HttpDeadline deadline) {
    if (connection_ != nullptr) {
        connection_->limitTo(deadline, HttpError::IdleTimeout);
    }
}

int64_t HttpStream::readRaw(uint8_t* buffer, size_t size) {
    if (!pending_.empty()) {
        const size_t n = std::min(size, pending_.size());
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(0, n);
        return static_cast<int64_t>(n);
    }
    size_t received = 0;
    if (connection_->receive(reinterpret_cast<char*>(buffer), size, received) != HttpError::None) {
        return -1;
    }
    return static_cast<int64_t>(received);
}

bool HttpStream::readLine(std::string& line) {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        if (pending_.size() > kMaxLine) {
            return false;
        }
        char block[4096];
        size_t received = 0;
        if (connection_->receive(block, sizeof block, received) != HttpError::None ||
            received == 0) {
            return false;
        }
        pending_.append(block, received);
    }
}

int64_t HttpStream::read(uint8_t* buffer, size_t size) {
    if (!returned_.empty() && size > 0) {
        const size_t n = std::min(size, returned_.size());
        std::memcpy(buffer, returned_.data(), n);
        returned_.erase(0, n);
        return static_cast<int64_t>(n);
    }
    if (bodyEnded_) {
        return 0;
    }
    if (connection_ == nullptr || size == 0) {
        return -1;
    }
    size = std::min(size, kBlock);
    if (!stream_.chunked) {
        if (bodyLeft_ == 0) {
            bodyEnded_ = true;
            return 0;
        }
        const size_t want = bodyLeft_ > 0 ? std::min(size, static_cast<size_t>(bodyLeft_)) : size;
        const int64_t got = readRaw(buffer, want);
        if (got > 0 && bodyLeft_ > 0) {
            bodyLeft_ -= got;
        }
        bodyEnded_ = got == 0;
        return got;
    }
    const int64_t got = chunks_.read(*this, buffer, size);
    bodyEnded_ = chunks_.ended();
    return got;
}

} // namespace KestrovaAudio
