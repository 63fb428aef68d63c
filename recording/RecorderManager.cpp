#include "recording/RecorderManager.h"

#include "player/PlayerTypes.h"
#include "recording/LameWriter.h"
#include "recording/Mp3Writer.h"
#include "recording/OggWriter.h"

#include <algorithm>

namespace Recording {

using tessel::EConfig;
using tessel::EString;

namespace {

// The settings the recorder reads. The core owns the table of defaults; the
// recorder cannot include it (calls go down), so the names are gathered here.
namespace Keys {
constexpr const char16_t* Path = u"Recording/Path";
constexpr const char16_t* FilePattern = u"Recording/FilePattern";
constexpr const char16_t* RecMode = u"Recording/RecMode";
constexpr const char16_t* MaxBuffer = u"Recording/MaxBuffer";
constexpr const char16_t* LameEncodeOgg = u"Recording/LameEncodeOgg";
constexpr const char16_t* LameContinuous = u"Recording/LameContinuous";
constexpr const char16_t* LameBitrate = u"Recording/LameBitrate";
} // namespace Keys

// The pre-record buffer goes to a writer in pieces of this size, so a count
// never has to pass the int of the writer interface.
constexpr std::uint32_t kHandOverPiece = 1048576;

struct EncoderSettings {
    bool encodeOgg = false;
    bool continuous = false;
    int bitrate = 128;
    unsigned maxBuffer = 0;
};

EncoderSettings readEncoderSettings(const EConfig& config) {
    EncoderSettings values;
    values.encodeOgg = config.getBool(Keys::LameEncodeOgg);
    values.continuous = config.getBool(Keys::LameContinuous);
    values.bitrate = config.getInt(Keys::LameBitrate);
    values.maxBuffer = static_cast<unsigned>(config.getInt(Keys::MaxBuffer));
    return values;
}

void appendOrLose(tessel::EByteBuffer& buffer, const void* bytes, int count) {
    // Without memory the block is lost; the recording has a gap, no more.
    static_cast<void>(buffer.append(bytes, static_cast<std::size_t>(count)));
}

} // namespace

RecorderManager::RecorderManager(const RecorderEnvironment& environment)
    : meta(*environment.meta), settings(*environment.settings),
      settingsLock(environment.settingsLock), notices(environment.notices),
      encoderModuleFolder(environment.encoderModuleFolder),
      namer(*environment.meta, *environment.settings, environment.settingsLock) {
    {
        std::lock_guard guard(settingsGuard());
        settings.addConfigurable(this);
    }
    readConfig(settings);
    meta.addObserver(this);
}

RecorderManager::~RecorderManager() {
    meta.removeObserver(this);
    {
        std::lock_guard guard(settingsGuard());
        settings.removeConfigurable(this);
        writeConfig(settings);
    }
    // A failure of this last close has no one left to tell.
    std::lock_guard guard(lock);
    if (active && current != nullptr) {
        current->closeFile();
    }
    current = nullptr;
    lameWriter.reset();
    oggWriter.reset();
    mp3Writer.reset();
}

// ---------------------------------------------------------------------------
// Settings

void RecorderManager::readConfig(EConfig& config) {
    Afterwards after;
    {
        std::lock_guard settingsHeld(settingsGuard());
        namer.setBaseFolder(config.getString(Keys::Path));
        namer.setPattern(config.getString(Keys::FilePattern));
        handleMeta(after);
        const bool single = config.getInt(Keys::RecMode) == 1;
        const EncoderSettings encoder = readEncoderSettings(config);
        std::lock_guard guard(lock);
        singleSong = single;
        for (StreamWriterInterface* writer :
             {static_cast<StreamWriterInterface*>(mp3Writer.get()),
              static_cast<StreamWriterInterface*>(oggWriter.get()),
              static_cast<StreamWriterInterface*>(lameWriter.get())}) {
            if (writer != nullptr) {
                writer->setMaxBuffer(encoder.maxBuffer);
            }
        }
        if (lameWriter != nullptr) {
            lameWriter->setContinuous(encoder.continuous);
            lameWriter->setEncodeBitrate(encoder.bitrate);
        }
    }
    deliver(after);
}

void RecorderManager::writeConfig(EConfig& config) {
    std::lock_guard guard(lock);
    config.setInt(Keys::RecMode, singleSong ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The adapter's notices

void RecorderManager::stateChanged(int newState) {
    int previous = Player::StateStopped;
    {
        std::lock_guard guard(lock);
        previous = lastPlayerState;
        if (newState == Player::StateConnecting && previous == Player::StateStopped) {
            static_cast<void>(preRecord.resize(0));
        }
        // A stream that starts takes the state together with the collected
        // bytes (startRecording), so no block slips in between.
        if (newState != Player::StatePlaying || previous != Player::StateConnecting) {
            lastPlayerState = newState;
        }
    }
    if (newState == Player::StatePlaying && previous == Player::StateConnecting) {
        startRecording(meta.sampleRate(), meta.channels());
    } else if (newState == Player::StateStopped) {
        stopRecording();
    }
}

void RecorderManager::parseStream(const void* data, int bytes) {
    if (data == nullptr || bytes <= 0) {
        return;
    }
    Afterwards after;
    {
        std::lock_guard guard(lock);
        if (lastPlayerState == Player::StateConnecting) {
            appendOrLose(preRecord, data, bytes);
        } else if (active) {
            current->writeRaw(data, bytes);
            after.bitrate = current->bitrate();
            after.streamType = current->streamType();
            collectFailureLocked(after);
        } else if (preRecord.getSize() <= kMaxPreRecord) {
            appendOrLose(preRecord, data, bytes);
        }
    }
    deliver(after);
}

void RecorderManager::parseDecoded(const void* data, int bytes) {
    Afterwards after;
    {
        std::lock_guard guard(lock);
        if (!active) {
            return;
        }
        current->writeDecoded(data, bytes);
        collectFailureLocked(after);
    }
    deliver(after);
}

void RecorderManager::metaChanged(int what) {
    if (what == 2) {
        return; // bit rate or stream type: not part of any file name
    }
    Afterwards after;
    handleMeta(after);
    deliver(after);
}

// ---------------------------------------------------------------------------
// Streams

void RecorderManager::startRecording(int sampleRate, int channels) {
    EncoderSettings encoder;
    {
        std::lock_guard settingsHeld(settingsGuard());
        encoder = readEncoderSettings(settings);
    }
    const int type = meta.streamType();
    Afterwards after;
    EString extension;
    {
        std::lock_guard guard(lock);
        if (active) {
            current->closeFile();
            collectFailureLocked(after);
            current = nullptr;
            active = false;
        }
        if (type == Player::StreamTypeMp3) {
            if (mp3Writer == nullptr) {
                mp3Writer = std::make_unique<Mp3Writer>();
            }
            current = mp3Writer.get();
        } else if (type == Player::StreamTypeOgg && !encoder.encodeOgg) {
            if (oggWriter == nullptr) {
                oggWriter = std::make_unique<OggWriter>();
            }
            current = oggWriter.get();
        } else {
            if (lameWriter == nullptr) {
                lameWriter = std::make_unique<LameWriter>(encoderModuleFolder);
                lameWriter->setContinuous(encoder.continuous);
                lameWriter->setEncodeBitrate(encoder.bitrate);
            }
            current = lameWriter.get();
        }
        current->setMaxBuffer(encoder.maxBuffer);
        current->setFormat(sampleRate, channels);
        for (std::uint32_t at = 0; at < preRecord.getSize(); at += kHandOverPiece) {
            const std::uint32_t piece = std::min(kHandOverPiece, preRecord.getSize() - at);
            current->writeRaw(preRecord.getData() + at, static_cast<int>(piece));
        }
        static_cast<void>(preRecord.resize(0));
        lastPlayerState = Player::StatePlaying;
        active = current->isReady();
        after.bitrate = current->bitrate();
        after.streamType = current->streamType();
        extension = current->extension();
        collectFailureLocked(after);
        setStatusLocked(WriterReady, after);
    }
    EString path;
    {
        std::lock_guard settingsHeld(settingsGuard());
        namer.setExtension(extension);
        path = namer.fullPath();
    }
    {
        std::lock_guard guard(lock);
        nextFilePath = path;
        newFilePending = true;
    }
    deliver(after);

    Afterwards named;
    handleMeta(named);
    deliver(named);
}

void RecorderManager::stopRecording() {
    Afterwards after;
    {
        std::lock_guard guard(lock);
        static_cast<void>(preRecord.resize(0));
        if (active) {
            current->finish();
            collectFailureLocked(after);
            current = nullptr;
            active = false;
            setStatusLocked(NoWriter, after);
        }
    }
    deliver(after);
}

// ---------------------------------------------------------------------------
// Tracks and the switch

void RecorderManager::handleMeta(Afterwards& after) {
    EString name;
    EString path;
    {
        std::lock_guard settingsHeld(settingsGuard());
        name = namer.trackName();
        bool changed = false;
        {
            std::lock_guard guard(lock);
            changed = name != lastTrackName;
        }
        if (changed) {
            path = namer.fullPath();
        }
    }
    std::lock_guard guard(lock);
    if (name != lastTrackName) {
        // Single-song mode ends with the song it recorded; a name that comes
        // before any file was written (switched on before playing) starts it.
        const bool recordedATrack = active && current->isFileOpen();
        lastTrackName = name;
        nextFilePath = path;
        newFilePending = true;
        if (active) {
            current->trackChanged();
        }
        if (singleSong && switchedOn && recordedATrack) {
            switchedOn = false;
        }
    }
    applyLocked(after);
}

void RecorderManager::applyLocked(Afterwards& after) {
    if (!active) {
        return;
    }
    if (!switchedOn) {
        current->closeFile();
        collectFailureLocked(after);
        setStatusLocked(WriterReady, after);
    } else if (newFilePending) {
        // A folder that cannot be made shows as the file's failure.
        static_cast<void>(FileNamer::createFolders(nextFilePath));
        const bool opened = current->openFile(nextFilePath);
        newFilePending = false;
        collectFailureLocked(after);
        if (opened && current->isFileOpen()) {
            after.opened.push_back(nextFilePath);
            setStatusLocked(Writing, after);
        } else {
            setStatusLocked(WriterReady, after);
        }
    }
}

void RecorderManager::setRecording(bool on) {
    EString path;
    {
        std::lock_guard settingsHeld(settingsGuard());
        path = namer.fullPath();
    }
    Afterwards after;
    {
        std::lock_guard guard(lock);
        switchedOn = on;
        nextFilePath = path;
        newFilePending = true;
        applyLocked(after);
    }
    deliver(after);
}

bool RecorderManager::isSwitchedOn() {
    std::lock_guard guard(lock);
    return switchedOn;
}

bool RecorderManager::isActive() {
    std::lock_guard guard(lock);
    return active;
}

int RecorderManager::status() {
    std::lock_guard guard(lock);
    return status_;
}

std::uint32_t RecorderManager::heldBytes() {
    std::lock_guard guard(lock);
    return preRecord.getSize();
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
// Telling others

void RecorderManager::collectFailureLocked(Afterwards& after) {
    if (current == nullptr) {
        return;
    }
    EString failure = current->takeWriteError();
    if (failure.isEmpty()) {
        return;
    }
    after.failures.push_back(std::move(failure));
    // The writer closed the file that failed; the next track tries anew.
    if (status_ == Writing && !current->isFileOpen()) {
        setStatusLocked(WriterReady, after);
    }
}

void RecorderManager::setStatusLocked(int value, Afterwards& after) {
    status_ = value;
    after.notify = true;
}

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
    int value = NoWriter;
    {
        std::lock_guard guard(lock);
        value = status_;
    }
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
