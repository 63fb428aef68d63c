#pragma once

#include <QObject>
#include <QString>

class KestrovaCore;
class QWidget;
struct StationToPlay;

namespace UI {

class PlayerModel;

// Where every front end's player commands go: the window's buttons and
// slider, the menus, the tray and the desktop's media controls call the same
// functions, so that a command means the same wherever it was given. What a
// command changes reaches the front ends through the PlayerModel, never as
// the command's answer. UI thread only.
class PlayerController : public QObject {
    Q_OBJECT

public:
    PlayerController(KestrovaCore& core, PlayerModel& model);

    // Plays the current station; with nothing to play, says so.
    void play();
    void stop();
    void toggleMute();
    // To the station's previous or next source; with none the station plays
    // on (the buttons are off, but the media keys and the menus reach here).
    void previous();
    void next();
    void toggleRecording();
    // 0..1, kept in whole steps of the window's slider and stored.
    void setVolume(double volume);
    // Fades out and stops `seconds` from now, replacing a timer set before;
    // playing on or another station keeps it, Stop cancels it.
    void setSleepTimer(int seconds);
    void cancelSleepTimer();
    // Plays a station of the favorites, the presets, the history or the
    // directory; the failures before it are over. A preset keeps the
    // playlist address, which names where it came from.
    enum class Playlist { Forget, Keep };
    void playStation(const StationToPlay& station, Playlist playlist = Playlist::Forget);
    // Plays an address that is not a known station: no station texts, no
    // playlist, no earlier failure.
    void playAddress(const QString& address);
    // Ends the program, after asking when it would cut a recording short.
    // `owner` carries the question; null for a command from outside.
    void quit(QWidget* owner);
    // Brings the main window back wherever it was (the desktop's Raise).
    void raiseWindow() { emit windowWanted(); }

signals:
    void windowWanted();

private:
    KestrovaCore& core_;
    PlayerModel& model_;
};

} // namespace UI
