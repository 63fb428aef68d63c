#include "tests/support/IcyStation.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace TestSupport {

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any real delay on a loaded machine; it only turns a hang into
// a failure.
constexpr std::chrono::seconds kPatience{60};
// How often the serving thread looks at the stop flag while it waits.
constexpr int kPollMs = 50;

// Whether the request head asks for ICY metadata ("Icy-MetaData: 1").
bool wantsMetadata(const std::string& head) {
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (strncasecmp(head.c_str() + at, "icy-metadata:", 13) == 0) {
            std::size_t value = at + 13;
            while (value < head.size() && head[value] == ' ') {
                ++value;
            }
            return value < head.size() && head[value] == '1';
        }
    }
    return false;
}

} // namespace

IcyStation::~IcyStation() {
    stop();
}

bool IcyStation::start(Options options) {
    if (options.media.empty() || options.byteRate == 0 || options.metaint == 0) {
        return false;
    }
    options_ = std::move(options);
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void IcyStation::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
}

std::string IcyStation::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void IcyStation::setTitle(std::string bytes) {
    const std::lock_guard lock(mutex_);
    title_ = std::move(bytes);
}

std::size_t IcyStation::audioSent() const {
    const std::lock_guard lock(mutex_);
    return audioSent_;
}

bool IcyStation::waitAudioSent(std::size_t bytes) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return audioSent_ >= bytes; });
}

void IcyStation::serve() {
    while (!stopping_) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs) <= 0) {
            continue;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            serveListener(fd);
            close(fd);
        }
    }
}

bool IcyStation::sendAll(int fd, const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stopping_) {
            return false;
        }
        pollfd waiting{fd, POLLOUT, 0};
        if (poll(&waiting, 1, kPollMs) <= 0) {
            continue;
        }
        const ssize_t n =
            send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A length byte in units of 16, then the text padded with NULs; a lone zero
// byte when the title has not changed.
std::string IcyStation::nextBlock(std::string& lastSent, bool first) {
    std::string title;
    {
        const std::lock_guard lock(mutex_);
        title = title_;
    }
    if (!first && title == lastSent) {
        return std::string(1, '\0');
    }
    lastSent = title;
    std::string text = "StreamTitle='" + title + "';";
    const std::size_t units = (text.size() + 15) / 16;
    if (units > 255) {
        return std::string(1, '\0');
    }
    text.resize(units * 16, '\0');
    return static_cast<char>(units) + text;
}

void IcyStation::serveListener(int fd) {
    std::string head;
    const auto deadline = Clock::now() + kPatience;
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_ && Clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs) <= 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const bool metadata = wantsMetadata(head);
    std::string answer = "ICY 200 OK\r\nContent-Type: " + options_.contentType + "\r\n";
    if (!options_.name.empty()) {
        answer += "icy-name:" + options_.name + "\r\n";
    }
    answer += "icy-br:" + std::to_string(options_.byteRate * 8 / 1000) + "\r\n";
    if (metadata) {
        answer += "icy-metaint:" + std::to_string(options_.metaint) + "\r\n";
    }
    answer += "\r\n";
    if (!sendAll(fd, answer)) {
        return;
    }

    // Real-time pace after the lead: the audio sent never runs ahead of the
    // clock by more than the lead.
    const auto begin = Clock::now();
    const auto lead = static_cast<double>(options_.byteRate) * options_.leadSeconds;
    std::size_t sent = 0;
    std::size_t position = 0; // in the media
    std::string lastTitle;
    bool first = true;
    while (!stopping_) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        if (static_cast<double>(sent) > lead + elapsed * options_.byteRate) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // One metadata interval of audio, wrapping around the media.
        std::string piece;
        while (piece.size() < options_.metaint) {
            const std::size_t take =
                std::min(options_.metaint - piece.size(), options_.media.size() - position);
            piece.append(options_.media, position, take);
            position = (position + take) % options_.media.size();
        }
        if (metadata) {
            piece += nextBlock(lastTitle, first);
            first = false;
        }
        if (!sendAll(fd, piece)) {
            return;
        }
        sent += options_.metaint;
        {
            const std::lock_guard lock(mutex_);
            audioSent_ += options_.metaint;
        }
        changed_.notify_all();
    }
}

} // namespace TestSupport
