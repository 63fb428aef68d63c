// What every network source shares, whichever decoder it uses: the decoded
// PCM buffer with its start and stall rules, the raw byte queue between the
// network and decode threads, the tag lists and the download callback.
//
// This code is built into both the module and its FFmpeg companion
// (libkestrova-audio-av.so), which creates its sources through one factory
// (FfmpegEntry.h). Both are built together from the same headers, so a source
// made there is driven here through these classes.
#pragma once

#include "audio/module/Internal.h"
#include "audio/module/SourceTags.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KestrovaAudio {

// An open that another decoder should try: the response is fine but its
// content type is not one this source decodes. Never leaves the module.
constexpr int32_t kHandOver = -2;

// A fixed-capacity byte ring. Not thread-safe: its owner's lock guards it.
class PcmRing {
public:
    void reset(size_t capacity);
    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] size_t space() const { return data_.size() - size_; }
    [[nodiscard]] size_t capacity() const { return data_.size(); }
    // n must not exceed space() or size() respectively.
    void write(const uint8_t* data, size_t n);
    void read(uint8_t* out, size_t n);

private:
    std::vector<uint8_t> data_;
    size_t head_ = 0; // where the oldest byte is
    size_t size_ = 0;
};

// Raw received bytes on their way from the network thread to the decoder.
// mutex_ guards bytes_, read_, wanted_, ended_ and stopped_: the network
// thread pushes (waiting while the queue holds its limit), the decoder
// (opening thread, then decode thread) pops.
class ByteQueue {
public:
    explicit ByteQueue(size_t limit) : limit_(limit) {}
    // Waits while the queue is full; false once stopped.
    bool push(const uint8_t* data, size_t size);
    // No more bytes follow.
    void end();
    // Wakes and ends every wait for good.
    void stop();
    // Up to size bytes, waiting at most `wait` until `minimum` are queued:
    // the count (fewer than minimum when the wait ran out), 0 when none came
    // in time, -1 once the queue ended (or stopped) and is empty.
    int pop(uint8_t* buffer, size_t size, std::chrono::milliseconds wait, size_t minimum = 1);

private:
    const size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> bytes_;
    size_t read_ = 0;
    size_t wanted_ = 1; // what the waiting decoder asks for: push wakes it only then
    bool ended_ = false;
    bool stopped_ = false;
};

// How a source reports syncs to the channel that owns it. Called on the
// source's network or decode thread (or the opening thread).
class SourceEvents {
public:
    virtual void sourceSync(uint32_t type, uint32_t data) = 0;

protected:
    ~SourceEvents() = default;
};

// An http(s) answer whose head has been read and whose body is still to
// come. The MP3 path hands it on with a stream that is not plain MP3, so that
// FFmpeg reads the station through the same connection instead of
// connecting again. Made in the module; the companion uses only these
// virtual calls, so that it needs none of the module's HTTP code.
class AnsweredStream {
public:
    AnsweredStream() = default;
    virtual ~AnsweredStream() = default;
    AnsweredStream(const AnsweredStream&) = delete;
    AnsweredStream& operator=(const AnsweredStream&) = delete;

    // Body bytes as they come (chunked coding removed, ICY blocks still in),
    // beginning with those the MP3 path already looked at: the count, 0 at
    // the body's end, -1 on a failure or after abandon. One thread at a time.
    [[nodiscard]] virtual int64_t read(uint8_t* buffer, size_t size) = 0;
    // Ends every wait of read, now and later, at once. Any thread.
    virtual void abandon() = 0;
    // The first response header of this name (any case), empty when absent.
    [[nodiscard]] virtual std::string header(const std::string& name) const = 0;
    // The icy-* headers as "name: value" lines, each ended by "\n".
    [[nodiscard]] virtual std::string icyHeaders() const = 0;
    // Content-Length of a plain body, -1 when unknown (live or chunked).
    [[nodiscard]] virtual int64_t contentLength() const = 0;
};

struct SourceSetup {
    Config config;
    uint32_t flags = 0; // KA_STREAM_DECODE and KA_STREAM_STATUS of the caller
    ka_download_proc download = nullptr;
    void* downloadUser = nullptr;
    SourceEvents* events = nullptr; // outlives the source
};

// One decode-only network source. The channel that owns it calls open once
// on the opening thread, may call cancel from any thread while open runs,
// then reads through the non-virtual calls from any thread, and calls close
// before destroying it.
class StreamSource {
public:
    using Clock = std::chrono::steady_clock;

    explicit StreamSource(SourceSetup setup);
    virtual ~StreamSource() = default;
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    // Blocks until the format is known; answers a module error code, or
    // kHandOver when another decoder should open the address.
    [[nodiscard]] virtual int32_t open(const std::string& url) = 0;
    // Stops and joins the source's threads; may be called more than once.
    virtual void close() = 0;
    // Ends the open in progress; any thread.
    virtual void cancel() { cancelled_ = true; }
    // After an open that answered kHandOver: the answered connection, for the
    // source that opens the address next; null when there is none to give.
    // The opening thread, before close.
    [[nodiscard]] virtual std::unique_ptr<AnsweredStream> takeAnswer() { return nullptr; }
    // After an open that answered kHandOver: the codec the body's first
    // bytes show (see CodecSniff.h), KA_CTYPE_UNKNOWN when they tell none
    // that a lean decoder takes. The opening thread.
    [[nodiscard]] virtual uint32_t handOverCodec() const { return KA_CTYPE_UNKNOWN; }
    // Before open: a connection another source already has the answer of,
    // for the same address. A source that cannot use it drops it.
    virtual void adoptAnswer(std::unique_ptr<AnsweredStream> answer) { answer.reset(); }

