#include "core/PlaybackReactions.h"

#include "core/LanguageDefaults.h"
#include "core/MetaManager.h"
#include "core/PlayerLog.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using CoreTests::CollectingSink;
using CoreTests::ScriptedPlayer;
using Player::PlayerState;

// The recorder's switch, with the verdict on the stream set by the test.
class FakeRecordingSwitch : public Recording::RecordingSwitch {
public:
    void setRecording(bool on) override {
        switchedOn = on;
        ++switches;
    }
    bool isSwitchedOn() override { return switchedOn; }
    bool isActive() override { return active; }

    bool switchedOn = false;
    bool active = false;
    int switches = 0;
};

const std::string kRecordingOff = "c03030_ffffff Unfortunately there was an error trying to "
                                  "record, recording is disabled.";
const std::string kBuffering = "303030_ffffff Buffering..";
const std::string kPlaying = "303030_ffffff Playing";

class PlaybackReactionsTest : public ::testing::Test {
protected:
    PlaybackReactionsTest() {
        registerLanguageDefaults(language);
        // The listener must find the switch already off when it is told.
        reactions.emplace(player, recorder, log, language,
                          [this] { switchedOffSeen.push_back(recorder.switchedOn); });
    }

    void run(const std::vector<PlayerState>& states) {
        for (const PlayerState state : states) {
            player.setState(state);
        }
    }

    Foundation::EConfig language;
    MetaManager meta;
    ScriptedPlayer player;
    FakeRecordingSwitch recorder;
    CollectingSink sink;
    // Not registered with the player: only the reactions' own lines appear.
    PlayerLog log{language, meta, nullptr, sink};
    std::vector<bool> switchedOffSeen; // the switch as each listener call found it
    std::optional<PlaybackReactions> reactions;
};

TEST_F(PlaybackReactionsTest, RecordingOfAStreamThatCannotBeRecordedIsSwitchedOff) {
    struct Case {
        const char* name;
        bool switchedOn;
        bool active;
        std::vector<PlayerState> states;
        std::vector<std::string> lines;
        bool switchedOnAfter;
    };
    using namespace Player;
    const Case cases[] = {
        {"cannot record", true, false, {StateConnecting, StatePlaying}, {kRecordingOff}, false},
        {"records", true, true, {StateConnecting, StatePlaying}, {}, true},
        {"switched off", false, false, {StateConnecting, StatePlaying}, {}, false},
        // The verdict is the recorder's once playback starts, not before.
        {"still connecting", true, false, {StateRetrievingPlaylist, StateConnecting}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.setState(StateStopped);
        sink.lines.clear();
        switchedOffSeen.clear();
        recorder = FakeRecordingSwitch{};
        recorder.switchedOn = c.switchedOn;
        recorder.active = c.active;
        run(c.states);
        EXPECT_EQ(sink.lines, c.lines);
        EXPECT_EQ(recorder.switchedOn, c.switchedOnAfter);
        // The listener hears of each switch-off once, and of nothing else.
        EXPECT_EQ(switchedOffSeen, std::vector<bool>(c.lines.size(), false));
    }
}

TEST_F(PlaybackReactionsTest, AStallAndTheReturnOfSoundAreTold) {
    struct Case {
        const char* name;
        std::vector<PlayerState> states;
        std::vector<std::string> lines;
    };
    using namespace Player;
    const Case cases[] = {
        {"stall and return",
         {StateConnecting, StatePlaying, StateBuffering, StatePlaying},
         {kBuffering, kPlaying}},
        {"two stalls",
         {StatePlaying, StateBuffering, StatePlaying, StateBuffering, StatePlaying},
         {kBuffering, kPlaying, kBuffering, kPlaying}},
        // A stream that ended while stalled does not bring the sound back:
        // the next stream's start is no return.
        {"stall then end",
         {StatePlaying, StateBuffering, StateStopped, StateConnecting, StatePlaying},
         {kBuffering}},
        {"plain start", {StateConnecting, StatePlaying}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.setState(StateStopped);
        sink.lines.clear();
        run(c.states);
        EXPECT_EQ(sink.lines, c.lines);
    }
}

TEST_F(PlaybackReactionsTest, DetachesFromThePlayerWhenDestroyed) {
    recorder.switchedOn = true;
    reactions.reset();
    run({Player::StatePlaying, Player::StateBuffering});
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(recorder.switches, 0);
}

} // namespace
