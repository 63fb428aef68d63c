#include "tests/support/DesktopSession.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace TestSupport {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each part gets this long to come up; a loaded 2-core machine takes a
// second or two for all of them.
constexpr auto kPartPatience = 30s;

struct Tool {
    const char* path;
    const char* package;
};

const Tool kTools[] = {
    {"/usr/bin/Xvfb", "xvfb"},
    {"/usr/bin/dbus-daemon", "dbus-daemon"},
    {"/usr/bin/gdbus", "libglib2.0-bin"},
    {"/usr/bin/openbox", "openbox"},
    {"/usr/bin/xprop", "x11-utils"},
    {"/usr/bin/dunst", "dunst"},
    {"/usr/bin/dunstctl", "dunst"},
    {"/usr/bin/lxqt-panel", "lxqt-panel"},
    {"/usr/bin/pulseaudio", "pulseaudio"},
    {"/usr/bin/pactl", "pulseaudio-utils"},
};

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

const std::vector<std::string>& DesktopSession::sinkNames() {
    static const std::vector<std::string> names = {"Speakers", "Bluetooth_Headset", "HDMI"};
    return names;
}

DesktopSession::~DesktopSession() {
    // Newest first: the panel and the notification server leave the bus and
    // the display they came up on.
    panel_.stop();
    notifications_.stop();
    windowManager_.stop();
    bus_.stop();
    x_.stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

DesktopSession::Start DesktopSession::start() {
    const auto began = std::chrono::steady_clock::now();
    for (const Tool& tool : kTools) {
        if (!fs::exists(tool.path)) {
            error_ = std::string(tool.path) + " is missing (Debian package " + tool.package +
                     "; scripts/install-deps.sh installs it)";
            return Start::Missing;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "kestrova-session-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "no scratch folder";
        return Start::Failed;
    }
    folder_ = pattern;

    // The sound server first: it sets XDG_RUNTIME_DIR, which the rest of
    // the session shares.
    if (!pulse_.start(sinkNames())) {
        error_ = "PulseAudio: " + pulse_.error();
        return Start::Failed;
    }
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    setenv("XDG_DATA_HOME", (home() + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home() + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home() + "/.local/state").c_str(), 1);
    // Every Qt program of the session (the panel, ours) on the X server,
    // whatever the test runner chose for its own widgets.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (scale_ != 1) {
        setenv("QT_SCALE_FACTOR", std::to_string(scale_).c_str(), 1);
    }
    unsetenv("WAYLAND_DISPLAY");
    writeConfigs();

    if (!startX()) {
        return Start::Failed;
    }
    setenv("DISPLAY", display_.c_str(), 1);

    const std::string busSocket = folder_ + "/bus";
    busAddress_ = "unix:path=" + busSocket;
    if (!startPart(bus_, "session bus", "/usr/bin/dbus-daemon",
                   {"--session", "--nofork", "--address=" + busAddress_},
                   [&] { return fs::exists(busSocket); })) {
        return Start::Failed;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);

    // The three start together; each is then waited for.
    if (!windowManager_.start("/usr/bin/openbox", {"--sm-disable"}, {}, folder_ + "/openbox.log") ||
        !notifications_.start("/usr/bin/dunst", {"-config", configHome() + "/dunst/dunstrc"}, {},
                              folder_ + "/dunst.log") ||
        !panel_.start("/usr/bin/lxqt-panel", {}, {}, folder_ + "/lxqt-panel.log")) {
        error_ = "cannot start the window manager, dunst or lxqt-panel";
        return Start::Failed;
    }
    const auto waitPart = [&](BackgroundProcess& part, const std::string& name,
                              const std::string& log, const std::function<bool()>& ready) {
        if (waitFor([&] { return ready() || !part.running(); }, kPartPatience) && ready()) {
            return true;
        }
        error_ = name + (part.running() ? " did not come up in time" : " ended") + ":\n" +
                 fileText(folder_ + "/" + log);
        return false;
    };
    if (!waitPart(windowManager_, "openbox", "openbox.log",
                  [&] {
                      return run("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"})
                                 .out.find("window id") != std::string::npos;
                  }) ||
        !waitPart(notifications_, "dunst", "dunst.log",
                  [&] { return hasBusName("org.freedesktop.Notifications"); }) ||
        !waitPart(panel_, "lxqt-panel (status notifier host)", "lxqt-panel.log", [&] {
            return hasBusName("org.kde.StatusNotifierWatcher") &&
                   property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                            "org.kde.StatusNotifierWatcher",
                            "IsStatusNotifierHostRegistered") == "<true>";
        })) {
        return Start::Failed;
    }
    startTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    return Start::Up;
}

