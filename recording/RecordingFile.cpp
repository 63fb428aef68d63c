#include "recording/RecordingFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

bool RecordingFile::open(const EString& path) {
    close();
    error.clear();
    path_ = path;
    writtenBytes = 0;
    const std::string narrow = systemPath(path);
    fd = ::open(narrow.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    return true;
}

void RecordingFile::closeAfterFailure() {
    struct stat status {};
    // Only a regular file we have written nothing to; never a device node.
    const bool removeEmpty = writtenBytes == 0 && fstat(fd, &status) == 0 &&
                             S_ISREG(status.st_mode) && status.st_size == 0;
    ::close(fd);
    fd = -1;
    if (removeEmpty) {
        ::unlink(systemPath(path_).c_str());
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
