#include "ui/PlayerController.h"

#include "core/KestrovaCore.h"
#include "core/StationToPlay.h"
#include "player/ControlInterface.h"
#include "player/StationSourceList.h"
#include "recording/RecorderManager.h"
#include "settings/SettingsKeys.h"
#include "settings/SharedSettings.h"
#include "ui/DesktopActions.h"
#include "ui/MainWindowLayout.h"
#include "ui/PlayerModel.h"
#include "ui/QtText.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace UI {

using Foundation::EConfig;

namespace {

QString lang(KestrovaCore& core, const char16_t* key) {
    return toQString(core.language().getString(key));
}

} // namespace

PlayerController::PlayerController(KestrovaCore& core, PlayerModel& model)
    : core_(core), model_(model) {}

void PlayerController::play() {
    if (!core_.sourceList().isEmpty()) {
        model_.clearFailure();
        core_.player().play();
        return;
    }
    const QString message = lang(core_, u"Main/Message/NoSources");
    model_.failWith(message);
    static_cast<void>(showPopup(core_.sharedSettings(), nullptr,
                                lang(core_, u"Main/Message/KestrovaError"), message,
                                QMessageBox::Critical));
}

void PlayerController::stop() {
    model_.clearFailure();
    core_.player().stop();
    // The user's stop ends the sleep timer too; a fade under way stays
    // quiet until the stop has ended the sound.
    core_.sleepTimer().cancel(SleepTimer::Cancel::PlayerStopping);
    model_.refreshSleep();
}

void PlayerController::setSleepTimer(int seconds) {
    core_.sleepTimer().set(std::chrono::seconds(seconds));
    model_.refreshSleep();
}

void PlayerController::cancelSleepTimer() {
    core_.sleepTimer().cancel();
    model_.refreshSleep();
}

void PlayerController::toggleMute() {
    Player::ControlInterface& player = core_.player();
    if (player.isMuted()) {
        player.unmute();
    } else {
        player.mute();
    }
    model_.update();
}

void PlayerController::previous() {
    // The player stops before it looks for a source to go to.
    if (!core_.sourceList().hasPrevious()) {
        return;
    }
    model_.clearFailure();
    core_.player().previous();
}

void PlayerController::next() {
    if (!core_.sourceList().hasNext()) {
        return;
    }
    model_.clearFailure();
    core_.player().next();
}

void PlayerController::toggleRecording() {
    Recording::RecorderManager& recorder = core_.recorder();
    recorder.setRecording(!recorder.isSwitchedOn());
    model_.update();
}

void PlayerController::setVolume(double volume) {
    if (std::isnan(volume)) {
        return;
    }
    using MainWindowLayout::kVolumeSteps;
    const long steps = std::lround(std::clamp(volume, 0.0, 1.0) * kVolumeSteps);
    const double stepped = static_cast<double>(steps) / kVolumeSteps;
    core_.player().setVolume(stepped);
    const int percent = static_cast<int>(stepped * 100.0);
    core_.sharedSettings().write(
        [percent](EConfig& store) { store.setInt(Keys::Volume, percent); });
    model_.setVolume(stepped);
}

void PlayerController::playAddress(const QString& address) {
    playStation({{fromQString(address)}, {}, {}, {}, {}});
}

void PlayerController::playStation(const StationToPlay& station, Playlist playlist) {
    if (playlist == Playlist::Forget) {
        model_.clearPlaylistAddress();
    }
    model_.clearFailure();
    core_.playStation(station);
}

void PlayerController::quit(QWidget* owner) {
    if (core_.player().getState() != Player::StateStopped && core_.recorder().isSwitchedOn()) {
        const auto answer =
            showMessageBox(owner, lang(core_, u"Main/Message/KestrovaWarning"),
                           lang(core_, u"Main/Text/ExitWhileRecording"), QMessageBox::Warning,
                           QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            return;
        }
    }
    QCoreApplication::exit(0);
}

} // namespace UI
