#include "player/ThreadedProxy.h"

#include "player/PlayerManager.h"
#include "player/StationSourceList.h"

namespace Player {

using Foundation::EString;
using Foundation::EStringList;

ThreadedProxy::ThreadedProxy(const PlayerEnvironment& environment) : sources(environment.sources) {
    // An ended stream is reported on the audio library's notification
    // thread; its reaction joins the queue like any other operation.
    manager_ = std::make_unique<PlayerManager>(
        environment, [this](int request) { postEvent(EventStreamEnded, request); });
    target = manager_.get();
    manager_->addStateObserver(this);
    manager_->addActionObserver(this);
}

ThreadedProxy::~ThreadedProxy() {
    if (!shutdownRequested.exchange(true)) {
        postEvent(EventShutdown, 0);
    }
    waitForThread();
    manager_->removeActionObserver(this);
    manager_->removeStateObserver(this);
    manager_.reset();
}

int ThreadedProxy::handleEvent(int type, int param) {
    switch (type) {
    case EventInitialize:
        initializePending.store(false);
        target->initialize();
        return 0;
    case EventShutdown:
        target->shutdown();
        return kEndThread;
    case EventPlay:
    case EventNext:
    case EventPrevious: {
        // A request the worker took off the queue just before a stop
        // emptied it, or one a newer request replaced, is stale.
        const Foundation::RequestTicket request = manager_->currentRequest();
        if (param != PlayerManager::requestNumber(request) || request.token.cancelled()) {
            return 0;
        }
        if (type == EventPlay) {
            manager_->play(request);
        } else if (type == EventNext) {
            manager_->next(request);
        } else {
            manager_->previous(request);
        }
        return 0;
    }
    case EventStop:
        target->stop();
        return 0;
    case EventStreamEnded:
        manager_->handleStreamEnded(param);
        return 0;
    default:
        return 0;
    }
}

void ThreadedProxy::initialize() {
    initializePending.store(true);
    postEvent(EventInitialize, 0);
}

void ThreadedProxy::shutdown() {
    shutdownRequested.store(true);
    postEvent(EventShutdown, 0);
}

void ThreadedProxy::postRequest(EventType type) {
    postEvent(type, PlayerManager::requestNumber(manager_->beginRequest()));
}

void ThreadedProxy::setSources(const EStringList& addresses) {
    // The older request is cancelled before the list changes under it.
    const Foundation::RequestTicket request = manager_->beginRequest();
    sources->setSources(addresses);
    postEvent(EventPlay, PlayerManager::requestNumber(request));
}

void ThreadedProxy::setSource(const EString& address) {
    const Foundation::RequestTicket request = manager_->beginRequest();
    sources->setSource(address);
    postEvent(EventPlay, PlayerManager::requestNumber(request));
}

void ThreadedProxy::play() {
    postRequest(EventPlay);
}

void ThreadedProxy::stop() {
    // cancelConnect cancels the current request: the connection procedure
    // that may be running gives up at once (and shows StateStopping), and
    // every request made before the stop is stale, even one the worker takes
    // off the queue before it is emptied. The requests not yet begun are
    // dropped so that none starts a new attempt after it; the queued stop
    // then stops whatever plays.
    target->cancelConnect();
    clearEvents();
    // Initialisation and shut-down are not player requests the user can take
    // back: they survive the emptied queue, in their places.
    if (initializePending.load()) {
        postEvent(EventInitialize, 0);
    }
    postEvent(EventStop, 0);
    if (shutdownRequested.load()) {
        postEvent(EventShutdown, 0);
    }
}

void ThreadedProxy::next() {
    postRequest(EventNext);
}

void ThreadedProxy::previous() {
    postRequest(EventPrevious);
}

void ThreadedProxy::cancelConnect() {
    target->cancelConnect();
}

bool ThreadedProxy::isMuted() {
    return target->isMuted();
}

void ThreadedProxy::mute() {
    target->mute();
}

void ThreadedProxy::unmute() {
    target->unmute();
}

void ThreadedProxy::setVolume(double volume) {
    target->setVolume(volume);
}

double ThreadedProxy::getVolume() {
    return target->getVolume();
}

int ThreadedProxy::getLevel() {
    return target->getLevel();
}

void ThreadedProxy::setLevelWatcher(LevelWatcher* watcher, int step) {
    target->setLevelWatcher(watcher, step);
}

double ThreadedProxy::getProgress() {
    return target->getProgress();
}

PlayerState ThreadedProxy::getState() {
    return StateView::getState();
}

OutputDeviceList ThreadedProxy::getDevices() {
    return target->getDevices();
}

void ThreadedProxy::stateChanged(PlayerState newState) {
    setState(newState);
}

void ThreadedProxy::actionPerformed(Action action) {
    emitAction(std::move(action));
}

} // namespace Player
