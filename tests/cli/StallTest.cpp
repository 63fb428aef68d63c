// kestrova-cli when the station's source falters: a pause the player rides
// out, and a source that goes away for good and comes back.
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"
#include "tests/support/ToneCheck.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using CliTests::RunningCli;

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr unsigned kRate = 44100;
constexpr std::size_t kBytesPerSecond = kRate * 2 * 2;

// Whether the last second of the disk output satisfies check; the file
// grows in real time while the output is open.
bool waitForLastSecond(const std::string& file,
                       const std::function<bool(const std::vector<int16_t>&)>& check) {
    const auto deadline = std::chrono::steady_clock::now() + CliTests::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<int16_t> pcm = CliTests::readPcm(file);
        const std::size_t samples = kBytesPerSecond / 2;
        if (pcm.size() >= samples &&
            check(std::vector<int16_t>(pcm.end() - static_cast<std::ptrdiff_t>(samples),
                                       pcm.end()))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool silent(const std::vector<int16_t>& pcm) {
    const TestSupport::ToneMeasure measure =
        TestSupport::measureTone(pcm, 2, 0, kRate, TestSupport::kMediaToneHz);
    return measure.blocks > 0 && measure.silentBlocks == measure.blocks;
}

bool tone(const std::vector<int16_t>& pcm) {
    return TestSupport::carriesTone(pcm, 2, kRate, TestSupport::kMediaToneHz);
}

std::size_t countOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

class SourceTrouble : public ::testing::Test {
protected:
    void SetUp() override {
        source = CliTests::startMp3Station(station, "/live.mp3");
        ASSERT_NE(source, nullptr) << station.error();
        address = station.url("/live.mp3");
        ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", address},
                              CliTests::diskOutput(sound)));
        playing = cli.waitForText(CliTests::kStationName);
        ASSERT_NE(playing, npos) << cli.output();
    }

    TestSupport::LocalStation station;
    TestSupport::StationSource* source = nullptr;
    std::string address;
    ScratchFolder folder;
    const std::string sound = folder.file("sound.raw");
    RunningCli cli;
    std::size_t playing = npos;
};

// A source that stops sending for longer than the player has buffered: the
// output falls silent, the player says it is buffering, and the tone comes
// back with a "Playing" line once the source sends again, on the same
// connection.
TEST_F(SourceTrouble, PauseStallsAndPlayResumes) {
    ASSERT_TRUE(waitForLastSecond(sound, tone)) << cli.output();
    // Counted from here: the start may have had a short stall of its own.
    const std::size_t beforePause = cli.texts().size();
    source->pause(true);
    EXPECT_TRUE(waitForLastSecond(sound, silent)) << cli.output();
    const std::size_t buffering = cli.waitForText("Buffering..", beforePause);
    EXPECT_NE(buffering, npos) << cli.output();
    source->pause(false);
    EXPECT_TRUE(waitForLastSecond(sound, tone)) << cli.output();
    EXPECT_NE(cli.waitForText("Playing", buffering == npos ? beforePause : buffering), npos)
        << cli.output();
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::vector<std::string> texts = cli.texts();
    EXPECT_EQ(countOf(texts, "Connection lost.."), 0u) << cli.output();
    EXPECT_EQ(countOf(texts, "Connecting to " + address), 1u) << cli.output();
}

// The source goes away, so the server ends the stream: the player says the
// connection was lost and connects again, and plays once the source is back.
TEST_F(SourceTrouble, ClosedStreamReconnects) {
    source->stop();
    const std::size_t lost = cli.waitForText("Connection lost..", playing);
    ASSERT_NE(lost, npos) << cli.output();
    const TestSupport::MediaFile& media = TestSupport::stationMedia(TestSupport::MediaKind::Mp3);
    TestSupport::SourceOptions options;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    options.name = CliTests::kStationName;
    ASSERT_NE(station.addSource("/live.mp3", media.bytes, options), nullptr) << station.error();

    const std::size_t again = cli.waitForText("Connecting to " + address, lost);
    ASSERT_NE(again, npos) << cli.output();
    EXPECT_NE(cli.waitForText(CliTests::kStationName, again), npos) << cli.output();
    EXPECT_EQ(cli.stop(), 0) << cli.output();
    EXPECT_EQ(countOf(cli.texts(), "All sources failed, giving up!"), 0u) << cli.output();
}

} // namespace
