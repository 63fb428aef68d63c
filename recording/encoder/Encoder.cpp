// The encoder stream entry points over libmp3lame, which is loaded with
// dlopen per stream so that the module holds no state of its own between
// calls and links nothing it might not find.
#include "recording/encoder/KestrovaMp3.h"

#include <cstdarg>
#include <cstddef>
#include <dlfcn.h>
#include <lame/lame.h>
#include <new>

static_assert(sizeof(BE_CONFIG) == 331, "the configuration record is 331 bytes");
static_assert(offsetof(BE_CONFIG, dwConfig) == 0);
static_assert(offsetof(BE_CONFIG, dwStructVersion) == 4);
static_assert(offsetof(BE_CONFIG, dwStructSize) == 8);
static_assert(offsetof(BE_CONFIG, dwSampleRate) == 12);
static_assert(offsetof(BE_CONFIG, dwReSampleRate) == 16);
static_assert(offsetof(BE_CONFIG, nMode) == 20);
static_assert(offsetof(BE_CONFIG, dwBitrate) == 24);
static_assert(offsetof(BE_CONFIG, dwMaxBitrate) == 28);
static_assert(offsetof(BE_CONFIG, nPreset) == 32);
static_assert(offsetof(BE_CONFIG, dwMpegVersion) == 36);
static_assert(offsetof(BE_CONFIG, dwPsyModel) == 40);
static_assert(offsetof(BE_CONFIG, dwEmphasis) == 44);
static_assert(offsetof(BE_CONFIG, bPrivate) == 48);
static_assert(offsetof(BE_CONFIG, bCRC) == 52);
static_assert(offsetof(BE_CONFIG, bCopyright) == 56);
static_assert(offsetof(BE_CONFIG, bOriginal) == 60);
static_assert(offsetof(BE_CONFIG, bWriteVBRHeader) == 64);
static_assert(offsetof(BE_CONFIG, bEnableVBR) == 68);
static_assert(offsetof(BE_CONFIG, nVBRQuality) == 72);
static_assert(offsetof(BE_CONFIG, dwVbrAbr_bps) == 76);
static_assert(offsetof(BE_CONFIG, nVbrMethod) == 80);
static_assert(offsetof(BE_CONFIG, bNoRes) == 84);
static_assert(offsetof(BE_CONFIG, bStrictIso) == 88);
static_assert(offsetof(BE_CONFIG, nQuality) == 92);
static_assert(offsetof(BE_CONFIG, btReserved) == 94);

namespace {

constexpr uint8_t kModuleMajor = 1;
constexpr uint8_t kModuleMinor = 0;

// The part of libmp3lame the module calls, resolved by name.
struct LameApi {
    void* library = nullptr;
    decltype(&lame_init) init = nullptr;
    decltype(&lame_close) close = nullptr;
    decltype(&lame_set_in_samplerate) setInSamplerate = nullptr;
    decltype(&lame_set_out_samplerate) setOutSamplerate = nullptr;
    decltype(&lame_set_num_channels) setNumChannels = nullptr;
    decltype(&lame_set_mode) setMode = nullptr;
    decltype(&lame_set_brate) setBrate = nullptr;
    decltype(&lame_set_quality) setQuality = nullptr;
    decltype(&lame_set_copyright) setCopyright = nullptr;
    decltype(&lame_set_original) setOriginal = nullptr;
    decltype(&lame_set_error_protection) setErrorProtection = nullptr;
    decltype(&lame_set_extension) setExtension = nullptr;
    decltype(&lame_set_emphasis) setEmphasis = nullptr;
    decltype(&lame_set_strict_ISO) setStrictIso = nullptr;
    decltype(&lame_set_disable_reservoir) setDisableReservoir = nullptr;
    decltype(&lame_set_bWriteVbrTag) setWriteVbrTag = nullptr;
    decltype(&lame_set_VBR) setVbr = nullptr;
    decltype(&lame_set_errorf) setErrorf = nullptr;
    decltype(&lame_set_debugf) setDebugf = nullptr;
    decltype(&lame_set_msgf) setMsgf = nullptr;
    decltype(&lame_init_params) initParams = nullptr;
    decltype(&lame_get_framesize) getFramesize = nullptr;
    decltype(&lame_encode_buffer) encode = nullptr;
    decltype(&lame_encode_buffer_interleaved) encodeInterleaved = nullptr;
    decltype(&lame_encode_flush) flush = nullptr;
    decltype(&get_lame_version_numerical) versionNumerical = nullptr;

