#include "recording/LameWriter.h"

#include "recording/Mp3Writer.h"

#include <dlfcn.h>
#include <string>
#include <utility>

namespace Recording {

using Foundation::EString;

namespace {

template <typename F> bool resolve(void* handle, F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    return slot != nullptr;
}

} // namespace

LameWriter::Module LameWriter::loadModule(const EString& moduleFolder) {
    const std::string folder = RecordingFile::systemPath(moduleFolder);
    const std::string path = (folder.empty() ? std::string("./") : folder + "/") + kModuleName;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return {};
    }
    Module found;
    found.handle = handle;
    if (resolve(handle, found.initStream, "beInitStream") &&
        resolve(handle, found.encodeChunk, "beEncodeChunk") &&
        resolve(handle, found.deinitStream, "beDeinitStream") &&
        resolve(handle, found.closeStream, "beCloseStream") &&
        resolve(handle, found.version, "beVersion") &&
        resolve(handle, found.writeVbrHeader, "beWriteVBRHeader")) {
        return found;
    }
    dlclose(handle);
    return {};
}

LameWriter::LameWriter(const EString& moduleFolder) : module(loadModule(moduleFolder)) {}

bool LameWriter::moduleComplete(const EString& moduleFolder) {
    const Module found = loadModule(moduleFolder);
    if (found.handle == nullptr) {
        return false;
    }
    dlclose(found.handle);
    return true;
}

LameWriter::~LameWriter() {
    std::lock_guard guard(lock);
    closeFileLocked();
    if (streamRunning()) {
        module.closeStream(stream);
        stream = nullptr;
    }
    if (module.handle != nullptr) {
        dlclose(module.handle);
    }
}

int LameWriter::snapBitrate(int kbps) {
    // Unsigned, so that a negative setting counts as huge and gives 320.
    const auto value = static_cast<unsigned>(kbps);
    static constexpr std::pair<unsigned, int> kSteps[] = {
        {36, 32},   {44, 40},   {48, 48},   {60, 56},   {64, 64},   {72, 80},  {104, 96},
        {120, 112}, {144, 128}, {176, 160}, {208, 192}, {240, 224}, {288, 256}};
    for (const auto& [upTo, result] : kSteps) {
        if (value <= upTo) {
            return result;
        }
    }
    return 320;
}

BE_CONFIG LameWriter::makeConfig(int sampleRate, int channels, int kbps) {
    BE_CONFIG config{};
    config.dwConfig = BE_CONFIG_LAME;
    config.dwStructVersion = BE_CONFIG_VERSION;
    config.dwStructSize = sizeof(BE_CONFIG);
    config.dwSampleRate = static_cast<std::uint32_t>(sampleRate);
    config.nMode = channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_JSTEREO;
    config.dwBitrate = static_cast<std::uint32_t>(kbps);
    config.nPreset = 2;       // high quality
    config.dwMpegVersion = 1; // the encoder picks MPEG-2 for low rates itself
    config.bOriginal = 1;
    // Without the reservoir every frame stands alone, so a file cut between
    // two chunks plays from its first frame.
    config.bNoRes = 1;
    return config;
}

void LameWriter::setEncodeBitrate(int kbps) {
    std::lock_guard guard(lock);
    bitrateSetting = snapBitrate(kbps);
}

int LameWriter::encodeBitrate() {
    std::lock_guard guard(lock);
    return bitrateSetting;
}

void LameWriter::setContinuous(bool on) {
    std::lock_guard guard(lock);
    continuous = on;
}

void LameWriter::reset() {
    std::lock_guard guard(lock);
    static_cast<void>(preRecord.resize(0));
}

void LameWriter::setMaxBuffer(unsigned bytes) {
    std::lock_guard guard(lock);
    limit = preRecordLimit(bytes);
    if (limit == 0) {
        static_cast<void>(preRecord.resize(0));
    }
}

void LameWriter::trackChanged() {
    std::lock_guard guard(lock);
    static_cast<void>(preRecord.resize(0));
}

void LameWriter::dropBuffered() {
    std::lock_guard guard(lock);
    static_cast<void>(preRecord.resize(0));
    pending.clear();
}

void LameWriter::writeRaw(const void* bytes, int count) {
    if (bytes == nullptr || count <= 0) {
        return;
    }
    std::lock_guard guard(lock);
    adts.scan(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(count));
}

int LameWriter::bitrate() {
    std::lock_guard guard(lock);
    return adts.bitrate();
}

void LameWriter::setFormat(int sampleRate, int channels) {
    std::lock_guard guard(lock);
    adts.clear();
    if (module.handle == nullptr) {
        return;
    }
    // A stream that was never finished (the recorder moved on to a new
    // stream) ends here; its MP3 would not fit the new format anyway.
    closeFileLocked();
    endStreamLocked(false);
    static_cast<void>(preRecord.resize(0));
    config = makeConfig(sampleRate, channels, bitrateSetting);
    // The configuration record has no channel count: MP3 carries one or two
    // channels, and more would be encoded as noise.
    if (sampleRate <= 0 || channels < 1 || channels > 2) {
        return;
    }
    std::uint32_t chunk = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM started = nullptr;
    if (module.initStream(&config, &chunk, &bufferSize, &started) != BE_ERR_SUCCESSFUL ||
        started == nullptr || chunk == 0) {
        if (started != nullptr) {
            module.closeStream(started);
        }
        return;
    }
    stream = started;
    samplesPerChunk = chunk;
    output.assign(bufferSize, 0);
}

