#include "ui/UiCore.h"

#include "core/AppPaths.h"
#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "foundation/ProgramPath.h"
#include "foundation/TextPattern.h"
#include "settings/SettingsKeys.h"
#include "ui/CommandLine.h"
#include "ui/DesktopUpdateUi.h"
#include "ui/EngineBridge.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"
#include "ui/MprisService.h"
#include "ui/PlayerController.h"
#include "ui/PlayerModel.h"
#include "ui/PreferencesSheet.h"

#include <QApplication>
#include <chrono>
#include <cstdio>

namespace UI {

using Foundation::EConfig;
using Foundation::EString;

namespace {

Core* theCore = nullptr;

// The core's notices once the log window has gone: a settings file that
// cannot be written at exit is still told, on standard error.
class LateNotices : public NoticeObserver {
public:
    void noticeRaised(const EString& text) override {
        const std::string line = text.utf8();
        std::fprintf(stderr, "kestrova: %s\n", line.c_str());
    }
};

LateNotices lateNotices;

std::int32_t secondsSince1970() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

} // namespace

Core& Core::instance() {
    if (theCore == nullptr) {
        theCore = new Core();
        theCore->createMainWindow();
    }
    return *theCore;
}

void Core::destroyInstance() {
    delete theCore;
    theCore = nullptr;
}

// The log window and the log come before the update checks, which write to
// the log and ask the window's questions through the desktop update window.
Core::Core() : kestrova(KestrovaCore::instance()) {
    languages_ = std::make_unique<LanguageList>(AppPaths::languageFolders());
    languages_->rescan();
    logWindow_ = std::make_unique<LogWindow>(nullptr, kestrova.language());
    Player::ControlInterface& player = kestrova.player();
    log_ = std::make_unique<PlayerLog>(kestrova.language(), MetaManager::instance(), &player,
                                       *logWindow_);
    updateUi_ = std::make_unique<DesktopUpdateUi>();
    updateUi_->setPresetsTaker([&kestrova = kestrova](std::unique_ptr<StationTree> presets) {
        kestrova.replacePresets(std::move(presets));
    });
    preferences_ = std::make_unique<PreferencesSheet>();
    const UpdateContext context = coreUpdateContext(kestrova, log_.get(), *updateUi_);
    presetUpdater_ = std::make_unique<PresetUpdater>(context);
    updateNotifier_ = std::make_unique<KestrovaUpdateNotifier>(context);
    static_cast<void>(kestrova.favorites());
    logWindow_->addLine(Foundation::fillText(kestrova.language().getString(u"Log/Message/Started"),
                                             KestrovaCore::kProductBanner));
    // What start-up met (a settings file set aside) follows the first line.
    session_ = std::make_unique<FrontEndSession>(kestrova, *log_, lateNotices);
    // After the log, so that at a stream's start its station and title lines
    // come before a recording warning. The main window shows the warning's
    // box: it exists before anything plays and goes after the reactions.
    reactions_ = std::make_unique<PlaybackReactions>(player, kestrova.recorder(), *log_,
                                                     kestrova.language(), [this] {
                                                         if (bridge_) {
                                                             bridge_->recordingSwitchedOff();
                                                         }
                                                     });
    const SharedSettings& settings = kestrova.sharedSettings();
    const Foundation::EPoint position =
        settings.read([](const EConfig& store) { return store.getPoint(Keys::LogPosition); });
    const Foundation::EPoint size =
        settings.read([](const EConfig& store) { return store.getPoint(Keys::LogSize); });
    logWindow_->setPlacement(QPoint(position.x, position.y), QSize(size.x, size.y));
}

Core::~Core() {
    // No check may wait for a box any more, and none may write to the log
    // once it is gone.
    updateUi_->shutDown();
    presetUpdater_->stop();
    updateNotifier_->stop();
    bridge_.reset();
    reactions_.reset();
    mpris_.reset();
    preferences_.reset();
    mainWindow_.reset();
    controller_.reset();
    model_.reset();
    session_.reset();
    log_.reset();
    logWindow_.reset();
    updateNotifier_.reset();
    presetUpdater_.reset();
    updateUi_.reset();
    languages_.reset();
}

void Core::createMainWindow() {
    model_ = std::make_unique<PlayerModel>(kestrova, MetaManager::instance());
    controller_ = std::make_unique<PlayerController>(kestrova, *model_);
    mainWindow_ = std::make_unique<MainWindow>(kestrova, *this, *model_, *controller_);
    mpris_ = std::make_unique<MprisService>(*model_, *controller_);
    bridge_ = std::make_unique<EngineBridge>(kestrova, MetaManager::instance(), *model_);
    logWindow_->setMainWindow(mainWindow_.get());
    updateUi_->setTarget(mainWindow_.get());
    startDueChecks(*presetUpdater_, *updateNotifier_,
                   coreUpdateContext(kestrova, log_.get(), *updateUi_), secondsSince1970());
}

void Core::start(const QStringList& arguments) {
    // Once everything is wired: a second start's addresses are taken while
    // the questions are open.
    mainWindow_->askFirstStartQuestions();
    const SharedSettings& shared = kestrova.sharedSettings();
    // Hidden at start only where the user can get the window back.
    const bool startHidden =
        shared.getBool(Keys::StartHidden) &&
        (shared.getBool(Keys::TrayOnMinimize) || shared.getBool(Keys::PersistentTrayIcon));
    if (startHidden) {
        mainWindow_->hideToTray();
    } else {
        mainWindow_->showWindow();
    }
    if (shared.getBool(Keys::LogWindow)) {
        logWindow_->showLog();
    }
    playCommandLine(splitCommandLine(joinArguments(arguments), true));
}

void Core::playCommandLine(const Foundation::EStringList& addresses) {
    if (!addresses.empty()) {
        kestrova.playStation({addresses, {}, {}, {}, {}});
    } else if (kestrova.sharedSettings().getBool(Keys::AutoPlayOnStart)) {
        controller_->play();
    }
}

void Core::shutDown() {
    {
        std::lock_guard held(kestrova.sharedSettings().lock);
        writeConfig(kestrova.settings());
    }
    logWindow_->hideLog();
    bridge_->stop();
    mainWindow_->closeDown();
    mpris_->closeDown();
    // The log and the reactions are still registered: the stop is logged and
    // the recording closed before they go.
    session_->stopPlayer();
}

void Core::writeConfig(EConfig& settings) {
    const QPoint position = logWindow_->getPosition();
    const QSize size = logWindow_->getSize();
    settings.setPoint(Keys::LogPosition, Foundation::EPoint{position.x(), position.y()});
    settings.setPoint(Keys::LogSize, Foundation::EPoint{size.width(), size.height()});
    settings.setBool(Keys::LogWindow, logWindow_->isWanted());
    settings.setBool(Keys::LogOnTop, logWindow_->alwaysOnTop());
}

} // namespace UI
