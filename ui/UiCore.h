#pragma once

#include "core/FrontEndSession.h"
#include "core/KestrovaUpdateNotifier.h"
#include "core/LanguageList.h"
#include "core/PlaybackReactions.h"
#include "core/PlayerLog.h"
#include "core/PresetUpdater.h"
#include "foundation/EConfig.h"

#include <QStringList>
#include <memory>

class KestrovaCore;

namespace UI {

class DesktopUpdateUi;
class EngineBridge;
class LogWindow;
class MainWindow;
class MprisService;
class PlayerController;
class PlayerModel;
class PreferencesSheet;

// The one user-interface core of the desktop program: it owns every window
// and user-interface object and brings them up and down in a fixed order.
// Everything here runs on the UI thread. Created after KestrovaCore and
// destroyed before it.
class Core {
public:
    // Creates the core and its main window on the first call.
    [[nodiscard]] static Core& instance();
    // Destroys the core now (at the end of main, or between tests); later
    // calls do nothing.
    static void destroyInstance();

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // What the program does between start-up and the event loop: initial
    // visibility, the log window, then the command line's addresses (or
    // auto-play). `arguments` are the process's, the program path first.
    void start(const QStringList& arguments);
    // The shut-down steps after the event loop: the log window's state
    // saved, the log hidden, the main window closed down, the player stopped.
    void shutDown();

    // Plays addresses given on a command line (this start's or a later
    // start's); none: auto-play when "General/AutoPlayOnStart" is set.
    void playCommandLine(const Foundation::EStringList& addresses);

    // Puts the log window's placement and state into the settings.
    void writeConfig(Foundation::EConfig& settings);

    [[nodiscard]] LanguageList& languages() { return *languages_; }
    [[nodiscard]] PresetUpdater& presetUpdater() { return *presetUpdater_; }
    [[nodiscard]] KestrovaUpdateNotifier& updateNotifier() { return *updateNotifier_; }
    [[nodiscard]] LogWindow& logWindow() { return *logWindow_; }
    [[nodiscard]] PlayerLog& log() { return *log_; }
    [[nodiscard]] MainWindow& mainWindow() { return *mainWindow_; }
    // What every front end shows of the player, and where their commands go.
    [[nodiscard]] PlayerModel& model() { return *model_; }
    [[nodiscard]] PlayerController& controller() { return *controller_; }
    // The desktop's media controls; null until the main window is made.
    [[nodiscard]] MprisService* mpris() { return mpris_.get(); }
    [[nodiscard]] PreferencesSheet& preferences() { return *preferences_; }

private:
    Core();
    ~Core();
    void createMainWindow();

    KestrovaCore& kestrova;
    std::unique_ptr<LanguageList> languages_;
    std::unique_ptr<DesktopUpdateUi> updateUi_;
    std::unique_ptr<PresetUpdater> presetUpdater_;
    std::unique_ptr<KestrovaUpdateNotifier> updateNotifier_;
    std::unique_ptr<LogWindow> logWindow_;
    std::unique_ptr<PlayerLog> log_;
    // The log's link to the core; made after the log's first line, gone
    // before the log.
    std::unique_ptr<FrontEndSession> session_;
    std::unique_ptr<PlaybackReactions> reactions_;
    std::unique_ptr<PlayerModel> model_;
    std::unique_ptr<PlayerController> controller_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<MprisService> mpris_;
    // Feeds the model; made once every front end follows it, gone first.
    std::unique_ptr<EngineBridge> bridge_;
    // The one sheet, reused for every opening.
    std::unique_ptr<PreferencesSheet> preferences_;
};

} // namespace UI