void DesktopSession::writeConfigs() {
    const fs::path config = configHome();
    // Identical notifications stay apart, so that a test counts each one;
    // they stay on screen until closed (whatever time-out a program asks
    // for), so that a slow machine cannot lose one to a time-out before it
    // is counted or a replacement finds it gone.
    writeFile(config / "dunst/dunstrc", "[global]\n"
                                        "stack_duplicates = false\n"
                                        "ignore_dbustimeout = true\n"
                                        "hide_duplicate_count = false\n"
                                        "history_length = 100\n"
                                        "font = Monospace " +
                                            std::to_string(8 * scale_) +
                                            "\n"
                                            "scale = " +
                                            std::to_string(scale_) +
                                            "\n"
                                            "[urgency_low]\ntimeout = 0\n"
                                            "[urgency_normal]\ntimeout = 0\n"
                                            "[urgency_critical]\ntimeout = 0\n");
    // A bottom panel with a task bar and the status-notifier host only; the
    // light theme draws it (without one it is black on a black screen).
    writeFile(config / "lxqt/panel.conf",
              "panels=panel1\n\n"
              "[panel1]\n"
              "plugins=taskbar,statusnotifier\n"
              "position=Bottom\n"
              "desktop=0\n\n"
              "[taskbar]\ntype=taskbar\n\n"
              "[statusnotifier]\nalignment=Right\ntype=statusnotifier\n");
    writeFile(config / "lxqt/lxqt.conf", "[General]\ntheme=light\n");
    // Window titles at the session's scale (openbox does not scale itself).
    const std::string titleSize = std::to_string(9 * scale_);
    writeFile(config / "openbox/rc.xml",
              "<?xml version=\"1.0\"?>\n"
              "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><theme>"
              "<font place=\"ActiveWindow\"><size>" +
                  titleSize +
                  "</size></font>"
                  "<font place=\"InactiveWindow\"><size>" +
                  titleSize + "</size></font></theme></openbox_config>\n");
}

bool DesktopSession::startX() {
    // The first display number nobody holds; another X server may take it
    // between the look and the start, so a few are tried.
    int tries = 0;
    for (int number = 90; number < 200 && tries < 5; ++number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (fs::exists(lock) || fs::exists(socket)) {
            continue;
        }
        ++tries;
        const std::string log = folder_ + "/xvfb.log";
        // Without -noreset the server resets when its last client leaves,
        // as the probe below does, and refuses the next one meanwhile.
        if (!x_.start("/usr/bin/Xvfb",
                      {":" + std::to_string(number), "-screen", "0", screenSize() + "x24",
                       "-nolisten", "tcp", "-noreset"},
                      {}, log)) {
            error_ = "cannot start Xvfb";
            return false;
        }
        // Answering, not only its socket there: a socket may be left from
        // a server that ended.
        const std::string display = ":" + std::to_string(number);
        const auto answers = [&] {
            return fs::exists(socket) &&
                   run("/usr/bin/xprop", {"-display", display, "-root", "-len", "1"}).exitCode == 0;
        };
        if (waitFor([&] { return !x_.running() || answers(); }, kPartPatience) && x_.running()) {
            display_ = display;
            return true;
        }
        error_ = "Xvfb on :" + std::to_string(number) + ": " + fileText(log);
        x_.stop();
    }
    error_ = "no X server came up; last: " + error_;
    return false;
}

bool DesktopSession::startPart(BackgroundProcess& part, const std::string& name,
                               const std::string& program, const std::vector<std::string>& args,
                               const std::function<bool()>& ready) {
    const std::string log = folder_ + "/" + fs::path(program).filename().string() + ".log";
    if (!part.start(program, args, {}, log)) {
        error_ = "cannot start " + name + " (" + program + ")";
        return false;
    }
    if (waitFor([&] { return ready() || !part.running(); }, kPartPatience) && ready()) {
        return true;
    }
    error_ =
        name + (part.running() ? " did not come up in time" : " ended") + ":\n" + fileText(log);
    return false;
}

ChildResult DesktopSession::run(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::seconds limit) const {
    return runChild(program, args, {}, limit);
}

bool DesktopSession::hasBusName(const std::string& name) const {
    const ChildResult answer =
        run("/usr/bin/gdbus",
            {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name});
    return answer.exitCode == 0 && answer.out.find("true") != std::string::npos;
}

std::string DesktopSession::property(const std::string& service, const std::string& path,
                                     const std::string& interface, const std::string& name) const {
    const ChildResult answer =
        run("/usr/bin/gdbus", {"call", "--session", "--dest", service, "--object-path", path,
                               "--method", "org.freedesktop.DBus.Properties.Get", interface, name});
    if (answer.exitCode != 0) {
        return {};
    }
    // "(<value>,)\n"
    std::string value = answer.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == ')' || value.back() == ',')) {
        value.pop_back();
    }
    if (!value.empty() && value.front() == '(') {
        value.erase(0, 1);
    }
    return value;
}

std::vector<std::string> DesktopSession::registeredItems() const {
    const std::string list =
        property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
    std::vector<std::string> items;
    for (std::size_t at = list.find('\''); at != std::string::npos; at = list.find('\'', at)) {
        const std::size_t end = list.find('\'', at + 1);
        if (end == std::string::npos) {
            break;
        }
        items.push_back(list.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return items;
}

bool DesktopSession::screenshot(const std::string& file) const {
    return run("/usr/bin/import", {"-window", "root", file}).exitCode == 0;
}

std::string DesktopSession::notificationHistory() const {
    return run("/usr/bin/dunstctl", {"history"}).out;
}

} // namespace TestSupport
