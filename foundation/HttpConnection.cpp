#include "foundation/HttpConnection.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// glibc runs getaddrinfo_a on threads it starts internally, which the thread
// sanitizer cannot see; they crash in its allocator. Sanitized builds look names
// up synchronously instead (a cancel then waits for the lookup to end).
#if defined(__SANITIZE_THREAD__)
#define KESTROVA_SYNCHRONOUS_LOOKUP 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTROVA_SYNCHRONOUS_LOOKUP 1
#endif
#endif

namespace Foundation {

namespace {

constexpr std::size_t tlsBlockSize = 16384;

void appendAddresses(const addrinfo* list, std::vector<SocketAddress>& out) {
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        out.push_back(address);
    }
}

#ifndef KESTROVA_SYNCHRONOUS_LOOKUP
// One asynchronous lookup. The waiting request and glibc's notification each
// hold a reference, so whichever lets go last frees it: a request that gives
// up early never waits for the name server.
struct PendingLookup {
    std::string host;
    std::string service;
    addrinfo hints{};
    gaicb request{};
    int doneFd = -1; // written by the notification
    ~PendingLookup() {
        if (request.ar_result != nullptr) {
            freeaddrinfo(request.ar_result);
        }
        if (doneFd >= 0) {
            ::close(doneFd);
        }
    }
};

void lookupFinished(sigval value) {
    auto* reference = static_cast<std::shared_ptr<PendingLookup>*>(value.sival_ptr);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write((*reference)->doneFd, &one, sizeof one);
    delete reference;
}
#endif

int remainingMilliseconds(HttpDeadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HttpClock::now()).count() +
        1;
    if (left <= 0) {
        return 0;
    }
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits for one descriptor or the cancel event until the deadline.
HttpError waitUntil(int fd, short events, const CancelSignal& cancel, HttpDeadline deadline,
                    HttpError timeoutError) {
    for (;;) {
        if (cancel.cancelled()) {
            return HttpError::Cancelled;
        }
        pollfd fds[2] = {{fd, events, 0}, {cancel.eventFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, remainingMilliseconds(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return HttpError::Network;
        }
        if (fds[1].revents != 0) {
            return HttpError::Cancelled;
        }
        if (fds[0].revents != 0) {
            return HttpError::None;
        }
        if (HttpClock::now() >= deadline) {
            return timeoutError;
        }
    }
}

} // namespace

HttpError lookupHost(const std::string& host, std::uint16_t port, const CancelSignal& cancel,
                     HttpDeadline deadline, std::vector<SocketAddress>& out) {
    out.clear();
    if (cancel.cancelled()) {
        return HttpError::Cancelled;
    }
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* numeric = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &numeric) == 0) {
        appendAddresses(numeric, out);
        freeaddrinfo(numeric);
        return out.empty() ? HttpError::NameLookup : HttpError::None;
    }

#ifdef KESTROVA_SYNCHRONOUS_LOOKUP
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* named = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &named) != 0) {
        return HttpError::NameLookup;
    }
    appendAddresses(named, out);
    freeaddrinfo(named);
    (void)deadline;
    if (cancel.cancelled()) {
        return HttpError::Cancelled;
    }
    return out.empty() ? HttpError::NameLookup : HttpError::None;
#else
    auto lookup = std::make_shared<PendingLookup>();
    lookup->host = host;
    lookup->service = service;
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_flags = AI_NUMERICSERV;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    lookup->doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (lookup->doneFd < 0) {
        return HttpError::Resource;
    }
    auto* notifierReference = new std::shared_ptr<PendingLookup>(lookup);
    sigevent notification{};
    notification.sigev_notify = SIGEV_THREAD;
    notification.sigev_notify_function = lookupFinished;
    notification.sigev_value.sival_ptr = notifierReference;
    gaicb* requests[1] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, &notification) != 0) {
        delete notifierReference;
        return HttpError::NameLookup;
    }
    // On cancel or timeout the lookup is left to finish on its own; glibc's
    // notification then drops the last reference.
    const HttpError waited =
        waitUntil(lookup->doneFd, POLLIN, cancel, deadline, HttpError::ConnectTimeout);
    if (waited != HttpError::None) {
        return waited;
    }
    if (gai_error(&lookup->request) != 0) {
        return HttpError::NameLookup;
    }
    appendAddresses(lookup->request.ar_result, out);
    return out.empty() ? HttpError::NameLookup : HttpError::None;
