// The desktop program in a real desktop session: the program binary runs on
// Xvfb beside a window manager, a notification server (dunst), a panel with
// a tray host (lxqt-panel) and a private PulseAudio, and is driven as a user
// drives it (a second start with an address, the desktop's media controls,
// the tray menu). The tests read what the desktop received: dunst's
// notifications, the watcher's items and the menu the panel reads, the
// MPRIS properties.
//
// One session serves the whole test program (ctest runs it as one test);
// each test starts and stops its own program in it.
#include "tests/session/SessionTest.h"

#include "core/MetaManager.h"
#include "settings/SettingsKeys.h"
#include "tests/support/IcyStation.h"
#include "tests/support/RefusedPort.h"
#include "tests/support/StationMedia.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace SessionTests {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// The session itself

// The program joins the session as on a user's desktop: its window gets the
// window manager's frame, the panel's watcher lists its tray icon, and its
// sound goes to a sink of the sound server.
TEST_F(SessionTest, TheProgramJoinsTheSession) {
    const std::string address = mount("/join.mp3", "Join Station", "Join Song");
    ASSERT_FALSE(address.empty());
    ProgramInSession program;
    ASSERT_TRUE(program.start(*session_, {address}));
    EXPECT_EQ(session_->registeredItems().size(), 1U);
    ASSERT_TRUE(program.waitForTitle("Join Song")) << TestSupport::fileText(program.log());
    EXPECT_TRUE(TestSupport::waitFor(
        [&] {
            return session_->run("/usr/bin/pactl", {"list", "short", "sink-inputs"})
                       .out.find("protocol-native") != std::string::npos;
        },
        kPatience))
        << session_->run("/usr/bin/pactl", {"list", "sink-inputs"}).out;
    // Framed: openbox has reparented the program's window.
    const ChildResult tree = session_->run("/usr/bin/xwininfo", {"-root", "-tree"});
    const std::size_t window = tree.out.find("(\"kestrova\" ");
    ASSERT_NE(window, std::string::npos) << tree.out;
    const std::size_t line = tree.out.rfind('\n', window);
    EXPECT_GT(tree.out.find_first_not_of(' ', line + 1) - line - 1, 5U) << "not inside a frame:\n"
                                                                        << tree.out;
}

// The peak meter's frames reach the real display where the window has the
// meter, bars included, although they bypass the widgets' painting there.
TEST_F(SessionTest, TheMeterDrawsItsBarsOnTheDisplay) {
    const std::string address = mount("/meter.mp3", "Meter Station", "Meter Song");
    ASSERT_FALSE(address.empty());
    ProgramInSession program;
    // A background colour nothing else on screen has.
    constexpr std::uint32_t kBackground = 0x123456; // settings order: blue, green, red
    ASSERT_TRUE(program.start(*session_, {address}, [](Foundation::EConfig& settings) {
        settings.setColor(Keys::PeakColorC, kBackground);
    }));
    ASSERT_TRUE(program.waitForTitle("Meter Song")) << TestSupport::fileText(program.log());
    std::this_thread::sleep_for(kSettle);
    const std::string folder = program.settingsFile().substr(0, program.settingsFile().rfind('/'));
    const std::string shot = folder + "/meter.png";
    ASSERT_TRUE(session_->screenshot(shot));
    // The background's bounding box is the meter's area: 21 x 138.
    const std::string area =
        session_
            ->run("/usr/bin/convert",
                  {shot, "-fill", "black", "+opaque", "#563412", "-fill", "white", "-opaque",
                   "#563412", "-trim", "-format", "%w %h %X %Y", "info:"})
            .out;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    ASSERT_EQ(std::sscanf(area.c_str(), "%d %d %d %d", &width, &height, &left, &top), 4) << area;
    EXPECT_EQ(width, 21) << area;
    EXPECT_EQ(height, 138) << area;
    // The tone's bars stand at the bottom of both halves; the middle
    // column stays background.
    const auto pixel = [&](int x, int y) {
        return session_
            ->run("/usr/bin/convert",
                  {shot, "-format", "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]",
                   "info:"})
            .out;
    };
    const int bottom = top + height - 1;
    EXPECT_NE(pixel(left + 2, bottom).substr(0, 6), "563412") << "no left bar";
    EXPECT_NE(pixel(left + width - 3, bottom).substr(0, 6), "563412") << "no right bar";
    EXPECT_EQ(pixel(left + width / 2, bottom).substr(0, 6), "563412");
    EXPECT_EQ(pixel(left + 2, top).substr(0, 6), "563412") << "the tone does not fill the bar";
    program.stop();
}

