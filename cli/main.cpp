// kestrova-cli: the player without windows. It brings up the same core as
// the desktop program, prints the log window's lines to standard output and
// stops cleanly on Ctrl-C, after --seconds or when the --sleep timer ran out.

#include "audio/AudioLibrary.h"
#include "audio/AudioModuleAdapter.h"
#include "cli/CliOptions.h"
#include "core/AppPaths.h"
#include "core/FrontEndSession.h"
#include "core/KestrovaCore.h"
#include "core/LanguageList.h"
#include "core/PlaybackReactions.h"
#include "core/PlayerLog.h"
#include "core/PresetUpdater.h"
#include "core/SleepTimer.h"
#include "core/StationDirectory.h"
#include "core/UpdateUi.h"
#include "foundation/TextPattern.h"
#include "settings/SettingsKeys.h"
#include "version/KestrovaVersion.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    void noticeRaised(const Foundation::EString& text) override {
        sink.logLine(PlayerLog::makeLine(PlayerLog::Alert, text));
    }

private:
    LogSink& sink;
};

// Notices that the player stopped trying for good and wakes the main
// thread's wait for a stop through an eventfd: a write never blocks, so the
// player's thread is not held up.
class GiveUpWatcher : public Player::ActionObserver {
public:
    GiveUpWatcher() : wakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~GiveUpWatcher() override {
        if (wakeUp >= 0) {
            close(wakeUp);
        }
    }
    GiveUpWatcher(const GiveUpWatcher&) = delete;
    GiveUpWatcher& operator=(const GiveUpWatcher&) = delete;

    void actionPerformed(Player::Action action) override {
        if (action.endsTrying() && !gaveUp.exchange(true)) {
            const std::uint64_t one = 1;
            static_cast<void>(write(wakeUp, &one, sizeof one));
        }
    }

    // Readable once the player gave up.
    [[nodiscard]] int descriptor() const { return wakeUp; }

    std::atomic<bool> gaveUp{false};

private:
    int wakeUp;
};

// Wakes the main thread's wait once the sleep timer has stopped the player.
class SleepWatcher : public SleepTimerObserver {
public:
    SleepWatcher() : wakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~SleepWatcher() override {
        if (wakeUp >= 0) {
            close(wakeUp);
        }
    }
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    void sleepTimerEvent(Event event, std::chrono::seconds /*length*/) override {
        if (event == Event::Stopped) {
            const std::uint64_t one = 1;
            static_cast<void>(write(wakeUp, &one, sizeof one));
        }
    }

    [[nodiscard]] int descriptor() const { return wakeUp; }

private:
    int wakeUp;
};

