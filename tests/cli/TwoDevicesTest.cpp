// kestrova-cli playing on two sound devices at once: a private sound server
// with two null sinks, whose monitors show what reached each.
#include "foundation/EConfig.h"
#include "settings/SettingsKeys.h"
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalStation.h"
#include "tests/support/PrivatePulse.h"
#include "tests/support/StationMedia.h"
#include "tests/support/ToneCheck.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

using CliTests::RunningCli;

namespace {

constexpr std::size_t npos = std::string::npos;
const std::vector<std::string> kSinks{"KestrovaCliSinkA", "KestrovaCliSinkB"};

// The number `--devices` gives the device whose name contains sink; 0 when
// it is not listed.
int deviceNumber(const std::string& listing, const std::string& sink) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos && line.find(sink, colon) != std::string::npos) {
            return std::atoi(line.substr(0, colon).c_str());
        }
    }
    return 0;
}

TEST(TwoDevices, BothSinksReceiveTheStation) {
    TestSupport::PrivatePulse pulse;
    ASSERT_TRUE(pulse.start(kSinks)) << pulse.error();
    // The private server's address is in the test's environment now, which
    // the program inherits.
    const std::vector<std::string> environment{"SDL_AUDIODRIVER=pulseaudio"};
    const ChildResult listing = runChild(KESTROVA_CLI_PATH, {"--devices"}, environment);
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    const int first = deviceNumber(listing.out, kSinks[0]);
    const int second = deviceNumber(listing.out, kSinks[1]);
    ASSERT_GT(first, 0) << listing.out;
    ASSERT_GT(second, 0) << listing.out;
    ASSERT_NE(first, second) << listing.out;

    ScratchFolder folder;
    std::filesystem::create_directories(folder.file("config"));
    Foundation::EConfig settings;
    settings.setRootName(u"Kestrova");
    settings.setString(
        Keys::PlayOnDevices,
        Foundation::EString::fromUtf8(std::to_string(first) + "," + std::to_string(second)));
    ASSERT_TRUE(settings.save(Foundation::EString::fromUtf8(folder.file("config/kestrova.xml"))));

    TestSupport::LocalStation station;
    ASSERT_NE(CliTests::startMp3Station(station, "/live.mp3"), nullptr) << station.error();
    std::vector<std::string> recordings;
    std::vector<std::unique_ptr<TestSupport::BackgroundProcess>> recorders;
    for (const std::string& sink : kSinks) {
        recordings.push_back(folder.file(sink + ".raw"));
        recorders.push_back(std::make_unique<TestSupport::BackgroundProcess>());
        ASSERT_TRUE(pulse.recordMonitor(sink, recordings.back(), *recorders.back()));
    }

    RunningCli cli;
    ASSERT_TRUE(cli.start(
        {"--config-dir", folder.file("config"), "--seconds", "300", station.url("/live.mp3")},
        environment));
    EXPECT_NE(cli.waitForText(CliTests::kStationName), npos) << cli.output();
    // The monitors have recorded since before the start: two more seconds
    // each from now on.
    for (const std::string& file : recordings) {
        std::error_code ignored;
        const std::uintmax_t now = std::filesystem::file_size(file, ignored);
        EXPECT_TRUE(CliTests::waitForFileSize(file, now + 44100 * 4 * 2)) << file;
    }
    EXPECT_EQ(cli.stop(), 0) << cli.output();
    for (std::size_t i = 0; i < kSinks.size(); ++i) {
        recorders[i]->stop();
        EXPECT_TRUE(TestSupport::carriesTone(CliTests::readPcm(recordings[i]), 2, 44100,
                                             TestSupport::kMediaToneHz))
            << kSinks[i];
    }
}

} // namespace