    LameApi() = default;
    LameApi(const LameApi&) = delete;
    LameApi& operator=(const LameApi&) = delete;
    ~LameApi() {
        if (library != nullptr) {
            dlclose(library);
        }
    }

    template <typename F> bool resolve(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(library, name));
        return slot != nullptr;
    }

    // False, with nothing usable, when the library or any function is missing.
    bool load() {
        library = dlopen("libmp3lame.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        return resolve(init, "lame_init") && resolve(close, "lame_close") &&
               resolve(setInSamplerate, "lame_set_in_samplerate") &&
               resolve(setOutSamplerate, "lame_set_out_samplerate") &&
               resolve(setNumChannels, "lame_set_num_channels") &&
               resolve(setMode, "lame_set_mode") && resolve(setBrate, "lame_set_brate") &&
               resolve(setQuality, "lame_set_quality") &&
               resolve(setCopyright, "lame_set_copyright") &&
               resolve(setOriginal, "lame_set_original") &&
               resolve(setErrorProtection, "lame_set_error_protection") &&
               resolve(setExtension, "lame_set_extension") &&
               resolve(setEmphasis, "lame_set_emphasis") &&
               resolve(setStrictIso, "lame_set_strict_ISO") &&
               resolve(setDisableReservoir, "lame_set_disable_reservoir") &&
               resolve(setWriteVbrTag, "lame_set_bWriteVbrTag") &&
               resolve(setVbr, "lame_set_VBR") && resolve(setErrorf, "lame_set_errorf") &&
               resolve(setDebugf, "lame_set_debugf") && resolve(setMsgf, "lame_set_msgf") &&
               resolve(initParams, "lame_init_params") &&
               resolve(getFramesize, "lame_get_framesize") &&
               resolve(encode, "lame_encode_buffer") &&
               resolve(encodeInterleaved, "lame_encode_buffer_interleaved") &&
               resolve(flush, "lame_encode_flush") &&
               resolve(versionNumerical, "get_lame_version_numerical");
    }
};

// LAME prints warnings to the terminal by default; a recorder has no use
// for them.
void quiet(const char* /*format*/, va_list /*args*/) {}

bool isMp3Rate(uint32_t rate) {
    switch (rate) {
    case 8000:
    case 11025:
    case 12000:
    case 16000:
    case 22050:
    case 24000:
    case 32000:
    case 44100:
    case 48000:
        return true;
    default:
        return false;
    }
}

// LAME's documented worst case for one call of framesPerChannel frames.
uint32_t outputBound(uint32_t framesPerChannel) {
    return framesPerChannel + framesPerChannel / 4 + 7200;
}

} // namespace

struct BeStream {
    LameApi lame;
    lame_global_flags* flags = nullptr;
    int channels = 2;
    uint32_t samplesPerChunk = 0; // 16-bit values of all channels
    uint32_t bufferSize = 0;

    BeStream() = default;
    BeStream(const BeStream&) = delete;
    BeStream& operator=(const BeStream&) = delete;
    ~BeStream() {
        if (flags != nullptr) {
            lame.close(flags);
        }
    }
};

