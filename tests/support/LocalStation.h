#pragma once

#include "tests/support/BackgroundProcess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// How a source client announces and paces its mount point.
struct SourceOptions {
    std::string contentType;                     // required
    std::string name = "Kestrova Test Station";  // ice-name, seen by listeners as icy-name
    std::string url = "http://station.invalid/"; // ice-url, seen as icy-url
    std::string genre = "Test";
    uint32_t byteRate = 0;    // bytes per second to send; required (> 0)
    double leadSeconds = 1.0; // sent at once on connecting, so that listeners start quickly
};

// Feeds one mount point of a local icecast2 server: an HTTP PUT with Basic
// authentication, then the media bytes at real-time pace, the file again
// and again, until stopped. Every byte the server accepted is logged, so
// that tests can compare what a listener got with what was sent.
//
// Threads: the test thread connects (in LocalStation::addSource), reads the
// log and stops; the source's own thread sends.
class StationSource {
public:
    ~StationSource() { stop(); }
    StationSource(const StationSource&) = delete;
    StationSource& operator=(const StationSource&) = delete;

    [[nodiscard]] const std::string& mount() const { return mount_; }
    // A copy of every byte sent so far, in order.
    [[nodiscard]] std::string pushed() const;
    [[nodiscard]] size_t pushedSize() const;
    // Waits until at least bytes have been sent; false after a long time or
    // when the source stopped first.
    [[nodiscard]] bool waitPushed(size_t bytes) const;
    // False once the server dropped the connection or stop() was called.
    [[nodiscard]] bool sending() const { return sending_.load(); }
    // Pauses sending (the server keeps the mount until its source timeout)
    // and resumes it; the real-time clock restarts at the resume.
    void pause(bool paused);
    // Ends sending, closes the connection and joins the thread.
    void stop();

private:
    friend class LocalStation;
    StationSource(std::string mount, std::string media, SourceOptions options, int socket);
    void run();

    const std::string mount_;
    const std::string media_;
    const SourceOptions options_;
    int socket_ = -1; // the sending thread's after construction
    std::atomic<bool> sending_{true};
    std::thread thread_;

    // mutex_ guards log_, paused_ and stopping_: the sending thread appends
    // to the log and waits on wake_; the test thread reads, pauses and stops.
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    std::string log_;
    bool paused_ = false;
    bool stopping_ = false;
};

// A local icecast2 server on 127.0.0.1 with a port the system had free, a
// generated configuration in a scratch folder and passwords made for each
// run. Runs as root too: the configuration then makes icecast2 change to
// its own user, who owns the scratch folder. The destructor stops the
// sources, then the server by its process id, and removes the folder.
//
// Only the thread that created the station may use it; sources send on
// their own threads.
class LocalStation {
public:
    LocalStation() = default;
    ~LocalStation();
    LocalStation(const LocalStation&) = delete;
    LocalStation& operator=(const LocalStation&) = delete;

    // Starts the server and waits until it answers. On failure, error()
    // says why (with the server's log).
    [[nodiscard]] bool start();
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><mount>"; mount starts with "/".
    [[nodiscard]] std::string url(const std::string& mount) const;

    // Connects a source client for mount and starts sending media. Null on
    // failure (see error()). The station owns the source.
    [[nodiscard]] StationSource* addSource(const std::string& mount, const std::string& media,
                                           const SourceOptions& options);
    // Sets the title listeners get in their ICY metadata (MP3 and AAC
    // mounts) through the server's admin interface.
    [[nodiscard]] bool setTitle(const std::string& mount, const std::string& title);
    // Waits until the server lists the mount as live; false after a long time.
    [[nodiscard]] bool waitForMount(const std::string& mount);

private:
    // An HTTP/1.0 request with admin credentials; the whole response, or empty.
    std::string adminGet(const std::string& target);

    std::string folder_;
    std::string sourcePassword_;
    std::string adminPassword_;
    uint16_t port_ = 0;
    BackgroundProcess server_;
    std::vector<std::unique_ptr<StationSource>> sources_;
    std::string error_;
};

// Where needle occurs in haystack, or std::string::npos; for checking that
// what a listener received is a stretch of what the source sent.
[[nodiscard]] size_t findBytes(const std::string& haystack, const std::string& needle);

// The pages of an Ogg stream ("OggS" ... ), each as its bytes; a trailing
// incomplete page is left out. Bytes between pages are skipped.
[[nodiscard]] std::vector<std::string> oggPages(const std::string& bytes);

// Whether an Ogg page's checksum matches its bytes.
[[nodiscard]] bool oggPageIntact(const std::string& page);
// The serial number and page sequence number of an Ogg page.
[[nodiscard]] uint32_t oggSerial(const std::string& page);
[[nodiscard]] uint32_t oggSequence(const std::string& page);

} // namespace TestSupport
