// AAC sources in ADTS frames (AAC-LC, HE-AAC v1 and v2) decoded by libfaad.
// The frames are found here: a station joined mid-frame starts anywhere, and
// a damaged frame is skipped by looking for the next header.
#include "audio/module/CodecLibrary.h"
#include "audio/module/CodecSniff.h"
#include "audio/module/LeanSource.h"

#include <algorithm>
#include <cstring>
#include <neaacdec.h>
#include <vector>

namespace KestrovaAudio {

namespace {

// Frames decoded while opening without any sound before the stream is
// called no AAC (the first frames of HE-AAC give none).
constexpr int kOpenFrames = 64;
// Frames in a row that fail to decode before the stream is given up.
constexpr int kMaxFailures = 100;
// Samples of one AAC frame per channel, before SBR doubles them.
constexpr uint32_t kFrameSamples = 1024;

constexpr uint32_t kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};

struct FaadLibrary {
    KA_CODEC_FUNCTION(NeAACDecOpen);
    KA_CODEC_FUNCTION(NeAACDecClose);
    KA_CODEC_FUNCTION(NeAACDecGetCurrentConfiguration);
    KA_CODEC_FUNCTION(NeAACDecSetConfiguration);
    KA_CODEC_FUNCTION(NeAACDecInit);
    KA_CODEC_FUNCTION(NeAACDecDecode);
    bool loaded = false;
};

const FaadLibrary& faadLibrary() {
    static const FaadLibrary library = [] {
        FaadLibrary table;
        void* handle = openCodecLibrary("libfaad.so.2");
        table.loaded = handle != nullptr && KA_BIND_FUNCTION(handle, table, NeAACDecOpen) &&
                       KA_BIND_FUNCTION(handle, table, NeAACDecClose) &&
                       KA_BIND_FUNCTION(handle, table, NeAACDecGetCurrentConfiguration) &&
                       KA_BIND_FUNCTION(handle, table, NeAACDecSetConfiguration) &&
                       KA_BIND_FUNCTION(handle, table, NeAACDecInit) &&
                       KA_BIND_FUNCTION(handle, table, NeAACDecDecode);
        return table;
    }();
    return library;
}

class AacSource final : public LeanSource {
public:
    explicit AacSource(const SourceSetup& setup) : LeanSource(setup) {}
    ~AacSource() override {
        close();
        if (decoder_ != nullptr) {
            faadLibrary().NeAACDecClose(decoder_);
        }
    }

private:
    int32_t openDecoder() override;
    void decode() override;
    // The next whole frame in bytes_ from read_, reading more as needed:
    // its length, 0 once the bytes ended or the source is interrupted.
    size_t nextFrame();
    // Decodes the frame at read_ and moves past it; the samples and their
    // format in info. Null when the frame gave none.
    const int16_t* decodeFrame(size_t length, NeAACDecFrameInfo& info);

    NeAACDecHandle decoder_ = nullptr; // the opening thread's, then the decode thread's
    std::vector<uint8_t> bytes_;       // raw bytes from read_ on still to decode
    size_t read_ = 0;
    bool synced_ = false; // read_ is at a frame header
    bool ended_ = false;  // no more raw bytes
    // The first sound, decoded while opening, for the decode thread to push.
    std::vector<int16_t> first_;
    NeAACDecFrameInfo firstInfo_{};
};

size_t AacSource::nextFrame() {
    for (;;) {
        const uint8_t* at = bytes_.data() + read_;
        const size_t left = bytes_.size() - read_;
        if (synced_) {
            const size_t length = adtsFrameLength(at, left);
            if (length != 0 && length <= left) {
                return length;
            }
            if (length == 0 && left >= 7) {
                synced_ = false; // damaged: look for the next confirmed header
                continue;
            }
        } else {
            bool found = false;
            read_ += findAdtsFrame(at, left, found);
            synced_ = found;
            if (found) {
                continue;
            }
            // The last frame of a file has no header after it to confirm it.
            const size_t length = adtsFrameLength(bytes_.data() + read_, bytes_.size() - read_);
            if (ended_ && length != 0 && length <= bytes_.size() - read_) {
                return length;
            }
        }
        if (ended_) {
            return 0;
        }
        if (read_ > 0 && read_ >= bytes_.size() / 2) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(read_));
            read_ = 0;
        }
        const size_t before = bytes_.size();
        bytes_.resize(before + kReadBlock);
        const size_t got = readRaw(bytes_.data() + before, kReadBlock);
        bytes_.resize(before + got);
        ended_ = got == 0;
    }
}

