#include "tests/cli/CliSupport.h"

#include "tests/foundation/ScratchFolder.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CliTests {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string logText(const std::string& line) {
    // "HH:MM:SS :: " is 12 characters.
    if (line.size() < 12 || !isDigit(line[0]) || !isDigit(line[1]) || line[2] != ':' ||
        !isDigit(line[3]) || !isDigit(line[4]) || line[5] != ':' || !isDigit(line[6]) ||
        !isDigit(line[7]) || line.compare(8, 4, " :: ") != 0) {
        return {};
    }
    return line.substr(12);
}

RunningCli::~RunningCli() {
    if (pid_ > 0) {
        stop();
    }
}

bool RunningCli::start(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
    SpawnedChild child;
    if (!spawnChild(KESTROVA_CLI_PATH, args, environment, child)) {
        return false;
    }
    pid_ = child.pid;
    reader_ = std::thread([this, out = child.out, err = child.err] { readOutput(out, err); });
    return true;
}

void RunningCli::readOutput(int outFd, int errFd) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    std::string partial;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                const std::string chunk(buffer, static_cast<std::size_t>(n));
                std::lock_guard guard(mutex_);
                if (i == 0) {
                    out_ += chunk;
                    partial += chunk;
                    for (std::size_t end = partial.find('\n'); end != std::string::npos;
                         end = partial.find('\n')) {
                        lines_.push_back(partial.substr(0, end));
                        partial.erase(0, end + 1);
                    }
                } else {
                    err_ += chunk;
                }
                changed_.notify_all();
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    // Wait for the end without reaping, then reap under the lock.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard guard(mutex_);
    if (!partial.empty()) {
        lines_.push_back(partial);
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    reaped_ = true;
    changed_.notify_all();
}

std::size_t RunningCli::waitForLine(const std::function<bool(const std::string&)>& match,
                                    std::size_t from, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    std::size_t found = std::string::npos;
    changed_.wait_for(lock, limit, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            const std::string text = logText(lines_[i]);
            if (match(text.empty() ? lines_[i] : text)) {
                found = i;
                return true;
            }
        }
        return reaped_;
    });
    return found;
}

std::size_t RunningCli::waitForText(const std::string& text, std::size_t from,
                                    std::chrono::seconds limit) {
    return waitForLine([&text](const std::string& line) { return line == text; }, from, limit);
}

std::vector<std::string> RunningCli::texts() const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> texts;
    for (const std::string& line : lines_) {
        const std::string text = logText(line);
        texts.push_back(text.empty() ? line : text);
    }
    return texts;
}

std::string RunningCli::output() const {
    std::lock_guard guard(mutex_);
    return out_ + (err_.empty() ? "" : "--- stderr ---\n" + err_);
}

std::string RunningCli::mappedFiles() const {
    // Under the lock the program is not reaped, so the id is still its own.
    std::lock_guard guard(mutex_);
    if (reaped_ || pid_ <= 0) {
        return {};
    }
    return TestSupport::fileText("/proc/" + std::to_string(pid_) + "/maps");
}

void RunningCli::signal(int number) {
    std::lock_guard guard(mutex_);
    if (!reaped_) {
        kill(pid_, number);
    }
}

int RunningCli::finish(bool ask, std::chrono::seconds limit) {
    if (pid_ <= 0) {
        return -1;
    }
    if (ask) {
        signal(SIGTERM);
    }
    bool ended = false;
    {
        std::unique_lock lock(mutex_);
        ended = changed_.wait_for(lock, limit, [this] { return reaped_; });
    }
    if (!ended) {
        signal(SIGKILL);
    }
    reader_.join();
    pid_ = -1;
    std::lock_guard guard(mutex_);
    return ended ? exitCode_ : -1;
}

int RunningCli::stop(std::chrono::seconds limit) {
    return finish(true, limit);
}

int RunningCli::waitForExit(std::chrono::seconds limit) {
    return finish(false, limit);
}

std::vector<int16_t> readPcm(const std::string& path) {
    const std::string bytes = readWholeFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]));
        const auto high = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i + 1]));
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    }
    return samples;
}

bool waitForFileSize(const std::string& path, std::uintmax_t bytes, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size >= bytes) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string plsPlaylist(const std::vector<std::string>& addresses) {
    std::string text = "[playlist]\r\nNumberOfEntries=" + std::to_string(addresses.size()) + "\r\n";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        text += "File" + std::to_string(i + 1) + "=" + addresses[i] + "\r\n";
    }
    return text + "Version=2\r\n";
}

TestSupport::StationSource* startMp3Station(TestSupport::LocalStation& station,
                                            const std::string& mount) {
    const TestSupport::MediaFile& media = TestSupport::stationMedia(TestSupport::MediaKind::Mp3);
    if (!media.ok() || !station.start()) {
        return nullptr;
    }
    TestSupport::SourceOptions options;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    options.name = kStationName;
    TestSupport::StationSource* source = station.addSource(mount, media.bytes, options);
    return source != nullptr && station.waitForMount(mount) ? source : nullptr;
}

std::vector<std::string> diskOutput(const std::string& file) {
    return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file};
}

} // namespace CliTests
