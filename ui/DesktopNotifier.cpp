#include "ui/DesktopNotifier.h"

#include "version/KestrovaVersion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

namespace UI {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The name the program is installed under in the icon themes.
const QString kIconName = QStringLiteral("kestrova");

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

void DesktopNotifier::notify(const QString& title, const QString& text, int timeoutMs) {
    const Request request{title, text, timeoutMs};
    if (sending_) {
        // Sent once the bubble on its way has an id to replace.
        waiting_ = request;
        return;
    }
    send(request);
}

void DesktopNotifier::send(const Request& request) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (fallback_) {
            fallback_(request.title, request.text);
        }
        return;
    }
    const QString image = icon();
    const QVariantMap hints = {
        {QStringLiteral("desktop-entry"), QString::fromUtf8(Version::kDesktopIdUtf8)},
        {QStringLiteral("image-path"), image},
    };
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << QStringLiteral("Kestrova Radio") << shownId_ << image << request.title << request.text
         << QStringList() << hints << request.timeoutMs;
    sending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                sending_ = false;
                const QDBusPendingReply<std::uint32_t> reply = *done;
                if (reply.isError()) {
                    // No service (or a broken one): the next bubble starts
                    // afresh, this one goes the tray's way.
                    shownId_ = 0;
                    if (fallback_) {
                        fallback_(request.title, request.text);
                    }
                } else {
                    shownId_ = reply.value();
                }
                if (waiting_) {
                    const Request next = *waiting_;
                    waiting_.reset();
                    send(next);
                }
            });
}

QString DesktopNotifier::icon() {
    if (!iconFile_.isEmpty()) {
        return iconFile_;
    }
    if (QIcon::hasThemeIcon(kIconName)) {
        return kIconName;
    }
    // Not installed (run from the build tree, or a portable copy): the
    // built-in icon as a file the service can read.
    if (builtInIconFile_.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString file = folder + QStringLiteral("/kestrova-64.png");
        if (QFile::exists(file) || (QDir().mkpath(folder) &&
                                    QFile::copy(QStringLiteral(":/icons/kestrova-64.png"), file))) {
            builtInIconFile_ = file;
        } else {
            builtInIconFile_ = kIconName;
        }
    }
    return builtInIconFile_;
}

} // namespace UI
