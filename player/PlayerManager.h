#pragma once

#include "foundation/EConfig.h"
#include "player/ControlInterface.h"
#include "player/PlayerEnvironment.h"
#include "player/StationSourceList.h"
#include "version/KestrovaVersion.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
// - The caller's thread (normally the user interface) runs cancelConnect,
//   sourcesReplaced, the volume and mute operations, getLevel, getProgress,
//   getState, getDevices and readConfig, concurrently with the worker.
// - The audio library's notification threads run stateChanged when a stream
//   stalls, resumes or ends. An ended stream is only recorded there; the
//   reaction (next source or reconnection) is handed to the worker through the
//   StreamEndPoster, so it never runs beside another connection procedure.
//
// Lock order, outermost first: the settings lock, adapterLock, volumeLock,
// then the adapter's own locks, then the state locks adapter -> PlayerManager
// -> ThreadedProxy. No code takes them the other way round; in particular,
// with a StreamEndPoster, nothing reached from a state notification takes
// adapterLock or volumeLock (without one, as in tests, the reaction to an
// ended stream runs inside the notification). waitMutex is a leaf: nothing
// else is taken while it is held; the source list's locks are leaves too.
class PlayerManager final : public tessel::EConfigurable,
                            public ControlInterface,
                            public StateObserver,
                            public ActionObserver {
public:
    // The user-agent text of the adapter's own HTTP requests.
    static constexpr const char16_t* kUserAgent = Version::kProductBanner;

    // Asks for handleStreamEnded(token) to run on the player's worker thread.
    // Called on the audio library's notification thread inside the adapter's
    // locks, so it must only queue and never wait.
    using StreamEndPoster = std::function<void(int token)>;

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

    // ControlInterface
    void initialize() override;
    void shutdown() override;
    void setSources(const tessel::EStringList& addresses) override;
    void setSource(const tessel::EString& address) override;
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
    [[nodiscard]] double getProgress() override;
    [[nodiscard]] int getState() override;
    [[nodiscard]] tessel::EStringList getDevices() override;

    // EConfigurable: applies "Sound/..." and the proxy to the adapter; stores
    // nothing.
    void readConfig(tessel::EConfig& config) override;
    void writeConfig(tessel::EConfig& config) override;

    // The adapter's state changes and actions.
    void stateChanged(int newState) override;
    void actionPerformed(Action action) override;

    // The connection procedure, on the worker thread: tries the current
    // source and fails over until a stream plays (true) or every source and
    // restart has failed, a stop arrived or the list was replaced (false).
    bool connect(int triesPerSource, int restarts);

    // The reaction to a stream that ended by itself, on the worker thread: a
    // file moves on to the next source, a live stream reconnects with the
    // user's limits. Does nothing when a stop, a play or a new source list came
    // after the end (the token no longer matches).
    void handleStreamEnded(int token);

    // The source list was replaced from outside and a play of the new list is
    // queued: a connection procedure in progress ends quietly at its next turn
    // instead of walking on into the new list. Any thread; never blocks.
    void sourcesReplaced();

    void setWaitTimes(WaitTimes times);

private:
    enum class Outcome { Resolved, PlaylistFailed, PlaylistAnswer, Skip, Retry, Critical };

    // Sets abortRequested, invalidates pending stream-end reactions, ends a
    // playlist download and wakes a waiting connection procedure.
    void requestAbort();
    void wakeWaiters();
    // Sleeps up to `length`; returns early when a stop or a replacement of
    // the list arrives.
    void waitInterruptibly(std::chrono::milliseconds length, std::uint64_t listGeneration);
    [[nodiscard]] bool listReplaced(std::uint64_t listGeneration) const;
    // Ends a procedure that did not lead to playback, with the own state
    // stopped.
    bool endStopped();
    // Opens the current address; returns true when it plays (the procedure
    // is over), else sets `outcome`.
    bool openCurrent(AdapterInterface& audio, std::uint64_t listGeneration, Outcome& outcome,
                     bool& quit);

    // Fetches the current playlist source and puts its entries in its place,
    // refusing one already resolved in this round of the procedure. Both a
    // playlist address and an address whose answer turned out to be a
    // playlist (OpenPlaylist) come here. `failure` tells why a fetch failed.
    ResolveResult resolveCurrent(std::uint64_t listGeneration,
                                 tessel::EStringList& resolvedPlaylists,
                                 tessel::FailureDetail& failure);

    void applyConfig(AdapterInterface& audio, tessel::EConfig& config);
    [[nodiscard]] int readInt(const char16_t* key);
    [[nodiscard]] tessel::EString text(const char16_t* key);
    void emitMessage(int kind, const tessel::EString& message);
    [[nodiscard]] tessel::EString formatText(const char16_t* key, const tessel::EString& value);
    [[nodiscard]] tessel::EString formatNumber(const char16_t* key, int value);
    // The message with the failure's detail after it, in parentheses: the
    // language file's text stays whole, whatever the translation.
    [[nodiscard]] static tessel::EString withDetail(const tessel::EString& message,
                                                    const tessel::FailureDetail& failure);

    PlayerEnvironment env;
    StreamEndPoster postStreamEnd;
    // Used when the environment brings no settings lock (tests).
    std::recursive_mutex ownSettingsLock;
    std::recursive_mutex* settingsLock;

    // A stop or cancel was requested; the connection procedure gives up at
    // its next turn. Cleared when a procedure starts. Any thread.
    std::atomic<bool> abortRequested{false};
    // The stream last opened successfully reported no length. Written by the
    // worker after each successful open, read on notification threads.
    std::atomic<bool> liveStream{false};
    // Bumped by every stop, cancel and connection procedure; a stream-end
    // reaction carries the value it saw and is dropped when it changed.
    std::atomic<unsigned> epoch{0};
    // The source list's generation when the stream now playing was opened; a
    // later replacement brings its own play, so an end of this stream is
    // then left alone.
    std::atomic<std::uint64_t> playedListGeneration{0};
    // The source list's generation when the playlist download in progress
    // began; the list's abort check compares it on the download's thread.
    std::atomic<std::uint64_t> fetchGeneration{0};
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

    // waitMutex guards waitTimes and is the mutex of wakeUp, on which the
    // connection procedure sleeps before a retry or restart; requestAbort and
    // sourcesReplaced notify under it so that no wake-up is lost.
    std::mutex waitMutex;
    std::condition_variable wakeUp;
    WaitTimes waitTimes;
    // Bumped by sourcesReplaced under waitMutex; a waiting procedure wakes
    // when it changes.
    std::uint64_t replacements = 0;
};

} // namespace Player