// A terminal has no message boxes: messages are printed, questions answered
// with their cautious choice, and web pages named rather than opened.
class StdoutUpdateUi : public UI::UpdateUi {
public:
    Answer showMessage(const Foundation::EString& text, Buttons buttons) override {
        printLine(text.utf8());
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
    // The terminal read the presets before any check and never again.
    void presetsLoaded(std::unique_ptr<StationTree> /*presets*/) override {}
    void openWebPage(const Foundation::EString& address) override { printLine(address.utf8()); }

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

// Searches the station directory by name on a thread of its own, so that a
// stop signal cancels the search at once. The reason of a failure, or that
// nothing was found, goes to standard error.
int searchDirectory(KestrovaCore& core, const std::string& text, const sigset_t& stopSignals,
                    std::vector<Directory::Station>& hits) {
    Directory::SearchQuery query;
    query.name = text;
    const Foundation::CancelToken cancel;
    std::string error;
    bool found = false;
    std::atomic<bool> done{false};
    std::thread search([&] {
        found = core.searchStations(query, hits, error, cancel);
        done = true;
    });
    const timespec poll{0, 100'000'000};
    while (!done) {
        const int received = sigtimedwait(&stopSignals, nullptr, &poll);
        if (received == SIGINT || received == SIGTERM) {
            cancel.cancel();
        }
    }
    search.join();
    if (!found) {
        std::fprintf(stderr, "kestrova-cli: the search failed: %s\n", error.c_str());
        return ExitCheckFailed;
    }
    if (hits.empty()) {
        std::fprintf(stderr, "kestrova-cli: no station matches \"%s\"\n", text.c_str());
        return ExitCheckFailed;
    }
    return ExitOk;
}

// "3. Name | MP3 | 128 kbit/s | Germany | http://..."
std::string hitLine(std::size_t number, const Directory::Station& station) {
    const std::string rate =
        station.bitrate > 0 ? std::to_string(station.bitrate) + " kbit/s" : std::string("? kbit/s");
    const std::string& country = station.country.empty() ? station.countryCode : station.country;
    const std::string& address = station.urlResolved.empty() ? station.url : station.urlResolved;
    return std::to_string(number) + ". " + station.name + " | " +
           (station.codec.empty() ? std::string("?") : station.codec) + " | " + rate + " | " +
           (country.empty() ? std::string("?") : country) + " | " + address;
}

// Waits for SIGINT or SIGTERM, for the player to give up (`gaveUp` becomes
// readable) or the sleep timer to stop it (`slept`), or until `seconds`
// passed (none: for ever). The signals are blocked in every thread, so only
// this wait receives them.
void waitForStop(const sigset_t& stopSignals, int gaveUp, int slept,
                 std::optional<double> seconds) {
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    pollfd watched[3] = {{signals, POLLIN, 0}, {gaveUp, POLLIN, 0}, {slept, POLLIN, 0}};
    std::optional<timespec> timeout;
    if (seconds) {
        double whole = 0;
        const double fraction = std::modf(*seconds, &whole);
        timeout = timespec{static_cast<time_t>(whole), static_cast<long>(fraction * 1e9)};
    }
    while (ppoll(watched, 3, timeout ? &*timeout : nullptr, nullptr) < 0 && errno == EINTR) {
    }
    if (signals >= 0) {
        if ((watched[0].revents & POLLIN) != 0) {
            signalfd_siginfo received{}; // taken, as a sigwait would
            static_cast<void>(read(signals, &received, sizeof received));
        }
        close(signals);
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
    for (const Player::OutputDevice& device : Player::AudioModuleAdapter::listDevices(audio)) {
        std::printf("%d: %s\n", device.number, device.name.utf8().c_str());
    }
    if (started) {
        audio.setDevice(0);
        audio.free();
    }
    return ExitOk;
}

// Prints the language files a user can choose, the user's own first.
int listLanguages() {
    LanguageList languages(AppPaths::languageFolders());
    for (int i = 0; i < languages.count(); ++i) {
        std::printf("%s: %s\n", languages.nameAt(i).utf8().c_str(),
                    languages.pathAt(i).utf8().c_str());
    }
    return ExitOk;
}

// Prints the DSP plug-ins the core loaded, in the order the Plugins menu
// shows them.
void listPlugins(KestrovaCore& core) {
    for (const Audio::DspPlugin* plugin : core.plugins().getPlugins()) {
        std::printf("%s: %s%s\n", plugin->path().utf8().c_str(),
                    plugin->displayName().utf8().c_str(), plugin->isEnabled() ? " (enabled)" : "");
    }
}

// Prints a station tree as the Favorites or Presets menu shows it: groups indented,
// each station with its addresses below it.
void printStations(const StationNode& group, int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (const auto& node : group.children) {
        if (node->isSeparator()) {
            std::printf("%s-\n", indent.c_str());
        } else if (node->isGroup()) {
            std::printf("%s%s/\n", indent.c_str(), node->title.utf8().c_str());
            printStations(*node, depth + 1);
        } else {
            std::printf("%s%s\n", indent.c_str(), node->title.utf8().c_str());
            for (const Foundation::EString& source : node->sources) {
                std::printf("%s    %s\n", indent.c_str(), source.utf8().c_str());
            }
        }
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    AppPaths::configure(Foundation::EString::fromUtf8(options.configDir));
    if (options.listLanguages) {
        return listLanguages();
    }
    StdoutSink sink;
    LateNotices lateNotices(sink); // outlives the core, which tells it at shut-down
    KestrovaCore& core = KestrovaCore::instance();
    if (options.listPlugins || options.listFavorites || options.listPresets) {
        if (options.listPlugins) {
            listPlugins(core);
        }
        if (options.listFavorites) {
            printStations(core.favorites().root(), 0);
        }
        if (options.listPresets) {
            printStations(core.presets().root(), 0);
        }
        KestrovaCore::destroyInstance();
        return ExitOk;
    }
    int exitCode = ExitOk;
    std::optional<Directory::Station> chosen;
    if (options.search) {
        std::vector<Directory::Station> hits;
        exitCode = searchDirectory(core, *options.search, stopSignals, hits);
        if (exitCode == ExitOk && !options.play) {
            for (std::size_t i = 0; i < hits.size(); ++i) {
                std::printf("%s\n", hitLine(i + 1, hits[i]).c_str());
            }
        } else if (exitCode == ExitOk && static_cast<std::size_t>(*options.play) > hits.size()) {
            std::fprintf(stderr, "kestrova-cli: there is no hit %d, only %zu\n", *options.play,
                         hits.size());
            exitCode = ExitCheckFailed;
        } else if (exitCode == ExitOk) {
            chosen = hits[static_cast<std::size_t>(*options.play) - 1];
        }
        if (!chosen) {
            core.addNoticeObserver(&lateNotices);
            KestrovaCore::destroyInstance();
            return exitCode;
        }
    }
    {
        Player::ControlInterface& player = core.player();
        PlayerLog log(core.language(), MetaManager::instance(), &player, sink);
        GiveUpWatcher watcher;
        player.addActionObserver(&watcher);
        SleepWatcher sleepWatcher;
        core.sleepTimer().addObserver(&sleepWatcher);
        std::optional<PlaybackReactions> reactions;
        reactions.emplace(player, core.recorder(), log, core.language());
        log.addLine(PlayerLog::Normal,
                    Foundation::fillText(core.language().getString(u"Log/Message/Started"),
                                         KestrovaCore::kProductBanner));
        // Tells what start-up met at once, and every later notice when it
        // comes; ends with this block, after the other observers have gone.
        FrontEndSession session(core, log, lateNotices);
        if (options.updatePresets) {
            exitCode = updatePresets(core, log, stopSignals);
        } else {
            if (options.record) {
                core.recorder().setRecording(true);
            }
            if (chosen) {
                // With the directory's name and home page, and its click once
                // it plays.
                core.playStation({Directory::sourcesOf(*chosen),
                                  Foundation::EString::fromUtf8(chosen->name),
                                  Foundation::EString::fromUtf8(chosen->homepage),
                                  {},
                                  Foundation::EString::fromUtf8(chosen->uuid)});
            } else if (!options.addresses.empty()) {
                StationToPlay station;
                for (const std::string& address : options.addresses) {
                    station.sources.push_back(Foundation::EString::fromUtf8(address));
                }
                core.playStation(station);
            } else if (autoPlay(core)) {
                player.play();
            }
            if (options.sleepSeconds) {
                core.sleepTimer().set(std::chrono::seconds(*options.sleepSeconds));
            }
            waitForStop(stopSignals, watcher.descriptor(), sleepWatcher.descriptor(),
                        options.seconds);
            session.stopPlayer();
            if (watcher.gaveUp) {
                exitCode = ExitGaveUp;
            }
        }
        // The shut-down below ends the worker; the observers go first.
        player.removeActionObserver(&watcher);
        core.sleepTimer().removeObserver(&sleepWatcher);
        reactions.reset();
    }
    KestrovaCore::destroyInstance();
    return exitCode;
}
