#pragma once

#include "foundation/HttpError.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

namespace Foundation {

// The transport under EHttpClient: name lookup, a non-blocking socket and
// optional TLS, every wait bounded by a time limit and ended early by the
// client's cancel event. Internal to the HTTP client; owned by one thread.

using HttpClock = std::chrono::steady_clock;
using HttpDeadline = HttpClock::time_point;

// How another thread stops a request: the flag is set and the event (an
// eventfd that stays readable once written) is signalled.
struct CancelSignal {
    int eventFd = -1;
    const std::atomic<bool>* flag = nullptr;
    [[nodiscard]] bool cancelled() const { return flag->load(std::memory_order_acquire); }
};

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Resolves a host (IPv4, IPv6, or a name) for a TCP port. Numeric addresses
// are taken as they are; names are looked up asynchronously (getaddrinfo_a),
// so that a cancel or the deadline ends the wait for a slow name server at
// once. An abandoned lookup finishes and frees itself in the background.
// Thread-sanitizer builds look names up synchronously (see the source).
[[nodiscard]] HttpError lookupHost(const std::string& host, std::uint16_t port,
                                   const CancelSignal& cancel, HttpDeadline deadline,
                                   std::vector<SocketAddress>& out);

class HttpConnection {
public:
    explicit HttpConnection(const CancelSignal& cancel);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Every later wait ends at this deadline and then fails with timeoutError.
    void limitTo(HttpDeadline deadline, HttpError timeoutError);
    // Every later wait may last this long (progress restarts the clock) and
    // then fails with HttpError::IdleTimeout.
    void limitIdle(std::chrono::milliseconds idle);

    // Tries the addresses in turn until one accepts.
    [[nodiscard]] HttpError connect(const std::vector<SocketAddress>& addresses);

    // Runs the TLS handshake over the connection, verifying the certificate
    // for the host (an IP address is checked as such and sends no server
    // name). alreadyReceived holds bytes that arrived before the handshake.
    [[nodiscard]] HttpError startTls(ssl_ctx_st* context, const std::string& host,
                                     bool hostIsAddress, std::string_view alreadyReceived);

    // What the last failure of connect or startTls found: the errno of the
    // last address tried (0 when none), and the certificate verifier's reason.
    [[nodiscard]] int socketError() const { return socketError_; }
    [[nodiscard]] const std::string& certificateProblem() const { return certificateProblem_; }

    [[nodiscard]] HttpError sendAll(std::string_view bytes);
    // Receives what is there, waiting if nothing is; received = 0 means the
    // peer has ended the connection.
    [[nodiscard]] HttpError receive(char* buffer, std::size_t capacity, std::size_t& received);

private:
    // Waits until the socket is ready for events, the time limit passes or the
    // request is cancelled.
    [[nodiscard]] HttpError waitFor(short events);
    [[nodiscard]] HttpError sendPlain(std::string_view bytes);
    [[nodiscard]] HttpError receivePlain(char* buffer, std::size_t capacity, std::size_t& received);
    // Moves TLS output to the socket, and socket input to TLS.
    [[nodiscard]] HttpError flushTls();
    [[nodiscard]] HttpError fillTls();
    void closeSocket();

    CancelSignal cancel_;
    int fd_ = -1;
    bool idleLimit_ = false;
    std::chrono::milliseconds idle_{0};
    HttpDeadline deadline_{};
    HttpError timeoutError_ = HttpError::ConnectTimeout;
    // TLS runs over two memory BIOs and this class moves the bytes, so every
    // socket wait stays under the same time limits and cancel event, and no
    // write can raise SIGPIPE (sends use MSG_NOSIGNAL).
    ssl_st* ssl_ = nullptr;
    bio_st* tlsInput_ = nullptr;  // owned by ssl_
    bio_st* tlsOutput_ = nullptr; // owned by ssl_
    bool peerClosed_ = false;
    int socketError_ = 0;
    std::string certificateProblem_;
};

} // namespace Foundation
