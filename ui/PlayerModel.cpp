#include "ui/PlayerModel.h"

#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "player/ControlInterface.h"
#include "player/StationSourceList.h"
#include "recording/RecorderManager.h"
#include "ui/NowPlayingTexts.h"
#include "ui/QtText.h"

#include <chrono>
#include <utility>

namespace UI {

namespace {

// Sets `field` and says whether it changed.
template <typename Value> bool assign(Value& field, const Value& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

// A message as one line, for the status bar.
QString oneLine(const QString& text) {
    QString line = text;
    return line.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

PlayerModel::PlayerModel(KestrovaCore& core, MetaManager& meta)
    : core_(core), meta_(meta), language_(core.language()) {
    volume_ = core_.player().getVolume();
    sleepTicks_.setInterval(1000);
    connect(&sleepTicks_, &QTimer::timeout, this, &PlayerModel::refreshSleep);
    // Nothing follows it yet: this only fills it.
    update();
}

void PlayerModel::refreshSleep() {
    SleepTimer& timer = core_.sleepTimer();
    const bool set = timer.isSet();
    const int length = set ? static_cast<int>(timer.length().count()) : 0;
    const int left =
        set ? static_cast<int>(std::chrono::ceil<std::chrono::seconds>(timer.remaining()).count())
            : -1;
    if (set && !sleepTicks_.isActive()) {
        sleepTicks_.start();
    } else if (!set) {
        sleepTicks_.stop();
    }
    const bool changed = assign(sleepLength_, length);
    const bool leftChanged = assign(sleepLeft_, left);
    if (changed) {
        emit sleepChanged();
    }
    if (changed || leftChanged) {
        emit sleepLeftChanged();
    }
}

QString PlayerModel::lang(const char16_t* key) const {
    return toQString(language_.getString(key));
}

void PlayerModel::setActivity(Activity activity, const QString& detail) {
    activity_ = activity;
    detail_ = oneLine(detail);
}

PlayerModel::Activity PlayerModel::playingActivity() const {
    return recordingSwitchedOn_ && recordingActive_ ? Activity::Recording : Activity::Playing;
}

void PlayerModel::takeAction(const Player::Action& action) {
    const QString message = toQString(action.message);
    switch (action.kind) {
    case Player::ActionConnecting:
        sourceAddress_ = message;
        setActivity(Activity::Connecting, message);
        break;
    case Player::ActionRetrievingPlaylist:
        playlistAddress_ = message;
        setActivity(Activity::Downloading, message);
        break;
    case Player::ActionMessage:
        // Kept until the next command: with popups off it is the only place
        // on screen that says why nothing plays.
        lastFailure_ = message;
        setActivity(Activity::Idle, message);
        break;
    default:
        break;
    }
    // Failures that end trying on their own (no source, no audio library)
    // were told as their message already; a give-up after every source
    // failed leads with the last of them.
    if (action.endsTrying()) {
        GiveUp giveUp;
        giveUp.everySourceFailed = action.kind == Player::ActionGaveUp;
        giveUp.connection = action.giveUp == Player::GiveUpReason::AllSourcesFailed ||
                            action.giveUp == Player::GiveUpReason::CriticalFailure;
        giveUp.lastFailure = lastFailure_;
        giveUp.message = message;
        emit gaveUp(giveUp);
    }
}

void PlayerModel::takeState(Player::PlayerState state) {
    state_ = state;
    switch (state) {
    case Player::StateStopped:
        setActivity(Activity::Idle, lastFailure_);
        lastSettled_ = Player::StateStopped;
        break;
    case Player::StateBuffering:
        setActivity(Activity::Buffering, detail_);
        // A stall right after connecting still counts as connecting, so the
        // first sound is taken for a new stream.
        if (lastSettled_ != Player::StateConnecting) {
            lastSettled_ = Player::StateBuffering;
        }
        break;
    case Player::StatePlaying: {
        const bool began = lastSettled_ != Player::StateBuffering;
        lastSettled_ = Player::StatePlaying;
        // The station plays: failures of sources tried before it are over.
        lastFailure_.clear();
        setActivity(playingActivity(), detail_);
        streamBegan_ |= began;
        break;
    }
    case Player::StateStopping:
        setActivity(Activity::Stopping, detail_);
        lastSettled_ = state;
        break;
    default:
        lastSettled_ = state;
        break;
    }
}

void PlayerModel::takeRecorderStatus(Player::RecorderStatus status) {
    writingFile_ = status == Player::RecorderStatus::Writing;
}

void PlayerModel::update() {
    // A stop is when the sleep timer most likely ran out.
    refreshSleep();
    Player::ControlInterface& player = core_.player();
    Player::StationSourceList& sources = core_.sourceList();
    Recording::RecorderManager& recorder = core_.recorder();

    // What the notices since the last update changed, told once.
    if (assign(toldState_, state_)) {
        emit stateChanged(state_);
    }
    if (std::exchange(streamBegan_, false)) {
        emit streamBegan();
    }
    bool nowPlaying = false;
    nowPlaying |= assign(stationTitle_, currentStationTitle(meta_));
    nowPlaying |= assign(stationName_, toQString(meta_.stationTitle()));
    nowPlaying |= assign(website_, currentStationWebsite(meta_));
    nowPlaying |= assign(directoryPage_, stationDirectoryPage(toQString(meta_.stationId())));
    nowPlaying |= assign(trackTitle_, toQString(meta_.trackTitle()));
    QString trackText;
    switch (state_) {
    case Player::StateStopped:
        trackText = lang(u"Main/Text/NotPlaying");
        break;
    case Player::StateConnecting:
        trackText = lang(u"Main/Text/Connecting");
        break;
    case Player::StateStopping:
        trackText = lang(u"Main/Text/AbortingConnect");
        break;
    case Player::StateBuffering:
    case Player::StatePlaying:
        trackText = currentTrackTitle(meta_, language_);
        break;
    case Player::StateRetrievingPlaylist:
        trackText = trackText_;
        break;
    }
    nowPlaying |= assign(trackText_, trackText);
    if (sounding()) {
        nowPlaying |= assign(sourceAddress_, toQString(meta_.currentSource()));
    }
    if (nowPlaying) {
        emit nowPlayingChanged();
    }
    if (assign(streamInfo_, currentStreamInfo(meta_, language_))) {
        emit streamInfoChanged();
    }
    // Both are assigned, whichever changed.
    bool navigation = assign(canGoNext_, sources.hasNext());
    navigation |= assign(canGoPrevious_, sources.hasPrevious());
    if (navigation) {
        emit navigationChanged();
    }
    bool recording = assign(recordingSwitchedOn_, recorder.isSwitchedOn());
    recording |= assign(recordingActive_, recorder.isActive());
    recording |= assign(toldWriting_, writingFile_);
    if (recording) {
        emit recordingChanged();
    }
    if (state_ == Player::StatePlaying) {
        setActivity(playingActivity(), detail_);
    }
    bool activity = assign(toldActivity_, activity_);
    activity |= assign(toldDetail_, detail_);
    if (activity) {
        emit activityChanged();
    }
    if (assign(muted_, player.isMuted())) {
        emit mutedChanged();
    }
}

void PlayerModel::clearFailure() {
    lastFailure_.clear();
}

void PlayerModel::failWith(const QString& message) {
    lastFailure_ = message;
    setActivity(activity_, message);
    update();
}

void PlayerModel::setVolume(double volume) {
    if (assign(volume_, volume)) {
        emit volumeChanged(volume_);
    }
}

} // namespace UI
