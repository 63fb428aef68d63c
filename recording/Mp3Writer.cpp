#include "recording/Mp3Writer.h"

namespace Recording {

using Foundation::EString;

void appendTrimmed(Foundation::EByteBuffer& buffer, const void* bytes, std::size_t count,
                   unsigned limit) {
    if (!buffer.append(bytes, count)) {
        return; // no memory: the block is lost, the buffer stays as it was
    }
    if (buffer.getSize() > limit) {
        const std::size_t drop = buffer.getSize() - limit + limit / 10;
        buffer.eraseFront(drop <= buffer.getSize() ? drop : buffer.getSize());
    }
}

Mp3Writer::~Mp3Writer() {
    closeFile();
}

void Mp3Writer::reset() {
    std::lock_guard guard(lock);
    static_cast<void>(preRecord.resize(0));
}

void Mp3Writer::setMaxBuffer(unsigned bytes) {
    std::lock_guard guard(lock);
    limit = preRecordLimit(bytes);
    if (limit == 0) {
        static_cast<void>(preRecord.resize(0));
    }
}

void Mp3Writer::writeDecoded(const void* /*samples*/, int /*bytes*/) {}

void Mp3Writer::writeRaw(const void* bytes, int count) {
    if (bytes == nullptr || count <= 0) {
        return;
    }
    const auto size = static_cast<std::size_t>(count);
    std::lock_guard guard(lock);
    statistics.scan(static_cast<const std::uint8_t*>(bytes), size);
    if (file.isOpen()) {
        if (!file.write(bytes, size)) {
            noteFailureLocked();
        }
    } else if (limit != 0) {
        appendTrimmed(preRecord, bytes, size, limit);
    }
}

void Mp3Writer::trackChanged() {
    std::lock_guard guard(lock);
    static_cast<void>(preRecord.resize(0));
}

void Mp3Writer::setFormat(int /*sampleRate*/, int /*channels*/) {
    {
        std::lock_guard guard(lock);
        statistics.clear();
    }
    reset();
}

bool Mp3Writer::openFile(const EString& path) {
    closeFile();
    std::lock_guard guard(lock);
    if (!file.open(path)) {
        noteFailureLocked();
        return false;
    }
    writeBufferLocked();
    return file.isOpen();
}

bool Mp3Writer::isFileOpen() {
    std::lock_guard guard(lock);
    return file.isOpen();
}

void Mp3Writer::closeFile() {
    std::lock_guard guard(lock);
    if (!file.isOpen()) {
        return;
    }
    writeBufferLocked();
    if (!file.close()) {
        noteFailureLocked();
    }
}

void Mp3Writer::finish() {
    closeFile();
    reset();
}

int Mp3Writer::bitrate() {
    std::lock_guard guard(lock);
    return statistics.bitrate();
}

int Mp3Writer::streamType() {
    std::lock_guard guard(lock);
    return statistics.streamType();
}

EString Mp3Writer::takeWriteError() {
    std::lock_guard guard(lock);
    EString text = writeError;
    writeError.clear();
    return text;
}

std::uint32_t Mp3Writer::bufferedBytes() {
    std::lock_guard guard(lock);
    return preRecord.getSize();
}

void Mp3Writer::writeBufferLocked() {
    if (preRecord.getSize() != 0 && file.isOpen() &&
        !file.write(preRecord.getData(), preRecord.getSize())) {
        noteFailureLocked();
    }
    static_cast<void>(preRecord.resize(0));
}

void Mp3Writer::noteFailureLocked() {
    if (writeError.isEmpty()) {
        writeError = file.errorText();
    }
}

} // namespace Recording