#endif
}

HttpConnection::HttpConnection(const CancelSignal& cancel) : cancel_(cancel) {}

HttpConnection::~HttpConnection() {
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
    }
    closeSocket();
}

void HttpConnection::closeSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void HttpConnection::limitTo(HttpDeadline deadline, HttpError timeoutError) {
    idleLimit_ = false;
    deadline_ = deadline;
    timeoutError_ = timeoutError;
}

void HttpConnection::limitIdle(std::chrono::milliseconds idle) {
    idleLimit_ = true;
    idle_ = idle;
    timeoutError_ = HttpError::IdleTimeout;
}

HttpError HttpConnection::waitFor(short events) {
    const HttpDeadline deadline = idleLimit_ ? HttpClock::now() + idle_ : deadline_;
    return waitUntil(fd_, events, cancel_, deadline, timeoutError_);
}

HttpError HttpConnection::connect(const std::vector<SocketAddress>& addresses) {
    HttpError failure = HttpError::Connect;
    for (const SocketAddress& address : addresses) {
        closeSocket();
        fd_ = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            socketError_ = errno;
            failure = errno == EMFILE || errno == ENFILE || errno == ENOMEM ? HttpError::Resource
                                                                            : HttpError::Connect;
            continue;
        }
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) ==
            0) {
            return HttpError::None;
        }
        if (errno != EINPROGRESS) {
            socketError_ = errno;
            failure = HttpError::Connect;
            continue;
        }
        const HttpError waited = waitFor(POLLOUT);
        if (waited == HttpError::Cancelled || waited == timeoutError_) {
            // The time limit covers all addresses; cancel ends everything.
            closeSocket();
            return waited;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (waited == HttpError::None &&
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            return HttpError::None;
        }
        socketError_ = error;
        failure = HttpError::Connect;
    }
    closeSocket();
    return failure;
}

HttpError HttpConnection::startTls(ssl_ctx_st* context, const std::string& host, bool hostIsAddress,
                                   std::string_view alreadyReceived) {
    ssl_ = SSL_new(context);
    tlsInput_ = BIO_new(BIO_s_mem());
    tlsOutput_ = BIO_new(BIO_s_mem());
    if (ssl_ == nullptr || tlsInput_ == nullptr || tlsOutput_ == nullptr) {
        BIO_free(tlsInput_);
        BIO_free(tlsOutput_);
        tlsInput_ = tlsOutput_ = nullptr;
        return HttpError::Resource;
    }
    // An empty input BIO means "wait for more", not the end of the stream.
    BIO_ctrl(tlsInput_, BIO_C_SET_BUF_MEM_EOF_RETURN, -1, nullptr);
    SSL_set_bio(ssl_, tlsInput_, tlsOutput_);
    SSL_set_connect_state(ssl_);

    if (hostIsAddress) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) != 1) {
            return HttpError::Tls;
        }
    } else {
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(host.c_str())) != 1 ||
            SSL_set1_host(ssl_, host.c_str()) != 1) {
            return HttpError::Tls;
        }
    }
    if (!alreadyReceived.empty() && BIO_write(tlsInput_, alreadyReceived.data(),
                                              static_cast<int>(alreadyReceived.size())) <= 0) {
        return HttpError::Resource;
    }

    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl_);
        const int error = SSL_get_error(ssl_, result);
        // Our alert on a refused certificate goes out too, so flush first.
        const HttpError flushed = flushTls();
        if (result == 1) {
            return flushed;
        }
        if (error == SSL_ERROR_WANT_READ && flushed == HttpError::None) {
            if (const HttpError filled = fillTls(); filled != HttpError::None) {
                return filled;
            }
            continue;
        }
        if (error == SSL_ERROR_WANT_WRITE && flushed == HttpError::None) {
            continue;
        }
        if (const long verified = SSL_get_verify_result(ssl_); verified != X509_V_OK) {
            certificateProblem_ = X509_verify_cert_error_string(verified);
            return HttpError::Certificate;
        }
        return flushed != HttpError::None ? flushed : HttpError::Tls;
    }
}

