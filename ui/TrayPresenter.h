#pragma once

#include "ui/MenuBar.h"
#include "ui/PlayerModel.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class KestrovaCore;
class QIcon;
class QMenu;
class QWidget;

namespace UI {

class MenuKeeper;
class TrayIcon;

// The tray icon as the PlayerModel has it: its tip and notifications for
// the station and track, its icon while a file is written, a notification
// when the player gives up, and its menu, current whenever the desktop
// reads it. UI thread only.
class TrayPresenter : public QObject {
    Q_OBJECT

public:
    TrayPresenter(KestrovaCore& core, const PlayerModel& model,
                  std::function<MenuState()> readState, const CommandTarget& target);
    ~TrayPresenter() override;
    TrayPresenter(const TrayPresenter&) = delete;
    TrayPresenter& operator=(const TrayPresenter&) = delete;

    [[nodiscard]] TrayIcon& icon() { return *icon_; }
    [[nodiscard]] QMenu& menu() { return *menu_; }
    // The top menus the tray menu keeps.
    [[nodiscard]] MenuKeeper& topMenus() { return *topMenus_; }

    // Adds the icon or takes it away.
    void setPresent(bool present);
    // The program's icon, or the one the user chose (`file`, else empty).
    void setProgramIcon(const QIcon& icon, const QString& file);
    // What the menu shows changed; `all` as MenuKeeper::invalidateAll.
    void menusChanged(bool all);
    // The program ends: no more notifications, the icon goes.
    void closeDown();
    // The tip and the notification for what the model holds now.
    void showTexts();

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void hostChanged(bool available);

private:
    // The sleep timer's minutes left, a begun minute counted whole; -1: off.
    [[nodiscard]] int sleepMinutes() const;
    void showRecorderIcon();
    void announceGiveUp(const PlayerModel::GiveUp& giveUp);
    // Fills the menu now, unless it is open under the user's pointer.
    void refreshMenu();
    void fillMenu();
    [[nodiscard]] QString lang(const char16_t* key) const;

    KestrovaCore& core_;
    const PlayerModel& model_;
    std::function<MenuState()> readState_;
    CommandTarget target_;
    // Lent to the icon, which goes first; owns the kept top menus.
    std::unique_ptr<QMenu> menu_;
    // Owns the menu's own items (menu_ only shows them).
    std::unique_ptr<QMenu> content_;
    std::unique_ptr<MenuKeeper> topMenus_;
    std::vector<QMenu*> keptMenus_;
    bool menuOutOfDate_ = true;
    bool customIcon_ = false;
    bool closedDown_ = false;
    // The sleep timer's minutes left as the tip shows them; -1: off.
    int shownSleepMinutes_ = -1;
    std::unique_ptr<TrayIcon> icon_;
};

} // namespace UI
