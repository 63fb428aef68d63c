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

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace SessionTests {

namespace {

using namespace std::chrono_literals;

} // namespace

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

} // namespace SessionTests

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    SessionTests::SessionTest::endSession();
    return result;
}
