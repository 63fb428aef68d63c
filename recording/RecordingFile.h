#pragma once

#include "foundation/EString.h"

#include <cstddef>

namespace Recording {

// One recording file, written straight through to the system without a
// buffer of our own, so that a full disk or a vanished device shows up at the
// write that hit it rather than at some later flush. Both "\\" and "/" in a
// path separate folders, as in the recording settings.
//
// Failures leave a readable text (what failed, the path and the system's
// reason) in errorText; a failed write or close also closes the file.
// No lock: each writer guards its file with its own lock.
class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Creates or truncates the file; closes one that was open first.
    [[nodiscard]] bool open(const Foundation::EString& path);
    // Writes all bytes; on failure the file is closed.
    [[nodiscard]] bool write(const void* bytes, std::size_t count);
    // Closes the file; false when the system reports a late write failure.
    bool close();

    [[nodiscard]] bool isOpen() const { return fd >= 0; }
    [[nodiscard]] const Foundation::EString& path() const { return path_; }
    [[nodiscard]] const Foundation::EString& errorText() const { return error; }

    // The path as this platform's file system takes it: UTF-8, "/" for "\\".
    [[nodiscard]] static std::string systemPath(const Foundation::EString& path);

private:
    void fail(const char16_t* what, int code);
    // Closes after a failed write; a file of ours that never got a byte is
    // removed, so a full disk leaves no empty recordings behind.
    void closeAfterFailure();

    int fd = -1;
    std::size_t writtenBytes = 0; // since open
    Foundation::EString path_;
    Foundation::EString error;
};

} // namespace Recording