bool LameWriter::isReady() {
    std::lock_guard guard(lock);
    return streamRunning();
}

void LameWriter::writeDecoded(const void* samples, int bytes) {
    if (samples == nullptr || bytes <= 0) {
        return;
    }
    std::lock_guard guard(lock);
    if (!streamRunning() || !(file.isOpen() || continuous)) {
        return;
    }
    const auto* begin = static_cast<const std::uint8_t*>(samples);
    pending.insert(pending.end(), begin, begin + bytes);
    if (pending.size() > 2 * std::size_t{samplesPerChunk}) {
        encodeChunksLocked();
    }
}

void LameWriter::encodeChunksLocked() {
    const std::size_t chunkBytes = 2 * std::size_t{samplesPerChunk};
    const std::size_t chunks = pending.size() / chunkBytes;
    for (std::size_t i = 0; i < chunks; ++i) {
        std::uint32_t produced = 0;
        const auto* chunk = reinterpret_cast<const std::int16_t*>(pending.data() + i * chunkBytes);
        if (module.encodeChunk(stream, samplesPerChunk, chunk, output.data(), &produced) ==
            BE_ERR_SUCCESSFUL) {
            emitLocked(output.data(), produced);
        }
    }
    pending.erase(pending.begin(),
                  pending.begin() + static_cast<std::ptrdiff_t>(chunks * chunkBytes));
}

void LameWriter::emitLocked(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) {
        return;
    }
    if (file.isOpen()) {
        static_cast<void>(writeFileLocked(bytes, count));
        return;
    }
    appendTrimmed(preRecord, bytes, count, limit);
}

bool LameWriter::writeFileLocked(const std::uint8_t* bytes, std::size_t count) {
    // The tag goes in with the first sound, so that a file that got none is
    // not kept for its tag alone.
    if (preamblePending) {
        preamblePending = false;
        if (!file.write(preamble.data(), preamble.size())) {
            noteFailureLocked();
            return false;
        }
    }
    if (!file.write(bytes, count)) {
        noteFailureLocked();
        return false;
    }
    return true;
}

void LameWriter::setFilePreamble(std::vector<std::uint8_t> bytes) {
    std::lock_guard guard(lock);
    preamble = std::move(bytes);
}

bool LameWriter::openFile(const EString& path) {
    std::lock_guard guard(lock);
    closeFileLocked();
    if (!streamRunning()) {
        return false;
    }
    if (!file.open(path)) {
        noteFailureLocked();
        return false;
    }
    preamblePending = !preamble.empty();
    if (preRecord.getSize() > 0) {
        if (!writeFileLocked(preRecord.getData(), preRecord.getSize())) {
            return false;
        }
        static_cast<void>(preRecord.resize(0));
    }
    return true;
}

bool LameWriter::isFileOpen() {
    std::lock_guard guard(lock);
    return file.isOpen();
}

void LameWriter::closeFile() {
    std::lock_guard guard(lock);
    closeFileLocked();
}

void LameWriter::closeFileLocked() {
    if (!file.isOpen()) {
        return;
    }
    if (streamRunning()) {
        encodeChunksLocked();
    }
    if (!file.isOpen()) {
        return; // a write failed and closed it
    }
    if (!file.close()) {
        noteFailureLocked();
        return;
    }
    // The name the file took as it was closed.
    const EString path = file.path();
    // A file whose header cannot be written still plays; only its length is
    // unknown to players.
    static_cast<void>(module.writeVbrHeader(RecordingFile::systemPath(path).c_str()));
}

void LameWriter::finish() {
    std::lock_guard guard(lock);
    endStreamLocked(true);
}

void LameWriter::endStreamLocked(bool writeTail) {
    if (!streamRunning()) {
        return;
    }
    if (writeTail && file.isOpen()) {
        encodeChunksLocked();
        const std::size_t rest = pending.size() / 2;
        if (rest > 0) {
            std::uint32_t produced = 0;
            if (module.encodeChunk(stream, static_cast<std::uint32_t>(rest),
                                   reinterpret_cast<const std::int16_t*>(pending.data()),
                                   output.data(), &produced) == BE_ERR_SUCCESSFUL) {
                emitLocked(output.data(), produced);
            }
        }
    }
    pending.clear();
    std::uint32_t produced = 0;
    const bool flushed = module.deinitStream(stream, output.data(), &produced) == BE_ERR_SUCCESSFUL;
    module.closeStream(stream);
    stream = nullptr;
    if (writeTail && file.isOpen()) {
        if (flushed) {
            emitLocked(output.data(), produced);
        }
        closeFileLocked();
    }
    output.clear();
}

EString LameWriter::takeWriteError() {
    std::lock_guard guard(lock);
    return std::exchange(writeError, EString());
}

void LameWriter::noteFailureLocked() {
    if (writeError.isEmpty()) {
        writeError = file.errorText();
    }
}

std::uint32_t LameWriter::bufferedBytes() {
    std::lock_guard guard(lock);
    return preRecord.getSize();
}

BE_CONFIG LameWriter::lastConfig() {
    std::lock_guard guard(lock);
    return config;
}

} // namespace Recording
