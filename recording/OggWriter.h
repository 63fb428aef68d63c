#pragma once

#include "foundation/EByteBuffer.h"
#include "recording/OggPageSplitter.h"
#include "recording/OggStreamTags.h"
#include "recording/RecordingFile.h"
#include "recording/StreamWriterInterface.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Recording {

// Saves an Ogg Vorbis stream as received, cut at page boundaries. Every file
// starts with the current logical stream's identification, comment and setup
// pages, and a file ends exactly where its logical stream ends: a server that
// starts a new logical stream for each track thus gives one file per track.
//
// The stream itself decides where a track begins: while a file is being
// written, a new logical stream in the bytes closes it, and once that
// stream's headers are in, the next file is opened and named from the
// stream's own comments (setStreamFileNamer). Titles the decoder reports
// later, behind the received bytes, take no part in it.
//
// Bytes are split into page groups (a page and its continuation pages). The
// first two groups of a logical stream are its headers and are kept apart;
// audio groups wait in the page buffer until a file takes them. The end mark
// counts the leading page-buffer bytes that belong to a logical stream that
// has ended; they go to the open file, which is then closed, or are dropped.
class OggWriter final : public StreamWriterInterface {
public:
    OggWriter() = default;
    ~OggWriter() override;
    OggWriter(const OggWriter&) = delete;
    OggWriter& operator=(const OggWriter&) = delete;

    void reset() override;
    void setMaxBuffer(unsigned bytes) override;
    void writeDecoded(const void* samples, int bytes) override;
    void writeRaw(const void* bytes, int count) override;
    void trackChanged() override {}

    // Names the file for a logical stream that begins while files are being
    // written: its comments in, the path to open out, or empty to open none.
    // Called inside writeRaw on its caller's thread, with the writer's lock
    // held: it must not call the writer.
    using StreamFileNamer = std::function<Foundation::EString(const OggStreamComments&)>;
    void setStreamFileNamer(StreamFileNamer namer);
    // The comments of the logical stream now being received.
    [[nodiscard]] OggStreamComments currentComments();
    // The current logical stream's headers are all in, so its file can be
    // named from its comments.
    [[nodiscard]] bool headersComplete();
    // Files are to be written, the first one as soon as the current logical
    // stream's headers are in (named through the stream file namer).
    void openWithHeaders();
    // The files the writer opened by itself since the last call.
    [[nodiscard]] std::vector<Foundation::EString> takeOpenedFiles();
    // Keeps the header groups: the logical stream goes on after the gap.
    void dropBuffered() override;
    void setFormat(int sampleRate, int channels) override;
    [[nodiscard]] bool isReady() override { return true; }
    [[nodiscard]] bool openFile(const Foundation::EString& path) override;
    [[nodiscard]] bool isFileOpen() override;
    void closeFile() override;
    void finish() override;
    // The nominal bit rate of the current logical stream, kbit/s.
    [[nodiscard]] int bitrate() override;
    [[nodiscard]] int streamType() override { return 2; }
    [[nodiscard]] Foundation::EString extension() override { return u"ogg"; }
    [[nodiscard]] Foundation::EString takeWriteError() override;

    // Input not yet split into groups beyond this is given up page by page:
    // a group that never completes (a broken stream, a page length that lies)
    // must not hold the whole stream in memory.
    static constexpr std::uint32_t kMaxPendingInput = 16u * 1024 * 1024;

    // Sizes of the buffers, for tests and diagnostics.
    [[nodiscard]] std::uint32_t bufferedPageBytes();
    [[nodiscard]] std::uint32_t headerBytes();

private:
    // Each with `lock` held.
    void handleGroupLocked(const OggPageGroup& group);
    [[nodiscard]] bool openLocked(const Foundation::EString& path);
    void flushLocked();
    void writeLocked(const std::uint8_t* bytes, std::size_t count);
    void closeLocked();
    void clearBuffersLocked();

    // Guards every field below. Calls arrive from the audio library's network
    // thread, the player thread and the user-interface thread; the recorder
    // serialises them as well, this lock keeps the writer safe on its own.
    std::mutex lock;
    int nominalBitrate = 0;
    unsigned limit = 0;
    // 0 before any group, 1 after the identification header, 2 once the
    // comment and setup headers followed. Kept across streams.
    int headerState = 0;
    // The open file began with the current header buffer, so header groups
    // that still arrive belong in it too.
    bool fileHasHeaders = false;
    RecordingFile file;
    Foundation::EByteBuffer input;
    Foundation::EByteBuffer headers;
    Foundation::EByteBuffer pages;
    std::int64_t endMark = -1;
    // Files are being written: each new logical stream gets its own.
    bool followStreams = false;
    StreamFileNamer streamNamer;
    OggStreamComments comments; // of the logical stream being received
    std::vector<Foundation::EString> openedFiles;
    Foundation::EString writeError; // the first failure not yet taken
};

} // namespace Recording
