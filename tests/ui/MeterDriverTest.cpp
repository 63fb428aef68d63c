#include "ui/MeterDriver.h"

#include "tests/core/CoreTestSupport.h"
#include "tests/ui/UiWait.h"
#include "ui/PeakMeter.h"

#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr int kFull = 32768;

int packed(int left, int right) {
    return left | (right << 16);
}

// A player whose level the test sets, as the sound path would, from
// another thread, ringing the meter's doorbell on a move.
class LevelPlayer : public CoreTests::ScriptedPlayer {
public:
    int getLevel() override { return level.load(); }
    double getVolume() override { return volume; }
    void setLevelWatcher(Player::LevelWatcher* newWatcher, int newStep) override {
        watcher = newWatcher;
        step = newStep;
    }
    // Runs on a thread of its own, as the output's device thread.
    void soundPathSets(int packedLevel) {
        std::thread device([this, packedLevel] {
            level = packedLevel;
            if (Player::LevelWatcher* told = watcher.load()) {
                told->levelMoved();
            }
        });
        device.join();
    }

    std::atomic<int> level{0};
    std::atomic<Player::LevelWatcher*> watcher{nullptr};
    int step = 0;
    double volume = 1.0;
};

class MeterDriverTest : public testing::Test {
protected:
    MeterDriverTest() : driver(meter, player) {
        meter.setOn(true);
        meter.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&meter));
    }
    ~MeterDriverTest() override { driver.stop(); }

    int leftRows() const { return UI::PeakLevels::rows(meter.levels().left); }

    LevelPlayer player;
    UI::PeakMeter meter;
    UI::MeterDriver driver;
};

// At rest the meter has no timer; a move of the level rings it awake, the
// bars rise at the next tick and fall back tick by tick, then rest again.
TEST_F(MeterDriverTest, RestsUntilTheSoundPathRingsAndShowsTheMove) {
    driver.start();
    EXPECT_EQ(player.step, UI::MeterDriver::kDoorbellStep);
    ASSERT_NE(player.watcher.load(), nullptr);
    QTest::qWait(300);
    const std::uint64_t resting = driver.wakeUps();
    QTest::qWait(500);
    EXPECT_EQ(driver.wakeUps(), resting) << "silence woke the meter";

    player.soundPathSets(packed(kFull, kFull / 2));
    ASSERT_TRUE(UiTests::waitUntil([&] { return leftRows() == UI::kMeterRows; }, 2000));
    EXPECT_EQ(UI::PeakLevels::rows(meter.levels().right), UI::kMeterRows / 2);

    player.soundPathSets(0);
    ASSERT_TRUE(UiTests::waitUntil([&] { return leftRows() == 0; }, 3000));
    // About 22 ticks of fall, each shown at most once a frame.
    const std::uint64_t fell = driver.wakeUps();
    EXPECT_LE(fell - resting, 40u);
    QTest::qWait(500);
    EXPECT_EQ(driver.wakeUps(), fell) << "the bars came to rest";

    driver.stop();
    EXPECT_EQ(player.watcher.load(), nullptr) << "the sound path let go of the meter";
}

// A move smaller than the doorbell's step, and a hidden meter, wake nothing.
TEST_F(MeterDriverTest, HiddenOrBarelyMovingWakesNothing) {
    player.level = packed(kFull / 4, kFull / 4);
    driver.start();
    ASSERT_TRUE(UiTests::waitUntil([&] { return leftRows() == UI::kMeterRows / 4; }, 2000));
    QTest::qWait(200);
    const std::uint64_t resting = driver.wakeUps();
    // The sound path compares with the step itself; below it, no ring.
    player.level = packed(kFull / 4 + UI::MeterDriver::kDoorbellStep - 1, kFull / 4);
    QTest::qWait(300);
    EXPECT_EQ(driver.wakeUps(), resting);

    meter.hide();
    QTest::qWait(100);
    const std::uint64_t hidden = driver.wakeUps();
    player.soundPathSets(packed(kFull, kFull));
    QTest::qWait(300);
    EXPECT_EQ(driver.wakeUps(), hidden) << "the doorbell is off while nobody sees the bars";
    EXPECT_EQ(leftRows(), UI::kMeterRows / 4) << "nothing painted while hidden";

    // Shown again, the bars catch up at once.
    meter.show();
    EXPECT_TRUE(UiTests::waitUntil([&] { return leftRows() == UI::kMeterRows; }, 2000));
}

// With "Adjust by volume" the bars take the volume from the next tick on.
TEST_F(MeterDriverTest, FollowsTheVolumeWhenAsked) {
    player.level = packed(kFull, kFull);
    player.volume = 0.5;
    driver.start();
    ASSERT_TRUE(UiTests::waitUntil([&] { return leftRows() == UI::kMeterRows; }, 2000));
    driver.setFollowsVolume(true);
    ASSERT_TRUE(UiTests::waitUntil([&] { return leftRows() == UI::kMeterRows / 2; }, 3000));
    player.volume = 0.25;
    driver.wake();
    EXPECT_TRUE(UiTests::waitUntil([&] { return leftRows() == UI::kMeterRows / 4; }, 3000));
}

} // namespace
