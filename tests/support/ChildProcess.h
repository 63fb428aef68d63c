#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs a program of ours as a child process and collects what it printed.
// The child gets the given arguments and extra environment entries
// ("NAME=value") on top of the test's own environment.
struct ChildResult {
    int exitCode = -1; // -1 when it did not exit normally (killed, timed out)
    std::string out;
    std::string err;
};

// The test's own environment with `extra` entries ("NAME=value") on top; an
// extra entry replaces the inherited one of the same name (with both, the
// first would win and the test's value would be ignored).
[[nodiscard]] std::vector<std::string> childEnvironment(const std::vector<std::string>& extra);

// A child started with its standard output and error on pipes (the read
// ends, owned by the caller) and its input on /dev/null.
struct SpawnedChild {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// False, with nothing left open, when the pipes or the process could not be
// made.
[[nodiscard]] bool spawnChild(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& extraEnvironment,
                              SpawnedChild& child);

[[nodiscard]] ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& extraEnvironment = {},
                                   std::chrono::seconds limit = std::chrono::seconds(60));
