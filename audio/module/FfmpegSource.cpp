// FFmpeg network sources: open, read raw bytes, demux, decode to 16-bit PCM.
// Built into the companion module libkestrova-audio-av.so, so that FFmpeg's
// libraries are only loaded for streams that need them.
//
// Threads of one source:
// - the opening thread (the caller of ka_stream_create_url) takes the
//   connection the MP3 path handed over, probes the format and opens the
//   decoder;
// - the network thread reads raw bytes from that connection (its ICY
//   metadata blocks taken out by pumpBody), hands them to the download
//   callback and queues them for the demuxer;
// - the decode thread demuxes the queued bytes through a custom AVIOContext,
//   decodes and converts to S16 and appends to the PCM buffer that
//   ka_channel_get_data reads without waiting.
// Every other http(s) stream reaches this source through our own HTTP layer.
// HLS, mms and rtsp addresses are opened by FFmpeg's own demuxers directly;
// those sources have no network thread and give no raw bytes to the download
// callback (it only receives the final null block).
#include "audio/module/FfmpegEntry.h"
#include "audio/module/UrlText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace KestrovaAudio {

namespace {

// The demuxer for a response's content type, or null to probe. Probing an
// MP3 stream that starts mid-frame without this hint costs seconds.
const char* demuxerForMime(const std::string& mime) {
    struct Entry {
        const char* mime;
        const char* demuxer;
    };
    static constexpr Entry kTable[] = {
        {"audio/mpeg", "mp3"},      {"audio/mp3", "mp3"},      {"audio/x-mpeg", "mp3"},
        {"audio/aac", "aac"},       {"audio/aacp", "aac"},     {"audio/x-aac", "aac"},
        {"application/ogg", "ogg"}, {"audio/ogg", "ogg"},      {"audio/x-ogg", "ogg"},
        {"audio/opus", "ogg"},      {"audio/flac", "flac"},    {"audio/x-flac", "flac"},
        {"video/x-ms-asf", "asf"},  {"audio/x-ms-wma", "asf"}, {"application/vnd.ms-asf", "asf"},
        {"audio/mp4", "mov"},       {"audio/x-m4a", "mov"},
    };
    const std::string lower = mimeType(mime);
    for (const auto& entry : kTable) {
        if (lower == entry.mime) {
            return entry.demuxer;
        }
    }
    return nullptr;
}

TagPairs pairsOf(const AVDictionary* dictionary) {
    TagPairs pairs;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        pairs.emplace_back(entry->key, entry->value);
    }
    return pairs;
}

uint32_t ctypeOf(AVCodecID codec, const char* container) {
    const bool inMp4 = container != nullptr && std::strstr(container, "mp4") != nullptr;
    switch (codec) {
    case AV_CODEC_ID_MP3:
        return KA_CTYPE_MP3;
    case AV_CODEC_ID_MP2:
        return KA_CTYPE_MP2;
    case AV_CODEC_ID_MP1:
        return KA_CTYPE_MP1;
    case AV_CODEC_ID_VORBIS:
        return KA_CTYPE_OGG;
    case AV_CODEC_ID_OPUS:
        return KA_CTYPE_OPUS;
    case AV_CODEC_ID_FLAC:
        return KA_CTYPE_FLAC;
    case AV_CODEC_ID_AAC:
        return inMp4 ? KA_CTYPE_MP4 : KA_CTYPE_AAC;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS:
        return KA_CTYPE_WMA;
    default:
        return inMp4 ? KA_CTYPE_MP4 : KA_CTYPE_UNKNOWN;
    }
}

class FfmpegSource final : public StreamSource {
public:
    explicit FfmpegSource(SourceSetup setup) : StreamSource(std::move(setup)), raw_(kRawLimit) {}
    ~FfmpegSource() override {
        close();
        avformat_close_input(&format_);
        if (feed_ != nullptr) {
            av_freep(&feed_->buffer);
            avio_context_free(&feed_);
        }
        avcodec_free_context(&codec_);
        swr_free(&swr_);
    }

