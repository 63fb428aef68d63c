#include "ui/EngineBridge.h"

#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "player/ControlInterface.h"
#include "recording/RecorderManager.h"
#include "ui/PlayerModel.h"

#include <QMetaObject>

namespace UI {

EngineBridge::EngineBridge(KestrovaCore& core, MetaManager& meta, PlayerModel& model)
    : core_(core), meta_(meta), model_(model) {
    core_.player().addActionObserver(this);
    core_.player().addStateObserver(this);
    meta_.addObserver(this);
    core_.recorder().addObserver(this);
}

EngineBridge::~EngineBridge() {
    stop();
}

void EngineBridge::stop() {
    if (!registered_) {
        return;
    }
    registered_ = false;
    observing_ = false;
    core_.recorder().removeObserver(this);
    core_.player().removeActionObserver(this);
    core_.player().removeStateObserver(this);
    meta_.removeObserver(this);
    const std::lock_guard held(lock_);
    queued_.clear();
}

void EngineBridge::actionPerformed(Player::Action action) {
    queue(std::move(action));
}

void EngineBridge::stateChanged(Player::PlayerState newState) {
    queue(newState);
}

void EngineBridge::metaChanged(Player::MetaField /*what*/) {
    // The texts are read afresh at the hand-over; only the wake-up counts.
    queue(std::monostate{});
}

void EngineBridge::recorderChanged(Player::RecorderStatus status) {
    queue(status);
}

void EngineBridge::recordingSwitchedOff() {
    queue(RecordingOff{});
}

void EngineBridge::queue(Notice notice) {
    if (!observing_) {
        return;
    }
    bool first = false;
    {
        const std::lock_guard held(lock_);
        // A text notice after another adds nothing to the hand-over.
        if (std::holds_alternative<std::monostate>(notice) && !queued_.empty() &&
            std::holds_alternative<std::monostate>(queued_.back())) {
            return;
        }
        first = queued_.empty();
        queued_.push_back(std::move(notice));
    }
    if (first) {
        QMetaObject::invokeMethod(this, &EngineBridge::handOver, Qt::QueuedConnection);
    }
}

void EngineBridge::handOver() {
    std::vector<Notice> notices;
    {
        const std::lock_guard held(lock_);
        notices.swap(queued_);
    }
    if (!observing_) {
        return;
    }
    for (const Notice& notice : notices) {
        if (const auto* action = std::get_if<Player::Action>(&notice)) {
            model_.takeAction(*action);
        } else if (const auto* state = std::get_if<Player::PlayerState>(&notice)) {
            model_.takeState(*state);
        } else if (const auto* status = std::get_if<Player::RecorderStatus>(&notice)) {
            model_.takeRecorderStatus(*status);
        } else if (std::holds_alternative<RecordingOff>(notice)) {
            model_.tellRecordingSwitchedOff();
        }
    }
    model_.update();
}

} // namespace UI
