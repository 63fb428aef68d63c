#include "player/ThreadedProxy.h"

#include "player/PlayerManager.h"
#include "player/StationSourceList.h"

namespace Player {

using tessel::EString;
using tessel::EStringList;

ThreadedProxy::ThreadedProxy(const PlayerEnvironment& environment) : sources(environment.sources) {
    // An ended stream is reported on the audio library's notification
    // thread; its reaction joins the queue like any other operation.
    manager_ = std::make_unique<PlayerManager>(
        environment, [this](int token) { postEvent(EventStreamEnded, token); });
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
    case EventPrevious:
        // A request the worker took off the queue just before a stop
        // emptied it is as stale as the ones that were dropped.
        if (param != stopSerial.load()) {
            return 0;
        }
        if (type == EventPlay) {
            target->play();
        } else if (type == EventNext) {
            target->next();
        } else {
            target->previous();
        }
        return 0;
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

void ThreadedProxy::setSources(const EStringList& addresses) {
    sources->setSources(addresses);
    manager_->sourcesReplaced();
    play();
}

void ThreadedProxy::setSource(const EString& address) {
    sources->setSource(address);
    manager_->sourcesReplaced();
    play();
}

void ThreadedProxy::play() {
    postEvent(EventPlay, stopSerial.load());
}

void ThreadedProxy::stop() {
    // The connection procedure that may be running gives up at its next turn
    // (and shows StateStopping at once); the requests made before the stop
    // and not yet begun are dropped so that none starts a new attempt after
    // it; the queued stop then stops whatever plays. cancelConnect may end
    // an open at once, so the worker can take the next request before the
    // queue is emptied: the serial marks every request made before this
    // stop as stale.
    stopSerial.fetch_add(1);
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
    postEvent(EventNext, stopSerial.load());
}

void ThreadedProxy::previous() {
    postEvent(EventPrevious, stopSerial.load());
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

double ThreadedProxy::getProgress() {
    return target->getProgress();
}

PlayerState ThreadedProxy::getState() {
    return StateView::getState();
}

EStringList ThreadedProxy::getDevices() {
    return target->getDevices();
}

void ThreadedProxy::stateChanged(PlayerState newState) {
    setState(newState);
}

void ThreadedProxy::actionPerformed(Action action) {
    emitAction(std::move(action));
}

} // namespace Player
