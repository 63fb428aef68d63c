#pragma once

// A desktop session shared by one test program, and the desktop program
// started in it as a process, with what the tests read of the desktop.
#include "foundation/EConfig.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/LocalStation.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace SessionTests {

using TestSupport::DesktopSession;

// Far beyond any real delay on a loaded machine.
constexpr std::chrono::milliseconds kPatience{60000};
// How long a test listens for late copies of something it has seen
// arrive: longer than the program takes for a burst of engine notices.
constexpr std::chrono::milliseconds kSettle{1500};

// One notification from the notification server's history.
struct Notification {
    std::string appName;
    std::string summary;
    std::string body;
    std::string icon;
};

// The program binary, started with a settings folder of its own (tray icon
// always shown, notifications on, popups off, nothing fetched from outside)
// and stopped by its process id.
class ProgramInSession {
public:
    ProgramInSession() = default;
    ~ProgramInSession();
    ProgramInSession(const ProgramInSession&) = delete;
    ProgramInSession& operator=(const ProgramInSession&) = delete;

    // The favorites file's body (<Station> elements), written at start.
    void setFavorites(std::string stations) { favorites_ = std::move(stations); }
    // Starts the program with addresses; true once its media controls and
    // (unless `untilTrayIcon` is false) its tray icon are on the bus.
    [[nodiscard]] bool start(DesktopSession& session, const std::vector<std::string>& addresses,
                             const std::function<void(Foundation::EConfig&)>& adjust = {},
                             bool untilTrayIcon = true);
    // A second start with addresses, which hands them to the running one.
    [[nodiscard]] bool handOver(const std::vector<std::string>& addresses);
    // Stops it by its process id; a sanitizer's report in its log fails
    // the test.
    void stop();
    [[nodiscard]] std::string log() const;
    // The settings file the program reads and saves (the history too).
    [[nodiscard]] std::string settingsFile() const { return folder_ + "/kestrova.xml"; }

    // An MPRIS player property as gdbus prints it ("<true>").
    [[nodiscard]] std::string mpris(const std::string& name) const;
    [[nodiscard]] std::string playerctl(const std::vector<std::string>& args) const;
    [[nodiscard]] bool waitForStatus(const std::string& status) const;
    [[nodiscard]] bool waitForTitle(const std::string& title) const;

    // The tray item's bus name and object path, as the watcher lists it.
    [[nodiscard]] std::pair<std::string, std::string> trayItem() const;
    // A com.canonical.dbusmenu call on the tray item's menu; gdbus's output.
    std::string menuCall(const std::string& method, const std::vector<std::string>& args) const;
    // The whole exported menu (GetLayout of the root, all levels).
    [[nodiscard]] std::string menuLayout() const;

private:
    DesktopSession* session_ = nullptr;
    std::string folder_;
    std::string favorites_;
    TestSupport::BackgroundProcess process_;
    bool started_ = false; // and not stopped since
    static inline int starts_ = 0;
};

// The id of the menu item with that label in a GetLayout answer, or -1.
[[nodiscard]] int menuItemId(const std::string& layout, const std::string& label);
[[nodiscard]] bool hasMenuLabel(const std::string& layout, const std::string& label);

// Brings the session up for the first test and keeps it for the rest; a
// session that cannot start fails every test with the reason, one whose
// programs are not installed skips them.
class SessionTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    // Stops the session and the station; main calls it after the tests.
    static void endSession();
    // A mount on the local station that plays an MP3 under a station name
    // and a title; its address, or empty after a failure.
    [[nodiscard]] static std::string mount(const std::string& name, const std::string& stationName,
                                           const std::string& title);
    // Instead of the tests: the session at a scale, the program playing in
    // it and its notification on screen, saved as a PNG file. 0 on success.
    static int takeScreenshot(const std::string& file, int scale,
                              const std::string& languageFile = {});

protected:
    void SetUp() override;

    // The notifications shown since the last call (or the test's start),
    // newest first; closes what is on screen to read them.
    [[nodiscard]] std::vector<Notification> newNotifications();
    // Notifications on screen or waiting for room.
    [[nodiscard]] int onScreen() const;

    static DesktopSession* session_;
    static DesktopSession::Start start_;
    static TestSupport::LocalStation* station_;

private:
    std::size_t historyBefore_ = 0;
};

} // namespace SessionTests
