#include "player/PlayerTypes.h"

#include "tests/player/PlayerPrinting.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The numbers are written to files and messages and become posted-event
// numbers, so they must never move; the names are what traces show.
TEST(PlayerTypesTest, EveryValueKeepsItsNumberAndPrintsItsName) {
    struct Case {
        std::string printed; // name and number
        std::string expected;
    };
    using namespace Player;
    const auto row = [](auto value, const char* expected) {
        return Case{::testing::PrintToString(value), expected};
    };
    const Case cases[] = {
        row(StateStopped, "StateStopped (0)"),
        row(StateRetrievingPlaylist, "StateRetrievingPlaylist (1)"),
        row(StateConnecting, "StateConnecting (2)"),
        row(StateStopping, "StateStopping (3)"),
        row(StateBuffering, "StateBuffering (4)"),
        row(StatePlaying, "StatePlaying (5)"),
        row(ActionNone, "ActionNone (0)"),
        row(ActionStopped, "ActionStopped (1)"),
        row(ActionConnecting, "ActionConnecting (2)"),
        row(ActionConnectionLost, "ActionConnectionLost (3)"),
        row(ActionRetrievingPlaylist, "ActionRetrievingPlaylist (4)"),
        row(ActionMessage, "ActionMessage (5)"),
        row(ActionGaveUp, "ActionGaveUp (6)"),
        row(ActionInitialized, "ActionInitialized (7)"),
        row(ActionShutDown, "ActionShutDown (8)"),
        row(OpenPlaying, "OpenPlaying (0)"),
        row(OpenStopped, "OpenStopped (1)"),
        row(OpenCritical, "OpenCritical (2)"),
        row(OpenRetry, "OpenRetry (3)"),
        row(OpenFailed, "OpenFailed (4)"),
        row(OpenBadSource, "OpenBadSource (5)"),
        row(OpenPlaylist, "OpenPlaylist (6)"),
        row(MetaField::Station, "Station (0)"),
        row(MetaField::Track, "Track (1)"),
        row(MetaField::Stream, "Stream (2)"),
        row(RecorderStatus::NoWriter, "NoWriter (0)"),
        row(RecorderStatus::WriterReady, "WriterReady (1)"),
        row(RecorderStatus::Writing, "Writing (2)"),
        row(GiveUpReason::None, "None (0)"),
        row(GiveUpReason::AllSourcesFailed, "AllSourcesFailed (1)"),
        row(GiveUpReason::CriticalFailure, "CriticalFailure (2)"),
        row(GiveUpReason::NoSource, "NoSource (3)"),
        row(GiveUpReason::NoAudioLibrary, "NoAudioLibrary (4)"),
        // A number from outside (a file) that no value has.
        row(static_cast<PlayerState>(9), "? (9)"),
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.printed, c.expected);
    }
}

} // namespace
