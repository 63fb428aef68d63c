#include "recording/RecorderManager.h"

#include "player/PlayerTypes.h"
#include "recording/FrameSplitter.h"
#include "recording/Id3Tag.h"
#include "recording/LameWriter.h"
#include "recording/Mp3Writer.h"
#include "recording/OggWriter.h"
#include "recording/RecordingFile.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <pthread.h>

namespace Recording {

using Foundation::EConfig;
using Foundation::EString;
using Resume = RecorderQueue::Resume;

namespace {

// The pre-record buffer goes to a writer in pieces of this size, so a count
// never has to pass the int of the writer interface.
constexpr std::uint32_t kHandOverPiece = 1048576;

// Two ADTS headers in a row somewhere in the bytes.
bool holdsAdtsFrames(const Foundation::EByteBuffer& bytes) {
    FrameSplitter splitter(FrameFormat::Adts);
    bool found = false;
    static_cast<void>(
        splitter.split(bytes.getData(), bytes.getSize(),
                       [&found](const FramePiece& piece) { found |= piece.isFrame; }));
    return found || splitter.inFrame();
}

void appendOrLose(Foundation::EByteBuffer& buffer, const void* bytes, std::size_t count) {
    // Without memory the block is lost; the recording has a gap, no more.
    static_cast<void>(buffer.append(bytes, count));
}

} // namespace

RecorderManager::RecorderManager(const RecorderEnvironment& environment)
    : meta(*environment.meta), settings(*environment.settings), notices(environment.notices),
      encoderModuleFolder(environment.encoderModuleFolder),
      namer(*environment.meta, *environment.settings), worker([this] { run(); }) {
    {
        std::lock_guard guard(settings.lock);
        settings.store.addConfigurable(this);
    }
    readConfig(settings.store);
    meta.addObserver(this);
}

RecorderManager::~RecorderManager() {
    meta.removeObserver(this);
    {
        std::lock_guard guard(settings.lock);
        settings.store.removeConfigurable(this);
        writeConfig(settings.store);
    }
    queue.close(std::chrono::steady_clock::now() + kStopFlushLimit);
    worker.join();
}

// ---------------------------------------------------------------------------
// Settings

RecorderManager::EncoderSettings RecorderManager::readEncoderSettings(const EConfig& config) {
    EncoderSettings values;
    values.encodeOgg = config.getBool(Keys::RecLameEncodeOgg);
    values.encodeAac = config.getBool(Keys::RecLameEncodeAac);
    values.cleanCuts = config.getBool(Keys::RecCleanCuts);
    values.writeTags = config.getBool(Keys::RecWriteTags);
    values.continuous = config.getBool(Keys::RecLameContinuous);
    values.bitrate = config.getInt(Keys::RecLameBitrate);
    values.maxBuffer = static_cast<unsigned>(config.getInt(Keys::RecMaxBuffer));
    return values;
}

void RecorderManager::readConfig(EConfig& config) {
    {
        std::lock_guard settingsHeld(settings.lock);
        namer.setBaseFolder(config.getString(Keys::RecPath));
        namer.setPattern(config.getString(Keys::RecFilePattern));
        const bool single = config.getInt(Keys::RecMode) == 1;
        const EncoderSettings encoder = readEncoderSettings(config);
        std::lock_guard guard(lock);
        singleSong = single;
        queue.pushOrder([this, encoder] { configureWriters(encoder); });
    }
    handleMeta();
}

void RecorderManager::writeConfig(EConfig& config) {
    std::lock_guard guard(lock);
    config.setInt(Keys::RecMode, singleSong ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The adapter's notices

void RecorderManager::stateChanged(Player::PlayerState newState) {
    Player::PlayerState previous = Player::StateStopped;
    {
        std::lock_guard guard(lock);
        previous = lastPlayerState;
        lastPlayerState = newState;
        // A stream that starts hands the collected bytes over in its own
        // order (startRecording); every other state only tells the thread
        // whether bytes now belong to a connection.
        if (newState != Player::StatePlaying || previous != Player::StateConnecting) {
            const bool isConnecting = newState == Player::StateConnecting;
            const bool fresh = isConnecting && previous == Player::StateStopped;
            queue.pushOrder(
                [this, isConnecting, fresh] {
                    connecting = isConnecting;
                    if (fresh) {
                        static_cast<void>(preRecord.resize(0));
                    }
                },
                fresh ? Resume::Yes : Resume::No);
        }
    }
    if (newState == Player::StatePlaying && previous == Player::StateConnecting) {
        startRecording(meta.sampleRate(), meta.channels());
    } else if (newState == Player::StateStopped) {
        stopRecording();
    }
}

void RecorderManager::parseStream(const void* data, int bytes) {
    if (data != nullptr && bytes > 0) {
        static_cast<void>(
            queue.pushData(RecorderQueue::Kind::Raw, data, static_cast<std::size_t>(bytes)));
    }
}

void RecorderManager::parseDecoded(const void* data, int bytes) {
    if (data != nullptr && bytes > 0 && wantsDecoded.load(std::memory_order_relaxed)) {
        static_cast<void>(
            queue.pushData(RecorderQueue::Kind::Decoded, data, static_cast<std::size_t>(bytes)));
    }
}

void RecorderManager::metaChanged(Player::MetaField what) {
    if (what == Player::MetaField::Stream) {
        return; // bit rate or stream type: not part of any file name
    }
    handleMeta();
}

// ---------------------------------------------------------------------------
// Streams

bool RecorderManager::canEncode(int sampleRate, int channels) {
    if (encoderAvailable < 0) {
        encoderAvailable = LameWriter::moduleComplete(encoderModuleFolder) ? 1 : 0;
    }
    return encoderAvailable == 1 && LameWriter::acceptsFormat(sampleRate, channels);
}

void RecorderManager::startRecording(int sampleRate, int channels) {
    EncoderSettings encoder;
    {
        std::lock_guard settingsHeld(settings.lock);
        encoder = readEncoderSettings(settings.store);
    }
    const int type = meta.streamType();
    WriterKind chosen = WriterKind::Lame;
    EString extension = u"mp3";
    if (type == Player::StreamTypeMp3) {
        chosen = WriterKind::Mp3;
    } else if (type == Player::StreamTypeOgg && !encoder.encodeOgg) {
        chosen = WriterKind::Ogg;
        extension = u"ogg";
    } else if (type == Player::StreamTypeAac && !encoder.encodeAac) {
        chosen = WriterKind::Adts;
        extension = u"aac";
    }
    {
        std::lock_guard settingsHeld(settings.lock);
        namer.setExtension(extension);
    }
    PlannedFile planned = planFile();
    {
        // The writer and the file it is to open are set in one step: a title
        // that arrives meanwhile on another thread either finds the recorder
        // not yet active or opens this very file, never a second one.
        std::lock_guard guard(lock);
        kind = chosen;
        // Known here, so that the player can tell at once whether the
        // stream can be recorded; the recorder thread reports a start that
        // fails against this expectation. An AAC stream that brings no ADTS
        // frames of its own (HLS) is re-encoded after all, if it can be.
        const bool canReencode =
            kind != WriterKind::Mp3 && kind != WriterKind::Ogg && canEncode(sampleRate, channels);
        active = kind == WriterKind::Lame ? canReencode : true;
        wantsDecoded = active && kind == WriterKind::Lame;
        const bool expectReady = active;
        queue.pushOrder(
            [this, chosen, sampleRate, channels, encoder, expectReady, canReencode] {
                startWriter(chosen, sampleRate, channels, encoder, expectReady, canReencode);
            },
            Resume::Yes);
        nextFile = std::move(planned);
        newFilePending = true;
    }
    handleMeta();
}

RecorderManager::PlannedFile RecorderManager::planFile() {
    return planFile(meta.trackTitle());
}

RecorderManager::PlannedFile RecorderManager::planFile(const EString& trackTitle) {
    PlannedFile planned;
    planned.trackTitle = trackTitle;
    planned.station = meta.stationTitle();
    planned.streamUrl = meta.currentSource();
    std::lock_guard settingsHeld(settings.lock);
    planned.name = namer.plannedName(trackTitle);
    return planned;
}

void RecorderManager::stopRecording() {
    std::lock_guard guard(lock);
    active = false;
    wantsDecoded = false;
    songFileAsked = false;
    queue.pushOrder([this] { finishWriter(); }, Resume::Yes);
}

// ---------------------------------------------------------------------------
// Tracks and the switch

void RecorderManager::handleMeta() {
    const EString title = meta.trackTitle();
    const bool titled = !title.isEmpty();
    EString name;
    {
        std::lock_guard settingsHeld(settings.lock);
        name = namer.trackName(title);
    }
    bool changed = false;
    {
        std::lock_guard guard(lock);
        changed = name != lastTrackName;
    }
    PlannedFile planned = changed ? planFile(title) : PlannedFile();
    std::lock_guard guard(lock);
    // An Ogg stream's tracks are its logical streams, which the writer
    // finds in the bytes; the decoder's titles come later and cut nothing.
    if (active && kind == WriterKind::Ogg) {
        lastTrackName = name;
        applyLocked(titled);
        return;
    }
    if (name != lastTrackName) {
        lastTrackName = name;
        nextFile = std::move(planned);
        newFilePending = true;
        if (active) {
            queue.pushOrder([this] { trackChanged(); }, Resume::Yes);
        }
        // Single-song mode ends with the song it recorded. A file opened
        // before the first title (switched on before playing) holds no song
        // yet, so the title that follows it starts the song instead.
        if (singleSong && switchedOn && songFileAsked) {
            switchedOn = false;
        }
    }
    applyLocked(titled);
}

void RecorderManager::applyLocked(bool titled) {
    if (!active) {
        return;
    }
    if (!switchedOn) {
        songFileAsked = false;
        queue.pushOrder([this] { closeFile(); });
    } else if (newFilePending) {
        newFilePending = false;
        songFileAsked = titled;
        if (!unfinishedReported) {
            // Before this run's first file exists, so that it is not taken
            // for one.
            unfinishedReported = true;
            queue.pushOrder([this] { reportUnfinishedFiles(); });
        }
        queue.pushOrder([this, planned = nextFile] { openFile(planned); }, Resume::Yes);
    }
}

void RecorderManager::setRecording(bool on) {
    const bool titled = !meta.trackTitle().isEmpty();
    PlannedFile planned = planFile();
    std::lock_guard guard(lock);
    switchedOn = on;
    nextFile = std::move(planned);
    newFilePending = true;
    applyLocked(titled);
}

bool RecorderManager::isSwitchedOn() {
    std::lock_guard guard(lock);
    return switchedOn;
}

bool RecorderManager::isActive() {
    std::lock_guard guard(lock);
    return active;
}

RecorderManager::Status RecorderManager::status() {
    std::lock_guard guard(statusLock);
    return status_;
}

bool RecorderManager::waitForWrites(std::chrono::milliseconds limit) {
    return queue.waitUntilIdle(limit);
}

std::uint32_t RecorderManager::heldBytes() {
    return heldBytes_;
}

void RecorderManager::setSingleSong(bool on) {
    std::lock_guard guard(lock);
    singleSong = on;
}

bool RecorderManager::isSingleSong() {
    std::lock_guard guard(lock);
    return singleSong;
}

// ---------------------------------------------------------------------------
// The recorder thread

void RecorderManager::run() {
    // A name to find it by in tools and in the recording benchmark.
    pthread_setname_np(pthread_self(), "kestrova-rec");
    RecorderQueue::Taken taken;
    taken.bytes.reserve(RecorderQueue::kMaxTake);
    for (;;) {
        queue.take(taken);
        switch (taken.kind) {
        case RecorderQueue::Kind::Raw:
            handleRaw(taken.bytes);
            break;
        case RecorderQueue::Kind::Decoded:
            handleDecoded(taken.bytes);
            break;
        case RecorderQueue::Kind::Cut:
            handleCut();
            break;
        case RecorderQueue::Kind::Order:
            taken.order();
            taken.order = nullptr;
            break;
        case RecorderQueue::Kind::Closed: {
            // A failure of this last close has no one left to tell.
            if (writerActive) {
                current->closeFile();
            }
            current = nullptr;
            lameWriter.reset();
            oggWriter.reset();
            adtsWriter.reset();
            mp3Writer.reset();
            queue.doneWithTaken();
            return;
        }
        }
        heldBytes_ = preRecord.getSize();
        queue.doneWithTaken();
    }
}

void RecorderManager::handleRaw(const std::vector<std::uint8_t>& bytes) {
    if (connecting) {
        appendOrLose(preRecord, bytes.data(), bytes.size());
    } else if (writerActive) {
        Afterwards after;
        // Only the Ogg writer opens and ends files by itself.
        const bool ogg = current == oggWriter.get();
        const bool wasWriting = ogg && current->isFileOpen();
        current->writeRaw(bytes.data(), static_cast<int>(bytes.size()));
        after.bitrate = current->bitrate();
        after.streamType = current->streamType();
        collectFailure(after);
        if (ogg) {
            // The stream's own track changes: files the writer ended and
            // opened by itself.
            for (EString& path : oggWriter->takeOpenedFiles()) {
                openPath = path;
                after.opened.push_back(std::move(path));
            }
            const bool writing = current->isFileOpen();
            if (writing != wasWriting || !after.opened.empty()) {
                setStatus(writing ? Writing : WriterReady, after);
            }
        }
        deliver(after);
    } else if (preRecord.getSize() <= kMaxPreRecord) {
        appendOrLose(preRecord, bytes.data(), bytes.size());
    }
}

void RecorderManager::handleDecoded(const std::vector<std::uint8_t>& bytes) {
    if (!writerActive) {
        return;
    }
    Afterwards after;
    current->writeDecoded(bytes.data(), static_cast<int>(bytes.size()));
    collectFailure(after);
    deliver(after);
}

void RecorderManager::handleCut() {
    // Blocks were lost here: nothing before the gap may meet anything after
    // it in one file.
    static_cast<void>(preRecord.resize(0));
    if (!writerActive) {
        return;
    }
    Afterwards after;
    const bool wasWriting = current->isFileOpen();
    if (wasWriting) {
        // A file that got no byte is not kept (RecordingFile).
        current->closeFile();
        collectFailure(after);
        EString text;
        text.format(u"Could not write \"%s\" in time: the disk is too slow, the file ends here",
                    openPath.c_str());
        after.failures.push_back(std::move(text));
        setStatus(WriterReady, after);
    }
    current->dropBuffered();
    deliver(after);
}

void RecorderManager::startWriter(WriterKind chosen, int sampleRate, int channels,
                                  EncoderSettings encoder, bool expectReady, bool canReencode) {
    Afterwards after;
    if (writerActive) {
        current->closeFile();
        collectFailure(after);
    }
    if (chosen == WriterKind::Adts && !holdsAdtsFrames(preRecord)) {
        // No ADTS frames in what came so far (an HLS stream gives none):
        // only the decoded sound can be recorded.
        chosen = WriterKind::Lame;
        if (!canReencode) {
            after.failures.emplace_back(
                u"This AAC stream brings no frames to save and the MP3 encoder is missing");
            std::lock_guard guard(lock);
            active = false;
        }
        expectReady = canReencode;
        wantsDecoded = canReencode;
    }
    writeTags = encoder.writeTags;
    switch (chosen) {
    case WriterKind::Mp3:
        if (mp3Writer == nullptr) {
            mp3Writer = std::make_unique<Mp3Writer>();
        }
        current = mp3Writer.get();
        break;
    case WriterKind::Adts:
        if (adtsWriter == nullptr) {
            adtsWriter = std::make_unique<AdtsWriter>();
        }
        current = adtsWriter.get();
        break;
    case WriterKind::Ogg:
        if (oggWriter == nullptr) {
            oggWriter = std::make_unique<OggWriter>();
            oggWriter->setStreamFileNamer(
                [this](const OggStreamComments& comments) { return nameOggStreamFile(comments); });
        }
        current = oggWriter.get();
        break;
    case WriterKind::Lame:
        if (lameWriter == nullptr) {
            lameWriter = std::make_unique<LameWriter>(encoderModuleFolder);
            lameWriter->setContinuous(encoder.continuous);
            lameWriter->setEncodeBitrate(encoder.bitrate);
        }
        current = lameWriter.get();
        break;
    }
    current->setMaxBuffer(encoder.maxBuffer);
    current->setCleanCuts(encoder.cleanCuts);
    current->setFormat(sampleRate, channels);
    for (std::uint32_t at = 0; at < preRecord.getSize(); at += kHandOverPiece) {
        const std::uint32_t piece = std::min(kHandOverPiece, preRecord.getSize() - at);
        current->writeRaw(preRecord.getData() + at, static_cast<int>(piece));
    }
    static_cast<void>(preRecord.resize(0));
    connecting = false;
    writerActive = expectReady && current->isReady();
    if (expectReady && !writerActive) {
        after.failures.emplace_back(u"The MP3 encoder did not start for this stream");
    }
    after.bitrate = current->bitrate();
    after.streamType = current->streamType();
    collectFailure(after);
    setStatus(WriterReady, after);
    deliver(after);
}

void RecorderManager::finishWriter() {
    static_cast<void>(preRecord.resize(0));
    connecting = false;
    if (!writerActive) {
        return;
    }
    Afterwards after;
    current->finish();
    collectFailure(after);
    current = nullptr;
    writerActive = false;
    setStatus(NoWriter, after);
    deliver(after);
}

void RecorderManager::openFile(PlannedFile planned) {
    if (!writerActive) {
        return;
    }
    Afterwards after;
    if (current == oggWriter.get()) {
        if (!oggWriter->headersComplete()) {
            // The file is named from the stream's comments, still to come.
            oggWriter->openWithHeaders();
            setStatus(WriterReady, after);
            deliver(after);
            return;
        }
        // Named as the logical stream under way says, not as the decoder,
        // which is behind the bytes, last reported.
        const EString title = oggTrackTitle(oggWriter->currentComments());
        if (!title.isEmpty()) {
            planned = planFile(title);
        }
    }
    planned.name.extension = current->extension();
    if (writeTags && current != oggWriter.get()) {
        current->setFilePreamble(buildId3v24Tag(recordingTagsFor(
            planned.trackTitle, planned.station, planned.streamUrl, std::time(nullptr))));
    } else {
        current->setFilePreamble({});
    }
    const EString path = FileNamer::uniquePath(planned.name);
    // A folder that cannot be made shows as the file's failure.
    static_cast<void>(FileNamer::createFolders(path));
    const bool opened = current->openFile(path);
    collectFailure(after);
    if (opened && current->isFileOpen()) {
        openPath = path;
        after.opened.push_back(path);
        setStatus(Writing, after);
    } else {
        setStatus(WriterReady, after);
    }
    deliver(after);
}

EString RecorderManager::nameOggStreamFile(const OggStreamComments& comments) {
    const EString title = oggTrackTitle(comments);
    {
        std::lock_guard guard(lock);
        // Single-song mode ends with the song it recorded.
        if (singleSong && switchedOn && songFileAsked) {
            switchedOn = false;
            songFileAsked = false;
            return {};
        }
        songFileAsked = !title.isEmpty();
    }
    PlannedFile planned = planFile(title.isEmpty() ? meta.trackTitle() : title);
    planned.name.extension = oggWriter->extension();
    const EString path = FileNamer::uniquePath(planned.name);
    // A folder that cannot be made shows as the file's failure.
    static_cast<void>(FileNamer::createFolders(path));
    return path;
}

void RecorderManager::reportUnfinishedFiles() {
    if (notices == nullptr) {
        return;
    }
    EString base;
    {
        std::lock_guard settingsHeld(settings.lock);
        base = namer.baseFolder();
    }
    namespace fs = std::filesystem;
    std::error_code error;
    // The pattern's folders are a few levels deep; a huge music folder is
    // not walked to its end.
    constexpr int kDepth = 4;
    constexpr int kEntries = 20000;
    int seen = 0;
    fs::recursive_directory_iterator walk(fs::path(RecordingFile::systemPath(base)),
                                          fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator() && seen < kEntries;
         walk.increment(error), ++seen) {
        if (walk.depth() >= kDepth) {
            walk.disable_recursion_pending();
        }
        std::error_code typeError;
        if (walk->is_regular_file(typeError) &&
            RecordingFile::isPartName(walk->path().filename().string())) {
            notices->unfinishedFileFound(EString::fromUtf8(walk->path().string()));
        }
    }
}

void RecorderManager::closeFile() {
    if (!writerActive) {
        return;
    }
    Afterwards after;
    current->closeFile();
    collectFailure(after);
    setStatus(WriterReady, after);
    deliver(after);
}

void RecorderManager::trackChanged() {
    if (writerActive) {
        current->trackChanged();
    }
}

void RecorderManager::configureWriters(EncoderSettings encoder) {
    for (StreamWriterInterface* writer : {static_cast<StreamWriterInterface*>(mp3Writer.get()),
                                          static_cast<StreamWriterInterface*>(adtsWriter.get()),
                                          static_cast<StreamWriterInterface*>(oggWriter.get()),
                                          static_cast<StreamWriterInterface*>(lameWriter.get())}) {
        if (writer != nullptr) {
            writer->setMaxBuffer(encoder.maxBuffer);
            writer->setCleanCuts(encoder.cleanCuts);
        }
    }
    writeTags = encoder.writeTags;
    if (lameWriter != nullptr) {
        lameWriter->setContinuous(encoder.continuous);
        lameWriter->setEncodeBitrate(encoder.bitrate);
    }
}

void RecorderManager::collectFailure(Afterwards& after) {
    if (current == nullptr) {
        return;
    }
    EString failure = current->takeWriteError();
    if (failure.isEmpty()) {
        return;
    }
    after.failures.push_back(std::move(failure));
    // The writer closed the file that failed; the next track tries anew.
    if (!current->isFileOpen()) {
        setStatus(WriterReady, after);
    }
}

void RecorderManager::setStatus(Status value, Afterwards& after) {
    std::lock_guard guard(statusLock);
    status_ = value;
    after.notify = true;
}

// ---------------------------------------------------------------------------
// Telling others

void RecorderManager::deliver(const Afterwards& after) {
    if (after.bitrate >= 1 && after.bitrate <= 511) {
        meta.setBitrate(after.bitrate);
    }
    if (after.streamType != 0) {
        meta.setStreamType(after.streamType);
    }
    if (notices != nullptr) {
        for (const EString& path : after.opened) {
            notices->fileOpened(path);
        }
        for (const EString& failure : after.failures) {
            notices->recordingFailed(failure);
        }
    }
    if (after.notify) {
        notifyObservers();
    }
}

void RecorderManager::notifyObservers() {
    std::lock_guard observersHeld(observerLock);
    const Status value = status();
    for (Player::RecorderObserver* observer : observers) {
        observer->recorderChanged(value);
    }
}

void RecorderManager::addObserver(Player::RecorderObserver* observer) {
    std::lock_guard observersHeld(observerLock);
    observers.push_back(observer);
}

void RecorderManager::removeObserver(Player::RecorderObserver* observer) {
    std::lock_guard observersHeld(observerLock);
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

} // namespace Recording
