// kestrova-cli's --sleep: the timer runs out, the sound fades, the player
// stops and the program exits as after a normal stop.
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalStation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using CliTests::RunningCli;

namespace {

constexpr std::size_t npos = std::string::npos;

// The RMS of each 100 ms block of 44.1 kHz stereo.
std::vector<double> blockLevels(const std::vector<int16_t>& pcm) {
    constexpr std::size_t kBlock = 4410 * 2;
    std::vector<double> levels;
    for (std::size_t start = 0; start + kBlock <= pcm.size(); start += kBlock) {
        double sum = 0;
        for (std::size_t i = start; i < start + kBlock; ++i) {
            sum += static_cast<double>(pcm[i]) * pcm[i];
        }
        levels.push_back(std::sqrt(sum / kBlock));
    }
    return levels;
}

TEST(CliSleep, FadesOutStopsAndExitsNormally) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    TestSupport::LocalStation station;
    ASSERT_NE(CliTests::startMp3Station(station, "/live.mp3"), nullptr) << station.error();

    const std::string sound = folder.file("sound.raw");
    RunningCli cli;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "120", "--sleep",
                           "3s", station.url("/live.mp3")},
                          CliTests::diskOutput(sound)));
    const std::size_t set = cli.waitForText("Sleep timer set, the player stops in 0:03");
    ASSERT_NE(set, npos) << cli.output();
    const std::size_t ranOut = cli.waitForText("Sleep timer ran out, stopping", set);
    ASSERT_NE(ranOut, npos) << cli.output();
    EXPECT_NE(cli.waitForText("Stopped..", ranOut), npos) << cli.output();
    EXPECT_EQ(cli.waitForExit(), 0) << cli.output();
    // Three seconds of counting and ten of fading, well before --seconds.
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(12));
    EXPECT_LT(took, std::chrono::seconds(100));

    // The tone at full level, then a fade through every level down to
    // silence: a cut would leave hardly any block in between.
    const std::vector<double> levels = blockLevels(CliTests::readPcm(sound));
    ASSERT_FALSE(levels.empty());
    const double full = *std::max_element(levels.begin(), levels.end());
    ASSERT_GT(full, 1000.0);
    const auto loudest = std::max_element(levels.begin(), levels.end());
    std::size_t between = 0;
    for (auto it = loudest; it != levels.end(); ++it) {
        if (*it > full * 0.1 && *it < full * 0.9) {
            ++between;
        }
    }
    EXPECT_GE(between, 50u) << "of " << levels.size() << " blocks";
    // The level falls as it fades: the first half of those blocks is louder
    // than the second.
    std::vector<double> fading;
    std::copy_if(loudest, levels.end(), std::back_inserter(fading),
                 [full](double level) { return level > full * 0.1 && level < full * 0.9; });
    ASSERT_FALSE(fading.empty());
    EXPECT_GT(fading[fading.size() / 4], fading[fading.size() * 3 / 4]);
}

TEST(CliSleep, TakesHoursMinutesAndSeconds) {
    for (const char* time : {"90s", "30m", "1h", "1h30m", "1h30m15s", "2m5s", "45", "24h"}) {
        const ChildResult run = runChild(KESTROVA_CLI_PATH, {"--sleep", time, "--help"});
        EXPECT_EQ(run.exitCode, 0) << time << ": " << run.err;
    }
}

} // namespace
