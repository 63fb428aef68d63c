#pragma once

#include "core/MetaManager.h"
#include "player/PlayerTypes.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class KestrovaCore;
class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;
class StationTree;
struct StationNode;

namespace Foundation {
class EConfig;
}

namespace UI {

class Core;
class MainWindow;

// Everything the menus show, read afresh from the core each time a menu is
// built: menus keep no state of their own.
struct MenuState {
    const Foundation::EConfig* language = nullptr;
    std::vector<HistoryEntry> history; // newest first
    double separation = 1.0;
    bool compressor = false;
    bool swapChannels = false;
    struct Plugin {
        QString name;
        bool enabled = false;
    };
    std::vector<Plugin> plugins; // in the loader's order
    QStringList languageNames;   // in the language list's order
    int currentLanguage = -1;    // the entry "General/LanguageFile" names, or -1
    bool alwaysOnTop = false;
    const StationTree* favorites = nullptr;
    const StationTree* presets = nullptr;
    QString lastPresetCategory;
    Player::PlayerState playerState = Player::StateStopped;
    bool muted = false;
    bool recorderSwitchedOn = false;
    bool recorderActive = false;
    bool singleSong = false;
    bool logVisible = false;
    bool windowShown = true; // the main window is not in the tray or minimised
    int sleepSeconds = 0;    // what the sleep timer was set for; 0: off
};

// Reads the state the menus show from the core, the user-interface core and
// the main window. UI thread.
[[nodiscard]] MenuState currentMenuState(KestrovaCore& core, Core& ui, const MainWindow& window);

// Where a chosen item goes: `run` with the item's command number, called
// queued in `receiver`'s thread once the menu's own handling is over (the
// command may rebuild or close the menu). Dies with the receiver.
struct CommandTarget {
    QObject* receiver = nullptr;
    std::function<void(int)> run;
};

// The command number an item sends (0 for items that send none).
[[nodiscard]] int commandOf(const QAction* action);

// While the real menus are still being built: one disabled "Loading.." item.
void setPlaceholderMenus(QMenuBar& bar);

// Replaces the bar's menus with the top menus File, Settings, Favorites,
// Presets, Recording and Help. UI thread.
void buildMenuBar(QMenuBar& bar, const MenuState& state, const CommandTarget& target);

// The top menus one by one, appended to `menu` as submenus (the tray menu
// takes them as they are).
QMenu* addFileMenu(QMenu& menu, const MenuState& state, const CommandTarget& target);
QMenu* addSettingsMenu(QMenu& menu, const MenuState& state, const CommandTarget& target);
QMenu* addFavoritesMenu(QMenu& menu, const MenuState& state, const CommandTarget& target);
QMenu* addPresetsMenu(QMenu& menu, const MenuState& state, const CommandTarget& target);
QMenu* addRecordingMenu(QMenu& menu, const MenuState& state, const CommandTarget& target);
QMenu* addHelpMenu(QMenu& menu, const MenuState& state, const CommandTarget& target);
QMenu* addClipboardMenu(QMenu& menu, const MenuState& state, const CommandTarget& target);

// The history entries, newest first, reached by the keys a to z; one greyed
// item when there is none.
void addHistoryItems(QMenu& menu, const MenuState& state, const CommandTarget& target);
// "&c. label": the letter 'a' + index modulo 26, the entry's title (else its
// source) cut to 35 characters plus "...", "&" doubled.
[[nodiscard]] QString historyItemText(int index, const HistoryEntry& entry);

// Appends `node`'s children from the `skip`th on, at most `count` of them
// (all when 0): groups as folder submenus, "-" as separators, stations as
// items sending base + their id. False, appending nothing, without a node or
// children.
bool addTreeItems(QMenu& menu, int base, const StationNode* node, int count, int skip,
                  const CommandTarget& target);
// The folder's children in submenus of at most 50: one titled as the folder
// when they fit, else "title [first-last]" for each group of 50.
void addFolderMenus(QMenu& menu, int base, const StationNode& folder, const CommandTarget& target);

// The tray menu's top menus, in their order.
using TopMenuBuilder = QMenu* (*)(QMenu&, const MenuState&, const CommandTarget&);
inline constexpr TopMenuBuilder kTrayTopMenus[] = {
    addFileMenu,      addSettingsMenu,  addFavoritesMenu, addPresetsMenu,
    addRecordingMenu, addClipboardMenu, addHelpMenu,
};
// The menu bar's, in their order.
inline constexpr TopMenuBuilder kBarTopMenus[] = {
    addFileMenu, addSettingsMenu, addFavoritesMenu, addPresetsMenu, addRecordingMenu, addHelpMenu,
};

// The right-click menu of the window's surface: the clipboard menu and the
// always-on-top switch. The caller shows it and deletes it once closed.
[[nodiscard]] QMenu* buildContextMenu(const MenuState& state, const CommandTarget& target,
                                      QWidget* parent);

// The tray icon's menu: show or hide, recover, the top menus with the
// clipboard menu, play or stop, mute, record, the sleep timer, exit. The first item is the
// default one. The caller owns it (QSystemTrayIcon::setContextMenu does not
// take it). `addTopMenus`, when given, adds the top menus in place of new
// ones (kept menus that are made again only when out of date).
[[nodiscard]] QMenu* buildTrayMenu(const MenuState& state, const CommandTarget& target,
                                   QWidget* parent,
                                   const std::function<void(QMenu&)>& addTopMenus = {});

} // namespace UI
