#include "player/PlayerManager.h"

#include "foundation/TextPattern.h"
#include "player/StationSourceList.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>
#include <utility>

namespace Player {

using tessel::EConfig;
using tessel::EString;
using tessel::EStringList;

namespace {

namespace Texts {
constexpr const char16_t* InitError = u"Player/Error/InitError";
constexpr const char16_t* NoSource = u"Player/Error/NoSource";
constexpr const char16_t* AllFailed = u"Player/Error/AllFailed";
constexpr const char16_t* PlaylistFailed = u"Player/Error/PlaylistFailed";
constexpr const char16_t* Critical = u"Player/Error/Critical";
constexpr const char16_t* Connect = u"Player/Error/Connect";
constexpr const char16_t* WaitRetry = u"Player/Message/WaitRetry";
constexpr const char16_t* WaitRestart = u"Player/Message/WaitRestart";
} // namespace Texts

// The numbers the wait messages name; the waits themselves are WaitTimes.
constexpr int kRetrySeconds = 5;
constexpr int kRestartSeconds = 10;

// Playlists one round through the list may resolve; stations nest one or
// two, a loop would nest without end.
constexpr std::size_t kMaxPlaylistsPerRound = 32;

} // namespace

PlayerManager::PlayerManager(const PlayerEnvironment& environment, StreamEndPoster poster)
    : env(environment), postStreamEnd(std::move(poster)),
      settingsLock(environment.settings != nullptr ? &environment.settings->lock
                                                   : &ownSettingsLock) {
    assert(env.sources != nullptr && "the player needs a station source list");
    // A stop or a new list that comes just before a playlist download has
    // registered for cancelFetch is seen by this check instead.
    env.sources->setAbortCheck([this] {
        return abortRequested.load() || env.sources->generation() != fetchGeneration.load();
    });
    if (env.settings != nullptr) {
        std::lock_guard guard(*settingsLock);
        env.settings->store.addConfigurable(this);
    }
}

PlayerManager::~PlayerManager() {
    env.sources->setAbortCheck({});
    if (env.settings != nullptr) {
        std::lock_guard guard(*settingsLock);
        env.settings->store.removeConfigurable(this);
    }
    // The owner shuts down before destroying; this only covers a manager that
    // was never shut down, so the adapter never calls into a dead observer.
    if (adapter != nullptr) {
        shutdown();
    }
}

// ---------------------------------------------------------------------------
// Settings and texts

int PlayerManager::readInt(const char16_t* key) {
    if (env.settings == nullptr) {
        return 0;
    }
    return env.settings->getInt(key);
}

// The language store is read under the settings lock as well: both stores
// are changed together on the user-interface thread when settings are applied.
EString PlayerManager::text(const char16_t* key) {
    if (env.language == nullptr) {
        return EString(key);
    }
    std::lock_guard guard(*settingsLock);
    return env.language->getString(key);
}

EString PlayerManager::formatText(const char16_t* key, const EString& value) {
    return tessel::fillText(text(key), value);
}

EString PlayerManager::formatNumber(const char16_t* key, int value) {
    return tessel::fillNumber(text(key), value);
}

EString PlayerManager::withDetail(const EString& message, const tessel::FailureDetail& failure) {
    const std::string detail = tessel::describeFailure(failure);
    return detail.empty() ? message : message + u" " + EString::fromUtf8(detail);
}

void PlayerManager::emitMessage(int kind, const EString& message) {
    emitAction(Action{kind, message});
}

void PlayerManager::applyConfig(AdapterInterface& audio, EConfig& config) {
    int bufferLength = 0;
    EString devices;
    EString proxy;
    {
        std::lock_guard guard(*settingsLock);
        bufferLength = config.getInt(Keys::BufferSize);
        devices = config.getString(Keys::PlayOnDevices);
        proxy = proxyText(config, env.systemProxy);
    }
    audio.setNetBufferLength(bufferLength);
    audio.setPlayDevices(devices);
    audio.setProxy(proxy);
}

void PlayerManager::readConfig(EConfig& config) {
    std::shared_lock guard(adapterLock);
    if (adapter != nullptr) {
        applyConfig(*adapter, config);
    }
}

void PlayerManager::writeConfig(EConfig& /*config*/) {}

// ---------------------------------------------------------------------------
// Life cycle

void PlayerManager::initialize() {
    if (adapter != nullptr || !env.createAdapter) {
        return;
    }
    std::unique_ptr<AdapterInterface> created = env.createAdapter();
    if (created == nullptr) {
        return;
    }
    created->addActionObserver(this);
    initializing.store(true);
    if (!created->initialize()) {
        initializing.store(false);
        // Without an adapter every play reports "Player/Error/InitError".
        created->shutdown();
        created->removeActionObserver(this);
        return;
    }
    created->setUserAgent(kUserAgent);
    created->setVolume(readInt(Keys::Volume) / 100.0);
    if (env.recorderParser != nullptr) {
        created->streamParsers.push_back(env.recorderParser);
    }
    if (env.dsp != nullptr) {
        created->streamDSPs.push_back(env.dsp);
    }
    created->addStateObserver(env.recorderObserver);
    created->addStateObserver(this);
    if (env.settings != nullptr) {
        applyConfig(*created, env.settings->store);
    }

    std::unique_lock publish(adapterLock);
    adapter = std::move(created);
    publish.unlock();

    {
        // A mute from the user interface that came before the adapter
        // existed still holds.
        std::shared_lock guard(adapterLock);
        std::lock_guard volumeGuard(volumeLock);
        if (muted) {
            savedVolume = adapter->getVolume();
            adapter->setVolume(0.0);
        }
    }
    // Observers hear of the initialisation once the adapter takes direct
    // calls and has its settings.
    initializing.store(false);
    emitAction(Action{ActionInitialized, EString()});
}

void PlayerManager::shutdown() {
    std::unique_ptr<AdapterInterface> audio;
    {
        std::unique_lock withdraw(adapterLock);
        audio = std::move(adapter);
    }
    if (audio == nullptr) {
        return;
    }
    audio->removeStateObserver(this);
    audio->removeStateObserver(env.recorderObserver);
    audio->streamDSPs.clear();
    audio->streamParsers.clear();
    audio->shutdown();
    audio->removeActionObserver(this);
}

// ---------------------------------------------------------------------------
// Control

void PlayerManager::setSources(const EStringList& addresses) {
    env.sources->setSources(addresses);
    play();
}

void PlayerManager::setSource(const EString& address) {
    env.sources->setSource(address);
    play();
}

void PlayerManager::play() {
    if (adapter != nullptr && adapter->getState() != StateStopped) {
        stop();
    }
    unmute();
    connect(1, 0);
}

void PlayerManager::next() {
    stop();
    if (!env.sources->hasNext()) {
        return;
    }
    env.sources->next();
    unmute();
    connect(1, 0);
}

void PlayerManager::previous() {
    stop();
    if (!env.sources->hasPrevious()) {
        return;
    }
    env.sources->previous();
    unmute();
    connect(1, 0);
}

void PlayerManager::wakeWaiters() {
    wakeUp.notify_all();
}

void PlayerManager::requestAbort() {
    {
        std::lock_guard guard(waitMutex);
        abortRequested.store(true);
        epoch.fetch_add(1);
    }
    wakeWaiters();
    env.sources->cancelFetch();
}

void PlayerManager::stop() {
    requestAbort();
    std::shared_lock guard(adapterLock);
    if (adapter != nullptr) {
        adapter->stop();
    }
}

void PlayerManager::cancelConnect() {
    requestAbort();
    {
        // Checked and changed under the own state lock, so that a state the
        // adapter reports meanwhile is not overwritten by a stale decision.
        std::lock_guard guard(stateGuard());
        if (StateView::getState() == StateConnecting) {
            setState(StateStopping);
        }
    }
    // An open in progress is told too, so that it can give up at once
    // instead of waiting for a dead server. Outside the own state lock: the
    // adapter's locks come first in the lock order.
    std::shared_lock guard(adapterLock);
    if (adapter != nullptr && adapter->getState() == StateConnecting) {
        adapter->stop();
    }
}

void PlayerManager::sourcesReplaced() {
    {
        std::lock_guard guard(waitMutex);
        ++replacements;
    }
    wakeWaiters();
    env.sources->cancelFetch();
}

void PlayerManager::setWaitTimes(WaitTimes times) {
    std::lock_guard guard(waitMutex);
    waitTimes = times;
}

bool PlayerManager::isMuted() {
    std::lock_guard guard(volumeLock);
    return muted;
}

void PlayerManager::mute() {
    std::shared_lock guard(adapterLock);
    std::lock_guard volumeGuard(volumeLock);
    if (muted) {
        return; // a second mute must not remember the silence as the volume
    }
    muted = true;
    if (adapter != nullptr) {
        savedVolume = adapter->getVolume();
        adapter->setVolume(0.0);
    }
}

void PlayerManager::unmute() {
    std::shared_lock guard(adapterLock);
    std::lock_guard volumeGuard(volumeLock);
    if (!muted) {
        return;
    }
    muted = false;
    if (adapter != nullptr) {
        adapter->setVolume(savedVolume);
    }
}

void PlayerManager::setVolume(double volume) {
    std::shared_lock guard(adapterLock);
    std::lock_guard volumeGuard(volumeLock);
    if (adapter != nullptr) {
        adapter->setVolume(volume);
    }
    muted = false;
}

double PlayerManager::getVolume() {
    std::shared_lock guard(adapterLock);
    std::lock_guard volumeGuard(volumeLock);
    if (muted) {
        return savedVolume;
    }
    return adapter != nullptr ? adapter->getVolume() : 0.0;
}

int PlayerManager::getLevel() {
    std::shared_lock guard(adapterLock);
    return adapter != nullptr ? adapter->getLevel() : 0;
}

double PlayerManager::getProgress() {
    std::shared_lock guard(adapterLock);
    return adapter != nullptr ? adapter->getProgress() : 0.0;
}

int PlayerManager::getState() {
    return StateView::getState();
}

EStringList PlayerManager::getDevices() {
    std::shared_lock guard(adapterLock);
    return adapter != nullptr ? adapter->getDevices() : EStringList();
}

// ---------------------------------------------------------------------------
// The connection procedure

bool PlayerManager::listReplaced(std::uint64_t listGeneration) const {
    return env.sources->generation() != listGeneration;
}

void PlayerManager::waitInterruptibly(std::chrono::milliseconds length,
                                      std::uint64_t listGeneration) {
    std::unique_lock lock(waitMutex);
    const std::uint64_t seen = replacements;
    lock.unlock();
    // A replacement that came before `seen` was read has already changed the
    // list's generation; one that comes later changes `replacements`.
    if (listReplaced(listGeneration)) {
        return;
    }
    lock.lock();
    wakeUp.wait_for(lock, length, [&] { return abortRequested.load() || replacements != seen; });
}

bool PlayerManager::endStopped() {
    setState(StateStopped);
    return false;
}

bool PlayerManager::openCurrent(AdapterInterface& audio, std::uint64_t listGeneration,
                                Outcome& outcome, bool& quit) {
    const EString address = env.sources->getCurrent();
    if (address.isEmpty()) {
        outcome = Outcome::Skip;
        return false;
    }
    emitMessage(ActionConnecting, address);
    const int result = audio.open(address);
    if (result == OpenPlaying) {
        if (abortRequested.load() || listReplaced(listGeneration)) {
            // The stop or the new station arrived while the adapter could no
            // longer be told; what it opened must not keep playing.
            audio.stop();
            quit = true;
            return false;
        }
        liveStream.store(audio.getProgress() == -1.0);
        playedListGeneration.store(listGeneration);
        return true;
    }
    if (result == OpenStopped || abortRequested.load() || listReplaced(listGeneration)) {
        // A failure caused by the stop is no news to the user.
        quit = true;
        return false;
    }
    switch (result) {
    case OpenCritical:
        outcome = Outcome::Critical;
        break;
    case OpenRetry:
        outcome = Outcome::Retry;
        break;
    case OpenPlaylist:
        outcome = Outcome::PlaylistAnswer;
        break;
    default:
        outcome = Outcome::Skip;
        break;
    }
    return false;
}

ResolveResult PlayerManager::resolveCurrent(std::uint64_t listGeneration,
                                            EStringList& resolvedPlaylists,
                                            tessel::FailureDetail& failure) {
    failure = {};
    const EString address = env.sources->getCurrent();
    emitMessage(ActionRetrievingPlaylist, address);
    setState(StateRetrievingPlaylist);
    // A playlist that lists itself, or a script that hands out ever new
    // playlist addresses, would keep the procedure fetching for ever.
    if (std::find(resolvedPlaylists.begin(), resolvedPlaylists.end(), address) !=
            resolvedPlaylists.end() ||
        resolvedPlaylists.size() >= kMaxPlaylistsPerRound) {
        return ResolveResult::Failed;
    }
    fetchGeneration.store(listGeneration);
    const ResolveResult result = env.sources->resolvePlaylist();
    if (result == ResolveResult::Resolved) {
        resolvedPlaylists.push_back(address);
    } else if (result == ResolveResult::Failed) {
        failure = env.sources->lastFetchFailure();
    }
    return result;
}

bool PlayerManager::connect(int triesPerSource, int restarts) {
    abortRequested.store(false);
    epoch.fetch_add(1);
    AdapterInterface* const audio = adapter.get(); // the worker owns the pointer
    if (audio == nullptr) {
        emitMessage(ActionMessage, text(Texts::InitError));
        return false;
    }
    StationSourceList& sources = *env.sources;
    const std::uint64_t listGeneration = sources.generation();
    if (sources.isEmpty()) {
        emitMessage(ActionMessage, text(Texts::NoSource));
        return endStopped();
    }
    WaitTimes waits;
    {
        std::lock_guard guard(waitMutex);
        waits = waitTimes;
    }

    int tries = 0;
    int restartCount = 0;
    EStringList resolvedPlaylists;
    for (;;) {
        if (audio->getState() == StateStopping || abortRequested.load() ||
            listReplaced(listGeneration)) {
            audio->stop();
            return endStopped();
        }
        ++tries;

        Outcome outcome = Outcome::Skip;
        bool quit = false;
        ResolveResult resolved = ResolveResult::Failed;
        tessel::FailureDetail fetchFailure;
        const bool playlist = sources.isPlaylist();
        if (playlist) {
            resolved = resolveCurrent(listGeneration, resolvedPlaylists, fetchFailure);
        }
        if (resolved == ResolveResult::Replaced || abortRequested.load() ||
            listReplaced(listGeneration)) {
            // A new station or a stop came while the playlist was fetched;
            // the play or stop queued with it takes over.
            audio->stop();
            return endStopped();
        }
        bool resolving = playlist && resolved != ResolveResult::IsStream;
        if (!resolving) {
            // Not a playlist, or a "playlist" address that turned out to
            // serve the audio itself: open it.
            if (openCurrent(*audio, listGeneration, outcome, quit)) {
                return true;
            }
            if (quit) {
                return endStopped();
            }
        }
        if (outcome == Outcome::PlaylistAnswer) {
            // An address without a playlist's marks answered with one: it is
            // resolved in its place as a playlist address is. A second look
            // that finds audio after all counts as a failed playlist, so that
            // a server that changes its mind cannot keep the two going round.
            resolving = true;
            resolved = resolveCurrent(listGeneration, resolvedPlaylists, fetchFailure);
            if (resolved == ResolveResult::Replaced || abortRequested.load() ||
                listReplaced(listGeneration)) {
                audio->stop();
                return endStopped();
            }
        }
        if (resolving && resolved == ResolveResult::Resolved) {
            outcome = Outcome::Resolved;
        } else if (resolving) {
            emitMessage(ActionMessage, withDetail(text(Texts::PlaylistFailed), fetchFailure));
            outcome = Outcome::PlaylistFailed;
        }

        switch (outcome) {
        case Outcome::Critical:
            emitMessage(ActionMessage,
                        withDetail(formatText(Texts::Critical, audio->getErrorText()),
                                   audio->getErrorDetail()));
            return endStopped();
        case Outcome::Retry:
        case Outcome::Skip:
            emitMessage(ActionMessage, withDetail(formatText(Texts::Connect, audio->getErrorText()),
                                                  audio->getErrorDetail()));
            break;
        case Outcome::Resolved:
        case Outcome::PlaylistFailed:
        case Outcome::PlaylistAnswer:
            break;
        }

        if (outcome == Outcome::Resolved) {
            // The playlist's first entry now stands at the current position
            // and is tried next, on the same count of tries.
        } else if ((outcome == Outcome::Retry || outcome == Outcome::PlaylistFailed) &&
                   tries < triesPerSource) {
            emitMessage(ActionMessage, formatNumber(Texts::WaitRetry, kRetrySeconds));
            waitInterruptibly(waits.retry, listGeneration);
        } else {
            tries = 0;
            if (sources.hasNext()) {
                sources.next();
            } else if (restartCount++ >= restarts) {
                setState(StateStopped);
                emitMessage(ActionGaveUp, text(Texts::AllFailed));
                return false;
            } else {
                emitMessage(ActionMessage, formatNumber(Texts::WaitRestart, kRestartSeconds));
                waitInterruptibly(waits.restart, listGeneration);
                if (!abortRequested.load() && !listReplaced(listGeneration)) {
                    sources.restart();
                    resolvedPlaylists.clear();
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The adapter's notifications

void PlayerManager::stateChanged(int newState) {
    const int own = StateView::getState();
    if (newState == StateStopped && !abortRequested.load() &&
        (own == StatePlaying || own == StateBuffering)) {
        // The stream ended by itself. Only the state changes here, on the
        // notification thread; the worker decides what comes next.
        setState(StateStopped);
        const int token = static_cast<int>(epoch.load() & 0x7fffffffU);
        if (postStreamEnd) {
            postStreamEnd(token);
        } else {
            handleStreamEnded(token);
        }
        return;
    }
    setState(newState);
}

void PlayerManager::actionPerformed(Action action) {
    // The adapter's own ActionConnecting is dropped: the manager emits one
    // with the address just before each open.
    if (action.kind == ActionInitialized && initializing.load()) {
        return; // passed on by initialize when the adapter is ready
    }
    if (action.kind != ActionConnecting) {
        emitAction(Action{action.kind, EString()});
    }
}

void PlayerManager::handleStreamEnded(int token) {
    if (token != static_cast<int>(epoch.load() & 0x7fffffffU)) {
        return; // a stop or another connection came after the end
    }
    if (adapter == nullptr || adapter->getState() != StateStopped ||
        env.sources->generation() != playedListGeneration.load()) {
        return; // a new station was set; the play queued with it takes over
    }
    if (!liveStream.load()) {
        // A file reached its end: on to the next source, if there is one.
        next();
        return;
    }
    emitMessage(ActionConnectionLost, EString());
    connect(std::max(1, readInt(Keys::ReconnectRetries)),
            std::max(0, readInt(Keys::RestartRetries)));
}

} // namespace Player
