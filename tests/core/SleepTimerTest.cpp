#include "core/SleepTimer.h"

#include "tests/core/CoreTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using Event = SleepTimerObserver::Event;

// A player that keeps its volume, mute and stops as a real one would tell
// them; its state is the test's to set.
class VolumePlayer : public CoreTests::ScriptedPlayer {
public:
    void stop() override { ++stops; }
    bool isMuted() override { return muted; }
    void setVolume(double value) override {
        volume = value;
        volumes.push_back(value);
        muted = false;
    }
    double getVolume() override { return volume; }

    int stops = 0;
    bool muted = false;
    double volume = 0.8;
    std::vector<double> volumes; // every volume set, in order
};

struct Heard : SleepTimerObserver {
    void sleepTimerEvent(Event event, seconds length) override {
        static const char* const kNames[] = {"set", "cancelled", "stopped"};
        events.push_back(std::string(kNames[static_cast<int>(event)]) + " " +
                         std::to_string(length.count()));
    }
    std::vector<std::string> events;
};

class SleepTimerTest : public ::testing::Test {
protected:
    SleepTimerTest() {
        player.setState(Player::StatePlaying);
        timer.addObserver(&heard);
    }
    ~SleepTimerTest() override { timer.removeObserver(&heard); }

    // Moves the clock on to `at` (from the start) in fade steps, ticking at each.
    void runTo(SleepTimer::Clock::duration at) {
        while (clock < start + at) {
            clock = std::min(clock + SleepTimer::kFadeStep, start + at);
            timer.tick();
        }
    }

    VolumePlayer player;
    Heard heard;
    const SleepTimer::Clock::time_point start{hours(1)};
    SleepTimer::Clock::time_point clock = start;
    SleepTimer timer{player, [this] { return clock; }, SleepTimer::Driving::ByHand};
};

