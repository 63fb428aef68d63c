#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

// A server program a test runs beside itself (icecast2, a sound server).
// Its standard output and error go to logFile, so that a failing test can
// show why the program ended. The destructor stops it by its process id.
//
// Only the thread that started it may stop it or ask whether it runs.
class BackgroundProcess {
public:
    BackgroundProcess() = default;
    ~BackgroundProcess() { stop(); }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Starts program with args; extraEnvironment ("NAME=value") is added to
    // the test's own environment. False when the program could not start.
    [[nodiscard]] bool start(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& extraEnvironment,
                             const std::string& logFile);
    // SIGTERM, then SIGKILL if it has not ended within grace; reaps it.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));
    // False once the program has ended (it is reaped then).
    [[nodiscard]] bool running();
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Text of a file, or empty; for showing a server's log in a failure message.
[[nodiscard]] std::string fileText(const std::string& path);

} // namespace TestSupport