// ---------------------------------------------------------------------------
// Notifications

// A start, a station change (a favorite chosen in the tray menu) and a
// title change each give the desktop one notification, and each replaces
// the one on screen: the listener sees one bubble, named and drawn as the
// program, never a pile of copies.
TEST_F(SessionTest, OneNotificationPerChangeAndEachReplacesTheLast) {
    const std::string first = mount("/first.mp3", "First Station", "First Song");
    const std::string second = mount("/second.mp3", "Second Station", "Second Song");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ProgramInSession program;
    program.setFavorites("<Station title=\"Second Favorite\"><Source>" + second +
                         "</Source></Station>");
    // Every Notify call the program makes, with its hints.
    TestSupport::BackgroundProcess monitor;
    const std::string calls = session_->folder() + "/notify-calls.log";
    ASSERT_TRUE(monitor.start("/usr/bin/dbus-monitor",
                              {"--session", "type='method_call',interface='org.freedesktop."
                                            "Notifications',member='Notify'"},
                              {}, calls));
    ASSERT_TRUE(program.start(*session_, {first}));
    ASSERT_TRUE(program.waitForTitle("First Song")) << TestSupport::fileText(program.log());
    // Late copies come within moments of the title; give them that long.
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(onScreen(), 1) << "the start left more than one bubble";

    // The favorite, chosen from the tray menu as the panel offers it.
    static_cast<void>(program.menuCall("AboutToShow", {"0"}));
    const int favorite = menuItemId(program.menuLayout(), "Second Favorite");
    ASSERT_GE(favorite, 0) << program.menuLayout();
    static_cast<void>(
        program.menuCall("Event", {std::to_string(favorite), "clicked", "<int32 0>", "0"}));
    ASSERT_TRUE(program.waitForTitle("Second Song")) << TestSupport::fileText(program.log());
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(onScreen(), 1) << "the favorite left more than one bubble";

    // The station's next title.
    ASSERT_TRUE(station_->setTitle("/second.mp3", "Third Song"));
    ASSERT_TRUE(program.waitForTitle("Third Song")) << TestSupport::fileText(program.log());
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(onScreen(), 1) << "the title change left more than one bubble";

    const std::vector<Notification> seen = newNotifications();
    ASSERT_EQ(seen.size(), 1U) << "one bubble replaced in place, not a new one per change";
    EXPECT_EQ(seen.front().appName, "Kestrova Radio");
    EXPECT_EQ(seen.front().summary, "Second Station");
    EXPECT_EQ(seen.front().body, "Third Song");
    EXPECT_NE(seen.front().icon.find("kestrova"), std::string::npos) << seen.front().icon;

    program.stop();
    monitor.stop();
    const std::string sent = TestSupport::fileText(calls);
    EXPECT_NE(sent.find("string \"desktop-entry\""), std::string::npos) << sent;
    EXPECT_NE(sent.find("string \"org.kestrova_radio.Kestrova\""), std::string::npos) << sent;
    // What went out: no text twice in a row.
    std::vector<std::string> bodies;
    for (std::size_t at = sent.find("member=Notify"); at != std::string::npos;
         at = sent.find("member=Notify", at + 1)) {
        // app_name, app_icon, summary, body: the fourth string.
        std::size_t field = at;
        for (int i = 0; i < 4 && field != std::string::npos; ++i) {
            field = sent.find("string \"", field + 1);
        }
        if (field != std::string::npos) {
            bodies.push_back(sent.substr(field, sent.find('\n', field) - field));
        }
    }
    for (std::size_t i = 1; i < bodies.size(); ++i) {
        EXPECT_NE(bodies[i], bodies[i - 1]) << "the same notification twice";
    }
}

