#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace UI {

// The program's notifications through the desktop's notification service
// (org.freedesktop.Notifications), called directly because the tray's
// balloon cannot replace a notification nor name the program: one bubble,
// which each newer notification replaces while it is on screen, named
// "Kestrova Radio", with the program's icon and desktop entry.
//
// Calls never wait for the service. A notification asked for while the
// last one is still on its way waits for its id, so that it can replace
// it; a newer one asked for meanwhile takes its place. UI thread only.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // Shows title and text for timeoutMs. When the service cannot be
    // reached, `fallback` shows them instead (the tray's balloon).
    void notify(const QString& title, const QString& text, int timeoutMs);
    // An icon file of the user's choice, or empty for the program's own.
    void setIconFile(const QString& path) { iconFile_ = path; }
    void setFallback(std::function<void(const QString&, const QString&)> fallback) {
        fallback_ = std::move(fallback);
    }

private:
    struct Request {
        QString title;
        QString text;
        int timeoutMs = 0;
    };

    void send(const Request& request);
    // The icon name of the installed program, or a file with its icon.
    [[nodiscard]] QString icon();

    // The id of the bubble the service showed last; 0 for none.
    std::uint32_t shownId_ = 0;
    bool sending_ = false;
    std::optional<Request> waiting_;
    QString iconFile_;
    QString builtInIconFile_; // written once when no icon theme has ours
    std::function<void(const QString&, const QString&)> fallback_;
};

} // namespace UI
