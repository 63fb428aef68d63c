#include "foundation/EHttpClient.h"

#include "foundation/HttpProxy.h"

#include <algorithm>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Foundation {

namespace {

constexpr std::size_t receiveBlockSize = 16384;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// A header value from our own settings must not end its line early.
std::string withoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

} // namespace

EHttpClient::EHttpClient(const EString& userAgent, const EString& proxy)
    : userAgent_(withoutLineBreaks(userAgent.utf8())) {
    if (const std::optional<HttpProxy> server = parseHttpProxy(proxy.utf8())) {
        route_.proxy = *server;
    } else {
        proxyUnusable_ = true;
    }
    cancelFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

EHttpClient::~EHttpClient() {
    // Waits for a cancel that runs on another thread right now.
    tokenCallback_.reset();
    close();
    if (cancelFd_ >= 0) {
        ::close(cancelFd_);
    }
}

void EHttpClient::close() {
    tls_.reset();
}

void EHttpClient::cancel() {
    cancelled_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(cancelFd_, &one, sizeof one);
}

void EHttpClient::resetCancel() {
    // Flag first: a cancel() racing with this stays visible through the flag.
    cancelled_.store(false, std::memory_order_release);
    std::uint64_t count = 0;
    [[maybe_unused]] const auto drained = ::read(cancelFd_, &count, sizeof count);
}

bool EHttpClient::isCancelled() const {
    return cancelled_.load(std::memory_order_acquire);
}

void EHttpClient::setCancelToken(const CancelToken& token) {
    tokenCallback_.reset();
    tokenCallback_.emplace(token.onCancel([this] { cancel(); }));
}

void EHttpClient::setCaFile(const EString& path) {
    tls_.setCaFile(path.utf8());
}

void EHttpClient::setCaDirectory(const EString& path) {
    tls_.setCaDirectory(path.utf8());
}

void EHttpClient::pinHostAddress(const EString& host, const EString& numericAddress) {
    route_.pinnedHosts[lowered(host.utf8())] = numericAddress.utf8();
}

EString EHttpClient::lastContentType() const {
    return EString::fromUtf8(lastContentType_);
}

EString EHttpClient::lastAddress() const {
    return EString::fromUtf8(lastAddress_);
}

bool EHttpClient::get(const EString& address, EByteBuffer& out, bool acceptCompressed) {
    lastAddress_ = address.utf8();
    lastError_ = HttpError::None;
    facts_ = {};
    lastStatus_ = 0;
    lastContentType_.clear();
    if (!out.resize(0) || cancelFd_ < 0) {
        lastError_ = HttpError::Resource;
        return false;
    }
    if (proxyUnusable_) {
        lastError_ = HttpError::BadProxy;
        return false;
    }
    HttpRequestOptions options;
    options.userAgent = userAgent_;
    options.acceptCompressed = acceptCompressed;
    HttpTimeLimits limits;
    limits.connect = connectTimeout_;
    limits.idle = idleTimeout_;
    HttpAnswer answer;
    lastError_ = openHttpRequest(lastAddress_, options, route_, tls_,
                                 CancelSignal{cancelFd_, &cancelled_}, limits, answer);
    lastAddress_ = answer.address;
    facts_ = answer.facts;
    lastStatus_ = answer.facts.status;
    if (answer.head.complete) {
        if (const auto type = answer.head.header("Content-Type")) {
            lastContentType_ = std::string(*type);
        }
    }
    if (lastError_ != HttpError::None) {
        // What arrived of the last response stays for whoever wants to look.
        if (!out.append(answer.headBytes.data(), answer.headBytes.size()) ||
            !out.append(answer.pending.data(), answer.pending.size())) {
            static_cast<void>(out.resize(0)); // shrinking to nothing cannot fail
        }
        return false;
    }
    lastError_ = receiveBody(answer, out);
    if (lastError_ == HttpError::None && answer.head.status != 200) {
        lastError_ = HttpError::Status;
    }
    if (lastError_ != HttpError::None) {
        return false;
    }
    out.eraseFront(answer.headBytes.size());
    return true;
}

bool EHttpClient::downloadToFile(const EString& address, const EString& path,
                                 bool acceptCompressed) {
    EByteBuffer body;
    return get(address, body, acceptCompressed) && body.saveFile(path);
}

HttpError EHttpClient::receiveBody(HttpAnswer& answer, EByteBuffer& out) {
    const std::size_t bodyOffset = answer.headBytes.size();
    if (!out.append(answer.headBytes.data(), answer.headBytes.size()) ||
        !out.append(answer.pending.data(), answer.pending.size())) {
        return HttpError::Resource;
    }
    const std::optional<unsigned long long> announced = contentLength(answer.head);
    if (announced && maxBodySize_ != 0 && *announced > maxBodySize_) {
        return HttpError::BodyTooLarge;
    }
    char block[receiveBlockSize];
    for (;;) {
        const std::size_t body = out.getSize() - bodyOffset;
        if (announced && body >= *announced) {
            // Whatever follows the announced body is not ours.
            out.dropBack(body - *announced);
            return HttpError::None;
        }
        if (maxBodySize_ != 0 && body > maxBodySize_) {
            return HttpError::BodyTooLarge;
        }
        std::size_t received = 0;
        if (const HttpError error = answer.connection->receive(block, sizeof block, received);
            error != HttpError::None) {
            return error;
        }
        if (received == 0) {
            break;
        }
        if (!out.append(block, received)) {
            return HttpError::BodyTooLarge;
        }
    }
    if (announced && out.getSize() - bodyOffset < *announced) {
        return HttpError::BadResponse;
    }
    return HttpError::None;
}

} // namespace Foundation