// A station that cannot be played is told to the desktop when the player
// gives up, with the last failure and the reason, so that a listener with
// the window in the tray and popups off learns of it.
TEST_F(SessionTest, AGiveUpIsToldByANotification) {
    ProgramInSession program;
    ASSERT_TRUE(program.start(*session_, {TestSupport::refusedAddress() + "/dead"}));
    std::vector<Notification> seen;
    const auto told = [&] {
        for (Notification& notification : newNotifications()) {
            seen.push_back(std::move(notification));
        }
        for (const Notification& notification : seen) {
            if (notification.summary == "Connection failure") {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(TestSupport::waitFor(told, kPatience))
        << "no notification of the give-up; seen " << seen.size() << "\n"
        << TestSupport::fileText(program.log());
    for (const Notification& notification : seen) {
        if (notification.summary == "Connection failure") {
            EXPECT_EQ(notification.appName, "Kestrova Radio");
            EXPECT_NE(notification.body.find("Connect error: "), std::string::npos)
                << notification.body;
            EXPECT_NE(notification.body.find("All sources failed, giving up!"), std::string::npos)
                << notification.body;
        }
    }
}

// ---------------------------------------------------------------------------
// The desktop's media controls

// With one source there is nowhere to go: the desktop is told so, and a
// Next from it leaves the station playing. A second start that hands over
// two sources makes Next possible, and the desktop hears of it.
TEST_F(SessionTest, NextAndPreviousFollowTheSourcesLikeTheWindowsButtons) {
    const std::string only = mount("/only.mp3", "Only Station", "Only Song");
    const std::string other = mount("/other.mp3", "Other Station", "Other Song");
    ASSERT_FALSE(only.empty());
    ASSERT_FALSE(other.empty());
    ProgramInSession program;
    ASSERT_TRUE(program.start(*session_, {only}));
    ASSERT_TRUE(program.waitForTitle("Only Song")) << TestSupport::fileText(program.log());
    EXPECT_EQ(program.mpris("CanGoNext"), "<false>");
    EXPECT_EQ(program.mpris("CanGoPrevious"), "<false>");

    // playerctl asks CanGoNext first; the media keys of some desktops call
    // straight away.
    static_cast<void>(program.playerctl({"next"}));
    static_cast<void>(program.playerctl({"previous"}));
    for (const char* method : {"Next", "Previous"}) {
        const ChildResult call = session_->run(
            "/usr/bin/gdbus", {"call", "--session", "--dest", "org.mpris.MediaPlayer2.kestrova",
                               "--object-path", "/org/mpris/MediaPlayer2", "--method",
                               std::string("org.mpris.MediaPlayer2.Player.") + method});
        EXPECT_EQ(call.exitCode, 0) << method << ": " << call.err;
    }
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(program.playerctl({"status"}), "Playing") << "Next with nowhere to go stopped it";
    EXPECT_EQ(program.playerctl({"metadata", "title"}), "Only Song");

    // The desktop learns of the change without asking.
    TestSupport::BackgroundProcess signals;
    const std::string heard = session_->folder() + "/mpris-signals.log";
    ASSERT_TRUE(signals.start("/usr/bin/dbus-monitor",
                              {"--session", "type='signal',path='/org/mpris/MediaPlayer2',member="
                                            "'PropertiesChanged'"},
                              {}, heard));
    // dbus-monitor is listening once it has printed its own name.
    ASSERT_TRUE(TestSupport::waitFor(
        [&] { return TestSupport::fileText(heard).find("NameAcquired") != std::string::npos; },
        10s));
    ASSERT_TRUE(program.handOver({only, other}));
    ASSERT_TRUE(
        TestSupport::waitFor([&] { return program.mpris("CanGoNext") == "<true>"; }, kPatience));
    EXPECT_EQ(program.mpris("CanGoPrevious"), "<false>");
    ASSERT_TRUE(program.waitForTitle("Only Song"));

    static_cast<void>(program.playerctl({"next"}));
    ASSERT_TRUE(program.waitForTitle("Other Song")) << TestSupport::fileText(program.log());
    EXPECT_TRUE(TestSupport::waitFor([&] { return program.mpris("CanGoPrevious") == "<true>"; },
                                     kPatience));
    EXPECT_EQ(program.mpris("CanGoNext"), "<false>");
    signals.stop();
    const std::string said = TestSupport::fileText(heard);
    for (const char* change : {"CanGoNext", "CanGoPrevious"}) {
        EXPECT_NE(said.find(std::string("string \"") + change + "\""), std::string::npos)
            << change << " changed without PropertiesChanged:\n"
            << said;
    }
}

// ---------------------------------------------------------------------------
// Changing station

// A named favorite plays; a second start hands over the address of a
// station that sends no name. The favorite's name is gone from the desktop's
// media controls and the tray icon's tooltip, and the history saved when the
// new stream started holds the address without it.
TEST_F(SessionTest, AnAddressHandedOverLeavesNoNameOfTheStationBefore) {
    const std::string named = mount("/named.mp3", "Named Station", "Named Song");
    ASSERT_FALSE(named.empty());
    const TestSupport::MediaFile& media = TestSupport::stationMedia(TestSupport::MediaKind::Mp3);
    ASSERT_TRUE(media.ok());
    TestSupport::IcyStation nameless; // no icy-name, no title
    TestSupport::IcyStation::Options options;
    options.media = media.bytes;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    ASSERT_TRUE(nameless.start(options));
    const std::string address = nameless.url("/nameless");

    ProgramInSession program;
    program.setFavorites("<Station title=\"Named Favorite\"><Source>" + named +
                         "</Source></Station>");
    ASSERT_TRUE(program.start(*session_, {}));
    static_cast<void>(program.menuCall("AboutToShow", {"0"}));
    const int favorite = menuItemId(program.menuLayout(), "Named Favorite");
    ASSERT_GE(favorite, 0) << program.menuLayout();
    static_cast<void>(
        program.menuCall("Event", {std::to_string(favorite), "clicked", "<int32 0>", "0"}));
    ASSERT_TRUE(program.waitForTitle("Named Song")) << TestSupport::fileText(program.log());
    EXPECT_EQ(program.playerctl({"metadata", "artist"}), "Named Station");

    ASSERT_TRUE(program.handOver({address}));
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
            return program.playerctl({"metadata", "xesam:url"}) == address &&
                   program.playerctl({"status"}) == "Playing";
        },
        kPatience))
        << TestSupport::fileText(program.log());
    // Late notices of the change come within moments.
    std::this_thread::sleep_for(kSettle);
    const std::string metadata = program.playerctl({"metadata"});
    EXPECT_EQ(metadata.find("Named"), std::string::npos) << metadata;
    const auto [service, path] = program.trayItem();
    const std::string toolTip =
        session_->property(service, path, "org.kde.StatusNotifierItem", "ToolTip");
    EXPECT_EQ(toolTip.find("Named"), std::string::npos) << toolTip;

    std::vector<HistoryEntry> history;
    EXPECT_TRUE(TestSupport::waitFor(
        [&] {
            Foundation::EConfig saved;
            history = saved.load(Foundation::EString::fromUtf8(program.settingsFile()))
                          ? MetaManager::readHistory(saved)
                          : std::vector<HistoryEntry>();
            return history.size() == 2;
        },
        kPatience))
        << TestSupport::fileText(program.settingsFile());
    ASSERT_EQ(history.size(), 2U);
    EXPECT_EQ(history[0].source.utf8(), address);
    EXPECT_EQ(history[0].title.utf8(), "") << "the address is saved under the name before it";
    EXPECT_EQ(history[0].url.utf8(), "");
    EXPECT_EQ(history[1].source.utf8(), named);
    EXPECT_EQ(history[1].title.utf8(), "Named Station");
    program.stop();
    nameless.stop();
}

