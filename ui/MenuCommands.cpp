#include "ui/MenuCommands.h"

#include "audio/DspPlugin.h"
#include "audio/DspPluginHost.h"
#include "core/KestrovaCore.h"
#include "core/LanguageList.h"
#include "core/MetaManager.h"
#include "core/PresetUpdater.h"
#include "core/SettingDefaults.h"
#include "core/StationDirectory.h"
#include "core/StationTree.h"
#include "foundation/ProgramPath.h"
#include "player/ControlInterface.h"
#include "player/StationSourceList.h"
#include "recording/RecorderManager.h"
#include "settings/SettingsKeys.h"
#include "ui/AboutDialog.h"
#include "ui/AddFavoriteDialog.h"
#include "ui/DesktopActions.h"
#include "ui/FindStationDialog.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"
#include "ui/MenuBar.h"
#include "ui/MessengerString.h"
#include "ui/NowPlayingTexts.h"
#include "ui/OpenUrlDialog.h"
#include "ui/PlayerController.h"
#include "ui/PreferencesSheet.h"
#include "ui/QtText.h"
#include "ui/SleepDialog.h"
#include "ui/UiCore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtDebug>
#include <filesystem>
#include <optional>

namespace UI {

namespace {

using Foundation::EConfig;
using Foundation::EString;

constexpr int kTypedAddressLength = 260;

std::function<void(const QString&, const QString&)>& programStarter() {
    static std::function<void(const QString&, const QString&)> starter;
    return starter;
}

void startProgram(const QString& program, const QString& argument) {
    if (programStarter()) {
        programStarter()(program, argument);
        return;
    }
    // Nothing to tell when it cannot start: the user sees no editor.
    static_cast<void>(QProcess::startDetached(program, {argument}));
}

// The plug-in a "Configure" command is for when that plug-in has no settings
// of its own, so that the user hears why nothing opens; else null.
const Audio::DspPlugin* pluginWithoutSettings(KestrovaCore& core, int id) {
    const int offset = id - commandNumber(Command::FirstPlugin);
    const std::vector<Audio::DspPlugin*> plugins = core.plugins().getPlugins();
    if (offset % 2 != 1 || static_cast<std::size_t>(offset / 2) >= plugins.size()) {
        return nullptr;
    }
    const Audio::DspPlugin* plugin = plugins[static_cast<std::size_t>(offset / 2)];
    return plugin->hasSettings() ? nullptr : plugin;
}

void openPreferences(MainWindow& window, KestrovaCore& core, Core& ui) {
    ui.preferences().open(&window, core.sharedSettings(), core.language(),
                          core.player().getDevices());
}

// Before the first recording the folder may not be there yet; the file
// manager would only say so.
void openRecordingFolder(KestrovaCore& core) {
    const EString folder =
        Foundation::resolveProgramPath(core.sharedSettings().getString(Keys::RecPath));
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(folder.utf8()), ignored);
    openExternally(toQString(folder));
}

void refreshMenus(MainWindow& window) {
    window.menusChanged();
}

void openInEditor(KestrovaCore& core, const char16_t* file) {
    const QString editor = toQString(core.sharedSettings().getString(Keys::Editor)).trimmed();
    if (!editor.isEmpty()) {
        startProgram(editor, toQString(Foundation::resolveProgramPath(EString(file))));
    }
}

void copyToClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

// A new address to play: no station known, no playlist, no failure yet.
void setAlwaysOnTop(MainWindow& window, KestrovaCore& core) {
    const bool onTop = core.sharedSettings().write([](EConfig& store) {
        store.setBool(Keys::AlwaysOnTop, !store.getBool(Keys::AlwaysOnTop));
        return store.getBool(Keys::AlwaysOnTop);
    });
    const bool wasVisible = window.isVisible();
    window.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing a flag hides a shown window; it stays where it was.
    if (wasVisible) {
        window.show();
    }
    refreshMenus(window);
}

void setSeparation(MainWindow& window, KestrovaCore& core, double separation) {
    core.dsp().setSeparation(separation);
    refreshMenus(window);
}

void playHistoryEntry(PlayerController& controller, int index) {
    MetaManager& meta = MetaManager::instance();
    const std::vector<HistoryEntry> history = meta.history();
    if (index < 0 || static_cast<std::size_t>(index) >= history.size()) {
        return;
    }
    const HistoryEntry& entry = history[static_cast<std::size_t>(index)];
    controller.playStation({{entry.source}, entry.title, entry.url, entry.stationId, {}});
}

void playFavorite(PlayerController& controller, KestrovaCore& core, int id) {
    const StationNode* node = core.favorites().findById(id);
    if (node == nullptr || node->sources.empty()) {
        return;
    }
    controller.playStation({node->sources, node->title, node->url, node->stationId, {}});
}

void playPreset(MainWindow& window, PlayerController& controller, KestrovaCore& core, int id) {
    StationTree& presets = core.presets();
    const StationNode* node = presets.findById(id);
    if (node == nullptr) {
        return;
    }
    if (const StationNode* group = presets.findParentById(id)) {
        window.setLastPresetCategory(toQString(group->title));
    }
    if (node->sources.empty()) {
        return;
    }
    // The playlist address stays: it names where the station came from.
    controller.playStation(
        {node->sources, node->title, node->url, node->stationId, node->directoryUuid},
        PlayerController::Playlist::Keep);
}

void chooseLanguage(KestrovaCore& core, Core& ui, int index) {
    const EString path = ui.languages().pathAt(index);
    if (path.isEmpty()) {
        return;
    }
    core.sharedSettings().write([&path](EConfig& store) {
        store.setString(Keys::LanguageFile, path);
        store.readAll();
    });
    core.saveSettings();
}

void runFixedCommand(MainWindow& window, KestrovaCore& core, Core& ui, Command command) {
    MetaManager& meta = MetaManager::instance();
    switch (command) {
    case Command::Close:
        window.closeCommand();
        break;
    case Command::Play:
        ui.controller().play();
        break;
    case Command::Stop:
        ui.controller().stop();
        break;
    case Command::Mute:
        ui.controller().toggleMute();
        break;
    case Command::Previous:
        ui.controller().previous();
        break;
    case Command::Next:
        ui.controller().next();
        break;
    case Command::Record:
        ui.controller().toggleRecording();
        break;
    case Command::RestoreWindow:
        window.restoreWindow();
        break;
    case Command::ToggleVisibility:
        window.toggleVisibility();
        break;
    case Command::OpenUrl:
        openUrl(&window, core.language(),
                [&ui](const QString& text) { playTypedAddress(ui.controller(), text); });
        break;
    case Command::UpdatePresets:
        // Not silent: the result is told in message boxes.
        static_cast<void>(ui.presetUpdater().start(false));
        break;
    case Command::EditConfig:
        openInEditor(core, u"kestrova.xml");
        break;
    case Command::EditFavorites:
        openInEditor(core, u"favorites.xml");
        break;
    case Command::ReloadConfig:
        core.loadSettings();
        break;
    case Command::ReloadFavorites:
        core.reloadFavorites();
        refreshMenus(window);
        break;
    case Command::Exit:
        ui.controller().quit(&window);
        break;
    case Command::AlwaysOnTop:
        setAlwaysOnTop(window, core);
        break;
    case Command::Sleep15:
    case Command::Sleep30:
    case Command::Sleep45:
    case Command::Sleep60:
    case Command::Sleep90:
        for (const auto& [choice, minutes] : kSleepChoices) {
            if (choice == command) {
                ui.controller().setSleepTimer(minutes * 60);
            }
        }
        break;
    case Command::SleepOther: {
        // Starts from the running timer's minutes, else from half an hour.
        const int running = ui.model().sleepLength();
        if (const std::optional<int> minutes =
                askSleepMinutes(&window, core.language(), running > 0 ? (running + 59) / 60 : 30)) {
            ui.controller().setSleepTimer(*minutes * 60);
        }
        break;
    }
    case Command::SleepOff:
        ui.controller().cancelSleepTimer();
        break;
    case Command::Preferences:
        openPreferences(window, core, ui);
        break;
    case Command::Compressor:
        core.dsp().setCompressor(!core.dsp().compressor());
        refreshMenus(window);
        break;
    case Command::Separation100:
        setSeparation(window, core, 1.0);
        break;
    case Command::Separation75:
        setSeparation(window, core, 0.75);
        break;
    case Command::Separation50:
        setSeparation(window, core, 0.5);
        break;
    case Command::Separation25:
        setSeparation(window, core, 0.25);
        break;
    case Command::Separation0:
        setSeparation(window, core, 0.0);
        break;
    case Command::ReverseStereo:
        core.dsp().setSwapChannels(!core.dsp().swapChannels());
        refreshMenus(window);
        break;
    case Command::AddFavorite:
        if (addCurrentStationToFavorites(core, &window)) {
            refreshMenus(window);
        }
        break;
    case Command::FindStation:
        showFindStation(window, core);
        break;
    case Command::Directory:
        openExternally(toQString(Directory::webPage(core.sharedSettings())));
        break;
    case Command::SingleSong: {
        Recording::RecorderManager& recorder = core.recorder();
        recorder.setSingleSong(!recorder.isSingleSong());
        refreshMenus(window);
        break;
    }
    case Command::OpenRecordingFolder:
        openRecordingFolder(core);
        break;
    case Command::LogWindow:
        if (ui.logWindow().isWanted()) {
            ui.logWindow().hideLog();
        } else {
            ui.logWindow().showLog();
        }
        break;
    case Command::About:
        showAbout(&window, toQString(Directory::webPage(core.sharedSettings())), core.language());
        break;
    case Command::RestoreTrayIcon:
        window.restoreTrayIcon();
        break;
    case Command::PlayTypedAddress:
        break; // comes with its text through playTypedAddress
    case Command::PlayClipboard:
        ui.controller().playAddress(QGuiApplication::clipboard()->text().remove(
            QRegularExpression(QStringLiteral("^[ \\t\\n\\r]+|[ \\t\\n\\r]+$"))));
        break;
    case Command::CopySourceUrl:
        copyToClipboard(toQString(core.sourceList().getCurrent()));
        break;
    case Command::CopyStationUrl:
        copyToClipboard(currentStationWebsite(meta));
        break;
    case Command::CopyStationTitle:
        copyToClipboard(currentStationTitle(meta));
        break;
    case Command::CopyTrackTitle:
        copyToClipboard(currentTrackTitle(meta, core.language()));
        break;
    case Command::CopyMessengerString:
        copyToClipboard(expandMessengerString(core));
        break;
    case Command::CopyPlaylist:
        copyToClipboard(ui.model().playlistAddress());
        break;
    default:
        break;
    }
}

} // namespace

