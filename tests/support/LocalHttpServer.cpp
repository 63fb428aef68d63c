#include "tests/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

namespace {

constexpr std::size_t maxRequestHead = 1 << 20;
// Far beyond any real delay on a loaded machine; it only turns a hang into a
// failure.
constexpr std::chrono::seconds patience{60};

// One connection's bytes, plain or TLS over a non-blocking socket; every wait
// also ends when the server is told to stop.
class Peer {
public:
    Peer(int fd, int stopFd, SSL* ssl) : fd_(fd), stopFd_(stopFd), ssl_(ssl) {}

    // False when the server is stopping.
    bool wait(short events) const {
        for (;;) {
            pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            return fds[1].revents == 0;
        }
    }

    bool handshake() const {
        for (;;) {
            const int result = SSL_accept(ssl_);
            if (result == 1) {
                return true;
            }
            if (!waitAfterTls(result)) {
                return false;
            }
        }
    }

    // Appends what arrives; false when the client has left, or on stop.
    bool readSome(std::string& into) const {
        char block[16384];
        for (;;) {
            if (ssl_ != nullptr) {
                const int got = SSL_read(ssl_, block, sizeof block);
                if (got > 0) {
                    into.append(block, static_cast<std::size_t>(got));
                    return true;
                }
                if (!waitAfterTls(got)) {
                    return false;
                }
                continue;
            }
            const ssize_t got = ::recv(fd_, block, sizeof block, 0);
            if (got > 0) {
                into.append(block, static_cast<std::size_t>(got));
                return true;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR) || !wait(POLLIN)) {
                return false;
            }
        }
    }

    bool writeAll(std::string_view bytes) const {
        while (!bytes.empty()) {
            if (ssl_ != nullptr) {
                const int sent = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
                if (sent > 0) {
                    bytes.remove_prefix(static_cast<std::size_t>(sent));
                } else if (!waitAfterTls(sent)) {
                    return false;
                }
                continue;
            }
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
            } else if ((errno != EAGAIN && errno != EINTR) || !wait(POLLOUT)) {
                return false;
            }
        }
        return true;
    }

private:
    bool waitAfterTls(int result) const {
        switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
            return wait(POLLIN);
        case SSL_ERROR_WANT_WRITE:
            return wait(POLLOUT);
        default:
            return false;
        }
    }

    int fd_;
    int stopFd_;
    SSL* ssl_;
};

int connectToLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies bytes both ways until one side closes or the server stops.
void relay(int client, int upstream, int stopFd) {
    char block[16384];
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[2].revents != 0) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            if (fds[side].revents == 0) {
                continue;
            }
            const ssize_t got = ::recv(fds[side].fd, block, sizeof block, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                return;
            }
            const int to = fds[1 - side].fd;
            for (ssize_t done = 0; got > 0 && done < got;) {
                const ssize_t sent =
                    ::send(to, block + done, static_cast<std::size_t>(got - done), MSG_NOSIGNAL);
                if (sent < 0) {
                    if (errno == EAGAIN || errno == EINTR) {
                        pollfd out{to, POLLOUT, 0};
                        ::poll(&out, 1, 1000);
                        continue;
                    }
                    return;
                }
                done += sent;
            }
        }
    }
}

} // namespace

LocalHttpServer::~LocalHttpServer() {
    stop();
    if (tls_ != nullptr) {
        SSL_CTX_free(tls_);
    }
}

bool LocalHttpServer::useTls(const std::string& certificateFile, const std::string& keyFile) {
    tls_ = SSL_CTX_new(TLS_server_method());
    return tls_ != nullptr &&
           SSL_CTX_use_certificate_chain_file(tls_, certificateFile.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(tls_, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(tls_) == 1;
}

bool LocalHttpServer::start(Handler handler) {
    handler_ = std::move(handler);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (listenFd_ < 0 || stopFd_ < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void LocalHttpServer::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&listenFd_, &stopFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

std::string LocalHttpServer::url(std::string_view path) const {
    return std::string(tls_ != nullptr ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> LocalHttpServer::requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool LocalHttpServer::waitForConnections(std::size_t n) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return recorded_.wait_for(lock, patience, [&] { return connections_ >= n; });
}

bool LocalHttpServer::waitForRequests(std::size_t n) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return recorded_.wait_for(lock, patience, [&] { return requests_.size() >= n; });
}

std::string LocalHttpServer::targetOf(const RecordedRequest& request) {
    const auto first = request.bytes.find(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto second = request.bytes.find(' ', first + 1);
    return request.bytes.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                       : second - first - 1);
}

LocalHttpServer::Handler LocalHttpServer::routes(std::map<std::string, std::string> responses) {
    return [responses = std::move(responses)](const RecordedRequest& request) {
        const auto found = responses.find(targetOf(request));
        return Reply::send(found != responses.end() ? found->second
                                                    : response("404 Not Found", "not here"));
    };
}

std::string LocalHttpServer::response(std::string_view status, std::string_view body,
                                      std::string_view extraHeaders) {
    return "HTTP/1.0 " + std::string(status) + "\r\n" + std::string(extraHeaders) + "\r\n" +
           std::string(body);
}

void LocalHttpServer::serve() {
    // A client that leaves mid-reply must not kill the test with SIGPIPE
    // (TLS writes go through write(2), which cannot be told not to raise it).
    // The signal is directed at this thread, so blocking it here suffices.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++connections_;
            }
            recorded_.notify_all();
            serveConnection(fd);
            ::close(fd);
        }
    }
}

void LocalHttpServer::serveConnection(int fd) {
    SSL* ssl = nullptr;
    RecordedRequest request;
    if (tls_ != nullptr) {
        ssl = SSL_new(tls_);
        SSL_set_fd(ssl, fd);
        if (!Peer(fd, stopFd_, ssl).handshake()) {
            SSL_free(ssl);
            return;
        }
        if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) {
            request.serverName = name;
        }
    }
    const Peer peer(fd, stopFd_, ssl);
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < maxRequestHead &&
           peer.readSome(head)) {
    }
    const auto end = head.find("\r\n\r\n");
    request.bytes = end == std::string::npos ? head : head.substr(0, end + 4);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    recorded_.notify_all();

    const Reply reply = handler_(request);
    switch (reply.kind) {
    case Reply::Kind::Send:
        peer.writeAll(reply.bytes);
        break;
    case Reply::Kind::Hold:
        for (std::string ignored; peer.readSome(ignored); ignored.clear()) {
        }
        break;
    case Reply::Kind::Stream:
        if (!peer.writeAll(reply.bytes)) {
            break;
        }
        if (reply.filler.empty()) {
            for (std::string ignored; peer.readSome(ignored); ignored.clear()) {
            }
        }
        while (!reply.filler.empty() && peer.writeAll(reply.filler)) {
        }
        break;
    case Reply::Kind::Tunnel:
        if (const int upstream = connectToLoopback(reply.tunnelPort); upstream >= 0) {
            if (peer.writeAll("HTTP/1.0 200 Connection established\r\n\r\n")) {
                relay(fd, upstream, stopFd_);
            }
            ::close(upstream);
        } else {
            peer.writeAll("HTTP/1.0 502 Bad Gateway\r\n\r\n");
        }
        break;
    }
    if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

} // namespace TestSupport
