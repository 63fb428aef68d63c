// What the menus show, read afresh each time a menu is made.
#include "core/AppPaths.h"
#include "core/KestrovaCore.h"
#include "core/LanguageList.h"
#include "core/MetaManager.h"
#include "recording/RecorderManager.h"
#include "settings/SettingsKeys.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"
#include "ui/MenuBar.h"
#include "ui/PlayerModel.h"
#include "ui/QtText.h"
#include "ui/UiCore.h"

namespace UI {

MenuState currentMenuState(KestrovaCore& core, Core& ui, const MainWindow& window) {
    MenuState state;
    state.language = &core.language();
    state.history = MetaManager::instance().history();
    const Audio::DSPManager& dsp = core.dsp();
    state.separation = dsp.separation();
    state.compressor = dsp.compressor();
    state.swapChannels = dsp.swapChannels();
    for (const Audio::DspPlugin* plugin : core.plugins().getPlugins()) {
        state.plugins.push_back({toQString(plugin->displayName()), plugin->isEnabled()});
    }
    const LanguageList& languages = ui.languages();
    for (int index = 0; index < languages.count(); ++index) {
        state.languageNames.append(toQString(languages.nameAt(index)));
    }
    const SharedSettings& settings = core.sharedSettings();
    const Foundation::EString languageFile = settings.getString(Keys::LanguageFile);
    // The language store finds its file in the data folders too.
    state.currentLanguage = languages.indexOfPath(AppPaths::findDataFile(languageFile));
    state.alwaysOnTop = settings.getBool(Keys::AlwaysOnTop);
    state.favorites = &core.favorites();
    state.presets = &core.presets();
    state.lastPresetCategory = window.lastPresetCategory();
    const PlayerModel& model = ui.model();
    state.playerState = model.state();
    state.muted = model.muted();
    state.recorderSwitchedOn = model.recordingSwitchedOn();
    state.recorderActive = model.recordingActive();
    state.singleSong = core.recorder().isSingleSong();
    state.logVisible = ui.logWindow().isWanted();
    state.windowShown = window.visibility() == MainWindow::Visibility::Shown;
    state.sleepSeconds = model.sleepLength();
    return state;
}

} // namespace UI
