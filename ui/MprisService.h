#pragma once

#include "player/PlayerTypes.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>

namespace UI {

class PlayerController;
class PlayerModel;

// What the desktop's media controls (panels, lock screens, playerctl) see of
// the player and how they drive it: the MPRIS 2 service
// org.mpris.MediaPlayer2.kestrova on the session bus. It follows the
// PlayerModel, and the desktop's calls go to the PlayerController as the
// window's buttons do. Without a session bus it stays unregistered and does
// nothing else.
//
// UI thread only: the bus delivers its calls to the thread the service
// lives on.
class MprisService : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.kestrova";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    MprisService(const PlayerModel& model, PlayerController& controller);
    ~MprisService() override;
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Whether the desktop can see the service.
    [[nodiscard]] bool isRegistered() const { return registered_; }

    // The program is ending: the desktop sees it stopped, and later calls
    // from the desktop do nothing.
    void closeDown();

    // What the bus adaptors read and call.
    [[nodiscard]] QString playbackStatus() const;
    [[nodiscard]] QVariantMap metadata() const { return metadata_; }
    [[nodiscard]] bool canGoNext() const { return canGoNext_; }
    [[nodiscard]] bool canGoPrevious() const { return canGoPrevious_; }
    [[nodiscard]] double volume() const { return toldVolume_; }
    void setVolume(double volume);
    void play();
    void stop();
    void playPause();
    void next();
    void previous();
    void openUri(const QString& address);
    void raise();
    void quit();

private:
    // The player's state and what plays. The desktop sees a track only while
    // there is sound (buffering or playing): the track title, else the
    // station title.
    void update(Player::PlayerState state, const QString& trackTitle, const QString& stationTitle,
                const QString& address);
    void showModel();
    // Whether the station has a next and a previous source to go to, as the
    // window's buttons show it.
    void showNavigation();
    // Runs a command after the bus has had its answer: a command may open a
    // message box, and the caller must not wait for the user.
    void later(std::function<void()> command);
    void volumeMoved(double volume);
    void tellChanged(const QVariantMap& changed);

    const PlayerModel& model_;
    PlayerController& controller_;
    bool registered_ = false;
    bool closedDown_ = false;
    bool sounding_ = false; // buffering or playing
    bool canGoNext_ = false;
    bool canGoPrevious_ = false;
    QVariantMap metadata_;
    // Counts the tracks the desktop has seen; each gets a track id of its own.
    std::uint64_t trackNumber_ = 0;
    double toldVolume_ = -1.0; // the volume the desktop was told last
};

} // namespace UI
