#pragma once

#include "tests/support/BackgroundProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivatePulse.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// A desktop session of the test's own, as a user's session has it: an X
// server (Xvfb on a free display), a private session bus, a window manager
// (openbox), a notification server that keeps every notification apart
// (dunst, duplicates not stacked), a panel with a StatusNotifier host
// (lxqt-panel's status-notifier plug-in, which brings the watcher), and a
// private PulseAudio with several null sinks. HOME and the XDG folders point
// into a scratch folder, so nothing of the session reaches the real home.
//
// start() also points this process's own environment at the session
// (DISPLAY, the bus, HOME, XDG_*), so that the programs a test starts join
// it. The destructor stops every part by its process id, newest first, and
// removes the scratch folder.
//
// Only the thread that created it may use it.
class DesktopSession {
public:
    enum class Start {
        Up,
        Missing, // a program of the session is not installed: error() names it
        Failed,  // a part did not come up: error() says which and why
    };

    // Sinks named like a real machine's.
    static const std::vector<std::string>& sinkNames();

    DesktopSession() = default;
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Scale of every program's drawing (Qt's QT_SCALE_FACTOR, dunst's
    // scale); before start().
    void setScale(int scale) { scale_ = scale; }
    // "<width>x<height>" of the screen: 1024x768 at scale 1, times the scale.
    [[nodiscard]] std::string screenSize() const {
        return std::to_string(1024 * scale_) + "x" + std::to_string(768 * scale_);
    }
    [[nodiscard]] Start start();
    [[nodiscard]] const std::string& error() const { return error_; }
    // Wall time start() took.
    [[nodiscard]] std::chrono::milliseconds startTime() const { return startTime_; }

    [[nodiscard]] const std::string& folder() const { return folder_; }
    // The scratch HOME and XDG_CONFIG_HOME.
    [[nodiscard]] std::string home() const { return folder_ + "/home"; }
    [[nodiscard]] std::string configHome() const { return home() + "/.config"; }
    [[nodiscard]] const std::string& busAddress() const { return busAddress_; }
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] PrivatePulse& pulse() { return pulse_; }

    // A tool run inside the session, bounded by limit.
    [[nodiscard]] ChildResult run(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::seconds limit = std::chrono::seconds(20)) const;
    // Whether a name has an owner on the session bus.
    [[nodiscard]] bool hasBusName(const std::string& name) const;
    // A property as gdbus prints it ("<true>", "<@as ['...']>"), or empty
    // when the call failed.
    [[nodiscard]] std::string property(const std::string& service, const std::string& path,
                                       const std::string& interface, const std::string& name) const;
    // The items the StatusNotifier watcher has registered, as it names them
    // ("<bus name>/<object path>" or "<bus name>").
    [[nodiscard]] std::vector<std::string> registeredItems() const;
    // The notification server's history as dunstctl prints it (JSON).
    [[nodiscard]] std::string notificationHistory() const;
    // The whole screen as a PNG file (imagemagick's import).
    [[nodiscard]] bool screenshot(const std::string& file) const;

private:
    [[nodiscard]] bool startX();
    [[nodiscard]] bool startPart(BackgroundProcess& part, const std::string& name,
                                 const std::string& program, const std::vector<std::string>& args,
                                 const std::function<bool()>& ready);
    void writeConfigs();

    std::string folder_;
    std::string display_;
    std::string busAddress_;
    std::string error_;
    std::chrono::milliseconds startTime_{0};
    int scale_ = 1;
    PrivatePulse pulse_;
    BackgroundProcess x_;
    BackgroundProcess bus_;
    BackgroundProcess windowManager_;
    BackgroundProcess notifications_;
    BackgroundProcess panel_;
};

// Polls done every few milliseconds until it holds or timeout passes.
[[nodiscard]] bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

} // namespace TestSupport
