#pragma once

#include "foundation/EByteBuffer.h"
#include "foundation/EConfig.h"
#include "foundation/ECriticalSection.h"
#include "player/Observers.h"
#include "player/StreamMeta.h"
#include "recording/FileNamer.h"
#include "recording/OggStreamTags.h"
#include "recording/RecorderNotices.h"
#include "recording/RecorderQueue.h"
#include "recording/RecordingSwitch.h"
#include "settings/SharedSettings.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Recording {

class Mp3Writer;
class AdtsWriter;
class OggWriter;
class LameWriter;
class StreamWriterInterface;

// What the recorder needs from the program around it. Pointers are not owned
// and must outlive the recorder.
struct RecorderEnvironment {
    Player::StreamMeta* meta = nullptr; // required: station, title, stream facts
    // Required; its lock is held around every use of the store and of the
    // file namer.
    const SharedSettings* settings = nullptr;
    RecorderNotices* notices = nullptr; // optional
    // Where the MP3 encoder module lies (for streams that are re-encoded).
    Foundation::EString encoderModuleFolder;
};

// Records the playing stream into files, one per track. MP3, AAC (ADTS) and
// Ogg streams are saved as received; every other stream (and Ogg or AAC when
// "Recording/LameEncodeOgg" or "Recording/LameEncodeAac" is set) is
// re-encoded to MP3. A new file starts whenever the track part of the file
// name changes, except in Ogg streams, where each logical stream is a track
// and names its file from its own comments; in single-song mode the first
// such change after a titled song was recorded switches recording off. MP3
// and AAC files begin with an ID3v2.4 tag ("Recording/WriteTags") and are
// cut on whole frames ("Recording/CleanCuts"). Files are written under a
// temporary name and named when complete; the first switch-on of a run
// names the unfinished files an earlier run left in the recording folder.
//
// Fed by the adapter as its StreamParser and StateObserver; observes the
// stream facts as a MetaObserver and the settings as an EConfigurable (it
// registers with both itself, and reads its settings at once).
//
// Threads: parseStream on the audio library's network thread, parseDecoded
// on its playback thread, stateChanged on the player thread or a library
// thread, metaChanged on whatever thread changed the metadata, setRecording
// and the single-song switch on the user-interface thread. None of them
// touches a writer, the encoder or the disk: the stream goes through a
// bounded RecorderQueue, and the decisions (a new file, a new track, stop)
// follow as orders in between, to the recorder's own thread, the only one
// that runs the writers. A disk too slow for the stream cuts the file of
// that track cleanly and is told once; playback never waits for it.
//
// The status, the notices and the stream facts a writer learns are told on
// the recorder thread. Lock order: settings lock, then recorder lock; the
// observer lock, then the status lock. Nothing is called on the stream
// facts, the observers or the notices while the recorder lock is held.
class RecorderManager final : public Foundation::EConfigurable,
                              public Player::StateObserver,
                              public Player::StreamParser,
                              public Player::MetaObserver,
                              public RecordingSwitch {
public:
    using Status = Player::RecorderStatus;
    using enum Player::RecorderStatus;

    explicit RecorderManager(const RecorderEnvironment& environment);
    // Writes what is queued for at most kStopFlushLimit, then closes.
    ~RecorderManager() override;
    RecorderManager(const RecorderManager&) = delete;
    RecorderManager& operator=(const RecorderManager&) = delete;

    void readConfig(Foundation::EConfig& config) override;
    void writeConfig(Foundation::EConfig& config) override;
    void stateChanged(Player::PlayerState newState) override;
    void parseDecoded(const void* data, int bytes) override;
    void parseStream(const void* data, int bytes) override;
    void metaChanged(Player::MetaField what) override;

    // The user's switch (not kept in the settings: recording is off at start).
    void setRecording(bool on) override;
    [[nodiscard]] bool isSwitchedOn() override;
    [[nodiscard]] bool isActive() override;
    // As last told to the observers (set by the recorder thread).
    [[nodiscard]] Status status();
    // "Record only current track": the menu toggles it.
    void setSingleSong(bool on);
    [[nodiscard]] bool isSingleSong();

    // Observers are called in registration order on the recorder thread,
    // outside the recorder lock; they must not block.
    void addObserver(Player::RecorderObserver* observer);
    void removeObserver(Player::RecorderObserver* observer);

    // Waits until the recorder thread has handled everything given so far;
    // false after limit (tests and diagnostics).
    bool waitForWrites(std::chrono::milliseconds limit);
    // Raw bytes the recorder holds for a writer yet to come, as of the last
    // item the recorder thread handled (diagnostics).
    [[nodiscard]] std::uint32_t heldBytes();

    // Raw bytes kept while no writer is active are capped near this.
    static constexpr std::uint32_t kMaxPreRecord = 1048576;
    // How long the end of the recorder may spend writing what is queued.
    static constexpr std::chrono::seconds kStopFlushLimit{3};

private:
    enum class WriterKind { Mp3, Adts, Ogg, Lame };
    struct EncoderSettings {
        bool encodeOgg = false;
        bool encodeAac = false;
        bool cleanCuts = true;
        bool writeTags = true;
        bool continuous = false;
        int bitrate = 128;
        unsigned maxBuffer = 0;
    };
    // What a step of the recorder thread leaves to tell once it is done.
    struct Afterwards {
        bool notify = false;
        std::vector<Foundation::EString> opened;
        std::vector<Foundation::EString> failures;
        int bitrate = 0;
        int streamType = 0;
    };

    [[nodiscard]] static EncoderSettings readEncoderSettings(const Foundation::EConfig& config);
    void startRecording(int sampleRate, int channels);
    void stopRecording();
    void handleMeta();
    // With the recorder lock held: queues the orders the switch and a
    // pending file call for.
    void applyLocked(bool titled);
    // What the next file is named and tagged with, from the stream facts
    // now (or a title of the stream's own); takes the settings lock.
    struct PlannedFile {
        FileNamer::PlannedName name;
        Foundation::EString trackTitle;
        Foundation::EString station;
        Foundation::EString streamUrl;
    };
    [[nodiscard]] PlannedFile planFile();
    [[nodiscard]] PlannedFile planFile(const Foundation::EString& trackTitle);
    [[nodiscard]] bool canEncode(int sampleRate, int channels);

    // The recorder thread.
    void run();
    void handleRaw(const std::vector<std::uint8_t>& bytes);
    void handleDecoded(const std::vector<std::uint8_t>& bytes);
    void handleCut();
    void startWriter(WriterKind kind, int sampleRate, int channels, EncoderSettings encoder,
                     bool expectReady, bool canReencode);
    void finishWriter();
    void openFile(PlannedFile planned);
    // Names the file of an Ogg stream's next logical stream (OggWriter).
    [[nodiscard]] Foundation::EString nameOggStreamFile(const OggStreamComments& comments);
    void reportUnfinishedFiles();
    void closeFile();
    void trackChanged();
    void configureWriters(EncoderSettings encoder);
    void collectFailure(Afterwards& after);
    void setStatus(Status value, Afterwards& after);
    // Without any recorder lock: meta updates, notices, status.
    void deliver(const Afterwards& after);
    void notifyObservers();

    Player::StreamMeta& meta;
    const SharedSettings settings;
    RecorderNotices* notices;
    const Foundation::EString encoderModuleFolder;

    // Guarded by the settings lock (the namer reads the settings itself).
    FileNamer namer;

    // Guards observers and is held while they are told, so that they hear
    // the statuses in the order they were set. Taken before statusLock.
    std::mutex observerLock;
    std::vector<Player::RecorderObserver*> observers;

    // Guards status_, which the recorder thread sets.
    std::mutex statusLock;
    Status status_ = NoWriter;

    // The recorder lock: guards the decisions below. Held only to decide and
    // to queue orders, never around a writer.
    Foundation::ECriticalSection lock;
    bool singleSong = false;
    Player::PlayerState lastPlayerState = Player::StateStopped;
    bool switchedOn = false;
    bool active = false;
    WriterKind kind = WriterKind::Mp3;
    int encoderAvailable = -1; // -1 not yet probed, else 0 or 1
    bool newFilePending = false;
    // The file last asked for belongs to a track with a title: in single-
    // song mode that is the song, a file opened before any title is not.
    bool songFileAsked = false;
    Foundation::EString lastTrackName;
    bool unfinishedReported = false; // the recording folder was looked through
    // Made unique (" [n]") on the recorder thread, where the files are.
    PlannedFile nextFile;

    // Read by the playback thread without a lock: decoded audio is queued
    // only for a writer that encodes it.
    std::atomic<bool> wantsDecoded{false};

    // The recorder thread's own: nothing else touches them once it runs.
    std::unique_ptr<Mp3Writer> mp3Writer;
    std::unique_ptr<AdtsWriter> adtsWriter;
    std::unique_ptr<OggWriter> oggWriter;
    std::unique_ptr<LameWriter> lameWriter;
    StreamWriterInterface* current = nullptr;
    bool writerActive = false;
    bool connecting = false;
    // Raw bytes received while no writer is active (connecting, or a stream
    // that could not be recorded).
    Foundation::EByteBuffer preRecord;
    Foundation::EString openPath; // the file being written, for messages
    bool writeTags = true;
    std::atomic<std::uint32_t> heldBytes_{0};

    RecorderQueue queue;
    std::thread worker; // last: starts once everything above exists
};

} // namespace Recording
