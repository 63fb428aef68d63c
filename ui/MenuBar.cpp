#include "ui/MenuBar.h"

#include "core/KestrovaCore.h"
#include "core/StationTree.h"
#include "foundation/EConfig.h"
#include "foundation/TextPattern.h"
#include "settings/SettingsKeys.h"
#include "ui/KeyboardShortcuts.h"
#include "ui/MenuCommands.h"
#include "ui/QtText.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

namespace UI {

namespace {

constexpr int kFolderGroup = 50;
constexpr int kHistoryLabelLength = 35;

QString lang(const MenuState& state, const char16_t* key) {
    return toQString(state.language->getString(key));
}

// The text without its mnemonic markers, for screen readers.
QString plainText(const QString& text) {
    QString plain = text;
    plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return plain.replace(QLatin1String("&&"), QLatin1String("&"));
}

QMenu* addSubmenu(QMenu& parent, const QString& title, const char* objectName) {
    QMenu* sub = parent.addMenu(title);
    sub->setObjectName(QLatin1String(objectName));
    sub->setAccessibleName(plainText(title));
    return sub;
}

// An item that sends `id`. Queued: the command may rebuild the bar this
// item lives in, or close the window it was opened from.
QAction* addCommand(QMenu& menu, const QString& text, int id, const CommandTarget& target,
                    const char* objectName = nullptr) {
    QAction* action = addCommandItem(menu, text, id);
    action->setData(id);
    if (objectName != nullptr) {
        action->setObjectName(QLatin1String(objectName));
    }
    QObject::connect(
        action, &QAction::triggered, target.receiver,
        [run = target.run, id] {
            if (run) {
                run(id);
            }
        },
        Qt::QueuedConnection);
    return action;
}

QAction* addCommand(QMenu& menu, const QString& text, Command command, const CommandTarget& target,
                    const char* objectName) {
    return addCommand(menu, text, commandNumber(command), target, objectName);
}

QAction* addChecked(QMenu& menu, const QString& text, Command command, bool checked,
                    const CommandTarget& target, const char* objectName) {
    QAction* action = addCommand(menu, text, command, target, objectName);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

QAction* addGreyed(QMenu& menu, const QString& text, const char* objectName) {
    QAction* action = menu.addAction(text);
    action->setObjectName(QLatin1String(objectName));
    action->setData(0);
    action->setEnabled(false);
    return action;
}

void addPluginMenus(QMenu& settings, const MenuState& state, const CommandTarget& target) {
    if (state.plugins.empty()) {
        return;
    }
    QMenu* plugins = addSubmenu(settings, lang(state, u"Main/SettingsMenu/Plugins"), "pluginsMenu");
    int number = commandNumber(Command::FirstPlugin);
    for (const MenuState::Plugin& plugin : state.plugins) {
        QMenu* one = addSubmenu(*plugins, escapeMnemonics(plugin.name), "pluginMenu");
        QAction* enable = addCommand(*one, lang(state, u"Main/SettingsMenu/PluginEnable"), number,
                                     target, "pluginEnable");
        enable->setCheckable(true);
        enable->setChecked(plugin.enabled);
        addCommand(*one, lang(state, u"Main/SettingsMenu/PluginConfigure"), number + 1, target,
                   "pluginConfigure");
        number += 2;
    }
}

void addLanguageMenu(QMenu& settings, const MenuState& state, const CommandTarget& target) {
    QMenu* languages =
        addSubmenu(settings, lang(state, u"Main/SettingsMenu/Language"), "languageMenu");
    for (int index = 0; index < state.languageNames.size(); ++index) {
        QAction* item =
            addCommand(*languages, escapeMnemonics(state.languageNames.at(index)),
                       commandNumber(Command::FirstLanguage) + index, target, "languageAction");
        item->setCheckable(true);
        item->setChecked(index == state.currentLanguage);
    }
}

} // namespace

int commandOf(const QAction* action) {
    return action == nullptr ? 0 : action->data().toInt();
}

Command separationCommand(double separation) {
    if (separation >= 1.0) {
        return Command::Separation100;
    }
    if (separation >= 0.75) {
        return Command::Separation75;
    }
    if (separation >= 0.5) {
        return Command::Separation50;
    }
    if (separation >= 0.25) {
        return Command::Separation25;
    }
    return Command::Separation0;
}

Command sleepCommand(int seconds) {
    if (seconds <= 0) {
        return Command::SleepOff;
    }
    for (const auto& [command, minutes] : kSleepChoices) {
        if (seconds == minutes * 60) {
            return command;
        }
    }
    return Command::SleepOther;
}

QString historyItemText(int index, const HistoryEntry& entry) {
    QString label = toQString(entry.title.isEmpty() ? entry.source : entry.title);
    if (label.size() > kHistoryLabelLength) {
        label = label.left(kHistoryLabelLength) + QLatin1String("...");
    }
    const QChar letter(static_cast<char16_t>(u'a' + index % 26));
    return QStringLiteral("&%1. %2").arg(letter, escapeMnemonics(label));
}

void addHistoryItems(QMenu& menu, const MenuState& state, const CommandTarget& target) {
    if (state.history.empty()) {
        addGreyed(menu, lang(state, u"Main/FileMenu/HistoryEmpty"), "historyEmpty");
        return;
    }
    int index = 0;
    for (const HistoryEntry& entry : state.history) {
        addCommand(menu, historyItemText(index, entry),
                   commandNumber(Command::FirstHistory) + index, target, "historyAction");
        ++index;
    }
}

bool addTreeItems(QMenu& menu, int base, const StationNode* node, int count, int skip,
                  const CommandTarget& target) {
    if (node == nullptr || node->children.empty()) {
        return false;
    }
    const auto& children = node->children;
    const std::size_t first = std::min(children.size(), static_cast<std::size_t>(skip));
    const std::size_t end =
        count == 0 ? children.size()
                   : std::min(children.size(), first + static_cast<std::size_t>(count));
    for (std::size_t at = first; at < end; ++at) {
        const StationNode& child = *children[at];
        if (child.isGroup()) {
            addFolderMenus(menu, base, child, target);
        } else if (child.isSeparator()) {
            menu.addSeparator();
        } else {
            addCommand(menu, escapeMnemonics(toQString(child.title)), base + child.id, target,
                       "stationAction");
        }
    }
    return true;
}

void addFolderMenus(QMenu& menu, int base, const StationNode& folder, const CommandTarget& target) {
    const int total = static_cast<int>(folder.children.size());
    const QString title = escapeMnemonics(toQString(folder.title));
    for (int group = 0; group * kFolderGroup < total; ++group) {
        const int first = group * kFolderGroup + 1;
        const int last = std::min(total, (group + 1) * kFolderGroup);
        const QString groupTitle =
            total <= kFolderGroup ? title
                                  : QStringLiteral("%1 [%2-%3]").arg(title).arg(first).arg(last);
        QMenu* sub = addSubmenu(menu, groupTitle, "folderMenu");
        addTreeItems(*sub, base, &folder, kFolderGroup, kFolderGroup * group, target);
    }
}

QMenu* addFileMenu(QMenu& menu, const MenuState& state, const CommandTarget& target) {
    QMenu* file = addSubmenu(menu, lang(state, u"Main/TopMenu/File"), "fileMenu");
    QMenu* history = addSubmenu(*file, lang(state, u"Main/FileMenu/History"), "historyMenu");
    addHistoryItems(*history, state, target);
    addCommand(*file, lang(state, u"Main/FileMenu/OpenURL"), Command::OpenUrl, target,
               "openUrlAction");
    file->addSeparator();
    addCommand(*file, lang(state, u"Main/FileMenu/UpdatePresets"), Command::UpdatePresets, target,
               "updatePresetsAction");
    file->addSeparator();
    addCommand(*file, lang(state, u"Main/FileMenu/EditConfig"), Command::EditConfig, target,
               "editConfigAction");
    addCommand(*file, lang(state, u"Main/FileMenu/ReloadConfig"), Command::ReloadConfig, target,
               "reloadConfigAction");
    file->addSeparator();
    addCommand(*file, lang(state, u"Main/FileMenu/EditFavorites"), Command::EditFavorites, target,
               "editFavoritesAction");
    addCommand(*file, lang(state, u"Main/FileMenu/ReloadFavorites"), Command::ReloadFavorites,
               target, "reloadFavoritesAction");
    file->addSeparator();
    addCommand(*file, lang(state, u"Main/FileMenu/Exit"), Command::Exit, target, "exitAction");
    return file;
}

namespace {

// The durations, Other and Off, one of them checked.
void addSleepMenu(QMenu& settings, const MenuState& state, const CommandTarget& target) {
    QMenu* sleep = addSubmenu(settings, lang(state, u"Main/SettingsMenu/SleepTimer"), "sleepMenu");
    const Command checked = sleepCommand(state.sleepSeconds);
    auto* choice = new QActionGroup(sleep);
    choice->setExclusive(true);
    const Foundation::EString minutes =
        state.language->getString(u"Main/SettingsMenu/SleepMinutes");
    for (const auto& [command, length] : kSleepChoices) {
        const QString text = toQString(Foundation::fillNumber(minutes, length));
        choice->addAction(
            addChecked(*sleep, text, command, command == checked, target, "sleepAction"));
    }
    choice->addAction(addChecked(*sleep, lang(state, u"Main/SettingsMenu/SleepOther"),
                                 Command::SleepOther, checked == Command::SleepOther, target,
                                 "sleepOtherAction"));
    sleep->addSeparator();
    choice->addAction(addChecked(*sleep, lang(state, u"Main/SettingsMenu/SleepOff"),
                                 Command::SleepOff, checked == Command::SleepOff, target,
                                 "sleepOffAction"));
}

} // namespace

QMenu* addSettingsMenu(QMenu& menu, const MenuState& state, const CommandTarget& target) {
    QMenu* settings = addSubmenu(menu, lang(state, u"Main/TopMenu/Settings"), "settingsMenu");
    QMenu* separation =
        addSubmenu(*settings, lang(state, u"Main/SettingsMenu/StereoSeparation"), "separationMenu");
    const Command checked = separationCommand(state.separation);
    const std::pair<QString, Command> steps[] = {
        {lang(state, u"Main/SettingsMenu/SeparationStereo"), Command::Separation100},
        {QStringLiteral("&75%"), Command::Separation75},
        {QStringLiteral("&50%"), Command::Separation50},
        {QStringLiteral("&25%"), Command::Separation25},
        {lang(state, u"Main/SettingsMenu/SeparationMono"), Command::Separation0},
    };
    // One of five: shown as a choice, not as check boxes.
    auto* choice = new QActionGroup(separation);
    choice->setExclusive(true);
    for (const auto& [text, command] : steps) {
        choice->addAction(
            addChecked(*separation, text, command, command == checked, target, "separationAction"));
    }
    QMenu* effects =
        addSubmenu(*settings, lang(state, u"Main/SettingsMenu/Effects"), "effectsMenu");
    addChecked(*effects, lang(state, u"Main/SettingsMenu/Compressor"), Command::Compressor,
               state.compressor, target, "compressorAction");
    addChecked(*effects, lang(state, u"Main/SettingsMenu/ReverseStereo"), Command::ReverseStereo,
               state.swapChannels, target, "reverseStereoAction");
    addPluginMenus(*settings, state, target);
    addLanguageMenu(*settings, state, target);
    settings->addSeparator();
    addSleepMenu(*settings, state, target);
    addChecked(*settings, lang(state, u"Main/SettingsMenu/AlwaysOnTop"), Command::AlwaysOnTop,
               state.alwaysOnTop, target, "alwaysOnTopAction");
    settings->addSeparator();
    addCommand(*settings, lang(state, u"Main/SettingsMenu/Preferences"), Command::Preferences,
               target, "preferencesAction");
    return settings;
}

QMenu* addFavoritesMenu(QMenu& menu, const MenuState& state, const CommandTarget& target) {
    QMenu* favorites = addSubmenu(menu, lang(state, u"Main/TopMenu/Favorites"), "favoritesMenu");
    addCommand(*favorites, lang(state, u"Main/FavoritesMenu/Add"), Command::AddFavorite, target,
               "addFavoriteAction");
    addCommand(*favorites, lang(state, u"Main/FavoritesMenu/FindStation"), Command::FindStation,
               target, "findStationAction");
    favorites->addSeparator();
    const StationNode* root = state.favorites == nullptr ? nullptr : &state.favorites->root();
    if (!addTreeItems(*favorites, commandNumber(Command::FavoritesBase), root, 0, 0, target)) {
        addGreyed(*favorites, lang(state, u"Main/Text/ParseErrorFavorites"), "favoritesError");
    }
    return favorites;
}

QMenu* addPresetsMenu(QMenu& menu, const MenuState& state, const CommandTarget& target) {
    QMenu* presets = addSubmenu(menu, lang(state, u"Main/TopMenu/Presets"), "presetsMenu");
    addCommand(*presets, lang(state, u"Main/PresetsMenu/Directory"), Command::Directory, target,
               "directoryAction");
    presets->addSeparator();
    const int base = commandNumber(Command::PresetsBase);
    const StationNode* root = state.presets == nullptr ? nullptr : &state.presets->root();
    if (!addTreeItems(*presets, base, root, 0, 0, target)) {
        addGreyed(*presets, lang(state, u"Main/Text/ParseErrorPresets"), "presetsError");
        return presets;
    }
    // The category last played from, once more at the bottom.
    if (!state.lastPresetCategory.isEmpty()) {
        if (const StationNode* last =
                state.presets->findGroupByTitle(fromQString(state.lastPresetCategory))) {
            presets->addSeparator();
            addFolderMenus(*presets, base, *last, target);
        }
    }
    return presets;
}

QMenu* addRecordingMenu(QMenu& menu, const MenuState& state, const CommandTarget& target) {
    QMenu* recording = addSubmenu(menu, lang(state, u"Main/TopMenu/Recording"), "recordingMenu");
    const bool streaming =
        state.playerState == Player::StateBuffering || state.playerState == Player::StatePlaying;
    if (streaming && !state.recorderActive) {
        QAction* cannot =
            addGreyed(*recording, lang(state, u"Main/RecordingMenu/CannotRecord"), "recordAction");
        cannot->setData(commandNumber(Command::Record));
    } else {
        addCommand(*recording,
                   lang(state, state.recorderSwitchedOn ? u"Main/RecordingMenu/StopRecording"
                                                        : u"Main/RecordingMenu/BeginRecording"),
                   Command::Record, target, "recordAction");
    }
    recording->addSeparator();
    addChecked(*recording, lang(state, u"Main/RecordingMenu/ModeSingleSong"), Command::SingleSong,
               state.singleSong, target, "singleSongAction");
    recording->addSeparator();
    addCommand(*recording, lang(state, u"Main/RecordingMenu/OpenFolder"),
               Command::OpenRecordingFolder, target, "openFolderAction");
    return recording;
}

QMenu* addHelpMenu(QMenu& menu, const MenuState& state, const CommandTarget& target) {
    QMenu* help = addSubmenu(menu, lang(state, u"Main/TopMenu/Help"), "helpMenu");
    addChecked(*help, lang(state, u"Main/WindowMenu/LogWindow"), Command::LogWindow,
               state.logVisible, target, "logWindowAction");
    help->addSeparator();
    addCommand(*help, lang(state, u"Main/HelpMenu/RestoreTrayIcon"), Command::RestoreTrayIcon,
               target, "restoreTrayIconAction");
    help->addSeparator();
    addCommand(*help, lang(state, u"Main/HelpMenu/About"), Command::About, target, "aboutAction");
    return help;
}

QMenu* addClipboardMenu(QMenu& menu, const MenuState& state, const CommandTarget& target) {
    QMenu* clipboard = addSubmenu(menu, lang(state, u"Main/TopMenu/Clipboard"), "clipboardMenu");
    QMenu* copy = addSubmenu(*clipboard, lang(state, u"Main/ClipboardMenu/CopyTo"), "copyMenu");
    addCommand(*copy, lang(state, u"Main/ClipboardMenu/IMString"), Command::CopyMessengerString,
               target, "copyMessengerAction");
    copy->addSeparator();
    addCommand(*copy, lang(state, u"Main/ClipboardMenu/Playlist"), Command::CopyPlaylist, target,
               "copyPlaylistAction");
    addCommand(*copy, lang(state, u"Main/ClipboardMenu/RadiostationTitle"),
               Command::CopyStationTitle, target, "copyStationTitleAction");
    addCommand(*copy, lang(state, u"Main/ClipboardMenu/RadiostationURL"), Command::CopyStationUrl,
               target, "copyStationUrlAction");
    copy->addSeparator();
    addCommand(*copy, lang(state, u"Main/ClipboardMenu/TrackTitle"), Command::CopyTrackTitle,
               target, "copyTrackTitleAction");
    addCommand(*copy, lang(state, u"Main/ClipboardMenu/SourceURL"), Command::CopySourceUrl, target,
               "copySourceUrlAction");
    addCommand(*clipboard, lang(state, u"Main/ClipboardMenu/PlayFromClipboard"),
               Command::PlayClipboard, target, "playClipboardAction");
    return clipboard;
}

void setPlaceholderMenus(QMenuBar& bar) {
    QAction* loading = bar.addAction(QStringLiteral("Loading.."));
    loading->setObjectName(QStringLiteral("loadingAction"));
    loading->setData(commandNumber(Command::Loading));
    loading->setEnabled(false);
}

void buildMenuBar(QMenuBar& bar, const MenuState& state, const CommandTarget& target) {
    // The bar owns its menus and loose actions, but clear() only removes
    // them; they go once the current event (maybe from one of them) is done.
    const QList<QAction*> oldActions = bar.actions();
    bar.clear();
    for (QAction* old : oldActions) {
        if (QMenu* menu = old->menu()) {
            menu->deleteLater();
        } else if (old->parent() == &bar) {
            old->deleteLater();
        }
    }
    // Built in a holder menu, then moved to the bar one by one: the builders
    // serve the tray menu too.
    QMenu holder;
    for (const auto& build : kBarTopMenus) {
        QMenu* top = build(holder, state, target);
        top->setParent(&bar, top->windowFlags());
        bar.addMenu(top);
        top->menuAction()->setObjectName(top->objectName() + QLatin1String("Action"));
    }
}

QMenu* buildContextMenu(const MenuState& state, const CommandTarget& target, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("contextMenu"));
    menu->setAccessibleName(QStringLiteral("Context menu"));
    addClipboardMenu(*menu, state, target);
    menu->addSeparator();
    addChecked(*menu, lang(state, u"Main/SettingsMenu/AlwaysOnTop"), Command::AlwaysOnTop,
               state.alwaysOnTop, target, "alwaysOnTopAction");
    return menu;
}

QMenu* buildTrayMenu(const MenuState& state, const CommandTarget& target, QWidget* parent,
                     const std::function<void(QMenu&)>& addTopMenus) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("trayMenu"));
    menu->setAccessibleName(QStringLiteral("Tray menu"));
    QAction* toggle = addCommand(
        *menu, lang(state, state.windowShown ? u"Main/Text/HideWindow" : u"Main/Text/ShowWindow"),
        Command::ToggleVisibility, target, "toggleVisibilityAction");
    menu->setDefaultAction(toggle);
    addCommand(*menu, lang(state, u"Main/Text/RecoverWindow"), Command::RestoreWindow, target,
               "restoreWindowAction");
    menu->addSeparator();
    if (addTopMenus) {
        addTopMenus(*menu);
    } else {
        for (const auto& add : kTrayTopMenus) {
            add(*menu, state, target);
        }
    }
    menu->addSeparator();
    if (state.playerState == Player::StateStopped) {
        addCommand(*menu, lang(state, u"Main/Buttons/Play"), Command::Play, target, "playAction");
    } else {
        addCommand(*menu, lang(state, u"Main/Buttons/Stop"), Command::Stop, target, "stopAction");
    }
    addCommand(*menu, lang(state, state.muted ? u"Main/Buttons/MuteOn" : u"Main/Buttons/MuteOff"),
               Command::Mute, target, "muteAction");
    addCommand(*menu,
               lang(state, state.recorderSwitchedOn ? u"Main/RecordingMenu/StopRecording"
                                                    : u"Main/RecordingMenu/BeginRecording"),
               Command::Record, target, "trayRecordAction");
    // Where the night's listening ends: at hand without the Settings menu.
    addSleepMenu(*menu, state, target);
    menu->addSeparator();
    addCommand(*menu, lang(state, u"Main/FileMenu/Exit"), Command::Exit, target, "trayExitAction");
    return menu;
}

} // namespace UI
