#pragma once

#include "foundation/EByteBuffer.h"
#include "recording/FrameSplitter.h"
#include "recording/RecordingFile.h"
#include "recording/StreamWriterInterface.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Recording {

// Saves a stream of frames (MP3, AAC in ADTS) as received. With clean cuts
// (the default) every file begins and ends on a whole frame: the frame that
// is under way when the track changes goes whole into the file where it
// began, and the next file starts with the frame after it, so each file is a
// valid stream from its first byte to its last and the files joined back to
// back are still exactly the bytes received. Without clean cuts a file starts
// and ends at whatever byte the track change fell on.
//
// While no file is open the bytes go to a pre-record buffer of at most the
// limit (a multiple of 512 KiB, 0 for none), which trackChanged empties, so a
// file opened in the middle of a track starts at that track's beginning as
// far as the buffer reaches. Each file may begin with a preamble of the
// recorder's (its tag), written before the stream's bytes.
class FramedWriter : public StreamWriterInterface {
public:
    static constexpr unsigned kLimitStep = 524288;

    explicit FramedWriter(FrameFormat format) : splitter(format) {}
    ~FramedWriter() override;
    FramedWriter(const FramedWriter&) = delete;
    FramedWriter& operator=(const FramedWriter&) = delete;

    void reset() override;
    void setMaxBuffer(unsigned bytes) override;
    void writeDecoded(const void* samples, int bytes) override;
    void writeRaw(const void* bytes, int count) override;
    // The track changes here: the open file takes the frame under way and
    // is closed; what follows waits for the next file.
    void trackChanged() override;
    void dropBuffered() override { reset(); }
    void setFormat(int sampleRate, int channels) override;
    [[nodiscard]] bool isReady() override { return true; }
    [[nodiscard]] bool openFile(const Foundation::EString& path) override;
    [[nodiscard]] bool isFileOpen() override;
    // With clean cuts the file still takes the frame under way, then closes.
    void closeFile() override;
    void finish() override;
    void setCleanCuts(bool on) override;
    void setFilePreamble(std::vector<std::uint8_t> bytes) override;
    [[nodiscard]] Foundation::EString takeWriteError() override;

    // The pre-record buffer's size, for tests and diagnostics.
    [[nodiscard]] std::uint32_t bufferedBytes();

protected:
    // Counts what the stream's frame headers say, with `lock` held.
    virtual void countLocked(const std::uint8_t* bytes, std::size_t count) = 0;
    // Guards every field below and the subclasses' counts. Calls arrive from
    // the recorder's thread, which serialises them; the lock keeps the
    // writer safe on its own.
    std::mutex lock;

private:
    // Each with `lock` held.
    void deliverLocked(const FramePiece& piece);
    void bufferLocked(const FramePiece& piece);
    void writeLocked(RecordingFile& target, const void* bytes, std::size_t count);
    void closeLocked(RecordingFile& target);
    void writeBufferLocked();
    // Ends the open file at the cut: now, or after the frame under way.
    void cutLocked();
    void clearBuffersLocked();

    unsigned limit = 0;
    bool cleanCuts = false; // the recorder sets it from the settings
    FrameSplitter splitter;
    RecordingFile file;
    // A file that ended at a cut and waits for the rest of its last frame.
    RecordingFile closing;
    // The frame under way at the last cut belongs to the track before it:
    // to `closing` if a file was being written, else to no file.
    bool frameOwedToPast = false;
    // A track change ended a file: what follows is kept for the next file
    // even without a pre-record limit, so that no byte falls between them.
    bool keepAfterCut = false;
    // Bytes not yet split into frames: at most a frame that is under way.
    Foundation::EByteBuffer input;
    Foundation::EByteBuffer preRecord;
    // The pieces in preRecord, oldest first, so that trimming drops whole
    // frames (bytes outside frames are dropped to the byte).
    struct BufferedPiece {
        std::uint32_t length;
        bool isFrame;
    };
    std::deque<BufferedPiece> preRecordPieces;
    std::vector<std::uint8_t> preamble;
    // The open file has not had its preamble yet: it comes with the first
    // bytes of the stream, so that a file the stream gave nothing is not kept.
    bool preamblePending = false;
    // The open file has had bytes of the stream: bytes outside frames are
    // kept only between frames, never at the start of a file.
    bool fileHasStream = false;
    Foundation::EString writeError; // the first failure not yet taken
};

// "Recording/MaxBuffer" as a pre-record limit: rounded down to 512 KiB steps.
[[nodiscard]] constexpr unsigned preRecordLimit(unsigned bytes) {
    return bytes / FramedWriter::kLimitStep * FramedWriter::kLimitStep;
}

// Appends and then drops the oldest bytes when the buffer holds more than
// `limit`: size - limit + limit / 10 of them, so about nine tenths remain.
// Shared by the writers whose pre-record buffer is plain bytes.
void appendTrimmed(Foundation::EByteBuffer& buffer, const void* bytes, std::size_t count,
                   unsigned limit);

} // namespace Recording
