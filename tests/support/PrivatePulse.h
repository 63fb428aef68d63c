#pragma once

#include "tests/support/BackgroundProcess.h"

#include <string>
#include <vector>

namespace TestSupport {

// A PulseAudio server of the test's own, with null sinks only, reachable
// through a socket in a scratch folder. start() points this process's
// PULSE_SERVER and XDG_RUNTIME_DIR at it (SDL and libpulse read them when
// they connect); the destructor restores them, stops the server by its
// process id and removes the folder.
//
// Only the thread that created it may use it.
class PrivatePulse {
public:
    PrivatePulse() = default;
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    struct NullSink {
        std::string name;        // the sink's name: letters, digits, "_"
        std::string description; // what players show, as a real card's ("Bluetooth Headset")
    };
    // One null sink per entry. Waits until the server answers; on failure
    // error() says why.
    [[nodiscard]] bool start(const std::vector<NullSink>& sinks);
    // One null sink per name, described by the name too.
    [[nodiscard]] bool start(const std::vector<std::string>& sinkNames);
    [[nodiscard]] const std::string& error() const { return error_; }
    // "unix:<socket>", for child programs.
    [[nodiscard]] std::string server() const { return "unix:" + socket_; }
    [[nodiscard]] std::vector<std::string> environment() const;

    // Records the monitor of a sink as raw 16-bit stereo 44100 Hz into file,
    // with a short capture latency, until the returned recorder is stopped.
    [[nodiscard]] bool recordMonitor(const std::string& sink, const std::string& file,
                                     BackgroundProcess& recorder) const;

    // The names of the sinks that have a stream playing into them now, one
    // per stream (pactl's list of sink inputs).
    [[nodiscard]] std::vector<std::string> sinksPlayedTo() const;

private:
    std::string folder_;
    std::string socket_;
    BackgroundProcess server_;
    std::string error_;
    // The environment before start(), restored at the end.
    bool hadServer_ = false;
    bool hadRuntime_ = false;
    std::string oldServer_;
    std::string oldRuntime_;
    bool environmentSet_ = false;
};

} // namespace TestSupport
