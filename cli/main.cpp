// kestrova-cli: the player without windows. It brings up the same core as
// the desktop program, prints the log window's lines to standard output and
// stops cleanly on Ctrl-C or after --seconds.

#include "audio/AudioLibrary.h"
#include "audio/BASSAdapter.h"
#include "cli/CliOptions.h"
#include "core/AppPaths.h"
#include "core/KestrovaCore.h"
#include "core/PlayerLog.h"
#include "core/PresetUpdater.h"
#include "core/UpdateUi.h"
#include "settings/SettingsKeys.h"
#include "foundation/TextPattern.h"
#include "version/KestrovaVersion.h"

#include <atomic>

#include <cerrno>
#include <cmath>
#include <optional>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <signal.h>
#include <unistd.h>

// SDL keeps a per-thread error buffer for threads it did not create (our
// player's worker) and never frees it, nor does libpulse free all it keeps;
// leak checks in sanitizer builds are about our code.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libpulse.so\n";
}

namespace {

class StdoutSink : public LogSink {
public:
    void logLine(const LogLine& line) override {
        const std::string text = (line.time + line.text).utf8();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

// The core's notices once the log has gone: a settings file that cannot be
// written at exit is still told.
class LateNotices : public NoticeObserver {
public:
    explicit LateNotices(LogSink& lineSink) : sink(lineSink) {}
    void noticeRaised(const tessel::EString& text) override {
        sink.logLine(PlayerLog::makeLine(PlayerLog::Alert, text));
    }

private:
    LogSink& sink;
};

// SIGUSR1 is ours: the player gave up, so the wait for a stop ends.
constexpr int kGaveUpSignal = SIGUSR1;

// Notices that the player stopped trying for good: every source failed, a
// critical failure, no source at all, or no audio library.
class GiveUpWatcher : public Player::ActionObserver {
public:
    explicit GiveUpWatcher(const tessel::EConfig& language)
        : initError(language.getString(u"Player/Error/InitError")),
          noSource(language.getString(u"Player/Error/NoSource")) {
        tessel::EString critical = language.getString(u"Player/Error/Critical");
        const auto placeholder = critical.find(u"%s");
        criticalPrefix = critical.substr(0, placeholder);
    }

    void actionPerformed(Player::Action action) override {
        const bool final =
            action.kind == Player::ActionGaveUp ||
            (action.kind == Player::ActionMessage &&
             (action.message == initError || action.message == noSource ||
              (!criticalPrefix.isEmpty() && action.message.startsWith(criticalPrefix.c_str()))));
        if (final && !gaveUp.exchange(true)) {
            kill(getpid(), kGaveUpSignal);
        }
    }

    std::atomic<bool> gaveUp{false};

private:
    tessel::EString initError;
    tessel::EString noSource;
    tessel::EString criticalPrefix;
};

// Recording that was switched on but cannot record this stream is switched
// off with a message, as the main window does when playback starts.
class RecordingWatcher : public Player::StateObserver {
public:
    RecordingWatcher(Recording::RecorderManager& watched, PlayerLog& playerLog,
                     const tessel::EConfig& language)
        : recorder(watched), log(playerLog),
          failure(language.getString(u"Main/Message/RecordingFailure")) {}

    void stateChanged(int newState) override {
        if (newState == Player::StatePlaying && recorder.isSwitchedOn() && !recorder.isActive()) {
            recorder.setRecording(false);
            log.addLine(PlayerLog::Alert, failure);
        }
    }

private:
    Recording::RecorderManager& recorder;
    PlayerLog& log;
    tessel::EString failure;
};

// A terminal has no status bar: a stall and the return of sound are told as
// lines, so that a listener sees why the sound stopped.
class BufferingWatcher : public Player::StateObserver {
public:
    BufferingWatcher(PlayerLog& playerLog, const tessel::EConfig& language)
        : log(playerLog), buffering(language.getString(u"Main/Status/Buffering")),
          playing(language.getString(u"Log/Message/Playing")) {}

    void stateChanged(int newState) override {
        if (newState == Player::StateBuffering) {
            stalled = true;
            log.addLine(PlayerLog::Normal, buffering);
        } else if (newState == Player::StatePlaying && stalled) {
            stalled = false;
            log.addLine(PlayerLog::Normal, playing);
        } else if (newState != Player::StatePlaying) {
            stalled = false;
        }
    }

private:
    PlayerLog& log;
    tessel::EString buffering;
    tessel::EString playing;
    bool stalled = false; // state changes come one at a time, under the player's state lock
};

// A terminal has no message boxes: messages are printed, questions answered
// with their cautious choice, and web pages named rather than opened.
class StdoutUpdateUi : public UI::UpdateUi {
public:
    Answer showMessage(const tessel::EString& text, Buttons buttons) override {
        printLine(text.utf8());
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
    void requestMenuRefresh() override {}
    void openWebPage(const tessel::EString& address) override { printLine(address.utf8()); }

private:
    static void printLine(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

// Runs the presets check as the menu command does and waits for it; a stop
// signal cancels it. The exit code says whether the presets are now current.
int updatePresets(KestrovaCore& core, PlayerLog& log, const sigset_t& stopSignals) {
    StdoutUpdateUi ui;
    UI::PresetUpdater updater(UI::coreUpdateContext(core, &log, ui));
    if (!updater.start(false)) {
        return ExitCheckFailed;
    }
    const timespec poll{0, 100'000'000};
    while (updater.isRunning()) {
        const int received = sigtimedwait(&stopSignals, nullptr, &poll);
        if (received == SIGINT || received == SIGTERM) {
            updater.stop();
        }
    }
    updater.waitForThread();
    const UI::PresetUpdater::Result result = updater.lastResult();
    return result == UI::PresetUpdater::Result::Updated ||
                   result == UI::PresetUpdater::Result::UpToDate
               ? ExitOk
               : ExitCheckFailed;
}

// Waits for SIGINT, SIGTERM or the give-up signal, or until `seconds` passed
// (none: for ever). The signals are blocked in every thread, so only this
// wait receives them.
void waitForStop(const sigset_t& stopSignals, std::optional<double> seconds) {
    if (!seconds) {
        int signal = 0;
        while (sigwait(&stopSignals, &signal) != 0) {
        }
        return;
    }
    double whole = 0;
    const double fraction = std::modf(*seconds, &whole);
    timespec timeout{static_cast<time_t>(whole), static_cast<long>(fraction * 1e9)};
    while (sigtimedwait(&stopSignals, nullptr, &timeout) < 0 && errno == EINTR) {
    }
}

// Prints the output devices with the numbers "Sound/PlayOnDevices" takes.
int listDevices() {
    Audio::AudioModule module(AppPaths::installModuleFolder());
    if (!module.load()) {
        std::fprintf(stderr, "kestrova-cli: the audio module cannot be loaded: %s\n",
                     module.loadError().c_str());
        return ExitCheckFailed;
    }
    const Audio::AudioFunctions& audio = module.api();
    const bool started = audio.init(0, 44100, 0) != 0;
    for (const Player::BASSAdapter::Device& device : Player::BASSAdapter::listDevices(audio)) {
        std::printf("%d: %s\n", device.number, device.name.utf8().c_str());
    }
    if (started) {
        audio.setDevice(0);
        audio.free();
    }
    return ExitOk;
}

// The stop is carried out on the player's worker (with its fade-out); the log
// stays until then, so that the last line is the stop and the recording is
// closed before the core goes.
void waitUntilStopped(Player::ControlInterface& player) {
    const timespec step{0, 20'000'000};
    for (int waited = 0; waited < 500 && player.getState() != Player::StateStopped; ++waited) {
        nanosleep(&step, nullptr);
    }
}

bool autoPlay(KestrovaCore& core) {
    return core.sharedSettings().getBool(Keys::AutoPlayOnStart) && !core.sourceList().isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const CliParseResult parsed = parseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "kestrova-cli: %s\n\n%s", parsed.error.c_str(), cliUsage());
        return ExitBadOptions;
    }
    const CliOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(cliUsage(), stdout);
        return ExitOk;
    }
    if (options.version) {
        std::printf("%s\n", Version::kProductBannerUtf8);
        return ExitOk;
    }
    if (options.listDevices) {
        return listDevices();
    }

    // Before any thread exists, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, kGaveUpSignal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    AppPaths::configure(tessel::EString::fromUtf8(options.configDir));
    StdoutSink sink;
    LateNotices lateNotices(sink); // outlives the core, which tells it at shut-down
    KestrovaCore& core = KestrovaCore::instance();
    int exitCode = ExitOk;
    {
        Player::ControlInterface& player = core.player();
        PlayerLog log(core.language(), MetaManager::instance(), &player, sink);
        GiveUpWatcher watcher(core.language());
        player.addActionObserver(&watcher);
        core.setRecorderNotices(&log);
        RecordingWatcher recordingWatcher(core.recorder(), log, core.language());
        player.addStateObserver(&recordingWatcher);
        BufferingWatcher bufferingWatcher(log, core.language());
        player.addStateObserver(&bufferingWatcher);
        log.addLine(PlayerLog::Normal,
                    tessel::fillText(core.language().getString(u"Log/Message/Started"),
                                     KestrovaCore::kProductBanner));
        // Tells what start-up met at once, and every later notice when it comes.
        core.addNoticeObserver(&log);
        if (options.updatePresets) {
            exitCode = updatePresets(core, log, stopSignals);
        } else {
            if (options.record) {
                core.recorder().setRecording(true);
            }
            if (!options.addresses.empty()) {
                tessel::EStringList addresses;
                for (const std::string& address : options.addresses) {
                    addresses.push_back(tessel::EString::fromUtf8(address));
                }
                player.setSources(addresses);
            } else if (autoPlay(core)) {
                player.play();
            }
            waitForStop(stopSignals, options.seconds);
            player.stop();
            waitUntilStopped(player);
            if (watcher.gaveUp) {
                exitCode = ExitGaveUp;
            }
        }
        // The shut-down below ends the worker; the observers go first.
        player.removeActionObserver(&watcher);
        player.removeStateObserver(&recordingWatcher);
        player.removeStateObserver(&bufferingWatcher);
        core.setRecorderNotices(nullptr);
        core.removeNoticeObserver(&log);
        core.addNoticeObserver(&lateNotices);
    }
    KestrovaCore::destroyInstance();
    return exitCode;
}
