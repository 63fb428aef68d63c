// MP3 sources over http(s) decoded by libmpg123.
//
// Threads of one source:
// - the opening thread connects, reads the response head and feeds the
//   decoder until the first frame tells the format;
// - the network thread reads the body, removes the ICY metadata blocks,
//   hands the audio bytes to the download callback and queues them;
// - the decode thread feeds the queued bytes to libmpg123 and appends the
//   decoded frames to the PCM buffer.
#include "audio/module/Mpg123Source.h"

#include "audio/module/CodecSniff.h"
#include "audio/module/HttpStream.h"
#include "audio/module/IcyReader.h"
#include "audio/module/LeanSource.h"
#include "audio/module/StreamHead.h"
#include "audio/module/UrlText.h"
#include "foundation/ContentSniff.h"

#include <algorithm>
#include <cstdlib>
#include <mpg123.h>
#include <string>
#include <strings.h>
#include <thread>

namespace KestrovaAudio {

namespace {

// Raw bytes the opening thread feeds without finding a frame before it
// calls the answer no MPEG audio (large ID3 tags fit well below it).
constexpr size_t kFormatSearchLimit = 1024 * 1024;

// Bytes of an answer that held no frame looked at to tell a web page from
// binary noise. A few bytes say nothing: a short run of random bytes often
// has no zero and few control bytes and would pass for text.
constexpr size_t kTextJudgeLimit = 512;
constexpr size_t kTextJudgeLeast = 64;

struct Mpg123Deleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

uint32_t ctypeOfLayer(int layer) {
    switch (layer) {
    case 1:
        return KA_CTYPE_MP1;
    case 2:
        return KA_CTYPE_MP2;
    default:
        return KA_CTYPE_MP3;
    }
}

class Mpg123Source final : public StreamSource {
public:
    explicit Mpg123Source(const SourceSetup& setup)
        : StreamSource(setup), http_(std::make_unique<HttpStream>()), raw_(kRawLimit) {}
    ~Mpg123Source() override { close(); }

    int32_t open(const std::string& url) override;
    void cancel() override {
        StreamSource::cancel();
        if (http_ != nullptr) {
            http_->abandon();
        }
    }
    uint32_t handOverCodec() const override { return codec_; }
    std::unique_ptr<AnsweredStream> takeAnswer() override {
        if (http_ == nullptr || !handingOver_) {
            return nullptr;
        }
        // The look at the first bytes ran under the open's time limit; the
        // next source's reads wait as long as the station does.
        http_->limitBody(Foundation::HttpDeadline::max());
        return std::move(http_);
    }
    void close() override {
        stopPcm();
        raw_.stop();
        if (http_ != nullptr) {
            http_->abandon();
        }
        if (networkThread_.joinable()) {
            networkThread_.join();
        }
        if (decodeThread_.joinable()) {
            decodeThread_.join();
        }
    }

private:
    // An answer that is not plain MPEG audio: another decoder's stream, a
    // station playlist for the caller to resolve, or no audio at all.
    int32_t judgeOtherAnswer(const std::string& contentType);
    // Reads the body's first bytes (within the open's time limit) until
    // they tell the codec, and puts them back for the next source.
    void sniffHandOverCodec();
    int32_t openDecoder();
    // Feeds queued bytes until the decoder has a frame ready; false at the
    // end of the bytes or when interrupted.
    bool feed(const std::function<bool()>& abandon);
    // Whether the bytes fed so far are enough and look like text.
    [[nodiscard]] bool startsAsText() const;
    void decodeLoop();