HttpError HttpConnection::flushTls() {
    char block[tlsBlockSize];
    while (BIO_ctrl_pending(tlsOutput_) > 0) {
        const int taken = BIO_read(tlsOutput_, block, sizeof block);
        if (taken <= 0) {
            return HttpError::Tls;
        }
        if (const HttpError sent =
                sendPlain(std::string_view(block, static_cast<std::size_t>(taken)));
            sent != HttpError::None) {
            return sent;
        }
    }
    return HttpError::None;
}

HttpError HttpConnection::fillTls() {
    if (peerClosed_) {
        return HttpError::Network;
    }
    char block[tlsBlockSize];
    std::size_t received = 0;
    if (const HttpError error = receivePlain(block, sizeof block, received);
        error != HttpError::None) {
        return error;
    }
    if (received == 0) {
        // Let TLS see the end, so it can tell a clean close from a cut.
        peerClosed_ = true;
        BIO_ctrl(tlsInput_, BIO_C_SET_BUF_MEM_EOF_RETURN, 0, nullptr);
        return HttpError::None;
    }
    if (BIO_write(tlsInput_, block, static_cast<int>(received)) != static_cast<int>(received)) {
        return HttpError::Resource;
    }
    return HttpError::None;
}

HttpError HttpConnection::sendAll(std::string_view bytes) {
    if (ssl_ == nullptr) {
        return sendPlain(bytes);
    }
    while (!bytes.empty()) {
        if (cancel_.cancelled()) {
            return HttpError::Cancelled;
        }
        const int piece = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
        ERR_clear_error();
        const int written = SSL_write(ssl_, bytes.data(), piece);
        const int error = SSL_get_error(ssl_, written);
        if (const HttpError flushed = flushTls(); flushed != HttpError::None) {
            return flushed;
        }
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (error == SSL_ERROR_WANT_READ) {
            if (const HttpError filled = fillTls(); filled != HttpError::None) {
                return filled;
            }
        } else if (error != SSL_ERROR_WANT_WRITE) {
            return HttpError::Network;
        }
    }
    return HttpError::None;
}

HttpError HttpConnection::receive(char* buffer, std::size_t capacity, std::size_t& received) {
    received = 0;
    if (ssl_ == nullptr) {
        return receivePlain(buffer, capacity, received);
    }
    for (;;) {
        if (cancel_.cancelled()) {
            return HttpError::Cancelled;
        }
        const int piece = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
        ERR_clear_error();
        const int got = SSL_read(ssl_, buffer, piece);
        const int error = SSL_get_error(ssl_, got);
        // Reading can produce output (a key update answer).
        if (const HttpError flushed = flushTls(); flushed != HttpError::None) {
            return flushed;
        }
        if (got > 0) {
            received = static_cast<std::size_t>(got);
            return HttpError::None;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            return HttpError::None;
        }
        if (error == SSL_ERROR_WANT_READ) {
            if (const HttpError filled = fillTls(); filled != HttpError::None) {
                return filled;
            }
        } else if (error != SSL_ERROR_WANT_WRITE) {
            return HttpError::Network;
        }
    }
}

HttpError HttpConnection::sendPlain(std::string_view bytes) {
    while (!bytes.empty()) {
        if (cancel_.cancelled()) {
            return HttpError::Cancelled;
        }
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const HttpError waited = waitFor(POLLOUT); waited != HttpError::None) {
                return waited;
            }
            continue;
        }
        return HttpError::Network;
    }
    return HttpError::None;
}

HttpError HttpConnection::receivePlain(char* buffer, std::size_t capacity, std::size_t& received) {
    received = 0;
    for (;;) {
        if (cancel_.cancelled()) {
            return HttpError::Cancelled;
        }
        const ssize_t got = ::recv(fd_, buffer, capacity, 0);
        if (got >= 0) {
            received = static_cast<std::size_t>(got);
            return HttpError::None;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return HttpError::Network;
        }
        if (const HttpError waited = waitFor(POLLIN); waited != HttpError::None) {
            return waited;
        }
    }
}

} // namespace Foundation