extern "C" {

BE_API BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samplesPerChunk, uint32_t* bufferSize,
                           HBE_STREAM* stream) {
    if (config == nullptr || samplesPerChunk == nullptr || bufferSize == nullptr ||
        stream == nullptr) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    *stream = nullptr;
    if (config->dwConfig != BE_CONFIG_LAME || config->dwStructSize < sizeof(BE_CONFIG)) {
        return BE_ERR_INVALID_FORMAT;
    }
    if (config->dwSampleRate == 0 || config->nMode < 0 || config->nMode > 3) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    auto* created = new (std::nothrow) BeStream;
    if (created == nullptr) {
        return BE_ERR_NO_MORE_HANDLES;
    }
    if (!created->lame.load() || (created->flags = created->lame.init()) == nullptr) {
        delete created;
        return BE_ERR_NO_MORE_HANDLES;
    }
    LameApi& lame = created->lame;
    lame_global_flags* flags = created->flags;
    lame.setErrorf(flags, quiet);
    lame.setDebugf(flags, quiet);
    lame.setMsgf(flags, quiet);

    created->channels = config->nMode == BE_MP3_MODE_MONO ? 1 : 2;
    uint32_t outRate = config->dwReSampleRate;
    if (outRate == 0 && isMp3Rate(config->dwSampleRate)) {
        outRate = config->dwSampleRate;
    }
    static constexpr MPEG_mode kModes[] = {STEREO, JOINT_STEREO, DUAL_CHANNEL, MONO};
    const bool accepted =
        lame.setInSamplerate(flags, static_cast<int>(config->dwSampleRate)) == 0 &&
        lame.setOutSamplerate(flags, static_cast<int>(outRate)) == 0 &&
        lame.setNumChannels(flags, created->channels) == 0 &&
        lame.setMode(flags, kModes[config->nMode]) == 0 && lame.setVbr(flags, vbr_off) == 0 &&
        lame.setBrate(flags, static_cast<int>(config->dwBitrate)) == 0 &&
        lame.setQuality(flags, config->nPreset == 2 ? 2 : 5) == 0 &&
        lame.setCopyright(flags, config->bCopyright != 0 ? 1 : 0) == 0 &&
        lame.setOriginal(flags, config->bOriginal != 0 ? 1 : 0) == 0 &&
        lame.setErrorProtection(flags, config->bCRC != 0 ? 1 : 0) == 0 &&
        lame.setExtension(flags, config->bPrivate != 0 ? 1 : 0) == 0 &&
        lame.setEmphasis(flags, static_cast<int>(config->dwEmphasis)) == 0 &&
        lame.setStrictIso(flags, config->bStrictIso != 0 ? 1 : 0) == 0 &&
        lame.setDisableReservoir(flags, config->bNoRes != 0 ? 1 : 0) == 0 &&
        // beWriteVBRHeader builds the header from the finished file, which
        // may be any stretch of the stream; LAME's own would describe the
        // whole stream instead.
        lame.setWriteVbrTag(flags, 0) == 0 && lame.initParams(flags) >= 0;
    if (!accepted) {
        delete created;
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    const int frameSize = lame.getFramesize(flags);
    if (frameSize <= 0) {
        delete created;
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    created->samplesPerChunk = static_cast<uint32_t>(frameSize * created->channels);
    created->bufferSize = outputBound(static_cast<uint32_t>(frameSize));
    *samplesPerChunk = created->samplesPerChunk;
    *bufferSize = created->bufferSize;
    *stream = created;
    return BE_ERR_SUCCESSFUL;
}

BE_API BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t count, const int16_t* samples,
                            uint8_t* output, uint32_t* outBytes) {
    if (stream == nullptr || output == nullptr || outBytes == nullptr ||
        (samples == nullptr && count != 0)) {
        return BE_ERR_INVALID_HANDLE;
    }
    *outBytes = 0;
    if (count > stream->samplesPerChunk) {
        return BE_ERR_BUFFER_TOO_SMALL;
    }
    const int frames = static_cast<int>(count / static_cast<uint32_t>(stream->channels));
    if (frames == 0) {
        return BE_ERR_SUCCESSFUL;
    }
    const int capacity = static_cast<int>(stream->bufferSize);
    const int written =
        stream->channels == 1
            ? stream->lame.encode(stream->flags, samples, samples, frames, output, capacity)
            : stream->lame.encodeInterleaved(stream->flags, const_cast<short*>(samples), frames,
                                             output, capacity);
    if (written < 0) {
        return BE_ERR_BUFFER_TOO_SMALL;
    }
    *outBytes = static_cast<uint32_t>(written);
    return BE_ERR_SUCCESSFUL;
}

BE_API BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* outBytes) {
    if (stream == nullptr || output == nullptr || outBytes == nullptr) {
        return BE_ERR_INVALID_HANDLE;
    }
    const int written =
        stream->lame.flush(stream->flags, output, static_cast<int>(stream->bufferSize));
    *outBytes = written > 0 ? static_cast<uint32_t>(written) : 0;
    return written < 0 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_SUCCESSFUL;
}

BE_API BE_ERR beCloseStream(HBE_STREAM stream) {
    if (stream == nullptr) {
        return BE_ERR_INVALID_HANDLE;
    }
    delete stream;
    return BE_ERR_SUCCESSFUL;
}

BE_API void beVersion(BE_VERSION* version) {
    if (version == nullptr) {
        return;
    }
    *version = BE_VERSION{kModuleMajor, kModuleMinor, 0, 0};
    LameApi lame;
    if (lame.load()) {
        lame_version_t numbers{};
        lame.versionNumerical(&numbers);
        version->byMajorVersion = static_cast<uint8_t>(numbers.major);
        version->byMinorVersion = static_cast<uint8_t>(numbers.minor);
    }
}

} // extern "C"