// ---------------------------------------------------------------------------
// The tray menu as the panel reads it

// The exported menu is whole and current whenever it is read, not only
// after the panel has asked to open it.
TEST_F(SessionTest, TrayMenuIsCurrentWheneverThePanelReadsIt) {
    const std::string address = mount("/tray.mp3", "Tray Station", "Tray Song");
    ASSERT_FALSE(address.empty());
    ProgramInSession program;
    ASSERT_TRUE(program.start(*session_, {}));
    std::string layout = program.menuLayout();
    EXPECT_TRUE(hasMenuLabel(layout, "_Play")) << "before anything plays:\n" << layout;
    EXPECT_TRUE(hasMenuLabel(layout, "E_xit")) << layout;

    ASSERT_TRUE(program.handOver({address}));
    ASSERT_TRUE(program.waitForTitle("Tray Song")) << TestSupport::fileText(program.log());
    EXPECT_TRUE(TestSupport::waitFor([&] { return hasMenuLabel(program.menuLayout(), "_Stop"); },
                                     kPatience))
        << program.menuLayout();
    layout = program.menuLayout();
    EXPECT_FALSE(hasMenuLabel(layout, "_Play")) << "still offers Play while playing:\n" << layout;

    static_cast<void>(program.playerctl({"stop"}));
    ASSERT_TRUE(program.waitForStatus("Stopped"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return hasMenuLabel(program.menuLayout(), "_Play"); },
                                     kPatience))
        << program.menuLayout();
}

