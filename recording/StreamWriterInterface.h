#pragma once

#include "foundation/EString.h"

#include <cstdint>
#include <vector>

namespace Recording {

// Turns the playing stream into recording files. The recorder owns one writer
// of each kind and feeds the one that suits the stream; every call except
// extension comes with the recorder's lock held. Each writer also has a lock
// of its own around its buffers and its file.
class StreamWriterInterface {
public:
    virtual ~StreamWriterInterface() = default;

    // Forgets buffered data (the pre-record buffer and pending input).
    virtual void reset() = 0;
    // Pre-record limit: rounded down to a multiple of 512 KiB; 0 buffers nothing.
    virtual void setMaxBuffer(unsigned bytes) = 0;
    // Decoded 16-bit interleaved samples, before any effect changed them.
    virtual void writeDecoded(const void* samples, int bytes) = 0;
    // The stream's bytes as received.
    virtual void writeRaw(const void* bytes, int count) = 0;
    virtual void trackChanged() = 0;
    // Data was lost at this point of the stream: forgets what is buffered
    // from before it (keeping what a new file needs to begin, such as Ogg
    // headers), so that nothing on either side of the gap meets in a file.
    virtual void dropBuffered() = 0;
    virtual void setFormat(int sampleRate, int channels) = 0;
    [[nodiscard]] virtual bool isReady() = 0;
    // Opens `path` for writing and writes what the pre-record buffer holds;
    // false when the file cannot be created or those first bytes cannot be
    // written (takeWriteError then says why).
    [[nodiscard]] virtual bool openFile(const Foundation::EString& path) = 0;
    [[nodiscard]] virtual bool isFileOpen() = 0;
    virtual void closeFile() = 0;
    // The stream has stopped: writes what is left, closes, forgets.
    virtual void finish() = 0;
    [[nodiscard]] virtual int bitrate() = 0;    // kbit/s, 0 while unknown
    [[nodiscard]] virtual int streamType() = 0; // a Player::StreamType code
    [[nodiscard]] virtual Foundation::EString extension() = 0;
    // Cut files on whole frames (writers of framed streams; others ignore it).
    virtual void setCleanCuts(bool /*on*/) {}
    // Bytes every file opened from now on begins with, before the stream's
    // own (a tag); writers whose format carries its own tags ignore it.
    virtual void setFilePreamble(std::vector<std::uint8_t> /*bytes*/) {}
    // The first file failure (a file that could not be created, a write or a
    // close that failed) since the last call, as a readable text with the
    // path and the system's reason; empty when there was none. The writer
    // closes the file when a write fails and keeps buffering as if no file
    // were open, so the next openFile tries again.
    [[nodiscard]] virtual Foundation::EString takeWriteError() = 0;
};

} // namespace Recording
