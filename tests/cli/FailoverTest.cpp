// kestrova-cli moving past sources that do not play: a refused port, a
// server that never answers, a web page; and giving up when none plays.
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalStation.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

using CliTests::RunningCli;
using TestSupport::LocalHttpServer;
using TestSupport::Reply;

namespace {

constexpr std::size_t npos = std::string::npos;

bool isConnectError(const std::string& text) {
    return text.rfind("Connect error: ", 0) == 0;
}

// Dead sources: "/silent" accepts and then sends nothing; "/page.html" is a
// web page, not audio.
class DeadSources {
public:
    bool start() {
        return server.start([](const TestSupport::RecordedRequest& request) {
            if (LocalHttpServer::targetOf(request) == "/silent") {
                return Reply::hold();
            }
            return Reply::send(LocalHttpServer::response(
                "200 OK", "<html><head><title>Radio</title></head><body>Listen here</body></html>",
                "Content-Type: text/html\r\n"));
        });
    }
    std::string address(const char* what) const {
        if (std::string(what) == "refused") {
            return "http://127.0.0.1:" + std::to_string(CliTests::refusedPort()) + "/stream";
        }
        return server.url(what);
    }

private:
    LocalHttpServer server;
};

struct DeadCase {
    const char* name;
    const char* source; // "refused", "/silent" or "/page.html"
    const char* error;  // the exact connect-error line, or null for any
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DeadCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

const DeadCase kDeadSources[] = {
    {"RefusedPort", "refused", nullptr},
    {"SilentServer", "/silent", "Connect error: Connection timeout (timed out)"},
    {"HtmlPage", "/page.html", nullptr},
};

class DeadFirstSource : public ::testing::TestWithParam<DeadCase> {};

// A playlist whose first entry is dead and whose second is the station: the
// player reports the failure and plays the station.
TEST_P(DeadFirstSource, IsSkippedAndTheStationPlays) {
    TestSupport::LocalStation station;
    ASSERT_NE(CliTests::startMp3Station(station, "/live.mp3"), nullptr) << station.error();
    DeadSources dead;
    ASSERT_TRUE(dead.start());
    const std::string deadAddress = dead.address(GetParam().source);
    const std::string stationAddress = station.url("/live.mp3");
    LocalHttpServer playlists;
    ASSERT_TRUE(playlists.start(LocalHttpServer::routes(
        {{"/list.pls",
          LocalHttpServer::response("200 OK", CliTests::plsPlaylist({deadAddress, stationAddress}),
                                    "Content-Type: audio/x-scpls\r\n")}})));
    const std::string playlist = playlists.url("/list.pls");

    ScratchFolder folder;
    RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", playlist},
                          CliTests::diskOutput(folder.file("sound.raw"))));
    const std::size_t retrieving = cli.waitForText("Retrieving playlist, " + playlist);
    ASSERT_NE(retrieving, npos) << cli.output();
    const std::size_t first = cli.waitForText("Connecting to " + deadAddress, retrieving);
    ASSERT_NE(first, npos) << cli.output();
    const std::size_t error = cli.waitForLine(isConnectError, first);
    ASSERT_NE(error, npos) << cli.output();
    if (GetParam().error != nullptr) {
        EXPECT_EQ(cli.texts()[error], GetParam().error);
    }
    const std::size_t second = cli.waitForText("Connecting to " + stationAddress, error);
    ASSERT_NE(second, npos) << cli.output();
    EXPECT_EQ(second, error + 1) << cli.output();
    EXPECT_NE(cli.waitForText(CliTests::kStationName, second), npos) << cli.output();
    EXPECT_EQ(cli.stop(), 0) << cli.output();
}

INSTANTIATE_TEST_SUITE_P(Sources, DeadFirstSource, ::testing::ValuesIn(kDeadSources),
                         [](const ::testing::TestParamInfo<DeadCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// When every source fails the player says so once and the program ends by
// itself with its give-up code.
TEST(Failover, AllSourcesDeadGivesUp) {
    DeadSources dead;
    ASSERT_TRUE(dead.start());
    const std::vector<std::string> sources{dead.address("refused"), dead.address("/page.html")};
    LocalHttpServer playlists;
    ASSERT_TRUE(playlists.start(LocalHttpServer::routes(
        {{"/list.pls", LocalHttpServer::response("200 OK", CliTests::plsPlaylist(sources),
                                                 "Content-Type: audio/x-scpls\r\n")}})));

    ScratchFolder folder;
    RunningCli cli;
    ASSERT_TRUE(cli.start(
        {"--config-dir", folder.file("config"), "--seconds", "300", playlists.url("/list.pls")},
        CliTests::diskOutput(folder.file("sound.raw"))));
    EXPECT_EQ(cli.waitForExit(), 3) << cli.output();

    const std::vector<std::string> texts = cli.texts();
    for (const std::string& source : sources) {
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connecting to " + source), 1)
            << cli.output();
    }
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), isConnectError), 2) << cli.output();
    const auto gaveUp = std::find(texts.begin(), texts.end(), "All sources failed, giving up!");
    ASSERT_NE(gaveUp, texts.end()) << cli.output();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "All sources failed, giving up!"), 1);
    // Nothing is tried after giving up.
    EXPECT_EQ(
        std::count_if(gaveUp, texts.end(),
                      [](const std::string& text) { return text.rfind("Connecting to ", 0) == 0; }),
        0)
        << cli.output();
}

} // namespace
