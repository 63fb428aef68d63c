// The parts the lean sources share, and the choice between them.
#include "audio/module/LeanSource.h"

#include <cstdlib>
#include <string_view>

namespace KestrovaAudio {

namespace {

const char* codecName(uint32_t codec) {
    switch (codec) {
    case KA_CTYPE_MP3:
        return "mp3";
    case KA_CTYPE_OGG:
        return "vorbis";
    case KA_CTYPE_OPUS:
        return "opus";
    case KA_CTYPE_AAC:
        return "aac";
    default:
        return nullptr;
    }
}

} // namespace

bool ffmpegChosenFor(uint32_t codec) {
    const char* list = std::getenv("KESTROVA_FFMPEG_CODECS");
    const char* name = codecName(codec);
    if (list == nullptr || name == nullptr) {
        return false;
    }
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        if (entry == name || entry == "all") {
            return true;
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

std::unique_ptr<StreamSource> createLeanSource(uint32_t codec, const SourceSetup& setup) {
    if (ffmpegChosenFor(codec)) {
        return nullptr;
    }
    switch (codec) {
    case KA_CTYPE_OGG:
        return createVorbisSource(setup);
    case KA_CTYPE_OPUS:
        return createOpusSource(setup);
    case KA_CTYPE_AAC:
        return createAacSource(setup);
    default:
        return nullptr;
    }
}

int32_t LeanSource::open(const std::string&) {
    startDeadline();
    if (answer_ == nullptr) {
        return KA_ERROR_FILEOPEN;
    }
    const std::string mime = answer_->header("Content-Type");
    tags_.setHeaders(answer_->icyHeaders(), mime);
    bitrate_ = tags_.icyBitrate();
    if (answer_->contentLength() > 0 && tags_.get(KA_TAG_ICY) == nullptr) {
        fileSize_ = answer_->contentLength();
    } else {
        flags_ |= KA_STREAM_BLOCK;
    }
    networkThread_ = std::thread([this] { pumpBody(*answer_, raw_); });
    if (const int32_t code = openDecoder(); code != KA_OK) {
        return code;
    }
    deadlineArmed_ = false;
    decodeThread_ = std::thread([this] {
        decode();
        endDecode();
    });
    return KA_OK;
}

void LeanSource::close() {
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

size_t LeanSource::readRaw(uint8_t* buffer, size_t size) {
    for (;;) {
        if (interrupted()) {
            return 0;
        }
        const int got = popRaw(raw_, buffer, size);
        if (got != 0) {
            return got < 0 ? 0 : static_cast<size_t>(got);
        }
    }
}

bool LeanSource::pushFrames(const int16_t* pcm, size_t frames, uint32_t rate, uint32_t chans) {
    if (frames == 0) {
        return !stopping();
    }
    if (rate == rate_ && chans == chans_) {
        return pushPcm(reinterpret_cast<const uint8_t*>(pcm), frames * chans * 2);
    }
    if (!convert_) {
        convert_.emplace(rate_, chans_);
    }
    converted_.clear();
    convert_->convert(pcm, frames, rate, chans, converted_);
    return pushPcm(reinterpret_cast<const uint8_t*>(converted_.data()), converted_.size() * 2);
}

} // namespace KestrovaAudio
