// Source channels: open an address with the right decoder and hand its
// audio, tags and syncs out through the handle table.
//
// An http(s) address is opened by the MP3 source (Mpg123Source.cpp), which
// decodes plain MP3 itself. Another stream goes on through the same
// connection, so that the station sees one request per play: to a lean
// decoder (LeanSource.h) when its first bytes show Ogg Vorbis, Ogg Opus or
// ADTS AAC, else to the FFmpeg source of the companion module, loaded on
// first use (FfmpegLoader.cpp), which also opens HLS, mms and rtsp addresses.
#include "audio/module/FfmpegLoader.h"
#include "audio/module/Internal.h"
#include "audio/module/LeanSource.h"
#include "audio/module/Mpg123Source.h"
#include "audio/module/UrlText.h"

#include <set>

namespace KestrovaAudio {

namespace {

class SourceChannel final : public Channel, public SourceEvents {
public:
    // Opens the address; answers a module error code.
    int32_t open(const std::string& url, const SourceSetup& setup);
    // Why the open failed, once it has returned.
    [[nodiscard]] Foundation::FailureDetail failure(int32_t code) const {
        Foundation::FailureDetail detail =
            source_ != nullptr ? source_->failure() : Foundation::FailureDetail{};
        if (code == KA_ERROR_TIMEOUT && detail.cause == Foundation::FailureDetail::Cause::None) {
            detail.cause = Foundation::FailureDetail::Cause::TimedOut;
        }
        return detail;
    }
    void cancel() {
        std::lock_guard lock(sourceMutex_);
        cancelled_ = true;
        if (opening_ != nullptr) {
            opening_->cancel();
        }
    }

    void close() override {
        if (source_ != nullptr) {
            source_->close();
        }
    }
    uint32_t getData(void* buffer, uint32_t length) override {
        return source_->getData(buffer, length);
    }
    uint32_t isActive() override { return source_->isActive(); }
    bool info(ka_channel_info& info) override {
        source_->info(info);
        return true;
    }
    const char* tags(uint32_t type) override {
        const char* list = source_->tags(type);
        if (list == nullptr) {
            setError(KA_ERROR_NOTAVAIL);
        }
        return list;
    }
    // A decode-only source is read, never played.
    int32_t play(bool) override { return KA_ERROR_DECODE; }
    int32_t stop() override { return KA_ERROR_DECODE; }
    uint64_t length() override { return source_->length(); }
    uint64_t position() override { return source_->position(); }

    void sourceSync(uint32_t type, uint32_t data) override { fireSync(type, data, true); }

private:
    // Runs one source's open, reachable by cancel meanwhile.
    int32_t tryOpen(StreamSource& source, const std::string& url);

    // Set by open, read-only once the channel is in the handle table.
    std::unique_ptr<StreamSource> source_;
    // sourceMutex_ guards opening_ and cancelled_: the opening thread sets
    // them, ka_cancel_opens (any thread) reads them.
    std::mutex sourceMutex_;
    StreamSource* opening_ = nullptr;
    bool cancelled_ = false;
};

int32_t SourceChannel::tryOpen(StreamSource& source, const std::string& url) {
    {
        std::lock_guard lock(sourceMutex_);
        if (cancelled_) {
            return KA_ERROR_NOPLAY;
        }
        opening_ = &source;
    }
    const int32_t code = source.open(url);
    std::lock_guard lock(sourceMutex_);
    opening_ = nullptr;
    return code;
}

int32_t SourceChannel::open(const std::string& url, const SourceSetup& setup) {
    bool answered = false;                  // a server answered with a type the MP3 source left
    std::unique_ptr<AnsweredStream> answer; // that answer's connection, to go on with
    if (isHttpUrl(url) && !isHlsUrl(url)) {
        std::unique_ptr<StreamSource> mp3 = createMpg123Source(setup);
        const int32_t code = tryOpen(*mp3, url);
        if (code != kHandOver) {
            source_ = std::move(mp3);
            return code;
        }
        answer = mp3->takeAnswer();
        const uint32_t codec = mp3->handOverCodec();
        mp3->close();
        answered = true;
        if (answer != nullptr) {
            if (std::unique_ptr<StreamSource> next = createLeanSource(codec, setup)) {
                next->adoptAnswer(std::move(answer));
                const int32_t opened = tryOpen(*next, url);
                source_ = std::move(next);
                return opened;
            }
        }
    }
    std::unique_ptr<StreamSource> av = createFfmpegSource(setup);
    if (av == nullptr) {
        return answered ? KA_ERROR_FILEFORM : KA_ERROR_FILEOPEN;
    }
    av->adoptAnswer(std::move(answer));
    const int32_t code = tryOpen(*av, url);
    source_ = std::move(av);
    return code;
}

// openMutex guards opening: the sources whose open is in progress, so that
// ka_cancel_opens reaches them. Entries are removed before an open returns.
struct OpenRegistry {
    std::mutex mutex;
    std::set<SourceChannel*> opening;
};
OpenRegistry& openRegistry() {
    static OpenRegistry instance;
    return instance;
}

} // namespace

uint32_t createUrlSource(const char* url, uint32_t flags, ka_download_proc proc, void* user) {
    if (url == nullptr || *url == '\0' || (flags & KA_STREAM_DECODE) == 0) {
        setError(KA_ERROR_ILLPARAM);
        return 0;
    }
    if ((flags & KA_SAMPLE_FLOAT) != 0) {
        setError(KA_ERROR_FORMAT);
        return 0;
    }
    auto channel = std::make_shared<SourceChannel>();
    SourceSetup setup;
    setup.config = configSnapshot();
    setup.flags = flags & (KA_STREAM_DECODE | KA_STREAM_STATUS);
    setup.download = proc;
    setup.downloadUser = user;
    setup.events = channel.get();
    auto& registry = openRegistry();
    {
        std::lock_guard lock(registry.mutex);
        registry.opening.insert(channel.get());
    }
    const int32_t code = channel->open(url, setup);
    {
        std::lock_guard lock(registry.mutex);
        registry.opening.erase(channel.get());
    }
    if (code != KA_OK) {
        channel->close();
        setError(code,
                 code == KA_ERROR_NOPLAY ? Foundation::FailureDetail{} : channel->failure(code));
        return 0;
    }
    setError(KA_OK);
    return addChannel(channel);
}

void cancelOpens() {
    auto& registry = openRegistry();
    std::lock_guard lock(registry.mutex);
    for (SourceChannel* source : registry.opening) {
        source->cancel();
    }
}

} // namespace KestrovaAudio
