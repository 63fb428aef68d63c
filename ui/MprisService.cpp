#include "ui/MprisService.h"

#include "core/MetaManager.h"
#include "player/ControlInterface.h"
#include "ui/MprisAdaptors.h"
#include "ui/PlayerController.h"
#include "ui/PlayerModel.h"
#include "ui/QtText.h"
#include "version/KestrovaVersion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaObject>
#include <algorithm>
#include <cmath>

namespace UI {

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// What MPRIS names the absence of a track.
QVariantMap noTrack() {
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral(
                                                  "/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
}

} // namespace

// ---------------------------------------------------------------------------
// The service

MprisService::MprisService(const PlayerModel& model, PlayerController& controller)
    : model_(model), controller_(controller), metadata_(noTrack()) {
    toldVolume_ = model_.volume();
    connect(&model_, &PlayerModel::volumeChanged, this, &MprisService::volumeMoved);
    connect(&model_, &PlayerModel::stateChanged, this, &MprisService::showModel);
    connect(&model_, &PlayerModel::nowPlayingChanged, this, &MprisService::showModel);
    connect(&model_, &PlayerModel::navigationChanged, this, &MprisService::showNavigation);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo("kestrova: no session bus; the desktop's media controls will not see the player");
        return;
    }
    // Owned by the service through Qt's parent chain.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!bus.registerObject(QLatin1String(kObjectPath), this)) {
        qInfo("kestrova: %s is taken on the session bus", kObjectPath);
        return;
    }
    if (!bus.registerService(QLatin1String(kServiceName))) {
        qInfo("kestrova: %s is taken on the session bus (another player runs)", kServiceName);
        bus.unregisterObject(QLatin1String(kObjectPath));
        return;
    }
    registered_ = true;
}

MprisService::~MprisService() {
    if (registered_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QLatin1String(kServiceName));
        bus.unregisterObject(QLatin1String(kObjectPath));
    }
}

void MprisService::update(Player::PlayerState state, const QString& trackTitle,
                          const QString& stationTitle, const QString& address) {
    if (closedDown_) {
        return;
    }
    // Connecting counts as stopped: nothing sounds yet, and a desktop that
    // showed "Playing" would offer to pause silence.
    const bool sounding = state == Player::StateBuffering || state == Player::StatePlaying;
    QVariantMap metadata = noTrack();
    if (sounding) {
        const QString title = trackTitle.isEmpty() ? stationTitle : trackTitle;
        metadata = {{QStringLiteral("xesam:title"), title},
                    {QStringLiteral("xesam:artist"), QStringList{stationTitle}},
                    {QStringLiteral("xesam:url"), address}};
        // The same track keeps its id; another one gets the next.
        QVariantMap previous = metadata_;
        previous.remove(QStringLiteral("mpris:trackid"));
        if (previous != metadata) {
            ++trackNumber_;
        }
        metadata.insert(QStringLiteral("mpris:trackid"),
                        QVariant::fromValue(QDBusObjectPath(
                            QStringLiteral("/org/kestrova/track/%1").arg(trackNumber_))));
    }
    QVariantMap changed;
    if (sounding != sounding_) {
        sounding_ = sounding;
        changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    }
    if (metadata != metadata_) {
        metadata_ = metadata;
        changed.insert(QStringLiteral("Metadata"), metadata_);
    }
    tellChanged(changed);
}

void MprisService::showModel() {
    update(model_.state(), model_.trackTitle(), model_.stationTitle(), model_.sourceAddress());
}

void MprisService::showNavigation() {
    if (closedDown_) {
        return;
    }
    const bool canGoNext = model_.canGoNext();
    const bool canGoPrevious = model_.canGoPrevious();
    QVariantMap changed;
    if (canGoNext != canGoNext_) {
        canGoNext_ = canGoNext;
        changed.insert(QStringLiteral("CanGoNext"), canGoNext_);
    }
    if (canGoPrevious != canGoPrevious_) {
        canGoPrevious_ = canGoPrevious;
        changed.insert(QStringLiteral("CanGoPrevious"), canGoPrevious_);
    }
    tellChanged(changed);
}

