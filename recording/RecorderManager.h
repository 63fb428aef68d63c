#pragma once

#include "foundation/EByteBuffer.h"
#include "foundation/EConfig.h"
#include "foundation/ECriticalSection.h"
#include "player/Observers.h"
#include "player/StreamMeta.h"
#include "recording/FileNamer.h"
#include "recording/RecorderNotices.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Recording {

class Mp3Writer;
class OggWriter;
class LameWriter;
class StreamWriterInterface;

// What the recorder needs from the program around it. Pointers are not owned
// and must outlive the recorder.
struct RecorderEnvironment {
    Player::StreamMeta* meta = nullptr;  // required: station, title, stream facts
    tessel::EConfig* settings = nullptr; // required
    // Held around every use of `settings` and of the file namer; may be null
    // when nothing else uses the store (tests).
    std::recursive_mutex* settingsLock = nullptr;
    RecorderNotices* notices = nullptr; // optional
    // Where the MP3 encoder module lies (for streams that are re-encoded).
    tessel::EString encoderModuleFolder;
};

// Records the playing stream into files, one per track. MP3 and Ogg Vorbis
// streams are saved as received; every other stream (and Ogg when
// "Recording/LameEncodeOgg" is set) is re-encoded to MP3. A new file starts
// whenever the track part of the file name changes; in single-song mode the
// first such change switches recording off.
//
// Fed by the adapter as its StreamParser and StateObserver; observes the
// stream facts as a MetaObserver and the settings as an EConfigurable (it
// registers with both itself, and reads its settings at once).
//
// Threads: parseStream on the audio library's network thread, parseDecoded
// on its playback thread, stateChanged on the player thread or a library
// thread, metaChanged on whatever thread changed the metadata, setRecording
// and the single-song switch on the user-interface thread.
//
// Lock order: settings lock, then recorder lock. Nothing is called on the
// stream facts, the observers or the notices while the recorder lock is held.
class RecorderManager final : public tessel::EConfigurable,
                              public Player::StateObserver,
                              public Player::StreamParser,
                              public Player::MetaObserver {
public:
    enum Status : int { NoWriter = 0, WriterReady = 1, Writing = 2 };

    explicit RecorderManager(const RecorderEnvironment& environment);
    ~RecorderManager() override;
    RecorderManager(const RecorderManager&) = delete;
    RecorderManager& operator=(const RecorderManager&) = delete;

    void readConfig(tessel::EConfig& config) override;
    void writeConfig(tessel::EConfig& config) override;
    void stateChanged(int newState) override;
    void parseDecoded(const void* data, int bytes) override;
    void parseStream(const void* data, int bytes) override;
    void metaChanged(int what) override;

    // The user's switch (not kept in the settings: recording is off at start).
    void setRecording(bool on);
    [[nodiscard]] bool isSwitchedOn();
    // A writer was set up for the playing stream and is ready. Switched on
    // but not active once playing means the stream cannot be recorded.
    [[nodiscard]] bool isActive();
    [[nodiscard]] int status();
    // "Record only current track": the menu toggles it.
    void setSingleSong(bool on);
    [[nodiscard]] bool isSingleSong();

    // Observers are called in registration order on the thread that changed
    // the status, outside the recorder lock; they must not block.
    void addObserver(Player::RecorderObserver* observer);
    void removeObserver(Player::RecorderObserver* observer);

    // Raw bytes the recorder holds for a writer yet to come (diagnostics).
    [[nodiscard]] std::uint32_t heldBytes();

    // Raw bytes kept while no writer is active are capped near this.
    static constexpr std::uint32_t kMaxPreRecord = 1048576;

private:
    // What a locked section leaves for the caller to do after unlocking.
    struct Afterwards {
        bool notify = false;
        std::vector<tessel::EString> opened;
        std::vector<tessel::EString> failures;
        int bitrate = 0;
        int streamType = 0;
    };

    void startRecording(int sampleRate, int channels);
    void stopRecording();
    void handleMeta(Afterwards& after);
    // With the recorder lock held.
    void applyLocked(Afterwards& after);
    void collectFailureLocked(Afterwards& after);
    void setStatusLocked(int value, Afterwards& after);
    // Without any recorder lock: meta updates, notices, status.
    void deliver(const Afterwards& after);
    void notifyObservers();

    [[nodiscard]] std::recursive_mutex& settingsGuard() {
        return settingsLock != nullptr ? *settingsLock : ownSettingsLock;
    }

    Player::StreamMeta& meta;
    tessel::EConfig& settings;
    std::recursive_mutex* settingsLock;
    std::recursive_mutex ownSettingsLock; // stands in when none was given
    RecorderNotices* notices;
    const tessel::EString encoderModuleFolder;

    // Guarded by the settings lock (the namer reads the settings itself).
    FileNamer namer;

    // Guards observers and is held while they are told, so that status
    // changes from two threads reach every observer in the order in which
    // they took effect. Taken before the recorder lock, never inside it.
    std::mutex observerLock;
    std::vector<Player::RecorderObserver*> observers;

    // The recorder lock: guards every field below and is held around every
    // call into a writer.
    tessel::ECriticalSection lock;
    int status_ = NoWriter;
    bool singleSong = false;
    int lastPlayerState = 0; // StateStopped
    std::unique_ptr<Mp3Writer> mp3Writer;
    std::unique_ptr<OggWriter> oggWriter;
    std::unique_ptr<LameWriter> lameWriter;
    StreamWriterInterface* current = nullptr;
    bool switchedOn = false;
    bool active = false;
    // Raw bytes received while no writer is active (connecting, or a stream
    // that could not be recorded); appended on the network thread.
    tessel::EByteBuffer preRecord;
    bool newFilePending = false;
    tessel::EString lastTrackName;
    tessel::EString nextFilePath;
};

} // namespace Recording