TEST_F(SleepTimerTest, RunsOutFadesToSilenceStopsAndGivesTheVolumeBack) {
    timer.set(seconds(30));
    EXPECT_TRUE(timer.isSet());
    EXPECT_EQ(timer.length(), seconds(30));
    EXPECT_EQ(sleepTimeText(timer.remaining()), Foundation::EString(u"0:30"));

    runTo(milliseconds(29'900));
    EXPECT_TRUE(player.volumes.empty());
    EXPECT_EQ(duration_cast<milliseconds>(timer.remaining()), milliseconds(100));

    // The fade: the set volume at the deadline, down in a step every tick,
    // half-way after five seconds.
    runTo(seconds(30));
    EXPECT_TRUE(timer.fading());
    EXPECT_EQ(timer.remaining(), SleepTimer::Clock::duration::zero());
    runTo(seconds(35));
    EXPECT_NEAR(player.volume, 0.4, 1e-9);
    runTo(milliseconds(39'900));
    EXPECT_EQ(player.stops, 0);
    ASSERT_EQ(player.volumes.size(), 100u);
    for (std::size_t i = 1; i < player.volumes.size(); ++i) {
        EXPECT_LT(player.volumes[i], player.volumes[i - 1]) << "step " << i;
    }
    EXPECT_NEAR(player.volumes.back(), 0.008, 1e-9);

    // Silence, then the stop; the volume waits for the sound to end.
    runTo(seconds(40));
    EXPECT_EQ(player.stops, 1);
    EXPECT_EQ(player.volume, 0.0);
    EXPECT_FALSE(timer.isSet());
    runTo(seconds(41));
    EXPECT_EQ(player.volume, 0.0);
    player.setState(Player::StateStopped);
    runTo(milliseconds(41'100));
    EXPECT_DOUBLE_EQ(player.volume, 0.8);

    runTo(seconds(120));
    EXPECT_EQ(player.stops, 1);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"set 30", "stopped 30"}));
}

// What the user does while the timer runs, and where the player ends up.
// The player stops a tick after it is asked to.
TEST(SleepTimerCommands, WhatTheUserDoesWhileItRuns) {
    struct Case {
        const char* name;
        milliseconds actAt; // 20 s into a 30 s timer, or 5 s into its fade
        std::function<void(VolumePlayer&, SleepTimer&)> act;
        double volumeRightAfter; // < 0: not looked at
        int stops;               // the timer's, by 100 s
        std::vector<std::string> events;
    };
    const auto userStop = [](VolumePlayer& player, SleepTimer& timer) {
        timer.cancel(SleepTimer::Cancel::PlayerStopping);
        player.stop();
    };
    const std::vector<Case> cases = {
        {"play again and a new station keep it",
         seconds(20),
         [](VolumePlayer& player, SleepTimer&) {
             player.setState(Player::StateConnecting);
             player.setState(Player::StatePlaying);
         },
         -1,
         1,
         {"set 30", "stopped 30"}},
        {"the user's stop cancels it", seconds(20), userStop, 0.8, 0, {"set 30", "cancelled 30"}},
        {"setting it again replaces it",
         seconds(20),
         [](VolumePlayer&, SleepTimer& timer) { timer.set(seconds(60)); },
         0.8,
         1,
         {"set 30", "set 60", "stopped 60"}},
        {"off in the fade puts the volume back at once",
         seconds(35),
         [](VolumePlayer&, SleepTimer& timer) { timer.cancel(); },
         0.8,
         0,
         {"set 30", "cancelled 30"}},
        {"the user's stop in the fade keeps it quiet until stopped",
         seconds(35),
         userStop,
         0.4,
         0,
         {"set 30", "cancelled 30"}},
        {"a new time in the fade puts the volume back and counts again",
         seconds(35),
         [](VolumePlayer&, SleepTimer& timer) { timer.set(seconds(15)); },
         0.8,
         1,
         {"set 30", "set 15", "stopped 15"}},
        {"a muted player is stopped without touching its volume",
         seconds(20),
         [](VolumePlayer& player, SleepTimer&) { player.muted = true; },
         -1,
         1,
         {"set 30", "stopped 30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumePlayer player;
        player.setState(Player::StatePlaying);
        Heard heard;
        const SleepTimer::Clock::time_point start{hours(1)};
        SleepTimer::Clock::time_point clock = start;
        SleepTimer timer(
            player, [&] { return clock; }, SleepTimer::Driving::ByHand);
        timer.addObserver(&heard);
        timer.set(seconds(30));
        int stopsSeen = 0;
        const auto runTo = [&](milliseconds at) {
            while (clock < start + at) {
                clock = std::min(clock + SleepTimer::kFadeStep, start + at);
                if (player.stops > stopsSeen) {
                    stopsSeen = player.stops;
                    player.setState(Player::StateStopped);
                }
                timer.tick();
            }
        };
        runTo(c.actAt);
        const int stopsBefore = player.stops;
        const std::size_t volumesBefore = player.volumes.size();
        c.act(player, timer);
        const int userStops = player.stops - stopsBefore;
        if (c.volumeRightAfter >= 0) {
            EXPECT_NEAR(player.volume, c.volumeRightAfter, 1e-9);
        }
        runTo(milliseconds(100'000));
        EXPECT_EQ(player.stops - userStops, c.stops);
        EXPECT_DOUBLE_EQ(player.volume, 0.8);
        if (player.muted) {
            EXPECT_EQ(player.volumes.size(), volumesBefore);
        }
        EXPECT_FALSE(timer.isSet());
        EXPECT_EQ(heard.events, c.events);
        timer.removeObserver(&heard);
    }
}

TEST(SleepTimeText, MinutesAndSecondsThenHours) {
    const std::pair<SleepTimer::Clock::duration, const char16_t*> cases[] = {
        {seconds(0), u"0:00"},
        {milliseconds(1), u"0:01"},
        {milliseconds(999), u"0:01"},
        {minutes(15), u"15:00"},
        {seconds(29 * 60 + 41), u"29:41"},
        {minutes(59) + seconds(59), u"59:59"},
        {minutes(90), u"1:30:00"},
        {hours(24), u"24:00:00"},
    };
    for (const auto& [left, text] : cases) {
        EXPECT_EQ(sleepTimeText(left), Foundation::EString(text))
            << duration_cast<milliseconds>(left).count();
    }
}

} // namespace
