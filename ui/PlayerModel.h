#pragma once

#include "player/PlayerTypes.h"

#include <QObject>
#include <QString>
#include <QTimer>

class KestrovaCore;
class MetaManager;

namespace Foundation {
class EConfig;
}

namespace UI {

// What the desktop program shows of the player, in one place: the main
// window, the tray, the notifications, the desktop's media controls and the
// menus read it and follow its signals, and none of them asks the engine for
// the player's state. The engine's notices reach it through EngineBridge, a
// burst of them as one update; each signal fires only when what it names
// really changed. UI thread only.
class PlayerModel : public QObject {
    Q_OBJECT

public:
    // What the first part of the status bar says.
    enum class Activity {
        Idle,
        Downloading, // a playlist
        Connecting,
        Buffering,
        Playing,
        Recording, // playing, with a file being written
        Stopping,
    };

    // The player stopped trying on its own.
    struct GiveUp {
        bool everySourceFailed = false; // else a failure that ends trying at once
        bool connection = false;        // the sources could not be reached
        QString lastFailure;            // the message before the give-up, if any
        QString message;
    };

    PlayerModel(KestrovaCore& core, MetaManager& meta);
    PlayerModel(const PlayerModel&) = delete;
    PlayerModel& operator=(const PlayerModel&) = delete;

    [[nodiscard]] Player::PlayerState state() const { return state_; }
    // Buffering or playing: there is a station and maybe a track to show.
    [[nodiscard]] bool sounding() const {
        return state_ == Player::StateBuffering || state_ == Player::StatePlaying;
    }
    [[nodiscard]] Activity activity() const { return activity_; }
    // The status bar's second part: the address being reached, else the
    // last failure.
    [[nodiscard]] const QString& detail() const { return detail_; }

    // The station's name (else the product banner), its web address (else
    // the product's page) and its directory page (empty for none).
    [[nodiscard]] const QString& stationTitle() const { return stationTitle_; }
    // The station's own name; empty for an address that is no known station.
    [[nodiscard]] const QString& stationName() const { return stationName_; }
    [[nodiscard]] const QString& website() const { return website_; }
    [[nodiscard]] const QString& directoryPage() const { return directoryPage_; }
    // The stream's own title; empty when it sent none.
    [[nodiscard]] const QString& trackTitle() const { return trackTitle_; }
    // What the window's track line shows: the title, else "no title".
    [[nodiscard]] const QString& trackText() const { return trackText_; }
    // The address that plays or is being reached.
    [[nodiscard]] const QString& sourceAddress() const { return sourceAddress_; }
    // The stream's type and bit rate, as the window's line shows it.
    [[nodiscard]] const QString& streamInfo() const { return streamInfo_; }

    [[nodiscard]] bool canGoNext() const { return canGoNext_; }
    [[nodiscard]] bool canGoPrevious() const { return canGoPrevious_; }

    [[nodiscard]] bool recordingSwitchedOn() const { return recordingSwitchedOn_; }
    // A writer is ready or writing for the stream that plays.
    [[nodiscard]] bool recordingActive() const { return recordingActive_; }
    [[nodiscard]] bool writingFile() const { return writingFile_; }

    [[nodiscard]] bool muted() const { return muted_; }
    // 0..1.
    [[nodiscard]] double volume() const { return volume_; }

    // The player's last message since the last command or start of play.
    [[nodiscard]] const QString& lastFailure() const { return lastFailure_; }
    // The playlist the current station came from, for the clipboard.
    [[nodiscard]] const QString& playlistAddress() const { return playlistAddress_; }

    // What the sleep timer was set for, in seconds; 0 while it is off.
    [[nodiscard]] int sleepLength() const { return sleepLength_; }
    // Whole seconds until its fade begins (0 while fading); -1 while off.
    [[nodiscard]] int sleepLeft() const { return sleepLeft_; }
    // Reads the sleep timer again; the model does so once a second while
    // it runs, and a command that set or cancelled it asks at once.
    void refreshSleep();

    // Engine notices, in the order they came (EngineBridge); update() tells
    // what they changed.
    void takeAction(const Player::Action& action);
    void takeState(Player::PlayerState state);
    void takeRecorderStatus(Player::RecorderStatus status);
    // Reads again what the notices only said had changed (texts, buttons,
    // recorder) and tells, once each, what changed since the last update.
    void update();

    // A command starts something new: the failures before it are over.
    void clearFailure();
    void clearPlaylistAddress() { playlistAddress_.clear(); }
    // Play was asked for with nothing to play.
    void failWith(const QString& message);
    void setVolume(double volume);
    // The core switched recording off at a stream's start.
    void tellRecordingSwitchedOff() { emit recordingSwitchedOff(); }

signals:
    void stateChanged(Player::PlayerState state);
    // Playing began after connecting (not after a stall): a new stream.
    void streamBegan();
    void activityChanged();
    // Station or track texts, or whether they are to be shown at all.
    void nowPlayingChanged();
    void streamInfoChanged();
    void navigationChanged();
    void recordingChanged();
    void mutedChanged();
    void volumeChanged(double volume);
    void gaveUp(const UI::PlayerModel::GiveUp& giveUp);
    void recordingSwitchedOff();
    // The sleep timer was set, replaced, cancelled or ran out.
    void sleepChanged();
    // Its seconds left changed: once a second at most.
    void sleepLeftChanged();

private:
    void setActivity(Activity activity, const QString& detail);
    [[nodiscard]] Activity playingActivity() const;
    [[nodiscard]] QString lang(const char16_t* key) const;

    KestrovaCore& core_;
    MetaManager& meta_;
    const Foundation::EConfig& language_;

    Player::PlayerState state_ = Player::StateStopped;
    // What the signals told last: a burst that ends where it began tells
    // nothing.
    Player::PlayerState toldState_ = Player::StateStopped;
    Activity toldActivity_ = Activity::Idle;
    QString toldDetail_;
    bool toldWriting_ = false;
    // Playing began after connecting since the last update.
    bool streamBegan_ = false;
    // The state before the current one settled: a stall right after
    // connecting still counts as connecting.
    Player::PlayerState lastSettled_ = Player::StateStopped;
    Activity activity_ = Activity::Idle;
    QString detail_;
    QString stationTitle_;
    QString stationName_;
    QString website_;
    QString directoryPage_;
    QString trackTitle_;
    QString trackText_; // what the window shows for the track
    QString sourceAddress_;
    QString streamInfo_;
    bool canGoNext_ = false;
    bool canGoPrevious_ = false;
    bool recordingSwitchedOn_ = false;
    bool recordingActive_ = false;
    bool writingFile_ = false;
    bool muted_ = false;
    double volume_ = 1.0;
    QString lastFailure_;
    QString playlistAddress_;
    int sleepLength_ = 0;
    int sleepLeft_ = -1;
    QTimer sleepTicks_; // runs while the sleep timer does
};

} // namespace UI
