#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

// A station of the old kind on 127.0.0.1: it answers "ICY 200 OK" with its
// icy-* headers, sends the media at real-time pace, and puts an ICY metadata
// block after every `metaint` bytes of audio for a listener that asked for
// them. Names and titles go out as the raw bytes the test chose, as servers
// with Latin-1 titles send them; icecast2 would re-encode them.
//
// Listeners are served one after another. Threads: the test thread starts,
// sets titles, reads and stops; the station's own thread serves.
class IcyStation {
public:
    struct Options {
        std::string media; // the audio, sent again and again; required
        std::string contentType = "audio/mpeg";
        uint32_t byteRate = 0;      // bytes per second; required (> 0)
        std::string name;           // the icy-name header's raw bytes; none when empty
        std::size_t metaint = 8192; // audio bytes between metadata blocks
        double leadSeconds = 1.0;   // sent at once, so that listeners start quickly
    };

    IcyStation() = default;
    ~IcyStation();
    IcyStation(const IcyStation&) = delete;
    IcyStation& operator=(const IcyStation&) = delete;

    // Listens on a port the system picks and starts serving.
    [[nodiscard]] bool start(Options options);
    void stop();

    // "http://127.0.0.1:<port><path>"; every path serves the same stream.
    [[nodiscard]] std::string url(const std::string& path) const;

    // The title the next metadata block carries: "StreamTitle='<bytes>';".
    // A block is sent with every change and at each listener's start;
    // between changes the blocks are empty, as stations do.
    void setTitle(std::string bytes);

    // Audio bytes sent to listeners so far, and a wait for more; false after
    // a long time.
    [[nodiscard]] std::size_t audioSent() const;
    [[nodiscard]] bool waitAudioSent(std::size_t bytes) const;

private:
    void serve();
    void serveListener(int fd);
    // Sends every byte unless the station stops or the listener leaves.
    bool sendAll(int fd, const std::string& bytes) const;
    [[nodiscard]] std::string nextBlock(std::string& lastSent, bool first);

    Options options_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    // mutex_ guards title_ and audioSent_; the test thread sets the title and
    // waits on changed_, the serving thread reads the title and counts.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string title_;
    std::size_t audioSent_ = 0;
};

} // namespace TestSupport