const int16_t* AacSource::decodeFrame(size_t length, NeAACDecFrameInfo& info) {
    info = {};
    void* samples = faadLibrary().NeAACDecDecode(decoder_, &info, bytes_.data() + read_,
                                                 static_cast<unsigned long>(length));
    read_ += length;
    if (samples == nullptr || info.error != 0 || info.samples == 0 || info.channels == 0 ||
        info.samplerate == 0) {
        return nullptr;
    }
    return static_cast<const int16_t*>(samples);
}

int32_t AacSource::openDecoder() {
    const FaadLibrary& library = faadLibrary();
    size_t length = nextFrame();
    if (length == 0) {
        return openFailure(KA_ERROR_FILEFORM);
    }
    decoder_ = library.NeAACDecOpen();
    if (decoder_ == nullptr) {
        return KA_ERROR_MEM;
    }
    NeAACDecConfigurationPtr config = library.NeAACDecGetCurrentConfiguration(decoder_);
    config->outputFormat = FAAD_FMT_16BIT;
    config->defObjectType = LC;
    library.NeAACDecSetConfiguration(decoder_, config);
    // The format the first decoded frame tells is the one that counts.
    unsigned long initRate = 0;
    unsigned char initChans = 0;
    if (library.NeAACDecInit(decoder_, bytes_.data() + read_, static_cast<unsigned long>(length),
                             &initRate, &initChans) < 0) {
        return KA_ERROR_FILEFORM;
    }
    // The stream's bit rate from its frame sizes, where the station does
    // not tell it.
    const uint32_t coreRate = kSampleRates[(bytes_[read_ + 2] >> 2) & 0x0F];
    const uint32_t channelConfig = ((bytes_[read_ + 2] & 0x01) << 2) | (bytes_[read_ + 3] >> 6);
    uint64_t frameBytes = 0;
    uint64_t frames = 0;
    for (int tries = 0; length != 0 && tries < kOpenFrames; ++tries) {
        frameBytes += length;
        ++frames;
        NeAACDecFrameInfo info{};
        if (const int16_t* samples = decodeFrame(length, info)) {
            // libfaad takes a low-rate mono stream for HE-AAC until the frames
            // say otherwise, and plays it at twice the rate in stereo. A stream
            // without SBR and parametric stereo keeps its own format, as FFmpeg
            // plays it: the doubled samples are taken back by the conversion.
            uint32_t rate = info.samplerate;
            uint32_t chans = std::min<uint32_t>(info.channels, 8);
            if (info.sbr == NO_SBR_UPSAMPLED) {
                rate = coreRate;
            }
            if (info.ps == 0 && chans == 2 && channelConfig == 1) {
                chans = 1;
            }
            setFormat(rate, chans);
            first_.assign(samples, samples + info.samples);
            firstInfo_ = info;
            break;
        }
        length = nextFrame();
    }
    if (first_.empty()) {
        return openFailure(KA_ERROR_FILEFORM);
    }
    ctype_ = KA_CTYPE_AAC;
    const uint64_t bitsPerSecond = frameBytes * 8 * coreRate / (frames * kFrameSamples);
    if (bitrate_ == 0) {
        bitrate_ = static_cast<uint32_t>(bitsPerSecond / 1000);
    }
    if (isFile() && bitsPerSecond > 0) {
        // As FFmpeg estimates an ADTS file's duration: from its size.
        const uint64_t bytesPerSecond = static_cast<uint64_t>(rate_) * chans_ * 2;
        lengthBytes_ = static_cast<uint64_t>(fileSize()) * 8 * bytesPerSecond / bitsPerSecond;
        lengthBytes_ -= lengthBytes_ % (static_cast<uint64_t>(chans_) * 2);
    }
    return KA_OK;
}

void AacSource::decode() {
    if (!pushFrames(first_.data(), first_.size() / firstInfo_.channels, firstInfo_.samplerate,
                    firstInfo_.channels)) {
        return;
    }
    first_ = {};
    int failures = 0; // in a row
    while (!stopping()) {
        const size_t length = nextFrame();
        if (length == 0) {
            break;
        }
        NeAACDecFrameInfo info{};
        const int16_t* samples = decodeFrame(length, info);
        if (samples == nullptr) {
            if (info.error != 0 && ++failures > kMaxFailures) {
                break;
            }
            continue; // a damaged frame is skipped; the stream goes on
        }
        failures = 0;
        if (!pushFrames(samples, info.samples / info.channels, info.samplerate, info.channels)) {
            break;
        }
    }
}

} // namespace

std::unique_ptr<StreamSource> createAacSource(const SourceSetup& setup) {
    if (!faadLibrary().loaded) {
        return nullptr;
    }
    return std::make_unique<AacSource>(setup);
}

} // namespace KestrovaAudio