    int32_t open(const std::string& url) override;
    void adoptAnswer(std::unique_ptr<AnsweredStream> answer) override {
        answer_ = std::move(answer);
    }
    void cancel() override {
        StreamSource::cancel();
        abandonAnswer();
    }

    void close() override {
        stopPcm();
        raw_.stop();
        abandonAnswer();
        if (networkThread_.joinable()) {
            networkThread_.join();
        }
        if (decodeThread_.joinable()) {
            decodeThread_.join();
        }
    }

private:
    static int interruptedCallback(void* self) {
        return static_cast<FfmpegSource*>(self)->interrupted() ? 1 : 0;
    }
    static int readFeed(void* self, uint8_t* buffer, int size) {
        return static_cast<FfmpegSource*>(self)->readRaw(buffer, size);
    }
    // The feed cannot seek, but it can tell the size of a file the server
    // announced, so that demuxers know the length (an MP3 file's duration is
    // estimated from it).
    static int64_t seekFeed(void* self, int64_t, int whence) {
        const auto* source = static_cast<FfmpegSource*>(self);
        if ((whence & AVSEEK_SIZE) != 0 && source->fileSize_ > 0) {
            return source->fileSize_;
        }
        return -1;
    }

    // The module error code of a failed FFmpeg call; notes its detail.
    int32_t openError(int averror);
    // For the addresses FFmpeg's demuxers open themselves.
    AVDictionary* networkOptions() const;
    int32_t openNetwork(const std::string& url, const AVInputFormat*& format, bool& direct);
    // Takes the answer the MP3 path handed over; KA_OK with direct set when
    // FFmpeg must open the address (HLS).
    int32_t openAnswered(const AVInputFormat*& format, bool& direct);
    int32_t makeFeed();
    void abandonAnswer() {
        std::lock_guard lock(answerMutex_);
        if (answer_ != nullptr) {
            answer_->abandon();
        }
    }
    int32_t openDecoder();
    int readRaw(uint8_t* buffer, int size);
    void decodeLoop();
    bool convert(const AVFrame* frame);
    void readStreamTags(const AVDictionary* update);

    // The connection the MP3 path handed over: set before open, read by the
    // network thread after it. answerMutex_ guards the pointer (not the
    // stream) where the opening thread lets it go while cancel or close, on
    // any thread, abandon it.
    std::mutex answerMutex_;
    std::unique_ptr<AnsweredStream> answer_;
    int64_t fileSize_ = 0;        // a file's announced size; 0 for a live stream
    AVIOContext* feed_ = nullptr; // what the demuxer reads; the decode thread's after open
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr; // decode thread only
    int streamIndex_ = -1;
    std::string container_; // set while opening
    ByteQueue raw_;
    std::thread networkThread_;
    std::thread decodeThread_;
};

// What FFmpeg's error code tells a listener. Its http protocol keeps neither
// the reason phrase nor other status codes, and reports a name that did not
// resolve or a refused certificate only as an input/output error.
Foundation::FailureDetail detailOf(int averror) {
    using Cause = Foundation::FailureDetail::Cause;
    switch (averror) {
    case AVERROR_HTTP_BAD_REQUEST:
        return {Cause::HttpStatus, 400, "Bad Request"};
    case AVERROR_HTTP_UNAUTHORIZED:
        return {Cause::HttpStatus, 401, "Unauthorized"};
    case AVERROR_HTTP_FORBIDDEN:
        return {Cause::HttpStatus, 403, "Forbidden"};
    case AVERROR_HTTP_NOT_FOUND:
        return {Cause::HttpStatus, 404, "Not Found"};
    case AVERROR_HTTP_OTHER_4XX:
        return {Cause::HttpStatus, 0, "client error"};
    case AVERROR_HTTP_SERVER_ERROR:
        return {Cause::HttpStatus, 0, "server error"};
    default:
        return averror < 0 ? Foundation::systemFailureDetail(AVUNERROR(averror))
                           : Foundation::FailureDetail{};
    }
}

