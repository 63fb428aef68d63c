#pragma once

#include "ui/DesktopNotifier.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>

class QDBusServiceWatcher;
class QMenu;

namespace UI {

// The program's icon in the desktop's notification area (a StatusNotifierItem
// through QSystemTrayIcon): tip, balloon, icon and the clicks on it. The
// balloon is a desktop notification, shown once per change of its texts and
// replacing the one before (DesktopNotifier). It keeps
// what it was given while it is not shown, so that adding it again shows the
// same texts and icon. UI thread only.
//
// "Shown" counts what the program asked for, not what the desktop did: an
// icon added without a tray host still counts as shown. Whether a host is
// there to show it is `isAvailable`, which the window asks before it hides
// itself.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    // Limits of the texts, in UTF-16 code units.
    static constexpr int kTipLimit = 63;
    static constexpr int kTitleLimit = 63;
    static constexpr int kTextLimit = 255;
    static constexpr int kBalloonMs = 10000;

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Adds the icon when it is not shown, with the balloon when the balloon
    // switch is on and there is a balloon text.
    void trayAdd();
    // Takes the icon away when it is shown.
    void trayRemove();
    // Cuts each text to its limit and keeps it; when shown, the tip changes
    // and, with the balloon switch on, a non-empty balloon text pops up
    // unless the same title and text are on their way already.
    void setTrayTexts(const QString& tip, const QString& title, const QString& text);
    // A notification of its own, beside the tip's texts (a give-up): shown
    // when the balloon switch is on, whether or not the icon is. The next
    // balloon shows again even when its texts did not change.
    void announce(const QString& title, const QString& text);
    // "General/BalloonTooltip" as last read.
    void setBalloon(bool on) { balloon_ = on; }
    void setIcon(const QIcon& icon);
    // The file of an icon the user chose, or empty for the program's own:
    // the notifications show it.
    void setIconFile(const QString& path) { notifier_.setIconFile(path); }
    // Not owned: the menu must outlive the icon or be taken away first.
    void setContextMenu(QMenu* menu);

    [[nodiscard]] bool isShown() const { return shown_; }
    [[nodiscard]] bool balloon() const { return balloon_; }
    [[nodiscard]] QString tip() const { return tip_; }
    [[nodiscard]] QString balloonTitle() const { return title_; }
    [[nodiscard]] QString balloonText() const { return text_; }
    [[nodiscard]] QIcon icon() const { return icon_; }
    // Whether the desktop has a tray host that can show the icon now.
    [[nodiscard]] bool isAvailable() const;

    // Replaces how availability is found out (tests choose a path without a
    // desktop); an empty function restores QSystemTrayIcon's own answer.
    static void setAvailabilityProbe(std::function<bool()> probe);
    // Tells the icon that a tray host came or went where it cannot see it
    // itself (tests; a desktop without D-Bus hosts). Emits hostChanged.
    void announceHost(bool available);

signals:
    // The user clicked the icon (Trigger), asked for its menu, ...
    void activated(QSystemTrayIcon::ActivationReason reason);
    // A balloon went to the desktop.
    void balloonShown(const QString& title, const QString& text);
    // A tray host appeared on the session bus (the icon must be added again
    // to reach it) or went away (nothing shows the icon any more).
    void hostChanged(bool available);

private:
    void showBalloon();

    QSystemTrayIcon platformIcon_;
    DesktopNotifier notifier_;
    QDBusServiceWatcher* hostWatcher_ = nullptr; // child of this
    bool shown_ = false;
    bool balloon_ = false;
    QString tip_;
    QString title_;
    QString text_;
    // The title and text of the balloon shown last; cleared when there is
    // no text any more or the icon goes, so that they can show again.
    QString shownTitle_;
    QString shownText_;
    QIcon icon_;
};

// `text` cut to at most `limit` UTF-16 code units, never between the two
// halves of a surrogate pair.
[[nodiscard]] QString cutText(const QString& text, int limit);

} // namespace UI
