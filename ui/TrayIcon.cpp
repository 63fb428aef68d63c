#include "ui/TrayIcon.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace UI {

namespace {

// The bus name every StatusNotifierItem host registers through.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

std::function<bool()>& availabilityProbe() {
    static std::function<bool()> probe;
    return probe;
}

} // namespace

QString cutText(const QString& text, int limit) {
    if (text.size() <= limit) {
        return text;
    }
    const int end = text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    return text.left(end);
}

void TrayIcon::setAvailabilityProbe(std::function<bool()> probe) {
    availabilityProbe() = std::move(probe);
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
    platformIcon_.setObjectName(QStringLiteral("trayIcon"));
    connect(&platformIcon_, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    notifier_.setFallback([this](const QString& title, const QString& text) {
        platformIcon_.showMessage(title, text, QSystemTrayIcon::Information, kBalloonMs);
    });
    // A host that restarts (a panel that crashed, a new session of the
    // shell) forgets every item; the window adds its icon again then, and
    // shows itself when nothing can show the icon any more.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        hostWatcher_ = new QDBusServiceWatcher(kWatcherService, bus,
                                               QDBusServiceWatcher::WatchForRegistration |
                                                   QDBusServiceWatcher::WatchForUnregistration,
                                               this);
        connect(hostWatcher_, &QDBusServiceWatcher::serviceRegistered, this,
                [this] { announceHost(true); });
        connect(hostWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { announceHost(false); });
    }
}

TrayIcon::~TrayIcon() {
    // The desktop keeps no menu of ours once the icon is gone.
    platformIcon_.setContextMenu(nullptr);
}

bool TrayIcon::isAvailable() const {
    if (const auto& probe = availabilityProbe()) {
        return probe();
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::announceHost(bool available) {
    emit hostChanged(available);
}

void TrayIcon::trayAdd() {
    if (shown_) {
        return;
    }
    platformIcon_.setIcon(icon_);
    platformIcon_.setToolTip(tip_);
    platformIcon_.show();
    shown_ = true;
    if (balloon_) {
        showBalloon();
    }
}

void TrayIcon::trayRemove() {
    if (shown_) {
        platformIcon_.hide();
    }
    shown_ = false;
    shownTitle_.clear();
    shownText_.clear();
}

void TrayIcon::setTrayTexts(const QString& tip, const QString& title, const QString& text) {
    tip_ = cutText(tip, kTipLimit);
    title_ = cutText(title, kTitleLimit);
    text_ = cutText(text, kTextLimit);
    if (text_.isEmpty()) {
        shownTitle_.clear();
        shownText_.clear();
    }
    if (!shown_) {
        return;
    }
    platformIcon_.setToolTip(tip_);
    if (balloon_) {
        showBalloon();
    }
}

void TrayIcon::showBalloon() {
    // The engine tells of one change several ways (station, track, state);
    // the listener hears of it once.
    if (text_.isEmpty() || (title_ == shownTitle_ && text_ == shownText_)) {
        return;
    }
    shownTitle_ = title_;
    shownText_ = text_;
    notifier_.notify(title_, text_, kBalloonMs);
    emit balloonShown(title_, text_);
}

void TrayIcon::announce(const QString& title, const QString& text) {
    if (!balloon_ || text.isEmpty()) {
        return;
    }
    // It takes the balloon's place on screen.
    shownTitle_.clear();
    shownText_.clear();
    const QString cutTitle = cutText(title, kTitleLimit);
    const QString cutBody = cutText(text, kTextLimit);
    notifier_.notify(cutTitle, cutBody, kBalloonMs);
    emit balloonShown(cutTitle, cutBody);
}

void TrayIcon::setIcon(const QIcon& icon) {
    icon_ = icon;
    if (shown_) {
        platformIcon_.setIcon(icon_);
    }
}

void TrayIcon::setContextMenu(QMenu* menu) {
    platformIcon_.setContextMenu(menu);
}

} // namespace UI
