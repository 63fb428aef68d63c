#pragma once

#include "tests/support/RefusedPort.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace TestSupport {
class LocalStation;
class StationSource;
} // namespace TestSupport

namespace CliTests {

// How long a test waits for something the player should do soon: far beyond
// any real delay on a loaded machine, it only turns a hang into a failure.
// Connecting to a silent server alone takes the module's 10 s time limit.
constexpr std::chrono::seconds kPatience{60};

// The text of a log line after its "HH:MM:SS :: " time; empty when the line
// does not have that form.
[[nodiscard]] std::string logText(const std::string& line);

// kestrova-cli running beside the test, so that the test can act on the
// station (change a title, pause the source) while the player plays, and
// wait for the log lines it expects instead of for a fixed time.
//
// Threads: the test thread starts, waits, reads and stops; a reader thread
// of its own collects the output and reaps the program when it ends.
class RunningCli {
public:
    RunningCli() = default;
    ~RunningCli();
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;

    // Starts kestrova-cli with args; environment ("NAME=value") is added to
    // the test's own, replacing entries of the same names. False when it
    // could not be started.
    [[nodiscard]] bool start(const std::vector<std::string>& args,
                             const std::vector<std::string>& environment);

    // Index of the first log line at or after `from` whose text satisfies
    // match; npos when none came within limit or the program ended first.
    [[nodiscard]] std::size_t waitForLine(const std::function<bool(const std::string&)>& match,
                                          std::size_t from = 0,
                                          std::chrono::seconds limit = kPatience);
    // The same for a line whose text is exactly `text`.
    [[nodiscard]] std::size_t waitForText(const std::string& text, std::size_t from = 0,
                                          std::chrono::seconds limit = kPatience);

    // The texts of every log line so far, in order (lines of another form
    // keep their whole text).
    [[nodiscard]] std::vector<std::string> texts() const;
    // Everything printed so far, standard output then error, for messages.
    [[nodiscard]] std::string output() const;

    // The libraries and other files the running program has mapped, from
    // /proc/<pid>/maps; empty once it has ended.
    [[nodiscard]] std::string mappedFiles() const;

    // Asks the program to stop (SIGTERM) unless it has ended, waits for it
    // and returns its exit code; -1 when it had to be killed or crashed.
    int stop(std::chrono::seconds limit = kPatience);
    // Waits for the program to end by itself; killed after limit (-1).
    int waitForExit(std::chrono::seconds limit = kPatience);

private:
    void readOutput(int outFd, int errFd);
    int finish(bool ask, std::chrono::seconds limit);
    void signal(int number);

    pid_t pid_ = -1;
    std::thread reader_;

    // mutex_ guards everything below: the reader thread appends output and
    // sets the exit state (it reaps the program under the lock, so that a
    // signal sent under the lock never reaches a reused process id); the
    // test thread reads and waits on changed_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    std::vector<std::string> lines_; // complete standard output lines
    bool reaped_ = false;
    int exitCode_ = -1;
};

// Samples of a raw 16-bit file as SDL's disk output or parec writes it.
[[nodiscard]] std::vector<int16_t> readPcm(const std::string& path);
// Waits until a file has at least bytes; false after limit.
[[nodiscard]] bool waitForFileSize(const std::string& path, std::uintmax_t bytes,
                                   std::chrono::seconds limit = kPatience);

// A PLS playlist listing the addresses in order.
[[nodiscard]] std::string plsPlaylist(const std::vector<std::string>& addresses);
using TestSupport::refusedPort;

// The name the test stations announce (icy-name).
constexpr const char* kStationName = "Kestrova Test Station";
// Starts station with the MP3 tone playing at mount under kStationName.
// Null on failure (station.error() says why).
[[nodiscard]] TestSupport::StationSource* startMp3Station(TestSupport::LocalStation& station,
                                                          const std::string& mount);

// The environment that sends the program's sound into file.
[[nodiscard]] std::vector<std::string> diskOutput(const std::string& file);

} // namespace CliTests
