#pragma once

// The whole desktop program on the real core in a scratch folder, with a
// local station to play. It comes up once per process (each test needs a process of its own, as
// ctest runs them); run in one process, all but the first skip.
#include "core/AppPaths.h"
#include "core/KestrovaCore.h"
#include "foundation/EConfig.h"
#include "player/ControlInterface.h"
#include "settings/SettingsKeys.h"
#include "tests/support/LocalStation.h"
#include "tests/support/RefusedPort.h"
#include "tests/support/StationMedia.h"
#include "tests/ui/UiWait.h"
#include "ui/MainWindow.h"
#include "ui/UiCore.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <arpa/inet.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace UiTests {

class ProgramUnderTest {
public:
    // Far beyond any real delay.
    static constexpr int kPatienceMs = 60000;

    ProgramUnderTest() = default;
    ~ProgramUnderTest() {
        shutDown();
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    // Writes the settings (`adjust` may change them, and may write files
    // into folder()) and brings the core and the window up. The settings
    // ask no first-start question, let no update check reach out and keep
    // popups off. False when this process has had its program already.
    [[nodiscard]] bool bringUp(const std::function<void(Foundation::EConfig&)>& adjust = {}) {
        static bool used = false;
        if (used) {
            return false;
        }
        used = true;
        qputenv("SDL_AUDIODRIVER", audioDriver_.c_str());
        folder_ =
            std::filesystem::temp_directory_path() / ("kestrova-ui-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        Foundation::EConfig settings;
        settings.setBool(Keys::LanguageSelected, true);
        settings.setBool(Keys::AutoUpdateAskOnStartup, false);
        settings.setBool(Keys::AutoUpdatePresets, false);
        settings.setBool(Keys::AutoUpdateKestrovaVersion, false);
        settings.setString(Keys::AutoUpdateServer,
                           Foundation::EString::fromUtf8(refusedAddress() + "/"));
        settings.setString(Keys::DirectoryServer, Foundation::EString::fromUtf8(refusedAddress()));
        settings.setBool(Keys::DisablePopups, true);
        if (adjust) {
            adjust(settings);
        }
        if (!settings.save(Foundation::EString::fromUtf8((folder_ / "kestrova.xml").string()))) {
            ADD_FAILURE() << "cannot write the settings";
            return false;
        }
        AppPaths::configure(Foundation::EString::fromUtf8(folder_.string()));
        KestrovaCore::instance();
        UI::Core& ui = UI::Core::instance();
        up_ = true;
        ui.start({QStringLiteral("kestrova")});
        window_ = &ui.mainWindow();
        QApplication::processEvents();
        return true;
    }

    // Ends the program ahead of what the test still has to stop after it.
    void shutDown() {
        if (up_) {
            up_ = false;
            UI::Core::instance().shutDown();
            UI::Core::destroyInstance();
            KestrovaCore::destroyInstance();
        }
    }

    // SDL's driver for the program to come up with; "dummy" unless set
    // before bringUp (a test with a private sound server names "pulseaudio").
    void useAudioDriver(std::string driver) { audioDriver_ = std::move(driver); }

    [[nodiscard]] UI::MainWindow& window() { return *window_; }
    [[nodiscard]] KestrovaCore& core() { return KestrovaCore::instance(); }
    [[nodiscard]] Player::ControlInterface& player() { return core().player(); }
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

    // An MP3 mount on the local station; its address, or empty on failure.
    [[nodiscard]] std::string startStation(const std::string& mount) {
        const TestSupport::MediaFile& media =
            TestSupport::stationMedia(TestSupport::MediaKind::Mp3);
        if (!media.ok() || !station_.start()) {
            ADD_FAILURE() << "no station: " << station_.error();
            return {};
        }
        TestSupport::SourceOptions options;
        options.contentType = media.contentType;
        options.byteRate = media.byteRate;
        if (station_.addSource(mount, media.bytes, options) == nullptr ||
            !station_.waitForMount(mount)) {
            ADD_FAILURE() << "no mount: " << station_.error();
            return {};
        }
        return station_.url(mount);
    }

    [[nodiscard]] bool waitForState(Player::PlayerState state) {
        return waitUntil([&] { return player().getState() == state; }, kPatienceMs);
    }

    // "http://127.0.0.1:<port>" of a port that was free a moment ago.
    [[nodiscard]] static std::string refusedAddress() { return TestSupport::refusedAddress(); }

private:
    std::string audioDriver_ = "dummy";
    std::filesystem::path folder_;
    bool up_ = false;
    UI::MainWindow* window_ = nullptr;
    // Stopped after the program, which the destructor's body shuts down.
    TestSupport::LocalStation station_;
};

} // namespace UiTests

#define PROGRAM_UP(program, ...)                                                                   \
    if (!(program).bringUp(__VA_ARGS__)) {                                                         \
        GTEST_SKIP() << "needs a process of its own";                                              \
    }