// ---------------------------------------------------------------------------
// Start-up

// The first start asks for a language before the window shows; the program
// is wired by then, so an address a browser hands over meanwhile plays at
// once instead of being lost while the question waits.
TEST_F(SessionTest, AnAddressHandedOverDuringTheFirstStartQuestionPlays) {
    const std::string address = mount("/asked.mp3", "Asked Station", "Asked Song");
    ASSERT_FALSE(address.empty());
    ProgramInSession program;
    ASSERT_TRUE(program.start(
        *session_, {},
        [](Foundation::EConfig& settings) { settings.setBool(Keys::LanguageSelected, false); },
        false));
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
            return session_->run("/usr/bin/xwininfo", {"-root", "-tree"})
                       .out.find("Welcome to Kestrova Radio") != std::string::npos;
        },
        kPatience))
        << "the language question did not show";
    ASSERT_TRUE(program.handOver({address}));
    EXPECT_TRUE(program.waitForTitle("Asked Song")) << TestSupport::fileText(program.log());
    EXPECT_NE(session_->run("/usr/bin/xwininfo", {"-root", "-tree"})
                  .out.find("Welcome to Kestrova Radio"),
              std::string::npos)
        << "still asking";
}

} // namespace SessionTests

// "--screenshot=FILE [--scale=N] [--language=languages/lang.NAME.xml]" takes
// the documentation's screenshot instead of running the tests.
int main(int argc, char** argv) {
    std::string screenshot;
    int scale = 1;
    std::string language;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--screenshot=", 0) == 0) {
            screenshot = word.substr(13);
        } else if (word.rfind("--scale=", 0) == 0) {
            scale = std::atoi(word.c_str() + 8);
        } else if (word.rfind("--language=", 0) == 0) {
            language = word.substr(11);
        }
    }
    if (!screenshot.empty()) {
        const int result = SessionTests::SessionTest::takeScreenshot(screenshot, scale, language);
        SessionTests::SessionTest::endSession();
        return result;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    SessionTests::SessionTest::endSession();
    return result;
}