    [[nodiscard]] uint32_t getData(void* buffer, uint32_t length);
    [[nodiscard]] uint32_t isActive();
    void info(ka_channel_info& info) const { info = {rate_, chans_, flags_, ctype_, bitrate_}; }
    [[nodiscard]] const char* tags(uint32_t type) { return tags_.get(type); }
    [[nodiscard]] uint64_t length() const { return lengthBytes_; }
    [[nodiscard]] uint64_t position();
    // Why a failed open failed, as far as the source knows; read by the
    // opening thread after open returned.
    [[nodiscard]] const Foundation::FailureDetail& failure() const { return failure_; }

protected:
    // Raw bytes the network thread may run ahead of the decoder.
    static constexpr size_t kRawLimit = 1024 * 1024;
    static constexpr size_t kReadBlock = 16 * 1024;

    // True once the source is told to stop, the open is cancelled, or the
    // open's time limit passed.
    [[nodiscard]] bool interrupted() const;
    // The error code of a failed open whose cause was not the server's
    // answer: cancelled, timed out, or otherwise `fallback`.
    [[nodiscard]] int32_t openFailure(int32_t fallback) const;
    void startDeadline() {
        deadline_ = Clock::now() + std::chrono::milliseconds(config_.netTimeoutMs);
    }
    // Sets the decoded format and sizes the PCM buffer from the network
    // buffer length; called by open before the decode thread starts.
    void setFormat(uint32_t rate, uint32_t chans);
    // Appends decoded PCM, waiting while the buffer is full; false once the
    // source is stopping. Decode thread only.
    bool pushPcm(const uint8_t* data, size_t size);
    // The decoder has nothing more.
    void endDecode();
    // Makes pushPcm return at once; the first step of every close.
    void stopPcm();
    void download(const void* buffer, uint32_t length) const;
    // A received ICY metadata block: a changed one is the META tag and
    // fires the META sync. Network thread only.
    void noteIcyPacket(const std::string& packet);
    void fireSync(uint32_t type, uint32_t data) const;
    // The network thread's loop over an http(s) body: ICY metadata blocks
    // (every icy-metaint bytes) are taken out and noted, the audio bytes go
    // to the download callback and the raw queue, until the body ends, the
    // queue stops or the source stops; then the queue ends and the callback
    // gets its final null block.
    void pumpBody(AnsweredStream& body, ByteQueue& raw);
    [[nodiscard]] bool stopping() const { return stop_.load(); }
    [[nodiscard]] bool cancelled() const { return cancelled_.load(); }
    // How long a wait for raw bytes may last before the caller looks at
    // interrupted() again: short while an open's deadline or cancel may
    // strike, long afterwards, when only a close (which stops the raw queue)
    // ends the wait. Polling a live stream would wake the decoder dozens of
    // times a second for nothing.
    [[nodiscard]] std::chrono::milliseconds rawWait() const {
        using std::chrono::milliseconds;
        return deadlineArmed_.load() ? milliseconds(50) : milliseconds(1000);
    }
    // The decoder's pop: while half a second or more of decoded audio is
    // buffered it waits for a quarter second of the stream (or a quarter
    // second of time) rather than waking at every network read.
    [[nodiscard]] int popRaw(ByteQueue& raw, uint8_t* buffer, size_t size);

    const Config config_;
    // Set while opening, read-only once open returned.
    uint32_t flags_;
    uint32_t rate_ = 0;
    uint32_t chans_ = 0;
    uint32_t ctype_ = KA_CTYPE_UNKNOWN;
    uint32_t bitrate_ = 0;
    uint64_t lengthBytes_ = ~uint64_t{0};
    Clock::time_point deadline_;
    std::atomic<bool> deadlineArmed_{true};
    // Set by a failing open, on the opening thread.
    Foundation::FailureDetail failure_;

    // Tags have their own lock (see SourceTags.h).
    SourceTags tags_;

private:
    const ka_download_proc download_;
    void* const downloadUser_;
    SourceEvents* const events_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cancelled_{false};
    std::string lastIcyPacket_; // network thread only

    // pcmMutex_ guards pcm_, spaceWanted_, decodeEnded_, buffering_, started_
    // and position_: the decode thread appends (waiting on pcmSpace_ while
    // the buffer is full), any caller reads through getData.
    std::mutex pcmMutex_;
    std::condition_variable pcmSpace_;
    PcmRing pcm_;
    size_t startBytes_ = 0;
    size_t resumeBytes_ = 0;
    size_t refillBytes_ = 0; // free space a full buffer waits for before decoding again
    size_t spaceWanted_ = 0; // non-zero while the decode thread waits for that much space
    bool decodeEnded_ = false;
    bool buffering_ = true;
    bool started_ = false;
    uint64_t position_ = 0;
};

} // namespace KestrovaAudio
