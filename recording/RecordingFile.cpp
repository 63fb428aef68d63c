#include "recording/RecordingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Recording {

using Foundation::EString;

RecordingFile::~RecordingFile() {
    close();
}

std::string RecordingFile::systemPath(const EString& path) {
    std::string narrow = path.utf8();
    for (char& c : narrow) {
        if (c == '\\') {
            c = '/';
        }
    }
    return narrow;
}

namespace {

constexpr const char* kPartEnding = ".part";

std::string withCounter(const std::string& path, int counter) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    return stem + " [" + std::to_string(counter) + "]" + extension;
}

// Gives the temporary its final name without replacing a file that took that
// name meanwhile; the name then gets the first free counter. Returns the name
// it got, empty when the rename failed (errno says why).
std::string renameNoReplace(const std::string& from, const std::string& to) {
    for (int counter = 0; counter < 10000; ++counter) {
        const std::string target = counter == 0 ? to : withCounter(to, counter);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

} // namespace

EString RecordingFile::partPath(const EString& path) {
    const std::size_t slash = path.str().find_last_of(u"/\\");
    const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + u"." + path.substr(nameStart) + EString(u".part");
}

bool RecordingFile::isPartName(const std::string& fileName) {
    const std::size_t ending = std::char_traits<char>::length(kPartEnding);
    return fileName.size() > ending + 1 && fileName.front() == '.' &&
           fileName.compare(fileName.size() - ending, ending, kPartEnding) == 0;
}

bool RecordingFile::open(const EString& path) {
    close();
    error.clear();
    path_ = path;
    writtenBytes = 0;
    partPath_.clear();
    const std::string narrow = systemPath(path);
    struct stat existing {};
    if (::stat(narrow.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISDIR(existing.st_mode)) {
        // A device or a pipe is written as it is: it has no name to take.
        fd = ::open(narrow.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            fail(u"Could not create", errno);
            return false;
        }
        return true;
    }
    // A temporary left by a crash is the user's to look at, never truncated.
    const std::string part = systemPath(partPath(path));
    for (int counter = 0; counter < 1000 && fd < 0; ++counter) {
        partPath_ = counter == 0 ? part : withCounter(part, counter);
        fd = ::open(partPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        fail(u"Could not create", errno);
        return false;
    }
    return true;
}

bool RecordingFile::write(const void* bytes, std::size_t count) {
    if (fd < 0) {
        return false;
    }
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd, next, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            closeAfterFailure();
            fail(u"Could not write", code);
            return false;
        }
        writtenBytes += static_cast<std::size_t>(written);
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool RecordingFile::close() {
    if (fd < 0) {
        return true;
    }
    const int result = ::close(fd);
    fd = -1;
    if (result != 0 && errno != EINTR) {
        fail(u"Could not write", errno);
        return false;
    }
    if (partPath_.empty()) {
        return true;
    }
    if (writtenBytes == 0) {
        ::unlink(partPath_.c_str());
        return true;
    }
    const std::string named = renameNoReplace(partPath_, systemPath(path_));
    if (named.empty()) {
        fail(u"Could not name", errno);
        return false;
    }
    path_ = EString::fromUtf8(named);
    return true;
}

void RecordingFile::swap(RecordingFile& other) noexcept {
    std::swap(fd, other.fd);
    std::swap(writtenBytes, other.writtenBytes);
    std::swap(path_, other.path_);
    std::swap(partPath_, other.partPath_);
    std::swap(error, other.error);
}

void RecordingFile::closeAfterFailure() {
    struct stat status {};
    // Only a regular file we have written nothing to; never a device node.
    const bool removeEmpty = writtenBytes == 0 && fstat(fd, &status) == 0 &&
                             S_ISREG(status.st_mode) && status.st_size == 0;
    ::close(fd);
    fd = -1;
    if (partPath_.empty()) {
        return;
    }
    if (removeEmpty) {
        ::unlink(partPath_.c_str());
    } else {
        // What was written before the failure is kept under the file's name.
        const std::string named = renameNoReplace(partPath_, systemPath(path_));
        if (!named.empty()) {
            path_ = EString::fromUtf8(named);
        }
    }
}

void RecordingFile::fail(const char16_t* what, int code) {
    char buffer[256];
    // The GNU form: returns the text, which need not be in the buffer.
    const char* reason = strerror_r(code, buffer, sizeof buffer);
    error.clear();
    error.format(u"%s \"%s\": %hs", what, path_.c_str(), reason);
}

} // namespace Recording
