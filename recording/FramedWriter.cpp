#include "recording/FramedWriter.h"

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

FramedWriter::~FramedWriter() {
    finish();
}

void FramedWriter::reset() {
    std::lock_guard guard(lock);
    clearBuffersLocked();
}

void FramedWriter::clearBuffersLocked() {
    static_cast<void>(preRecord.resize(0));
    preRecordPieces.clear();
    static_cast<void>(input.resize(0));
    splitter.reset();
    keepAfterCut = false;
    if (frameOwedToPast) {
        frameOwedToPast = false;
        closeLocked(closing);
    }
}

void FramedWriter::setMaxBuffer(unsigned bytes) {
    std::lock_guard guard(lock);
    limit = preRecordLimit(bytes);
    if (limit == 0) {
        static_cast<void>(preRecord.resize(0));
        preRecordPieces.clear();
    }
}

void FramedWriter::setCleanCuts(bool on) {
    std::lock_guard guard(lock);
    if (cleanCuts == on) {
        return;
    }
    // What waits to be split goes on as received.
    if (input.getSize() != 0) {
        deliverLocked({input.getData(), input.getSize(), false});
        static_cast<void>(input.resize(0));
    }
    splitter.reset();
    cleanCuts = on;
}

void FramedWriter::setFilePreamble(std::vector<std::uint8_t> bytes) {
    std::lock_guard guard(lock);
    preamble = std::move(bytes);
}

void FramedWriter::writeDecoded(const void* /*samples*/, int /*bytes*/) {}

void FramedWriter::writeRaw(const void* bytes, int count) {
    if (bytes == nullptr || count <= 0) {
        return;
    }
    const auto size = static_cast<std::size_t>(count);
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    std::lock_guard guard(lock);
    countLocked(data, size);
    if (!cleanCuts) {
        deliverLocked({data, size, false});
        return;
    }
    if (!input.append(data, size)) {
        return; // no memory: a gap, as if the block had never come
    }
    const std::size_t done =
        splitter.split(input.getData(), input.getSize(),
                       [this](const FramePiece& piece) { deliverLocked(piece); });
    input.eraseFront(done);
}

void FramedWriter::deliverLocked(const FramePiece& piece) {
    if (frameOwedToPast) {
        frameOwedToPast = false;
        if (piece.isFrame) {
            writeLocked(closing, piece.bytes, piece.length);
            closeLocked(closing);
            return; // not the new track's: no file or buffer of it takes it
        }
        closeLocked(closing);
    }
    if (file.isOpen()) {
        // With clean cuts a file begins with a frame: bytes before the first
        // frame of the stream are no sound anyone can hear.
        if (cleanCuts && !piece.isFrame && !fileHasStream) {
            return;
        }
        fileHasStream = true;
        writeLocked(file, piece.bytes, piece.length);
    } else {
        bufferLocked(piece);
    }
}

void FramedWriter::bufferLocked(const FramePiece& piece) {
    const unsigned bound = limit != 0 ? limit : (keepAfterCut ? kLimitStep : 0);
    if (bound == 0 || piece.length == 0 ||
        (cleanCuts && !piece.isFrame && preRecord.getSize() == 0)) {
        return;
    }
    if (!preRecord.append(piece.bytes, piece.length)) {
        return;
    }
    preRecordPieces.push_back({static_cast<std::uint32_t>(piece.length), piece.isFrame});
    if (preRecord.getSize() <= bound) {
        return;
    }
    // About nine tenths of the limit remain, cut before a whole frame.
    const std::size_t wanted = preRecord.getSize() - bound + bound / 10;
    std::size_t drop = 0;
    while (drop < wanted && !preRecordPieces.empty()) {
        BufferedPiece& front = preRecordPieces.front();
        const std::size_t missing = wanted - drop;
        if (!front.isFrame && front.length > missing) {
            front.length -= static_cast<std::uint32_t>(missing);
            drop = wanted;
            break;
        }
        drop += front.length;
        preRecordPieces.pop_front();
    }
    preRecord.eraseFront(drop);
}

void FramedWriter::writeLocked(RecordingFile& target, const void* bytes, std::size_t count) {
    if (count == 0 || !target.isOpen()) {
        return;
    }
    if (&target == &file && preamblePending) {
        preamblePending = false;
        writeLocked(target, preamble.data(), preamble.size());
    }
    if (target.isOpen() && !target.write(bytes, count) && writeError.isEmpty()) {
        writeError = target.errorText();
    }
}

void FramedWriter::closeLocked(RecordingFile& target) {
    if (target.isOpen() && !target.close() && writeError.isEmpty()) {
        writeError = target.errorText();
    }
}

void FramedWriter::cutLocked() {
    // A file still waiting for its last frame from an earlier cut has had
    // all it will get.
    frameOwedToPast = false;
    closeLocked(closing);
    const bool frameUnderWay = cleanCuts && splitter.inFrame() && input.getSize() != 0;
    if (file.isOpen()) {
        writeBufferLocked();
        preamblePending = false;
        if (frameUnderWay) {
            closing.swap(file);
        } else {
            closeLocked(file);
        }
    }
    frameOwedToPast = frameUnderWay;
}

void FramedWriter::trackChanged() {
    std::lock_guard guard(lock);
    const bool wasWriting = file.isOpen();
    cutLocked();
    static_cast<void>(preRecord.resize(0));
    preRecordPieces.clear();
    keepAfterCut = wasWriting;
}

void FramedWriter::setFormat(int /*sampleRate*/, int /*channels*/) {
    std::lock_guard guard(lock);
    clearBuffersLocked();
}

bool FramedWriter::openFile(const EString& path) {
    std::lock_guard guard(lock);
    if (file.isOpen()) {
        cutLocked();
    }
    if (!file.open(path)) {
        if (writeError.isEmpty()) {
            writeError = file.errorText();
        }
        return false;
    }
    preamblePending = !preamble.empty();
    fileHasStream = false;
    writeBufferLocked();
    keepAfterCut = false;
    return file.isOpen();
}

bool FramedWriter::isFileOpen() {
    std::lock_guard guard(lock);
    return file.isOpen();
}

void FramedWriter::closeFile() {
    std::lock_guard guard(lock);
    if (file.isOpen()) {
        cutLocked();
    }
}

void FramedWriter::finish() {
    std::lock_guard guard(lock);
    // The stream ended. With clean cuts a frame it never finished is left
    // out, since no player could decode it; without, it is written as it came.
    if (input.getSize() != 0 && !cleanCuts) {
        RecordingFile& target = frameOwedToPast ? closing : file;
        writeLocked(target, input.getData(), input.getSize());
    }
    frameOwedToPast = false;
    closeLocked(closing);
    writeBufferLocked();
    closeLocked(file);
    clearBuffersLocked();
}

EString FramedWriter::takeWriteError() {
    std::lock_guard guard(lock);
    EString text = writeError;
    writeError.clear();
    return text;
}

std::uint32_t FramedWriter::bufferedBytes() {
    std::lock_guard guard(lock);
    return preRecord.getSize();
}

void FramedWriter::writeBufferLocked() {
    if (preRecord.getSize() != 0 && file.isOpen()) {
        fileHasStream = true;
        writeLocked(file, preRecord.getData(), preRecord.getSize());
    }
    static_cast<void>(preRecord.resize(0));
    preRecordPieces.clear();
}

} // namespace Recording