void MprisService::closeDown() {
    update(Player::StateStopped, QString(), QString(), QString());
    closedDown_ = true;
}

QString MprisService::playbackStatus() const {
    return sounding_ ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

void MprisService::setVolume(double volume) {
    if (closedDown_ || std::isnan(volume)) {
        return;
    }
    // The volume keeps whole steps: the desktop learns the volume it got,
    // even when that is the one it had.
    toldVolume_ = -1.0;
    controller_.setVolume(volume);
    volumeMoved(model_.volume());
}

void MprisService::volumeMoved(double now) {
    if (now != toldVolume_) {
        toldVolume_ = now;
        tellChanged({{QStringLiteral("Volume"), now}});
    }
}

void MprisService::play() {
    later([this] { controller_.play(); });
}

void MprisService::stop() {
    later([this] { controller_.stop(); });
}

void MprisService::playPause() {
    // Toggles on the player's own state: while it connects, a press stops it.
    if (model_.state() == Player::StateStopped) {
        play();
    } else {
        stop();
    }
}

void MprisService::next() {
    later([this] { controller_.next(); });
}

void MprisService::previous() {
    later([this] { controller_.previous(); });
}

void MprisService::raise() {
    later([this] { controller_.raiseWindow(); });
}

void MprisService::quit() {
    later([this] { controller_.quit(nullptr); });
}

void MprisService::openUri(const QString& address) {
    later([this, address] { controller_.playAddress(address); });
}

void MprisService::later(std::function<void()> command) {
    if (closedDown_) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, run = std::move(command)] {
            if (!closedDown_) {
                run();
            }
        },
        Qt::QueuedConnection);
}

void MprisService::tellChanged(const QVariantMap& changed) {
    if (!registered_ || changed.isEmpty()) {
        return;
    }
    // Qt's adaptors do not send this themselves.
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// ---------------------------------------------------------------------------
// The adaptors

MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(*service) {}

QString MprisRootAdaptor::identity() {
    return QStringLiteral("Kestrova Radio");
}

QString MprisRootAdaptor::desktopEntry() {
    return QString::fromUtf8(Version::kDesktopIdUtf8);
}

QStringList MprisRootAdaptor::uriSchemes() {
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mms"),
            QStringLiteral("rtsp")};
}

QStringList MprisRootAdaptor::mimeTypes() {
    return {QStringLiteral("audio/mpeg"),      QStringLiteral("audio/ogg"),
            QStringLiteral("audio/aac"),       QStringLiteral("application/vnd.apple.mpegurl"),
            QStringLiteral("audio/x-mpegurl"), QStringLiteral("audio/x-scpls")};
}

void MprisRootAdaptor::Raise() {
    service_.raise();
}

void MprisRootAdaptor::Quit() {
    service_.quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(*service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return service_.playbackStatus();
}

bool MprisPlayerAdaptor::canGoNext() const {
    return service_.canGoNext();
}

bool MprisPlayerAdaptor::canGoPrevious() const {
    return service_.canGoPrevious();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return service_.metadata();
}

double MprisPlayerAdaptor::volume() const {
    return service_.volume();
}

void MprisPlayerAdaptor::setVolume(double volume) {
    service_.setVolume(volume);
}

void MprisPlayerAdaptor::Play() {
    service_.play();
}

void MprisPlayerAdaptor::Pause() {
    // Nothing holds a stream: pausing stops it.
    service_.stop();
}

void MprisPlayerAdaptor::PlayPause() {
    service_.playPause();
}

void MprisPlayerAdaptor::Stop() {
    service_.stop();
}

void MprisPlayerAdaptor::Next() {
    service_.next();
}

void MprisPlayerAdaptor::Previous() {
    service_.previous();
}

void MprisPlayerAdaptor::OpenUri(const QString& address) {
    service_.openUri(address);
}

} // namespace UI
