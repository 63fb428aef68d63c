#pragma once

#include "foundation/EString.h"

#include <cstddef>

namespace Recording {

// One recording file, written straight through to the system without a
// buffer of our own, so that a full disk or a vanished device shows up at the
// write that hit it rather than at some later flush. Both "\\" and "/" in a
// path separate folders, as in the recording settings.
//
// While it is written the file lies beside its final place under a hidden
// temporary name (partPath), and takes its name only when it is closed: a
// player or a sync tool never picks up half a recording, and one that a
// crash left behind is plainly unfinished.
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

    // Creates the file's temporary; closes one that was open first. An
    // existing file is never truncated: a name that is taken when the file
    // is closed gets " [n]" before its extension instead.
    [[nodiscard]] bool open(const Foundation::EString& path);
    // Writes all bytes; on failure the file is closed.
    [[nodiscard]] bool write(const void* bytes, std::size_t count);
    // Closes the file and gives it its name; false when the system reports a
    // late write failure or the rename failed (the temporary then stays).
    // A file that never got a byte is removed instead: no empty recordings.
    bool close();
    // Exchanges the files (and their states) of the two objects.
    void swap(RecordingFile& other) noexcept;

    [[nodiscard]] bool isOpen() const { return fd >= 0; }
    // Where the file is or will be once closed; path() names the file that
    // was closed last, as renamed.
    [[nodiscard]] const Foundation::EString& path() const { return path_; }
    [[nodiscard]] const Foundation::EString& errorText() const { return error; }

    // The path as this platform's file system takes it: UTF-8, "/" for "\\".
    [[nodiscard]] static std::string systemPath(const Foundation::EString& path);
    // The temporary name of a file being written: ".name.part" beside it.
    [[nodiscard]] static Foundation::EString partPath(const Foundation::EString& path);
    [[nodiscard]] static bool isPartName(const std::string& fileName);

private:
    void fail(const char16_t* what, int code);
    // Closes after a failed write; a file of ours that never got a byte is
    // removed, so a full disk leaves no empty recordings behind.
    void closeAfterFailure();

    int fd = -1;
    std::size_t writtenBytes = 0; // since open
    Foundation::EString path_;
    std::string partPath_; // the temporary being written, system form
    Foundation::EString error;
};

} // namespace Recording
