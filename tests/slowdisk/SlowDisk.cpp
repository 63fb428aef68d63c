#include "tests/slowdisk/SlowDisk.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

// Set before any slow write and only read afterwards; `active` is checked
// first so that writes of a test that never slows anything pay one load.
struct Shim {
    std::atomic<bool> active{false};
    std::mutex mutex; // guards folder, delay and held
    std::condition_variable released;
    std::string folder;
    std::chrono::milliseconds delay{0};
    bool held = false;
    std::atomic<int> begun{0};
};

Shim& shim() {
    static Shim instance;
    return instance;
}

WriteFunction realWrite() {
    static const auto function = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    return function;
}

bool underFolder(int fd, const std::string& folder) {
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return false;
    }
    const std::string path(target, static_cast<std::size_t>(n));
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

void waitBeforeWrite(int fd) {
    Shim& s = shim();
    std::unique_lock guard(s.mutex);
    if (s.folder.empty() || !underFolder(fd, s.folder)) {
        return;
    }
    ++s.begun;
    s.released.wait(guard, [&] { return !s.held; });
    const auto delay = s.delay;
    guard.unlock();
    std::this_thread::sleep_for(delay);
}

// Preloaded into a program: the folder and delay come from its environment.
[[gnu::constructor]] void readEnvironment() {
    const char* folder = std::getenv("KESTROVA_SLOW_DISK_FOLDER");
    const char* delay = std::getenv("KESTROVA_SLOW_DISK_DELAY_MS");
    if (folder != nullptr && *folder != '\0') {
        SlowDiskShim::slowDown(folder,
                               std::chrono::milliseconds(delay != nullptr ? std::atol(delay) : 0));
    }
}

} // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    if (shim().active.load(std::memory_order_acquire)) {
        waitBeforeWrite(fd);
    }
    return realWrite()(fd, bytes, count);
}

namespace SlowDiskShim {

void slowDown(const std::string& folder, std::chrono::milliseconds delay) {
    Shim& s = shim();
    {
        std::lock_guard guard(s.mutex);
        // Compared with the kernel's own name of each open file.
        char resolved[PATH_MAX];
        s.folder =
            !folder.empty() && realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
        while (s.folder.size() > 1 && s.folder.back() == '/') {
            s.folder.pop_back();
        }
        s.delay = delay;
        s.begun = 0;
    }
    s.active.store(!folder.empty(), std::memory_order_release);
}

void hold() {
    std::lock_guard guard(shim().mutex);
    shim().held = true;
}

void release() {
    {
        std::lock_guard guard(shim().mutex);
        shim().held = false;
    }
    shim().released.notify_all();
}

int writesBegun() {
    return shim().begun;
}

} // namespace SlowDiskShim
