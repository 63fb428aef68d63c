#pragma once

#include "foundation/EByteBuffer.h"
#include "recording/Mp3FrameScanner.h"
#include "recording/RecordingFile.h"
#include "recording/StreamWriterInterface.h"

#include <mutex>

namespace Recording {

// Saves an MP3 stream exactly as received, byte for byte: no frame
// alignment, so a file starts with whatever byte the buffer or the stream
// gives and ends wherever the stream is cut. It learns the stream's bit rate
// and MPEG layer from the frame headers passing through.
//
// While no file is open the bytes go to a pre-record buffer of at most the
// limit (a multiple of 512 KiB, 0 for none), which trackChanged empties, so
// a file opened in the middle of a track starts at that track's beginning
// as far as the buffer reaches.
class Mp3Writer final : public StreamWriterInterface {
public:
    static constexpr unsigned kLimitStep = 524288;

    Mp3Writer() = default;
    ~Mp3Writer() override;
    Mp3Writer(const Mp3Writer&) = delete;
    Mp3Writer& operator=(const Mp3Writer&) = delete;

    void reset() override;
    void setMaxBuffer(unsigned bytes) override;
    void writeDecoded(const void* samples, int bytes) override;
    void writeRaw(const void* bytes, int count) override;
    void trackChanged() override;
    void dropBuffered() override { reset(); }
    void setFormat(int sampleRate, int channels) override;
    [[nodiscard]] bool isReady() override { return true; }
    [[nodiscard]] bool openFile(const Foundation::EString& path) override;
    [[nodiscard]] bool isFileOpen() override;
    void closeFile() override;
    void finish() override;
    [[nodiscard]] int bitrate() override;
    [[nodiscard]] int streamType() override;
    [[nodiscard]] Foundation::EString extension() override { return u"mp3"; }
    [[nodiscard]] Foundation::EString takeWriteError() override;

    // The pre-record buffer's size, for tests and diagnostics.
    [[nodiscard]] std::uint32_t bufferedBytes();

private:
    // Each with `lock` held.
    void writeBufferLocked();
    void noteFailureLocked();

    // Guards every field below. Calls arrive from the audio library's network
    // thread, the player thread and the user-interface thread; the recorder
    // serialises them as well, this lock keeps the writer safe on its own.
    std::mutex lock;
    unsigned limit = 0;
    RecordingFile file;
    Foundation::EByteBuffer preRecord;
    Mp3FrameStatistics statistics;
    Foundation::EString writeError; // the first failure not yet taken
};

// Appends and then drops the oldest bytes when the buffer holds more than
// `limit`: size - limit + limit / 10 of them, so about nine tenths remain.
// Shared by the writers whose pre-record buffer is plain bytes.
void appendTrimmed(Foundation::EByteBuffer& buffer, const void* bytes, std::size_t count,
                   unsigned limit);

// "Recording/MaxBuffer" as a pre-record limit: rounded down to 512 KiB steps.
[[nodiscard]] constexpr unsigned preRecordLimit(unsigned bytes) {
    return bytes / Mp3Writer::kLimitStep * Mp3Writer::kLimitStep;
}

} // namespace Recording
