#include "tests/support/LocalStation.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace TestSupport {

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any real delay on a loaded machine; it only turns a hang into
// a failure.
constexpr std::chrono::seconds kPatience{30};

std::string randomPassword() {
    std::random_device device;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 20; ++i) {
        text.push_back(kDigits[device() % 16]);
    }
    return text;
}

std::string base64(const std::string& text) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8 |
                           static_cast<unsigned char>(text[i + 2]);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
                kAlphabet[v & 63]};
    }
    if (i + 1 == text.size()) {
        const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

std::string percentEncoded(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

// A port that was free a moment ago; icecast2 cannot be given port 0.
uint16_t freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

int connectLocal(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer closes, or (headOnly) until the end of the response
// head, or until the time limit.
std::string receive(int fd, bool headOnly) {
    std::string bytes;
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        if (headOnly && bytes.find("\r\n\r\n") != std::string::npos) {
            break;
        }
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, headOnly ? 1 : sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

// ---- StationSource ----

StationSource::StationSource(std::string mount, std::string media, SourceOptions options,
                             int socket)
    : mount_(std::move(mount)), media_(std::move(media)), options_(std::move(options)),
      socket_(socket) {
    thread_ = std::thread([this] { run(); });
}

std::string StationSource::pushed() const {
    std::lock_guard lock(mutex_);
    return log_;
}

size_t StationSource::pushedSize() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

bool StationSource::waitPushed(size_t bytes) const {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, kPatience + kPatience, [&] {
        return log_.size() >= bytes || !sending_.load();
    }) && log_.size() >= bytes;
}

void StationSource::pause(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    wake_.notify_all();
}

void StationSource::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (socket_ >= 0) {
        close(socket_);
        socket_ = -1;
    }
    sending_ = false;
}

void StationSource::run() {
    const double rate = options_.byteRate;
    // Pieces of about 50 ms keep the pace smooth without many wake-ups.
    const size_t piece = std::max<size_t>(512, static_cast<size_t>(rate / 20));
    Clock::time_point clockStart = Clock::now();
    double allowance = options_.leadSeconds * rate; // bytes allowed beyond the clock
    size_t sentSinceClock = 0;
    size_t at = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (paused_) {
            wake_.wait(lock, [this] { return stopping_ || !paused_; });
            clockStart = Clock::now();
            allowance = 0;
            sentSinceClock = 0;
            continue;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - clockStart).count();
        const double due = allowance + rate * elapsed - static_cast<double>(sentSinceClock);
        if (due < static_cast<double>(piece)) {
            const double wait = (static_cast<double>(piece) - due) / rate;
            wake_.wait_for(lock, std::chrono::duration<double>(wait));
            continue;
        }
        const size_t n = std::min(
            {std::max(piece, static_cast<size_t>(due)), media_.size() - at, size_t{64 * 1024}});
        lock.unlock();
        // Waits for the socket in short steps so that a stop is not held up
        // by a server that stopped reading.
        bool sent = false;
        pollfd writable{socket_, POLLOUT, 0};
        const int ready = poll(&writable, 1, 100);
        ssize_t written = 0;
        if (ready > 0) {
            written = send(socket_, media_.data() + at, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            sent = written > 0;
        }
        lock.lock();
        if (ready > 0 && !sent && !(written < 0 && (errno == EAGAIN || errno == EINTR))) {
            break; // the server closed the mount
        }
        if (sent) {
            const auto count = static_cast<size_t>(written);
            log_.append(media_, at, count);
            at = (at + count) % media_.size();
            sentSinceClock += count;
            wake_.notify_all();
        }
    }
    sending_ = false;
    wake_.notify_all();
}

// ---- LocalStation ----

LocalStation::~LocalStation() {
    sources_.clear(); // stops and joins every source first
    server_.stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string LocalStation::url(const std::string& mount) const {
    return "http://127.0.0.1:" + std::to_string(port_) + mount;
}

bool LocalStation::start() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrova-station-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "no scratch folder";
        return false;
    }
    folder_ = pattern;
    const std::string logFolder = folder_ + "/log";
    std::filesystem::create_directories(logFolder);
    sourcePassword_ = randomPassword();
    adminPassword_ = randomPassword();

    // icecast2 refuses to run as root unless it may change to its own user;
    // that user then writes the log and pid files.
    std::string security = "<security><chroot>0</chroot></security>";
    if (geteuid() == 0) {
        const passwd* user = getpwnam("icecast2");
        const group* group = getgrnam("icecast");
        if (user == nullptr || group == nullptr) {
            error_ = "running as root, but there is no icecast2 user or icecast group";
            return false;
        }
        for (const std::string& path : {folder_, logFolder}) {
            if (chown(path.c_str(), user->pw_uid, group->gr_gid) != 0 ||
                chmod(path.c_str(), 0755) != 0) {
                error_ = "cannot hand " + path + " to icecast2";
                return false;
            }
        }
        security = "<security><chroot>0</chroot><changeowner><user>icecast2</user>"
                   "<group>icecast</group></changeowner></security>";
    }

    // The port is free when picked but could be taken before icecast2 binds
    // it; then icecast2 ends at once and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        if (port_ == 0) {
            error_ = "no free port";
            return false;
        }
        const std::string config =
            "<icecast>\n"
            "  <location>Test</location><admin>test@station.invalid</admin>\n"
            "  <limits><clients>50</clients><sources>20</sources><queue-size>1048576</queue-size>"
            "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
            "<source-timeout>30</source-timeout><burst-on-connect>1</burst-on-connect>"
            "<burst-size>65536</burst-size></limits>\n"
            "  <authentication><source-password>" +
            sourcePassword_ +
            "</source-password>"
            "<relay-password>" +
            sourcePassword_ +
            "</relay-password>"
            "<admin-user>admin</admin-user><admin-password>" +
            adminPassword_ +
            "</admin-password></authentication>\n"
            "  <hostname>127.0.0.1</hostname>\n"
            "  <listen-socket><port>" +
            std::to_string(port_) +
            "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
            "  <fileserve>1</fileserve>\n"
            "  <paths><basedir>" +
            folder_ + "</basedir><logdir>" + logFolder +
            "</logdir><webroot>/usr/share/icecast2/web</webroot>"
            "<adminroot>/usr/share/icecast2/admin</adminroot><pidfile>" +
            folder_ +
            "/icecast.pid</pidfile></paths>\n"
            "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
            "<loglevel>3</loglevel></logging>\n"
            "  " +
            security +
            "\n"
            "</icecast>\n";
        const std::string configFile = folder_ + "/icecast.xml";
        if (!writeFile(configFile, config)) {
            error_ = "cannot write " + configFile;
            return false;
        }
        if (!server_.start("/usr/bin/icecast2", {"-c", configFile}, {}, folder_ + "/server.out")) {
            error_ = "cannot start /usr/bin/icecast2";
            return false;
        }
        const auto deadline = Clock::now() + kPatience;
        while (server_.running() && Clock::now() < deadline) {
            if (adminGet("/admin/stats").find(" 200 ") != std::string::npos) {
                error_.clear();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        server_.stop();
        error_ = "icecast2 did not answer:\n" + fileText(folder_ + "/server.out") +
                 fileText(logFolder + "/error.log");
    }
    return false;
}

std::string LocalStation::adminGet(const std::string& target) {
    const int fd = connectLocal(port_);
    if (fd < 0) {
        return {};
    }
    const std::string request = "GET " + target +
                                " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nAuthorization: Basic " + base64("admin:" + adminPassword_) +
                                "\r\nUser-Agent: kestrova-tests\r\n\r\n";
    std::string response = sendAll(fd, request) ? receive(fd, false) : std::string();
    close(fd);
    return response;
}

StationSource* LocalStation::addSource(const std::string& mount, const std::string& media,
                                       const SourceOptions& options) {
    if (media.empty() || options.byteRate == 0 || options.contentType.empty()) {
        error_ = "a source needs media, a byte rate and a content type";
        return nullptr;
    }
    // A loaded icecast2 now and then closes a source connection without a
    // word; a refusal always has a status line. Only the silence is retried.
    std::string answer;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && answer.empty(); ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        fd = connectLocal(port_);
        if (fd < 0) {
            error_ = "cannot connect to icecast2";
            return nullptr;
        }
        const std::string request = "PUT " + mount +
                                    " HTTP/1.1\r\n"
                                    "Host: 127.0.0.1:" +
                                    std::to_string(port_) +
                                    "\r\n"
                                    "Authorization: Basic " +
                                    base64("source:" + sourcePassword_) +
                                    "\r\n"
                                    "User-Agent: kestrova-test-source\r\n"
                                    "Content-Type: " +
                                    options.contentType +
                                    "\r\n"
                                    "ice-name: " +
                                    options.name +
                                    "\r\n"
                                    "ice-url: " +
                                    options.url +
                                    "\r\n"
                                    "ice-genre: " +
                                    options.genre +
                                    "\r\n"
                                    "ice-public: 0\r\n"
                                    "ice-description: Local test station\r\n"
                                    "\r\n";
        answer = sendAll(fd, request) ? receive(fd, true) : std::string();
        if (answer.empty()) {
            close(fd);
            fd = -1;
        }
    }
    if (answer.find(" 200 ") == std::string::npos) {
        if (fd >= 0) {
            close(fd);
        }
        error_ = "icecast2 refused the source for " + mount + ": " + answer;
        return nullptr;
    }
    sources_.push_back(
        std::unique_ptr<StationSource>(new StationSource(mount, media, options, fd)));
    return sources_.back().get();
}