void runCommand(MainWindow& window, KestrovaCore& core, Core& ui, int id) {
    if (id >= commandNumber(Command::PresetsBase) + 1) {
        playPreset(window, ui.controller(), core, id - commandNumber(Command::PresetsBase));
    } else if (id > commandNumber(Command::FavoritesBase)) {
        playFavorite(ui.controller(), core, id - commandNumber(Command::FavoritesBase));
    } else if (id >= commandNumber(Command::FirstHistory) &&
               id < commandNumber(Command::FavoritesBase)) {
        playHistoryEntry(ui.controller(), id - commandNumber(Command::FirstHistory));
    } else if (id >= commandNumber(Command::FirstPlugin) &&
               id < commandNumber(Command::FirstHistory)) {
        if (const Audio::DspPlugin* plugin = pluginWithoutSettings(core, id)) {
            showMessageBox(&window, toQString(plugin->displayName()),
                           toQString(core.language().getString(u"Preferences/Plugins/NoSettings")),
                           QMessageBox::Information);
            return;
        }
        static_cast<void>(core.plugins().runMenuCommand(id));
        refreshMenus(window);
    } else if (id >= commandNumber(Command::FirstLanguage) &&
               id < commandNumber(Command::FirstPlugin)) {
        chooseLanguage(core, ui, id - commandNumber(Command::FirstLanguage));
    } else {
        runFixedCommand(window, core, ui, static_cast<Command>(id));
    }
}

void playTypedAddress(PlayerController& controller, const QString& text) {
    const QString address = text.left(kTypedAddressLength);
    if (!address.isEmpty()) {
        controller.playAddress(address);
    }
}

void setProgramStarter(std::function<void(const QString&, const QString&)> starter) {
    programStarter() = std::move(starter);
}

} // namespace UI