int32_t FfmpegSource::openError(int averror) {
    failure_ = detailOf(averror);
    if (averror == AVERROR_EXIT || averror == AVERROR(ETIMEDOUT)) {
        return openFailure(KA_ERROR_TIMEOUT);
    }
    if (averror == AVERROR(ENOMEM)) {
        return openFailure(KA_ERROR_MEM);
    }
    if (averror == AVERROR_INVALIDDATA || averror == AVERROR_DEMUXER_NOT_FOUND ||
        averror == AVERROR_DECODER_NOT_FOUND || averror == AVERROR_STREAM_NOT_FOUND) {
        return openFailure(KA_ERROR_FILEFORM);
    }
    // Refused, no host, HTTP 4xx/5xx, unknown protocol: the address failed,
    // and the caller may try the next one.
    return openFailure(KA_ERROR_FILEOPEN);
}

AVDictionary* FfmpegSource::networkOptions() const {
    AVDictionary* options = nullptr;
    if (!config_.agent.empty()) {
        av_dict_set(&options, "user_agent", config_.agent.c_str(), 0);
    }
    if (!config_.proxy.empty()) {
        av_dict_set(&options, "http_proxy", ("http://" + config_.proxy).c_str(), 0);
    }
    av_dict_set(&options, "tls_verify", "1", 0);
    // FFmpeg's TLS layer then trusts this file instead of the system store.
    // Without one set, SSL_CERT_FILE chooses it, as it does for OpenSSL.
    const char* environmentCaFile = std::getenv("SSL_CERT_FILE");
    if (!config_.caFile.empty()) {
        av_dict_set(&options, "ca_file", config_.caFile.c_str(), 0);
    } else if (environmentCaFile != nullptr && *environmentCaFile != '\0') {
        av_dict_set(&options, "ca_file", environmentCaFile, 0);
    }
    return options;
}

// Sets direct for addresses FFmpeg's demuxers must open themselves (HLS,
// mms, rtsp, or a playlist of HLS).
int32_t FfmpegSource::openNetwork(const std::string& url, const AVInputFormat*& format,
                                  bool& direct) {
    if (answer_ != nullptr) {
        return openAnswered(format, direct);
    }
    // The MP3 source opens every other http(s) address and hands its
    // connection over; FFmpeg's own http protocol is not used for them.
    if (isHttpUrl(url) && !isHlsUrl(url)) {
        return KA_ERROR_FILEOPEN;
    }
    direct = true;
    format = isHlsUrl(url) ? av_find_input_format("hls") : nullptr;
    return KA_OK;
}

int32_t FfmpegSource::openAnswered(const AVInputFormat*& format, bool& direct) {
    const std::string mime = answer_->header("Content-Type");
    if (isPlaylistMime(mime)) {
        // HLS: its playlist names segments relative to the address, which
        // FFmpeg's demuxer resolves and fetches itself, so it opens the
        // address anew and this connection is let go.
        std::unique_ptr<AnsweredStream> unused;
        {
            std::lock_guard lock(answerMutex_);
            unused = std::move(answer_);
        }
        direct = true;
        format = av_find_input_format("hls");
        return KA_OK;
    }
    if (isNotAudioMime(mime)) {
        return KA_ERROR_FILEFORM;
    }
    tags_.setHeaders(answer_->icyHeaders(), mime);
    bitrate_ = tags_.icyBitrate();
    if (answer_->contentLength() > 0 && tags_.get(KA_TAG_ICY) == nullptr) {
        fileSize_ = answer_->contentLength();
        lengthBytes_ = 0; // known once the duration is known
    } else {
        flags_ |= KA_STREAM_BLOCK;
    }
    if (const char* name = demuxerForMime(mime)) {
        format = av_find_input_format(name);
    }
    networkThread_ = std::thread([this] { pumpBody(*answer_, raw_); });
    return makeFeed();
}

int32_t FfmpegSource::makeFeed() {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBlock));
    feed_ = buffer == nullptr
                ? nullptr
                : avio_alloc_context(buffer, kReadBlock, 0, this, &FfmpegSource::readFeed, nullptr,
                                     &FfmpegSource::seekFeed);
    if (feed_ == nullptr) {
        av_free(buffer);
        return KA_ERROR_MEM;
    }
    feed_->seekable = 0;
    return KA_OK;
}