bool LocalStation::setTitle(const std::string& mount, const std::string& title) {
    const std::string answer = adminGet("/admin/metadata?mount=" + percentEncoded(mount) +
                                        "&mode=updinfo&song=" + percentEncoded(title));
    return answer.find("<return>1</return>") != std::string::npos;
}

bool LocalStation::waitForMount(const std::string& mount) {
    const std::string listed = "mount=\"" + mount + "\"";
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        if (adminGet("/admin/listmounts").find(listed) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

size_t findBytes(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle);
}

std::vector<std::string> oggPages(const std::string& bytes) {
    std::vector<std::string> pages;
    size_t at = bytes.find("OggS");
    while (at != std::string::npos && at + 27 <= bytes.size()) {
        const auto segments = static_cast<unsigned char>(bytes[at + 26]);
        size_t size = 27 + segments;
        if (at + size > bytes.size()) {
            break;
        }
        for (size_t i = 0; i < segments; ++i) {
            size += static_cast<unsigned char>(bytes[at + 27 + i]);
        }
        if (at + size > bytes.size()) {
            break;
        }
        pages.push_back(bytes.substr(at, size));
        at = bytes.find("OggS", at + size);
    }
    return pages;
}

namespace {

uint32_t littleEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

} // namespace

bool oggPageIntact(const std::string& page) {
    if (page.size() < 27 || page.compare(0, 4, "OggS") != 0) {
        return false;
    }
    // CRC-32 with polynomial 0x04c11db7, not reflected, over the page with
    // its checksum field zeroed.
    uint32_t crc = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        const auto byte = (i >= 22 && i < 26) ? 0u : static_cast<unsigned char>(page[i]);
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
    }
    return crc == littleEndian32(page, 22);
}

uint32_t oggSerial(const std::string& page) {
    return page.size() >= 27 ? littleEndian32(page, 14) : 0;
}

uint32_t oggSequence(const std::string& page) {
    return page.size() >= 27 ? littleEndian32(page, 18) : 0;
}

} // namespace TestSupport
