#include "foundation/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Foundation {

namespace {

// Replacing a symbolic link would cut it loose from the file it points to,
// which users keep elsewhere on purpose; write through to that file instead.
std::string resolveTarget(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}

bool writeFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself durable. Some file systems refuse fsync on a
// folder; the new content is in place by then, so that is not a failure.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool writeFileAtomically(const EString& path, std::string_view bytes, unsigned mode) {
    const std::string target = resolveTarget(path.utf8());
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) {
        return false;
    }

    // A hidden name beside the target: same file system, so the rename is
    // atomic, and mkostemp opens it with O_EXCL under a name no one else holds.
    std::string temporary =
        (slash == std::string::npos ? std::string() : folder + "/") + "." + name + ".tmp-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }

    bool ok =
        ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeFully(fd, bytes) && ::fsync(fd) == 0;
    // close can report a delayed write error (network file systems).
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

bool writeFileAtomically(const EString& path, const void* data, std::size_t size, unsigned mode) {
    const std::string_view bytes(size == 0 ? "" : static_cast<const char*>(data), size);
    return writeFileAtomically(path, bytes, mode);
}

} // namespace Foundation