int32_t FfmpegSource::open(const std::string& url) {
    startDeadline();
    const AVInputFormat* format = nullptr;
    bool direct = false;
    if (const int32_t code = openNetwork(url, format, direct); code != KA_OK) {
        return code;
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) {
        return KA_ERROR_MEM;
    }
    format_->interrupt_callback = {&FfmpegSource::interruptedCallback, this};
    // Enough to find the stream's parameters without delaying the start.
    format_->probesize = 64 * 1024;
    format_->max_analyze_duration = AV_TIME_BASE / 2;
    AVDictionary* options = nullptr;
    int opened = 0;
    if (direct) {
        options = networkOptions();
        std::string address = url;
        if (lowered(url).rfind("mms://", 0) == 0) {
            address = "mmsh://" + url.substr(6); // most mms servers speak mms over http
        }
        opened = avformat_open_input(&format_, address.c_str(), format, &options);
    } else {
        format_->pb = feed_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        opened = avformat_open_input(&format_, nullptr, format, nullptr);
    }
    av_dict_free(&options);
    if (opened < 0) {
        return openError(opened);
    }
    if (const int found = avformat_find_stream_info(format_, nullptr); found < 0) {
        return openError(found);
    }
    container_ = format_->iformat->name;
    return openDecoder();
}

int32_t FfmpegSource::openDecoder() {
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex_ < 0) {
        return cancelled() ? KA_ERROR_NOPLAY : KA_ERROR_FILEFORM;
    }
    const AVStream* stream = format_->streams[streamIndex_];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr) {
        return KA_ERROR_FILEFORM;
    }
    codec_ = avcodec_alloc_context3(decoder);
    if (codec_ == nullptr) {
        return KA_ERROR_MEM;
    }
    if (avcodec_parameters_to_context(codec_, stream->codecpar) < 0 ||
        avcodec_open2(codec_, decoder, nullptr) < 0) {
        return KA_ERROR_FILEFORM;
    }
    const auto rate = static_cast<uint32_t>(std::max(stream->codecpar->sample_rate, 0));
    const auto chans = static_cast<uint32_t>(std::max(stream->codecpar->ch_layout.nb_channels, 0));
    if (rate == 0 || chans == 0) {
        return KA_ERROR_FILEFORM;
    }
    setFormat(rate, std::min(chans, 8u));
    ctype_ = ctypeOf(stream->codecpar->codec_id, container_.c_str());
    const int64_t bitRate =
        stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : format_->bit_rate;
    if (bitrate_ == 0 && bitRate > 0) {
        bitrate_ = static_cast<uint32_t>(bitRate / 1000);
    }
    if (lengthBytes_ == 0 && format_->duration > 0) {
        const uint64_t bytesPerMs = static_cast<uint64_t>(rate_) * chans_ * 2 / 1000;
        lengthBytes_ = static_cast<uint64_t>(format_->duration) * bytesPerMs / 1000;
        lengthBytes_ -= lengthBytes_ % (static_cast<uint64_t>(chans_) * 2);
    } else {
        lengthBytes_ = ~uint64_t{0};
    }
    const TagPairs container = pairsOf(format_->metadata);
    const TagPairs streamTags = pairsOf(stream->metadata);
    tags_.setStreamTags(ctype_, container, stream->metadata != nullptr ? &streamTags : nullptr,
                        bitRate);
    deadlineArmed_ = false;
    decodeThread_ = std::thread([this] { decodeLoop(); });
    return KA_OK;
}

int FfmpegSource::readRaw(uint8_t* buffer, int size) {
    for (;;) {
        if (interrupted()) {
            return AVERROR_EXIT;
        }
        const int got = popRaw(raw_, buffer, static_cast<size_t>(size));
        if (got != 0) {
            return got < 0 ? AVERROR_EOF : got;
        }
    }
}