    // The opening thread's, then the network thread's, or handed on by
    // takeAnswer (set once, on the opening thread, before any other use);
    // abandon from any thread.
    std::unique_ptr<HttpStream> http_;
    bool handingOver_ = false;          // the open answered kHandOver; opening thread
    uint32_t codec_ = KA_CTYPE_UNKNOWN; // what the body's first bytes show; opening thread
    std::unique_ptr<mpg123_handle, Mpg123Deleter> decoder_; // opening, then decode thread
    ByteQueue raw_;
    size_t fed_ = 0; // bytes fed while opening
    // The first bytes fed, up to kTextJudgeLimit. Opening thread.
    std::string head_;
    std::thread networkThread_;
    std::thread decodeThread_;
};

int32_t Mpg123Source::open(const std::string& url) {
    startDeadline();
    HttpStream& http = *http_;
    const Foundation::HttpError error =
        http.open(url, {config_.agent, config_.proxy, config_.caFile}, deadline_);
    if (error != Foundation::HttpError::None) {
        failure_ = http.failure(error);
        return openFailure(error == Foundation::HttpError::ConnectTimeout ? KA_ERROR_TIMEOUT
                                                                          : KA_ERROR_FILEOPEN);
    }
    if (http.head().status / 100 != 2) {
        failure_ = http.failure(Foundation::HttpError::Status);
        return KA_ERROR_FILEOPEN; // 4xx, 5xx
    }
    const std::string contentType = http.header("Content-Type");
    if (!isMpegAudioMime(contentType)) {
        const int32_t code = judgeOtherAnswer(contentType);
        handingOver_ = code == kHandOver;
        if (handingOver_) {
            sniffHandOverCodec();
        }
        return code;
    }
    if (ffmpegChosenFor(KA_CTYPE_MP3)) {
        handingOver_ = true;
        return kHandOver;
    }
    tags_.setHeaders(http.icyHeaders(), contentType);
    bitrate_ = tags_.icyBitrate();
    const bool file = http.contentLength() > 0 && tags_.get(KA_TAG_ICY) == nullptr;
    if (!file) {
        flags_ |= KA_STREAM_BLOCK;
    }

    int made = MPG123_OK;
    decoder_.reset(mpg123_new(nullptr, &made));
    if (decoder_ == nullptr) {
        return KA_ERROR_MEM;
    }
    mpg123_handle* decoder = decoder_.get();
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Radio streams start mid-frame and may carry junk between frames.
    mpg123_param(decoder, MPG123_RESYNC_LIMIT, -1, 0.0);
    mpg123_format_none(decoder);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
        mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open_feed(decoder) != MPG123_OK) {
        return KA_ERROR_MEM;
    }
    if (file) {
        mpg123_set_filesize(decoder, static_cast<off_t>(http.contentLength()));
        lengthBytes_ = 0; // known once the format is known
    }
    networkThread_ = std::thread([this] { pumpBody(*http_, raw_); });
    return openDecoder();
}

int32_t Mpg123Source::judgeOtherAnswer(const std::string& contentType) {
    const Foundation::ContentKind kind = Foundation::classifyContentType(contentType);
    if (kind == Foundation::ContentKind::Audio) {
        return kHandOver;
    }
    const std::string type = mimeType(contentType);
    if (type.rfind("image/", 0) == 0 || type.rfind("application/json", 0) == 0) {
        return KA_ERROR_FILEFORM;
    }
    // Stations serve playlists at any address and under any type (text/plain,
    // none at all), and playlist types can hold HLS or ASF media: the first
    // bytes decide. They are put back for the source the stream may be
    // handed to, which reads the body from its start.
    std::vector<uint8_t> start(Foundation::sniffBytes);
    size_t size = 0;
    http_->limitBody(deadline_);
    while (size < start.size()) {
        const int64_t got = http_->read(start.data() + size, start.size() - size);
        if (got <= 0) {
            break; // the body's end, the time limit, a cancel or a failure
        }
        size += static_cast<size_t>(got);
    }
    http_->putBack(start.data(), size);
    if (cancelled()) {
        return KA_ERROR_NOPLAY;
    }
    if (size == 0 && (kind != Foundation::ContentKind::Playlist || interrupted())) {
        return openFailure(KA_ERROR_FILEFORM);
    }
    if (Foundation::looksLikeHlsText(start.data(), size)) {
        return kHandOver;
    }
    const bool text = Foundation::looksLikeText(start.data(), size);
    if (Foundation::looksLikePlaylistText(start.data(), size) ||
        (text && kind == Foundation::ContentKind::Playlist)) {
        return config_.playlist != 0 ? KA_ERROR_PLAYLIST : KA_ERROR_FILEFORM;
    }
    // Web pages and other texts are no audio; binary bodies of other types
    // may be audio another decoder knows.
    return text || isNotAudioMime(contentType) ? KA_ERROR_FILEFORM : kHandOver;
}

void Mpg123Source::sniffHandOverCodec() {
    // Stations send ICY metadata blocks in Ogg and AAC streams too; the
    // bytes looked at are those of the audio.
    IcyReader icy(icyMetaint(http_->header("icy-metaint")));
    std::vector<uint8_t> start;
    std::vector<uint8_t> audio;
    std::vector<std::string> packets;
    std::vector<uint8_t> block(kCodecSniffLimit);
    http_->limitBody(deadline_);
    uint32_t codec = 0;
    while (codec == 0 && start.size() < kCodecSniffLimit * 2) {
        const int64_t got = http_->read(block.data(), block.size());
        if (got <= 0) {
            break; // the body's end, the time limit, a cancel or a failure
        }
        start.insert(start.end(), block.begin(), block.begin() + got);
        icy.split(block.data(), static_cast<size_t>(got), audio, packets);
        codec = sniffCodec(audio.data(), audio.size());
    }
    http_->putBack(start.data(), start.size());
    codec_ = codec == 0 ? uint32_t{KA_CTYPE_UNKNOWN} : codec;
}

bool Mpg123Source::feed(const std::function<bool()>& abandon) {
    std::vector<uint8_t> block(kReadBlock);
    for (;;) {
        if (abandon()) {
            return false;
        }
        const int got = popRaw(raw_, block.data(), block.size());
        if (got < 0) {
            return false;
        }
        if (got > 0) {
            // The start of what came, kept to judge whether it is text.
            if (head_.size() < kTextJudgeLimit) {
                head_.append(reinterpret_cast<const char*>(block.data()),
                             std::min(kTextJudgeLimit - head_.size(), static_cast<size_t>(got)));
            }
            fed_ += static_cast<size_t>(got);
            return mpg123_feed(decoder_.get(), block.data(), static_cast<size_t>(got)) == MPG123_OK;
        }
    }
}

bool Mpg123Source::startsAsText() const {
    return head_.size() >= kTextJudgeLeast &&
           Foundation::looksLikeText(reinterpret_cast<const uint8_t*>(head_.data()), head_.size());
}

int32_t Mpg123Source::openDecoder() {
    mpg123_handle* decoder = decoder_.get();
    const auto abandon = [this] { return interrupted(); };
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(decoder, &frameNumber, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) {
            break;
        }
        if (result == MPG123_NEED_MORE) {
            if (fed_ > kFormatSearchLimit) {
                return KA_ERROR_FILEFORM;
            }
            if (!feed(abandon)) {
                // A web page served as MPEG audio on a connection held open
                // runs into the time limit, but it answered: it is no audio.
                if (startsAsText() && !cancelled()) {
                    return KA_ERROR_FILEFORM;
                }
                return openFailure(interrupted() ? KA_ERROR_TIMEOUT : KA_ERROR_FILEFORM);
            }
            continue;
        }
        if (result != MPG123_OK) {
            return openFailure(KA_ERROR_FILEFORM);
        }
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        channels <= 0) {
        return KA_ERROR_FILEFORM;
    }
    setFormat(static_cast<uint32_t>(rate), static_cast<uint32_t>(channels));
    // Outputs and recorders were set up for the first format: later frames
    // of another rate or channel count are converted to it by the decoder.
    mpg123_format_none(decoder);
    mpg123_format(decoder, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_frameinfo frame{};
    if (mpg123_info(decoder, &frame) == MPG123_OK) {
        ctype_ = ctypeOfLayer(frame.layer);
        if (bitrate_ == 0 && frame.bitrate > 0) {
            bitrate_ = static_cast<uint32_t>(frame.bitrate);
        }
    } else {
        ctype_ = KA_CTYPE_MP3;
    }
    if (lengthBytes_ == 0) {
        const off_t samples = mpg123_length(decoder);
        lengthBytes_ = samples > 0 ? static_cast<uint64_t>(samples) * chans_ * 2 : ~uint64_t{0};
    }
    deadlineArmed_ = false;
    decodeThread_ = std::thread([this] { decodeLoop(); });
    return KA_OK;
}

void Mpg123Source::decodeLoop() {
    mpg123_handle* decoder = decoder_.get();
    const auto abandon = [this] { return stopping(); };
    const size_t frameBytes = static_cast<size_t>(chans_) * 2;
    while (!stopping()) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(decoder, &frameNumber, &audio, &bytes);
        if (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
            if (bytes > 0 && !pushPcm(audio, bytes - bytes % frameBytes)) {
                break;
            }
        } else if (result == MPG123_NEED_MORE) {
            if (!feed(abandon)) {
                break;
            }
        } else if (result != MPG123_DONE && result != MPG123_ERR) {
            continue; // a damaged frame is skipped; the stream goes on
        } else {
            break;
        }
    }
    endDecode();
}

} // namespace

std::unique_ptr<StreamSource> createMpg123Source(const SourceSetup& setup) {
    return std::make_unique<Mpg123Source>(setup);
}

} // namespace KestrovaAudio
