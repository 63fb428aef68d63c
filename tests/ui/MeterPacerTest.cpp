#include "ui/MeterPacer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <vector>

namespace {

using UI::MeterPacer;
using UI::PeakLevels;
using Clock = MeterPacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kFull = 32768;
constexpr std::int64_t kTicks = 400; // 6 s of meter
const Clock::duration kFrame = microseconds(16667);

int packed(int left, int right) {
    return left | (right << 16);
}

// A level that changes at given times (ms after the meter came on), never on
// a tick's own time.
struct LevelScript {
    const char* name;
    std::map<int, int> changes; // ms -> packed level
    [[nodiscard]] int levelAt(double ms) const {
        int level = 0;
        for (const auto& [at, value] : changes) {
            if (at <= ms) {
                level = value;
            }
        }
        return level;
    }
};

void PrintTo(const LevelScript& script, std::ostream* out) {
    *out << script.name;
}

// What a timer firing every 15 ms shows: levels after each tick k (index k).
std::vector<PeakLevels> everyTick(const LevelScript& script) {
    std::vector<PeakLevels> shown(1);
    PeakLevels levels;
    for (std::int64_t tick = 1; tick <= kTicks; ++tick) {
        levels.take(script.levelAt(static_cast<double>(tick) * 15.0), 1.0);
        shown.push_back(levels);
    }
    return shown;
}

class MeterPacerTest : public testing::TestWithParam<LevelScript> {};

// The UI thread wakes when the level changes (the sound path's doorbell) and
// when the pacer asks, at most once a frame. After every wake the levels are
// those the 15 ms timer has after the same tick, to the last bit, and no row
// change of the timer's goes unshown for longer than a frame.
TEST_P(MeterPacerTest, SparseWakesShowWhatA15MsTimerShows) {
    const LevelScript& script = GetParam();
    const std::vector<PeakLevels> reference = everyTick(script);
    const Clock::time_point origin{};
    const auto at = [&](double ms) {
        return origin + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double, std::milli>(ms));
    };
    MeterPacer pacer;
    pacer.start(origin);
    pacer.setLevel(script.levelAt(0), 1.0);
    Clock::time_point lastPaint = origin - kFrame;
    std::vector<std::int64_t> paintedTicks; // the tick shown by each paint
    int wakes = 0;
    const Clock::time_point end = at(kTicks * 15.0);
    std::optional<Clock::time_point> asked = pacer.nextChange();
    auto changes = script.changes.begin();
    while (true) {
        // The earlier of the pacer's own wake (not within a frame of the
        // last paint) and the next change of the level.
        std::optional<Clock::time_point> wake;
        if (asked) {
            wake = std::max(*asked, lastPaint + kFrame);
        }
        while (changes != script.changes.end() && at(changes->first) <= origin) {
            ++changes;
        }
        if (changes != script.changes.end() && (!wake || at(changes->first) < *wake)) {
            wake = at(changes->first);
            ++changes;
        }
        if (!wake || *wake > end) {
            break;
        }
        ++wakes;
        const PeakLevels before = pacer.levels();
        pacer.catchUp(*wake);
        const std::int64_t tick = pacer.ticksDone();
        ASSERT_EQ(pacer.levels().left, reference[tick].left) << "after tick " << tick;
        ASSERT_EQ(pacer.levels().right, reference[tick].right) << "after tick " << tick;
        if (!pacer.levels().sameRows(before)) {
            lastPaint = *wake;
            paintedTicks.push_back(tick);
        }
        pacer.setLevel(
            script.levelAt(std::chrono::duration<double, std::milli>(*wake - origin).count()), 1.0);
        asked = pacer.nextChange();
    }
    // Every tick at which the timer's rows change is shown by a paint at
    // most a frame (two ticks) later.
    for (std::int64_t tick = 1; tick < kTicks - 2; ++tick) {
        if (reference[tick].sameRows(reference[tick - 1])) {
            continue;
        }
        const bool shown = std::any_of(paintedTicks.begin(), paintedTicks.end(),
                                       [&](std::int64_t t) { return t >= tick && t <= tick + 2; });
        EXPECT_TRUE(shown) << "the rows of tick " << tick << " were never painted";
    }
    EXPECT_LT(wakes, kTicks) << "woke more often than a 15 ms timer";
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MeterPacerTest,
    testing::Values(LevelScript{"SilenceAfterALoudPassage", {{7, packed(kFull, kFull)}, {1003, 0}}},
                    LevelScript{"SteadyTone", {{2, packed(4096, 4100)}}},
                    LevelScript{"StepsUpAndDown",
                                {{7, packed(9000, 20000)},
                                 {508, packed(30000, 3000)},
                                 {1201, packed(2000, 2000)},
                                 {1900, packed(16000, 12000)},
                                 {2404, 0}}},
                    LevelScript{"MusicLikeEveryBlock",
                                [] {
                                    // A new level every audio block (93 ms), as music.
                                    std::map<int, int> changes;
                                    std::uint32_t seed = 12345;
                                    for (int ms = 4; ms < 6000; ms += 93) {
                                        seed = seed * 1103515245u + 12345u;
                                        const int value = static_cast<int>((seed >> 16) & 0x7FFF);
                                        changes[ms] = packed(value, kFull - 1 - value);
                                    }
                                    return changes;
                                }()}),
    [](const testing::TestParamInfo<LevelScript>& param) { return std::string(param.param.name); });

TEST(MeterPacer, ALevelThatHoldsLetsTheBarsRestForGood) {
    MeterPacer pacer;
    const Clock::time_point origin{};
    pacer.start(origin);
    pacer.setLevel(packed(kFull, kFull / 2), 1.0);
    ASSERT_EQ(pacer.nextChange(), origin + MeterPacer::kTick) << "the rise shows at the first tick";
    pacer.catchUp(origin + MeterPacer::kTick);
    EXPECT_EQ(pacer.nextChange(), std::nullopt);

    // Silence: the bars fall for a while, then rest.
    pacer.setLevel(0, 1.0);
    int wakes = 0;
    while (const std::optional<Clock::time_point> next = pacer.nextChange()) {
        pacer.catchUp(*next);
        ASSERT_LT(++wakes, 100);
    }
    EXPECT_EQ(PeakLevels::rows(pacer.levels().left), 0);
    EXPECT_GT(wakes, 10) << "the fall is gradual";

    // An hour later, the first wake runs the missed ticks and nothing shows.
    EXPECT_FALSE(pacer.catchUp(origin + std::chrono::hours(1)));
    EXPECT_EQ(pacer.ticksDone(), 3600 * 1000 / 15);
}

TEST(MeterPacer, FollowsTheGainFromTheWakeOn) {
    MeterPacer pacer;
    const Clock::time_point origin{};
    pacer.start(origin);
    pacer.setLevel(packed(kFull, kFull), 0.25);
    pacer.catchUp(origin + milliseconds(16));
    EXPECT_EQ(pacer.levels().left, 0.25);
    pacer.setLevel(packed(kFull, kFull), 0.0);
    pacer.catchUp(origin + milliseconds(31));
    EXPECT_EQ(pacer.levels().left, 0.2);
}

} // namespace