void FfmpegSource::readStreamTags(const AVDictionary* update) {
    if (tags_.setCommentUpdate(ctype_, pairsOf(update))) {
        fireSync(ctype_ == KA_CTYPE_WMA ? KA_SYNC_WMA_CHANGE : KA_SYNC_OGG_CHANGE, 0);
    }
}

void FfmpegSource::decodeLoop() {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = packet != nullptr && frame != nullptr;
    while (ok && !stopping()) {
        const int read = av_read_frame(format_, packet);
        if (read == AVERROR(EAGAIN)) {
            continue;
        }
        const bool end = read < 0;
        if (!end && packet->stream_index != streamIndex_) {
            av_packet_unref(packet);
            continue;
        }
        if (!end) {
            size_t size = 0;
            const uint8_t* side =
                av_packet_get_side_data(packet, AV_PKT_DATA_METADATA_UPDATE, &size);
            if (side != nullptr) {
                AVDictionary* update = nullptr;
                if (av_packet_unpack_dictionary(side, size, &update) >= 0) {
                    readStreamTags(update);
                }
                av_dict_free(&update);
            }
        }
        // A packet the decoder rejects is skipped; the stream goes on.
        static_cast<void>(avcodec_send_packet(codec_, end ? nullptr : packet));
        av_packet_unref(packet);
        while (avcodec_receive_frame(codec_, frame) == 0) {
            ok = convert(frame) && ok;
            av_frame_unref(frame);
        }
        if (end) {
            break;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    endDecode();
}

// Converts to S16 at the rate and channel count the stream started with. A
// later change (a chained Ogg stream with another format) is resampled to
// the first format, since outputs and recorders were set up for it.
bool FfmpegSource::convert(const AVFrame* frame) {
    if (swr_ == nullptr || !swr_is_initialized(swr_)) {
        swr_free(&swr_);
    }
    int64_t inRate = 0;
    if (swr_ != nullptr) {
        av_opt_get_int(swr_, "in_sample_rate", 0, &inRate);
        int64_t inFormat = AV_SAMPLE_FMT_NONE;
        av_opt_get_int(swr_, "in_sample_fmt", 0, &inFormat);
        AVChannelLayout inLayout{};
        av_opt_get_chlayout(swr_, "in_chlayout", 0, &inLayout);
        const bool same = inRate == frame->sample_rate && inFormat == frame->format &&
                          av_channel_layout_compare(&inLayout, &frame->ch_layout) == 0;
        av_channel_layout_uninit(&inLayout);
        if (!same) {
            swr_free(&swr_);
        }
    }
    if (swr_ == nullptr) {
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, static_cast<int>(chans_));
        const int made = swr_alloc_set_opts2(
            &swr_, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(rate_),
            const_cast<AVChannelLayout*>(&frame->ch_layout),
            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (made < 0 || swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
    }
    const int capacity = swr_get_out_samples(swr_, frame->nb_samples);
    if (capacity <= 0) {
        return true;
    }
    std::vector<uint8_t> out(static_cast<size_t>(capacity) * chans_ * 2);
    uint8_t* outPlanes[1] = {out.data()};
    const int frames =
        swr_convert(swr_, outPlanes, capacity, const_cast<const uint8_t**>(frame->extended_data),
                    frame->nb_samples);
    if (frames < 0) {
        return false;
    }
    pushPcm(out.data(), static_cast<size_t>(frames) * chans_ * 2);
    return true;
}

} // namespace

} // namespace KestrovaAudio

extern "C" __attribute__((visibility("default"))) KestrovaAudio::StreamSource*
kestrova_av_create_source(uint32_t abi, const KestrovaAudio::SourceSetup* setup) {
    if (abi != KESTROVA_AV_ABI || setup == nullptr) {
        return nullptr;
    }
    // FFmpeg reports every damaged frame of a radio stream on stderr; the
    // module reports failures through its error codes instead. This is
    // process-wide, and the module is the process's only FFmpeg user.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    return new (std::nothrow) KestrovaAudio::FfmpegSource(*setup);
}
