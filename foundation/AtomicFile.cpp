#include "foundation/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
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

// A writer killed between creating its temporary file and the rename leaves
// the file behind. None takes an hour over one file, so older ones are
// orphans; a younger one may belong to another process writing right now.
void removeOrphanedTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    constexpr std::time_t kOrphanAgeSeconds = 3600;
    const std::time_t cutoff = std::time(nullptr) - kOrphanAgeSeconds;
    const std::size_t nameLength = prefix.size() + 6; // mkostemp's six characters
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() != nameLength || !name.starts_with(prefix)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_mtime < cutoff) {
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
        }
    }
    ::closedir(listing);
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
    const std::string temporaryPrefix = "." + name + ".tmp-";
    std::string temporary =
        (slash == std::string::npos ? std::string() : folder + "/") + temporaryPrefix + "XXXXXX";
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
    removeOrphanedTemporaries(folder, temporaryPrefix);
    return true;
}

bool writeFileAtomically(const EString& path, const void* data, std::size_t size, unsigned mode) {
    const std::string_view bytes(size == 0 ? "" : static_cast<const char*>(data), size);
    return writeFileAtomically(path, bytes, mode);
}

} // namespace Foundation
