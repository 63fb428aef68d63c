// kestrova-cli against a hostile station (tests/tools/fault_server.py): for
// every fault the player either plays on or gives a clear message, and it
// always stops when asked or ends by itself; the harness's time limits turn
// a hang into a failure.
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/StationMedia.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

using CliTests::RunningCli;

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr const char* kFaultStation = "Kestrova Fault Station";

// The fault server as a process beside the test, on a port it picks.
class FaultServer {
public:
    // False when it could not start; log() says why.
    bool start(const std::string& folder, const std::string& defaultFault = "ok") {
        const TestSupport::MediaFile& media =
            TestSupport::stationMedia(TestSupport::MediaKind::Mp3);
        if (!media.ok()) {
            return false;
        }
        logFile_ = folder + "/fault-server-" + defaultFault + ".log";
        const std::string portFile = folder + "/fault-server-" + defaultFault + ".port";
        if (!process_.start("/usr/bin/python3",
                            {std::string(KESTROVA_SOURCE_DIR) + "/tests/tools/fault_server.py",
                             "--media", media.path, "--byte-rate", std::to_string(media.byteRate),
                             "--fault", defaultFault, "--port-file", portFile},
                            {}, logFile_)) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + CliTests::kPatience;
        while (std::chrono::steady_clock::now() < deadline && process_.running()) {
            std::ifstream in(portFile);
            if (in >> port_) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    [[nodiscard]] std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    [[nodiscard]] std::string log() const { return TestSupport::fileText(logFile_); }

private:
    TestSupport::BackgroundProcess process_;
    std::string logFile_;
    int port_ = 0;
};

// How the player meets a fault.
enum class Outcome {
    PlaysOn,    // it plays and keeps playing until stopped
    Reconnects, // it plays, loses the connection and connects again
    GivesUp,    // a clear message, then the give-up line and exit code 3
};

struct FaultCase {
    const char* name;
    const char* path;
    Outcome outcome;
    const char* line; // PlaysOn: a line that must come; GivesUp: the message line
};

void PrintTo(const FaultCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

const FaultCase kCases[] = {
    {"Plays", "/ok/live.mp3", Outcome::PlaysOn, "Fault Station Tone"},
    {"PlaysByDefault", "/live.mp3", Outcome::PlaysOn, kFaultStation},
    {"ResetAfterTheRequest", "/refuse/live.mp3", Outcome::GivesUp,
     "Connect error: Can't open the file (connection lost)"},
    {"SilentServer", "/silent/live.mp3", Outcome::GivesUp,
     "Connect error: Connection timeout (timed out)"},
    // The connection stays open: the player waits for the station.
    {"StallMidStream", "/stall/live.mp3", Outcome::PlaysOn, "Buffering.."},
    {"DroppedConnection", "/drop/live.mp3", Outcome::Reconnects, nullptr},
    // The decoder looks for a frame until the open's time limit.
    {"GarbageForAudio", "/garbage/live.mp3", Outcome::GivesUp,
     "Connect error: Connection timeout (timed out)"},
    {"OversizedMetadata", "/big-meta/live.mp3", Outcome::PlaysOn, kFaultStation},
    // Bytes that are no UTF-8 read as Windows-1252; the other blocks give
    // no title.
    {"MalformedMetadata", "/bad-meta/live.mp3", Outcome::PlaysOn, "€‚ƒ„"},
    {"TitleEvery100ms", "/titles/live.mp3", Outcome::PlaysOn, "Title 20"},
    {"OneByteASecond", "/trickle/live.mp3", Outcome::GivesUp,
     "Connect error: Connection timeout (timed out)"},
    {"RedirectLoop", "/redirect-loop/live.mp3", Outcome::GivesUp,
     "Connect error: Can't open the file (too many redirects)"},
    {"EndlessPlaylist", "/endless-playlist/station.pls", Outcome::GivesUp,
     "Could not retrieve playlist.. (too large)"},
    // Without icy-* headers: no station name, the answer read as a file.
    {"HugeContentLength", "/huge-length/live.mp3", Outcome::PlaysOn, "Playing"},
};

class FaultInjection : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override { ASSERT_TRUE(server.start(folder.file(""))) << server.log(); }

    std::size_t count(const std::string& text) const {
        const std::vector<std::string> texts = cli.texts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    ScratchFolder folder;
    FaultServer server;
    RunningCli cli;
};

TEST_P(FaultInjection, ThePlayerSurvives) {
    const FaultCase& c = GetParam();
    const std::string address = server.url(c.path);
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", address},
                          CliTests::diskOutput(folder.file("sound.raw"))));
    switch (c.outcome) {
    case Outcome::PlaysOn: {
        ASSERT_NE(
            cli.waitForLine([&](const std::string& text) { return text.find(c.line) != npos; }),
            npos)
            << cli.output() << server.log();
        EXPECT_EQ(cli.stop(), 0) << cli.output();
        EXPECT_EQ(count("All sources failed, giving up!"), 0u) << cli.output();
        break;
    }
    case Outcome::Reconnects: {
        const std::size_t lost = cli.waitForText("Connection lost..");
        ASSERT_NE(lost, npos) << cli.output();
        const std::size_t again = cli.waitForText("Connecting to " + address, lost);
        ASSERT_NE(again, npos) << cli.output();
        EXPECT_NE(cli.waitForText(kFaultStation, again), npos) << cli.output();
        EXPECT_EQ(cli.stop(), 0) << cli.output();
        break;
    }
    case Outcome::GivesUp:
        EXPECT_EQ(cli.waitForExit(), 3) << cli.output();
        EXPECT_EQ(count(c.line), 1u) << cli.output();
        EXPECT_EQ(count("All sources failed, giving up!"), 1u) << cli.output();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// Every connection is dropped: each loss is followed by a new connection
// whose stream plays and ends in its turn. On the dummy driver, which has a
// single device, an output kept open by the ended stream would leave the new
// one without an output, and its end would go unnoticed.
TEST(FaultServerDrops, EveryLossConnectsAgain) {
    ScratchFolder folder;
    FaultServer server;
    ASSERT_TRUE(server.start(folder.file(""))) << server.log();
    const std::string address = server.url("/drop/live.mp3");
    RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", address},
                          {"SDL_AUDIODRIVER=dummy"}));
    std::size_t at = 0;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const std::size_t lost = cli.waitForText("Connection lost..", at);
        ASSERT_NE(lost, npos) << cli.output();
        const std::size_t again = cli.waitForText("Connecting to " + address, lost);
        ASSERT_NE(again, npos) << cli.output();
        at = cli.waitForText(kFaultStation, again);
        ASSERT_NE(at, npos) << cli.output();
    }
    EXPECT_EQ(cli.stop(), 0) << cli.output();
}

// A server that binds its port but never listens: every connection is
// refused, chosen for the whole server by its command line.
TEST(FaultServerOption, RefusedEverywhere) {
    ScratchFolder folder;
    FaultServer server;
    ASSERT_TRUE(server.start(folder.file(""), "refuse")) << server.log();
    RunningCli cli;
    ASSERT_TRUE(cli.start(
        {"--config-dir", folder.file("config"), "--seconds", "300", server.url("/live.mp3")},
        CliTests::diskOutput(folder.file("sound.raw"))));
    EXPECT_EQ(cli.waitForExit(), 3) << cli.output();
    const std::vector<std::string> texts = cli.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Connect error: Can't open the file (connection refused)"),
              texts.end())
        << cli.output();
}

} // namespace
