#include "recording/OggWriter.h"

#include "recording/Mp3Writer.h"

#include <utility>

namespace Recording {

using Foundation::EString;

namespace {

// Where a Vorbis identification page keeps the nominal bit rate (27 header
// bytes, one lacing value, then 20 bytes of the packet).
constexpr std::size_t kNominalBitrateOffset = 48;

std::uint32_t readLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void appendOrLose(Foundation::EByteBuffer& buffer, const std::uint8_t* bytes, std::size_t count) {
    // Without memory the group is lost; the file misses a page, the
    // recorder carries on.
    static_cast<void>(buffer.append(bytes, count));
}

} // namespace

OggWriter::~OggWriter() {
    closeFile();
}

void OggWriter::reset() {
    std::lock_guard guard(lock);
    clearBuffersLocked();
}

void OggWriter::dropBuffered() {
    std::lock_guard guard(lock);
    static_cast<void>(input.resize(0));
    static_cast<void>(pages.resize(0));
    endMark = -1;
}

void OggWriter::clearBuffersLocked() {
    static_cast<void>(input.resize(0));
    static_cast<void>(headers.resize(0));
    comments = {};
    static_cast<void>(pages.resize(0));
    endMark = -1;
}

void OggWriter::setMaxBuffer(unsigned bytes) {
    std::lock_guard guard(lock);
    limit = preRecordLimit(bytes);
    if (limit == 0 && !file.isOpen()) {
        static_cast<void>(pages.resize(0));
        endMark = -1;
    }
}

void OggWriter::writeDecoded(const void* /*samples*/, int /*bytes*/) {}

void OggWriter::writeRaw(const void* bytes, int count) {
    std::lock_guard guard(lock);
    if (bytes != nullptr && count > 0) {
        appendOrLose(input, static_cast<const std::uint8_t*>(bytes),
                     static_cast<std::size_t>(count));
    }
    const std::size_t consumed =
        splitOggPageGroups(input.getData(), input.getSize(),
                           [this](const OggPageGroup& group) { handleGroupLocked(group); });
    input.eraseFront(consumed);
    if (input.getSize() > kMaxPendingInput) {
        const std::size_t next = findOggPage(input.getData(), input.getSize(), 1);
        input.eraseFront(next == kOggNotFound ? input.getSize() : next);
    }
    flushLocked();
}

void OggWriter::handleGroupLocked(const OggPageGroup& group) {
    switch (group.headerType) {
    case OggBeginOfStream:
        if (group.length >= kNominalBitrateOffset + 4) {
            const std::uint32_t nominal = readLe32(group.bytes + kNominalBitrateOffset);
            if (nominal > 1000) {
                nominalBitrate = static_cast<int>(nominal / 1000);
            }
        }
        headerState = 1;
        static_cast<void>(headers.resize(0));
        appendOrLose(headers, group.bytes, group.length);
        comments = {};
        // An open file belongs to the stream that has just ended: it ends
        // here, before anything of the new stream reaches it.
        endMark = pages.getSize();
        flushLocked();
        fileHasHeaders = false;
        break;
    case OggEndOfStream:
        appendOrLose(pages, group.bytes, group.length);
        endMark = pages.getSize();
        break;
    case OggPlainPage:
        if (headerState == 2) {
            appendOrLose(pages, group.bytes, group.length);
            if (!file.isOpen() && limit != 0 && pages.getSize() > limit) {
                const std::size_t from = pages.getSize() - limit + limit / 10;
                const std::size_t start = findOggPage(pages.getData(), pages.getSize(), from);
                if (start != kOggNotFound) {
                    pages.eraseFront(start);
                    if (endMark >= 0) {
                        endMark = endMark > static_cast<std::int64_t>(start)
                                      ? endMark - static_cast<std::int64_t>(start)
                                      : 0;
                    }
                }
            }
        } else {
            ++headerState;
            appendOrLose(headers, group.bytes, group.length);
            if (fileHasHeaders && file.isOpen()) {
                writeLocked(group.bytes, group.length);
            }
            if (headerState == 2) {
                comments = readOggStreamComments(headers.getData(), headers.getSize());
                if (followStreams && !file.isOpen() && streamNamer) {
                    const EString path = streamNamer(comments);
                    if (path.isEmpty()) {
                        followStreams = false;
                    } else if (openLocked(path)) {
                        openedFiles.push_back(path);
                    }
                }
            }
        }
        break;
    default:
        break; // a group that starts mid-packet or with combined flags
    }
}

void OggWriter::flushLocked() {
    if (endMark >= 0) {
        const auto ended = static_cast<std::size_t>(endMark);
        if (file.isOpen()) {
            writeLocked(pages.getData(), ended);
            closeLocked();
        }
        pages.eraseFront(ended);
        endMark = -1;
    } else if (file.isOpen()) {
        writeLocked(pages.getData(), pages.getSize());
        static_cast<void>(pages.resize(0));
    }
    if (limit == 0) {
        static_cast<void>(pages.resize(0));
    }
}

void OggWriter::writeLocked(const std::uint8_t* bytes, std::size_t count) {
    if (count != 0 && file.isOpen() && !file.write(bytes, count) && writeError.isEmpty()) {
        writeError = file.errorText();
    }
}

void OggWriter::closeLocked() {
    fileHasHeaders = false;
    if (file.isOpen() && !file.close() && writeError.isEmpty()) {
        writeError = file.errorText();
    }
}

void OggWriter::setFormat(int /*sampleRate*/, int /*channels*/) {
    std::lock_guard guard(lock);
    clearBuffersLocked();
    nominalBitrate = 0;
}

bool OggWriter::openFile(const EString& path) {
    closeFile();
    std::lock_guard guard(lock);
    followStreams = true;
    return openLocked(path);
}

bool OggWriter::openLocked(const EString& path) {
    if (!file.open(path)) {
        if (writeError.isEmpty()) {
            writeError = file.errorText();
        }
        return false;
    }
    writeLocked(headers.getData(), headers.getSize());
    fileHasHeaders = true;
    flushLocked();
    return file.isOpen();
}

void OggWriter::setStreamFileNamer(StreamFileNamer namer) {
    std::lock_guard guard(lock);
    streamNamer = std::move(namer);
}

bool OggWriter::headersComplete() {
    std::lock_guard guard(lock);
    return headerState == 2 && headers.getSize() != 0;
}

void OggWriter::openWithHeaders() {
    std::lock_guard guard(lock);
    followStreams = true;
}

OggStreamComments OggWriter::currentComments() {
    std::lock_guard guard(lock);
    return comments;
}

std::vector<EString> OggWriter::takeOpenedFiles() {
    std::lock_guard guard(lock);
    return std::exchange(openedFiles, {});
}

bool OggWriter::isFileOpen() {
    std::lock_guard guard(lock);
    return file.isOpen();
}

void OggWriter::closeFile() {
    std::lock_guard guard(lock);
    followStreams = false;
    flushLocked();
    closeLocked();
}

void OggWriter::finish() {
    closeFile();
    reset();
}

int OggWriter::bitrate() {
    std::lock_guard guard(lock);
    return nominalBitrate;
}

EString OggWriter::takeWriteError() {
    std::lock_guard guard(lock);
    EString text = writeError;
    writeError.clear();
    return text;
}

std::uint32_t OggWriter::bufferedPageBytes() {
    std::lock_guard guard(lock);
    return pages.getSize();
}

std::uint32_t OggWriter::headerBytes() {
    std::lock_guard guard(lock);
    return headers.getSize();
}

} // namespace Recording
