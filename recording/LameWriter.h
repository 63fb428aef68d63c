#pragma once

#include "foundation/EByteBuffer.h"
#include "recording/AdtsScanner.h"
#include "recording/RecordingFile.h"
#include "recording/StreamWriterInterface.h"
#include "recording/encoder/KestrovaMp3.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Recording {

// Re-encodes the decoded samples of every stream that is not saved as
// received (AAC, WMA, ...) to MP3 through our encoder module
// (libkestrova-mp3.so), loaded at construction from the folder given.
//
// One encoder stream runs from setFormat to finish; files come and go within
// it, so closing a file in the middle of a stream does not end the encoding
// and the next file continues where the last one stopped. Each closed file
// gets a header frame with its length (beWriteVBRHeader).
//
// While no file is open, nothing is encoded unless continuous mode is on;
// then the newest MP3 data is kept in a pre-record buffer of at most the
// limit, which trackChanged empties, so a file opened in the middle of a
// track starts at that track's beginning as far as the buffer reaches.
class LameWriter final : public StreamWriterInterface {
public:
    static constexpr const char* kModuleName = "libkestrova-mp3.so";

    // Loads the module from `moduleFolder`; a missing or incomplete module
    // leaves the writer unusable (isReady false) and no encoder call is made.
    explicit LameWriter(const Foundation::EString& moduleFolder);
    ~LameWriter() override;
    LameWriter(const LameWriter&) = delete;
    LameWriter& operator=(const LameWriter&) = delete;

    void reset() override;
    void setMaxBuffer(unsigned bytes) override;
    void writeDecoded(const void* samples, int bytes) override;
    // Only the ADTS bit rate estimate; the bytes themselves are not kept.
    void writeRaw(const void* bytes, int count) override;
    void trackChanged() override;
    // Forgets the encoded pre-record and the samples of a partial chunk.
    void dropBuffered() override;
    // Zeroes the estimate and starts a new encoder stream (ending one that
    // still runs) at the bitrate setting.
    void setFormat(int sampleRate, int channels) override;
    [[nodiscard]] bool isReady() override;
    [[nodiscard]] bool openFile(const Foundation::EString& path) override;
    [[nodiscard]] bool isFileOpen() override;
    void closeFile() override;
    void finish() override;
    [[nodiscard]] int bitrate() override;
    [[nodiscard]] int streamType() override { return 0; }
    [[nodiscard]] Foundation::EString extension() override { return u"mp3"; }
    [[nodiscard]] Foundation::EString takeWriteError() override;
    void setFilePreamble(std::vector<std::uint8_t> bytes) override;

    // "Recording/LameBitrate", snapped to the nearest bitrate MP3 allows;
    // takes effect at the next setFormat.
    void setEncodeBitrate(int kbps);
    [[nodiscard]] int encodeBitrate();
    // "Recording/LameContinuous".
    void setContinuous(bool on);

    // Whether the module in `moduleFolder` has every entry point, and whether
    // it can take a stream of this format: known before a writer exists, so
    // that the recorder can tell at once whether a stream can be recorded.
    [[nodiscard]] static bool moduleComplete(const Foundation::EString& moduleFolder);
    [[nodiscard]] static bool acceptsFormat(int sampleRate, int channels) {
        return sampleRate > 0 && channels >= 1 && channels <= 2;
    }

    // The MP3 bitrate that setEncodeBitrate stores for a setting.
    [[nodiscard]] static int snapBitrate(int kbps);
    // The record beInitStream receives for a stream.
    [[nodiscard]] static BE_CONFIG makeConfig(int sampleRate, int channels, int kbps);

    // For tests and diagnostics.
    [[nodiscard]] std::uint32_t bufferedBytes();
    [[nodiscard]] BE_CONFIG lastConfig();

private:
    // The module's entry points; all set or the module counts as missing.
    struct Module {
        void* handle = nullptr;
        decltype(&beInitStream) initStream = nullptr;
        decltype(&beEncodeChunk) encodeChunk = nullptr;
        decltype(&beDeinitStream) deinitStream = nullptr;
        decltype(&beCloseStream) closeStream = nullptr;
        decltype(&beVersion) version = nullptr;
        decltype(&beWriteVBRHeader) writeVbrHeader = nullptr;
    };

    [[nodiscard]] static Module loadModule(const Foundation::EString& moduleFolder);

    // Each with `lock` held.
    [[nodiscard]] bool streamRunning() const {
        return module.handle != nullptr && stream != nullptr;
    }
    void encodeChunksLocked();
    void emitLocked(const std::uint8_t* bytes, std::size_t count);
    [[nodiscard]] bool writeFileLocked(const std::uint8_t* bytes, std::size_t count);
    void closeFileLocked();
    void endStreamLocked(bool writeTail);
    void noteFailureLocked();

    // Set at construction, read-only afterwards.
    Module module;

    // Guards every field below. Calls arrive from the audio library's network
    // thread (writeRaw), its playback thread (writeDecoded), the player thread
    // and the user-interface thread; the recorder serialises them as well,
    // this lock keeps the writer safe on its own.
    std::mutex lock;
    unsigned limit = 0;
    int bitrateSetting = 128;
    BE_CONFIG config{};
    bool continuous = false;
    HBE_STREAM stream = nullptr;       // null until a start succeeds, and after finish
    std::uint32_t samplesPerChunk = 0; // 16-bit values of all channels
    RecordingFile file;
    // Written in front of each file's first sound (its tag).
    std::vector<std::uint8_t> preamble;
    bool preamblePending = false;
    std::vector<std::uint8_t> pending; // samples not yet encoded: a partial chunk
    std::vector<std::uint8_t> output;  // the encoder's output buffer
    Foundation::EByteBuffer preRecord; // encoded MP3 waiting for a file
    AdtsStatistics adts;
    Foundation::EString writeError; // the first failure not yet taken
};

} // namespace Recording
