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

using Foundation::EConfig;
using Foundation::EString;
using Foundation::EStringList;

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
    if (env.settings != nullptr) {
        std::lock_guard guard(*settingsLock);
        env.settings->store.addConfigurable(this);
    }
}

PlayerManager::~PlayerManager() {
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
    return Foundation::fillText(text(key), value);
}

EString PlayerManager::formatNumber(const char16_t* key, int value) {
    return Foundation::fillNumber(text(key), value);
}

EString PlayerManager::withDetail(const EString& message,
                                  const Foundation::FailureDetail& failure) {
    const std::string detail = Foundation::describeFailure(failure);
    return detail.empty() ? message : message + u" " + EString::fromUtf8(detail);
}

void PlayerManager::emitMessage(ActionKind kind, const EString& message) {
    emitAction(Action{kind, message});
}

void PlayerManager::emitGiveUp(ActionKind kind, const EString& message, GiveUpReason reason) {
    emitAction(Action{kind, message, reason});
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
    {
        // Handed over under the lock, so that a watcher set meanwhile
        // reaches either the stored fields or the published adapter.
        std::lock_guard watcherGuard(watcherLock);
        created->setLevelWatcher(levelWatcher, levelStep);
    }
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

Foundation::RequestTicket PlayerManager::beginRequest() {
    return requests.begin();
}

Foundation::RequestTicket PlayerManager::currentRequest() const {
    return requests.current();
}

int PlayerManager::requestNumber(const Foundation::RequestTicket& request) {
    return static_cast<int>(request.generation & 0x7fffffffU);
}

void PlayerManager::setSources(const EStringList& addresses) {
    const Foundation::RequestTicket request = beginRequest();
    env.sources->setSources(addresses);
    play(request);
}

void PlayerManager::setSource(const EString& address) {
    const Foundation::RequestTicket request = beginRequest();
    env.sources->setSource(address);
    play(request);
}

void PlayerManager::play() {
    play(beginRequest());
}

void PlayerManager::next() {
    next(beginRequest());
}

void PlayerManager::previous() {
    previous(beginRequest());
}

void PlayerManager::play(const Foundation::RequestTicket& request) {
    if (adapter != nullptr && adapter->getState() != StateStopped) {
        stopAdapter();
    }
    unmute();
    connect(request, 1, 0);
}

void PlayerManager::next(const Foundation::RequestTicket& request) {
    stopAdapter();
    if (!env.sources->hasNext()) {
        return;
    }
    env.sources->next();
    unmute();
    connect(request, 1, 0);
}

void PlayerManager::previous(const Foundation::RequestTicket& request) {
    stopAdapter();
    if (!env.sources->hasPrevious()) {
        return;
    }
    env.sources->previous();
    unmute();
    connect(request, 1, 0);
}

void PlayerManager::stopAdapter() {
    std::shared_lock guard(adapterLock);
    if (adapter != nullptr) {
        adapter->stop();
    }
}

void PlayerManager::stop() {
    requests.cancelCurrent();
    stopAdapter();
}

void PlayerManager::cancelConnect() {
    {
        // Checked and changed under the own state lock, so that a state the
        // adapter reports meanwhile is not overwritten by a stale decision.
        std::lock_guard guard(stateGuard());
        if (StateView::getState() == StateConnecting) {
            setState(StateStopping);
        }
    }
    // Outside the own state lock: the adapter's open in progress hears of
    // the cancel through the token and takes its own locks, which come first
    // in the lock order. The playlist download and a wait end with it.
    requests.cancelCurrent();
}

void PlayerManager::setWaitTimes(WaitTimes times) {
    std::lock_guard guard(waitTimesLock);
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

void PlayerManager::setLevelWatcher(LevelWatcher* watcher, int step) {
    std::shared_lock guard(adapterLock);
    std::lock_guard watcherGuard(watcherLock);
    levelWatcher = watcher;
    levelStep = step;
    if (adapter != nullptr) {
        adapter->setLevelWatcher(watcher, step);
    }
}

double PlayerManager::getProgress() {
    std::shared_lock guard(adapterLock);
    return adapter != nullptr ? adapter->getProgress() : 0.0;
}

PlayerState PlayerManager::getState() {
    return StateView::getState();
}

OutputDeviceList PlayerManager::getDevices() {
    std::shared_lock guard(adapterLock);
    return adapter != nullptr ? adapter->getDevices() : OutputDeviceList();
}

// ---------------------------------------------------------------------------
// The connection procedure

bool PlayerManager::cancelled(const Round& round) {
    return round.request.token.cancelled();
}

bool PlayerManager::endStopped() {
    setState(StateStopped);
    return false;
}

void PlayerManager::setStreamRequest(const Foundation::RequestTicket& request,
                                     std::uint64_t listGeneration) {
    std::lock_guard guard(streamLock);
    streamRequest = request;
    streamListGeneration = listGeneration;
}

void PlayerManager::waitBeforeNextTry(const Round& round, std::chrono::milliseconds length) {
    round.request.token.waitFor(length);
}

ResolveResult PlayerManager::resolveCurrent(Round& round) {
    round.fetchFailure = {};
    const EString address = env.sources->getCurrent();
    emitMessage(ActionRetrievingPlaylist, address);
    setState(StateRetrievingPlaylist);
    // A playlist that lists itself, or a script that hands out ever new
    // playlist addresses, would keep the procedure fetching for ever.
    EStringList& resolved = round.resolvedPlaylists;
    if (std::find(resolved.begin(), resolved.end(), address) != resolved.end() ||
        resolved.size() >= kMaxPlaylistsPerRound) {
        return ResolveResult::Failed;
    }
    const ResolveResult result = env.sources->resolvePlaylist(round.request.token);
    if (result == ResolveResult::Resolved) {
        resolved.push_back(address);
    } else if (result == ResolveResult::Failed) {
        round.fetchFailure = env.sources->lastFetchFailure();
    }
    return result;
}

PlayerManager::Outcome PlayerManager::openCurrent(Round& round) {
    const EString address = env.sources->getCurrent();
    if (address.isEmpty()) {
        return Outcome::Skip;
    }
    emitMessage(ActionConnecting, address);
    const OpenResult result = round.audio.open(address, round.request.token);
    if (result == OpenPlaying) {
        if (cancelled(round)) {
            // The cancel arrived when the adapter could no longer be told;
            // what it opened must not keep playing.
            round.audio.stop();
            return Outcome::Cancelled;
        }
        liveStream.store(round.audio.getProgress() == -1.0);
        return Outcome::Playing;
    }
    if (result == OpenStopped || cancelled(round)) {
        // A failure caused by the stop is no news to the user.
        return Outcome::Cancelled;
    }
    switch (result) {
    case OpenCritical:
        return Outcome::Critical;
    case OpenRetry:
        return Outcome::Retry;
    case OpenPlaylist: {
        // An address without a playlist's marks answered with one: it is
        // resolved in its place as a playlist address is. A second look
        // that finds audio after all counts as a failed playlist, so that
        // a server that changes its mind cannot keep the two going round.
        const ResolveResult resolved = resolveCurrent(round);
        if (resolved == ResolveResult::Replaced || cancelled(round)) {
            round.audio.stop();
            return Outcome::Cancelled;
        }
        return resolved == ResolveResult::Resolved ? Outcome::Resolved : Outcome::PlaylistFailed;
    }
    default:
        return Outcome::Skip;
    }
}

PlayerManager::Outcome PlayerManager::attemptCurrent(Round& round) {
    if (env.sources->isPlaylist()) {
        const ResolveResult resolved = resolveCurrent(round);
        if (resolved == ResolveResult::Replaced || cancelled(round)) {
            // A new station or a stop came while the playlist was fetched;
            // the play or stop queued with it takes over.
            round.audio.stop();
            return Outcome::Cancelled;
        }
        if (resolved != ResolveResult::IsStream) {
            return resolved == ResolveResult::Resolved ? Outcome::Resolved
                                                       : Outcome::PlaylistFailed;
        }
        // A "playlist" address that serves the audio itself: open it.
    }
    return openCurrent(round);
}

bool PlayerManager::judge(Round& round, Outcome outcome) {
    AdapterInterface& audio = round.audio;
    switch (outcome) {
    case Outcome::PlaylistFailed:
        emitMessage(ActionMessage, withDetail(text(Texts::PlaylistFailed), round.fetchFailure));
        return true;
    case Outcome::Critical:
        emitGiveUp(
            ActionMessage,
            withDetail(formatText(Texts::Critical, audio.getErrorText()), audio.getErrorDetail()),
            GiveUpReason::CriticalFailure);
        return false;
    case Outcome::Retry:
    case Outcome::Skip:
        emitMessage(ActionMessage, withDetail(formatText(Texts::Connect, audio.getErrorText()),
                                              audio.getErrorDetail()));
        return true;
    case Outcome::Playing:
    case Outcome::Cancelled:
    case Outcome::Resolved:
        return true;
    }
    return true;
}

bool PlayerManager::moveOn(Round& round, Outcome outcome) {
    StationSourceList& sources = *env.sources;
    if (outcome == Outcome::Resolved) {
        // The playlist's first entry now stands at the current position
        // and is tried next, on the same count of tries.
        return true;
    }
    if ((outcome == Outcome::Retry || outcome == Outcome::PlaylistFailed) &&
        round.tries < round.triesPerSource) {
        emitMessage(ActionMessage, formatNumber(Texts::WaitRetry, kRetrySeconds));
        waitBeforeNextTry(round, round.waits.retry);
        return true;
    }
    round.tries = 0;
    if (sources.hasNext()) {
        sources.next();
        return true;
    }
    if (round.restartCount++ >= round.restarts) {
        setState(StateStopped);
        emitGiveUp(ActionGaveUp, text(Texts::AllFailed), GiveUpReason::AllSourcesFailed);
        return false;
    }
    emitMessage(ActionMessage, formatNumber(Texts::WaitRestart, kRestartSeconds));
    waitBeforeNextTry(round, round.waits.restart);
    if (!cancelled(round)) {
        sources.restart();
        round.resolvedPlaylists.clear();
    }
    return true;
}

bool PlayerManager::connect(const Foundation::RequestTicket& request, int triesPerSource,
                            int restarts) {
    AdapterInterface* const audio = adapter.get(); // the worker owns the pointer
    if (audio == nullptr) {
        emitGiveUp(ActionMessage, text(Texts::InitError), GiveUpReason::NoAudioLibrary);
        return false;
    }
    StationSourceList& sources = *env.sources;
    setStreamRequest(request, sources.generation());
    if (sources.isEmpty()) {
        emitGiveUp(ActionMessage, text(Texts::NoSource), GiveUpReason::NoSource);
        return endStopped();
    }
    Round round{request, *audio, triesPerSource, restarts, {}};
    {
        std::lock_guard guard(waitTimesLock);
        round.waits = waitTimes;
    }
    for (;;) {
        if (audio->getState() == StateStopping || cancelled(round)) {
            audio->stop();
            return endStopped();
        }
        ++round.tries;
        const Outcome outcome = attemptCurrent(round);
        if (outcome == Outcome::Playing) {
            return true;
        }
        if (outcome == Outcome::Cancelled || !judge(round, outcome)) {
            return endStopped();
        }
        if (!moveOn(round, outcome)) {
            return false;
        }
    }
}

// ---------------------------------------------------------------------------
// The adapter's notifications

void PlayerManager::stateChanged(PlayerState newState) {
    const PlayerState own = StateView::getState();
    if (newState == StateStopped && (own == StatePlaying || own == StateBuffering)) {
        Foundation::RequestTicket request;
        {
            std::lock_guard guard(streamLock);
            request = streamRequest;
        }
        if (!request.token.cancelled()) {
            // The stream ended by itself. Only the state changes here, on
            // the notification thread; the worker decides what comes next.
            setState(StateStopped);
            if (postStreamEnd) {
                postStreamEnd(requestNumber(request));
            } else {
                handleStreamEnded(requestNumber(request));
            }
            return;
        }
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

void PlayerManager::handleStreamEnded(int request) {
    const Foundation::RequestTicket current = requests.current();
    if (request != requestNumber(current) || current.token.cancelled()) {
        return; // a stop or another request came after the end
    }
    std::uint64_t listGeneration = 0;
    {
        std::lock_guard guard(streamLock);
        listGeneration = streamListGeneration;
    }
    if (adapter == nullptr || adapter->getState() != StateStopped ||
        env.sources->generation() != listGeneration) {
        return; // a new station was set; the play queued with it takes over
    }
    // The reaction continues the request whose stream ended, so that a stop
    // meanwhile still reaches it.
    if (!liveStream.load()) {
        // A file reached its end: on to the next source, if there is one.
        next(current);
        return;
    }
    emitMessage(ActionConnectionLost, EString());
    connect(current, std::max(1, readInt(Keys::ReconnectRetries)),
            std::max(0, readInt(Keys::RestartRetries)));
}

} // namespace Player
