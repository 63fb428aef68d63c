// The lean decoders: Ogg Vorbis (libvorbisfile), Ogg Opus (libopusfile) and
// AAC in ADTS frames (libfaad), each a small library loaded on first use.
// They read a station whose answer the MP3 path already has (its first bytes
// named the codec) through that connection, as the FFmpeg source does for the
// other streams.
//
// Threads of one source:
// - the opening thread feeds the decoder until it knows the format;
// - the network thread reads the body, removes the ICY metadata blocks,
//   hands the audio bytes to the download callback and queues them;
// - the decode thread decodes the queued bytes into the PCM buffer.
#pragma once

#include "audio/module/PcmConvert.h"
#include "audio/module/SourceCore.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace KestrovaAudio {

// A new, unopened source for a stream of this codec (KA_CTYPE_OGG for
// Vorbis, KA_CTYPE_OPUS, KA_CTYPE_AAC), to be given the answer with
// adoptAnswer; null for other codecs, when its library cannot be loaded, or
// when the environment asks for FFmpeg for the codec.
[[nodiscard]] std::unique_ptr<StreamSource> createLeanSource(uint32_t codec,
                                                             const SourceSetup& setup);

// Whether KESTROVA_FFMPEG_CODECS (a comma-separated list of "mp3",
// "vorbis", "opus", "aac", or "all") sends streams of this codec to FFmpeg,
// for comparing the two paths. Read at each open, on the opening thread.
[[nodiscard]] bool ffmpegChosenFor(uint32_t codec);

// What the three lean sources share: the answer, the network thread, the
// raw bytes, the decode thread and the conversion to the first format.
class LeanSource : public StreamSource {
public:
    explicit LeanSource(const SourceSetup& setup) : StreamSource(setup), raw_(kRawLimit) {}
    // Derived classes call close() in their destructors, before their decoder goes.
    ~LeanSource() override = default;

    int32_t open(const std::string& url) final;
    void adoptAnswer(std::unique_ptr<AnsweredStream> answer) override {
        answer_ = std::move(answer);
    }
    void cancel() override {
        StreamSource::cancel();
        abandonAnswer();
    }
    void close() override;

protected:
    // Reads until the format is known, then calls setFormat and sets
    // ctype_ (and bitrate_ when the stream tells it); answers a module error
    // code. The opening thread.
    virtual int32_t openDecoder() = 0;
    // Decodes until the stream ends or the source stops. The decode thread.
    virtual void decode() = 0;

    // Up to size raw bytes: the count, 0 once the bytes ended, or the source
    // is interrupted (an open past its time limit, a cancel, a close).
    [[nodiscard]] size_t readRaw(uint8_t* buffer, size_t size);
    // Appends decoded frames, converted when their format is not the first
    // one; false once the source is stopping. The decode thread (or the
    // opening thread before it runs).
    bool pushFrames(const int16_t* pcm, size_t frames, uint32_t rate, uint32_t chans);
    // A whole file rather than a live stream (a length, no ICY headers).
    [[nodiscard]] bool isFile() const { return fileSize_ > 0; }
    [[nodiscard]] int64_t fileSize() const { return fileSize_; }

private:
    void abandonAnswer() {
        std::lock_guard lock(answerMutex_);
        if (answer_ != nullptr) {
            answer_->abandon();
        }
    }

    // answerMutex_ guards the pointer (not the stream): set before open,
    // read by the network thread after it; cancel and close on any thread
    // abandon it.
    std::mutex answerMutex_;
    std::unique_ptr<AnsweredStream> answer_;
    int64_t fileSize_ = 0; // set while opening
    ByteQueue raw_;
    std::optional<PcmConvert> convert_; // the decode thread's
    std::vector<int16_t> converted_;
    std::thread networkThread_;
    std::thread decodeThread_;
};

// The sources, each in its own file.
[[nodiscard]] std::unique_ptr<StreamSource> createVorbisSource(const SourceSetup& setup);
[[nodiscard]] std::unique_ptr<StreamSource> createOpusSource(const SourceSetup& setup);
[[nodiscard]] std::unique_ptr<StreamSource> createAacSource(const SourceSetup& setup);

} // namespace KestrovaAudio
