#pragma once

#include "foundation/CancelToken.h"
#include "foundation/EConfig.h"
#include "player/ControlInterface.h"
#include "player/PlayerEnvironment.h"
#include "player/StationSourceList.h"
#include "version/KestrovaVersion.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace Player {

// The player itself: owns the audio adapter, applies the sound and network
// settings to it, walks the station source list when asked to play, resolves
// playlists, fails over from source to source, reports every step as a player
// action and reconnects when a live stream drops.
//
// Threads:
// - The player's worker thread (the ThreadedProxy's) runs initialize,
//   shutdown, play, next, previous, stop and handleStreamEnded, one at a time;
//   the connection procedure blocks it for a whole attempt.
// - The caller's thread (normally the user interface) runs beginRequest,
//   cancelConnect, the volume and mute operations, getLevel,
//   setLevelWatcher, getProgress, getState, getDevices and readConfig,
//   concurrently with the worker.
// - The audio library's notification threads run stateChanged when a stream
//   stalls, resumes or ends. An ended stream is only recorded there; the
//   reaction (next source or reconnection) is handed to the worker through the
//   StreamEndPoster, so it never runs beside another connection procedure.
//
// Lock order, outermost first: the settings lock, adapterLock, volumeLock or
// watcherLock, then the adapter's own locks, then the state locks adapter ->
// PlayerManager -> ThreadedProxy. No code takes them the other way round; in particular,
// with a StreamEndPoster, nothing reached from a state notification takes
// adapterLock or volumeLock (without one, as in tests, the reaction to an
// ended stream runs inside the notification). waitTimesLock and streamLock
// are leaves: nothing else is taken while they are held; the source list's
// locks are leaves too.
//
// Play requests: every play, next, previous and new source list is one
// request with a number and a cancel token (Foundation::RequestTicket), made by
// beginRequest on the asking thread, which cancels the request before it at
// once. A stop cancels the current one. Every blocking step of the
// connection procedure follows the request's token: the playlist download,
// the adapter's open and the waits before a retry or restart end as soon as
// it is cancelled.
class PlayerManager final : public Foundation::EConfigurable,
                            public ControlInterface,
                            public StateObserver,
                            public ActionObserver {
public:
    // The user-agent text of the adapter's own HTTP requests.
    static constexpr const char16_t* kUserAgent = Version::kProductBanner;

    // Asks for handleStreamEnded(request) to run on the player's worker
    // thread, with the number of the request whose stream ended (see
    // requestNumber). Called on the audio library's notification thread
    // inside the adapter's locks, so it must only queue and never wait.
    using StreamEndPoster = std::function<void(int request)>;

    // How long the connection procedure waits before retrying a source and
    // before starting again from the first source. The messages always name
    // the standard five and ten seconds; tests shorten or lengthen the waits.
    struct WaitTimes {
        std::chrono::milliseconds retry{5000};
        std::chrono::milliseconds restart{10000};
    };

    // Registers with the settings store. The environment's pointers must
    // outlive the manager; `sources` must not be null. Without a poster the
    // reaction to an ended stream runs at once on the notifying thread (for
    // use without a worker thread, as in tests).
    explicit PlayerManager(const PlayerEnvironment& environment,
                           StreamEndPoster postStreamEnd = {});
    ~PlayerManager() override;
    PlayerManager(const PlayerManager&) = delete;
    PlayerManager& operator=(const PlayerManager&) = delete;

    // Makes a new play request current and cancels the one before it at
    // once; the ticket then goes with the queued play, next or previous. Any
    // thread; never blocks.
    [[nodiscard]] Foundation::RequestTicket beginRequest();
    // The current request; on the worker, a queued operation whose number is
    // no longer current or whose token is cancelled is dropped.
    [[nodiscard]] Foundation::RequestTicket currentRequest() const;
    // A request's number as it travels through an event queue.
    [[nodiscard]] static int requestNumber(const Foundation::RequestTicket& request);

    // The worker's operations for a given request.
    void play(const Foundation::RequestTicket& request);
    void next(const Foundation::RequestTicket& request);
    void previous(const Foundation::RequestTicket& request);

    // ControlInterface. play, next, previous, setSources and setSource begin
    // a request of their own; stop and cancelConnect cancel the current one.
    void initialize() override;
    void shutdown() override;
    void setSources(const Foundation::EStringList& addresses) override;
    void setSource(const Foundation::EString& address) override;
    void play() override;
    void stop() override;
    void next() override;
    void previous() override;
    void cancelConnect() override;
    [[nodiscard]] bool isMuted() override;
    void mute() override;
    void unmute() override;
    void setVolume(double volume) override;
    [[nodiscard]] double getVolume() override;
    [[nodiscard]] int getLevel() override;
    void setLevelWatcher(LevelWatcher* watcher, int step) override;
    [[nodiscard]] double getProgress() override;
    [[nodiscard]] PlayerState getState() override;
    [[nodiscard]] OutputDeviceList getDevices() override;

    // EConfigurable: applies "Sound/..." and the proxy to the adapter; stores
    // nothing.
    void readConfig(Foundation::EConfig& config) override;

    // The adapter's state changes and actions.
    void stateChanged(PlayerState newState) override;
    void actionPerformed(Action action) override;

    // The connection procedure, on the worker thread: tries the current
    // source and fails over until a stream plays (true) or every source and
    // restart has failed or the request was cancelled (false).
    bool connect(const Foundation::RequestTicket& request, int triesPerSource, int restarts);

    // The reaction to a stream that ended by itself, on the worker thread: a
    // file moves on to the next source, a live stream reconnects with the
    // user's limits. Does nothing when a stop, a play or a new source list came
    // after the end (the request is no longer current, or the list changed).
    void handleStreamEnded(int request);

    void setWaitTimes(WaitTimes times);

private:
    // How one attempt at the current source ended.
    enum class Outcome {
        Playing,        // the stream plays: the procedure is over
        Cancelled,      // the request was cancelled: end quietly, stopped
        Resolved,       // a playlist put its entries in its place
        PlaylistFailed, // a playlist could not be fetched or held nothing
        Skip,           // the source failed; on to the next one
        Retry,          // the source failed in a way worth trying again
        Critical,       // the audio library cannot play anything
    };
    // What one connection procedure carries from step to step.
    struct Round {
        const Foundation::RequestTicket& request;
        AdapterInterface& audio;
        int triesPerSource;
        int restarts;
        WaitTimes waits;
        int tries = 0;
        int restartCount = 0;
        Foundation::EStringList resolvedPlaylists{};
        Foundation::FailureDetail fetchFailure{};
    };

    // Stops what the adapter plays, for a request that follows; the request
    // itself is not cancelled.
    void stopAdapter();
    // Ends a procedure that did not lead to playback, with the own state
    // stopped.
    bool endStopped();
    [[nodiscard]] static bool cancelled(const Round& round);

    // The steps of the connection procedure, in order. Each looks at the
    // request's token before and after it blocks.
    // 1. Resolves the current source when it is a playlist, then opens it.
    [[nodiscard]] Outcome attemptCurrent(Round& round);
    // 2. Opens the current address for the request.
    [[nodiscard]] Outcome openCurrent(Round& round);
    // Fetches the current playlist source and puts its entries in its place,
    // refusing one already resolved in this round of the procedure. Both a
    // playlist address and an address whose answer turned out to be a
    // playlist (OpenPlaylist) come here; a failure's detail goes to
    // round.fetchFailure.
    [[nodiscard]] ResolveResult resolveCurrent(Round& round);
    // 3. Tells the listener why an attempt failed; false when the failure
    //    ends the procedure.
    [[nodiscard]] bool judge(Round& round, Outcome outcome);
    // 4. Chooses the next attempt, waiting before a retry or a restart;
    //    false when every source and restart has failed.
    [[nodiscard]] bool moveOn(Round& round, Outcome outcome);
    // Sleeps up to `length`; returns early when the request is cancelled.
    void waitBeforeNextTry(const Round& round, std::chrono::milliseconds length);

    // Marks the request the adapter now works for, with the list it came
    // from; an end of its stream is news only while both still hold.
    void setStreamRequest(const Foundation::RequestTicket& request, std::uint64_t listGeneration);

    void applyConfig(AdapterInterface& audio, Foundation::EConfig& config);
    [[nodiscard]] int readInt(const char16_t* key);
    [[nodiscard]] Foundation::EString text(const char16_t* key);
    void emitMessage(ActionKind kind, const Foundation::EString& message);
    // Tells the observers that the procedure stops trying for good, and why.
    void emitGiveUp(ActionKind kind, const Foundation::EString& message, GiveUpReason reason);
    [[nodiscard]] Foundation::EString formatText(const char16_t* key,
                                                 const Foundation::EString& value);
    [[nodiscard]] Foundation::EString formatNumber(const char16_t* key, int value);
    // The message with the failure's detail after it, in parentheses: the
    // language file's text stays whole, whatever the translation.
    [[nodiscard]] static Foundation::EString withDetail(const Foundation::EString& message,
                                                        const Foundation::FailureDetail& failure);

    PlayerEnvironment env;
    StreamEndPoster postStreamEnd;
    // Used when the environment brings no settings lock (tests).
    std::recursive_mutex ownSettingsLock;
    std::recursive_mutex* settingsLock;

    // The play requests; its own lock is a leaf and never held while a
    // token is cancelled.
    Foundation::RequestSerial requests;
    // The stream last opened successfully reported no length. Written by the
    // worker after each successful open, read on notification threads.
    std::atomic<bool> liveStream{false};
    // streamLock guards streamRequest and streamListGeneration: the request
    // the adapter's stream was opened for and the source list's content
    // version then (a later list is not the one that stream came from). The
    // worker writes them when a procedure starts; notification threads read
    // them when a stream stops.
    std::mutex streamLock;
    Foundation::RequestTicket streamRequest;
    std::uint64_t streamListGeneration = 0;
    // Set by the worker while initialize runs: the adapter's
    // ActionInitialized is held back until the adapter has been published.
    std::atomic<bool> initializing{false};

    // adapterLock guards the `adapter` pointer for threads other than the
    // worker. The worker is its only writer (initialize, shutdown) and takes
    // it exclusively just to publish or withdraw the pointer; it reads the
    // pointer without the lock. Direct calls from other threads hold it
    // shared for as long as they use the adapter, so shutdown cannot destroy
    // the adapter under them.
    mutable std::shared_mutex adapterLock;
    std::unique_ptr<AdapterInterface> adapter;

    // volumeLock guards muted and savedVolume: the user interface mutes and
    // sets the volume while the worker unmutes at the start of play, next and
    // previous. Taken after adapterLock.
    std::mutex volumeLock;
    bool muted = false;
    double savedVolume = 0.0;

    // watcherLock guards levelWatcher and levelStep, kept for an adapter that
    // initialize creates later. Taken after adapterLock, before the
    // adapter's locks.
    std::mutex watcherLock;
    LevelWatcher* levelWatcher = nullptr;
    int levelStep = 0;

    // waitTimesLock guards waitTimes: tests set them from their own thread.
    std::mutex waitTimesLock;
    WaitTimes waitTimes;
};

} // namespace Player
