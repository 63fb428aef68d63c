// kestrova-cli playing stations whose addresses carry no playlist ending
// ("/listen", "/tunein?id=7") but answer with a PLS, M3U, ASX or XSPF text,
// as many stations hand them out; and giving up on one that lists itself.
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalStation.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>

using CliTests::RunningCli;
using TestSupport::LocalHttpServer;
using TestSupport::Reply;

namespace {

constexpr std::size_t npos = std::string::npos;

// An answer as old and small servers give it: an HTTP/1.0 status line, the
// Content-Type (none when empty) and the body until the connection closes.
std::string plainAnswer(const std::string& type, const std::string& body) {
    return "HTTP/1.0 200 OK\r\n" + (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" +
           body;
}

// An HTTP/1.1 answer whose body comes in two chunks.
std::string chunkedAnswer(const std::string& type, const std::string& body) {
    const auto chunk = [](const std::string& part) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", part.size());
        return std::string(size) + "\r\n" + part + "\r\n";
    };
    const std::size_t half = body.size() / 2;
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunk(body.substr(0, half)) + chunk(body.substr(half)) + "0\r\n\r\n";
}

struct AnswerCase {
    const char* name;
    const char* path; // what the station hands out
    // The raw answer for a playlist listing the station's address, to an
    // HTTP/1.1 request or to an HTTP/1.0 one.
    std::string (*answer)(const std::string& station, bool http11);
};

void PrintTo(const AnswerCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

const AnswerCase kAnswers[] = {
    {"PlsAtListen", "/listen",
     [](const std::string& station, bool) {
         return plainAnswer("audio/x-scpls", CliTests::plsPlaylist({station}));
     }},
    {"M3uAtTuneinQuery", "/tunein?id=7",
     [](const std::string& station, bool) {
         return plainAnswer("audio/x-mpegurl",
                            "#EXTM3U\r\n#EXTINF:-1,Kestrova Test\r\n" + station + "\r\n");
     }},
    // Chunked to the audio module's HTTP/1.1 request, plain to the playlist
    // download's HTTP/1.0 one, as web servers do with generated answers.
    {"PlsAsPlainTextChunked", "/radio",
     [](const std::string& station, bool http11) {
         const std::string type = "text/plain; charset=iso-8859-1";
         const std::string body =
             "[playlist]\nNumberOfEntries=1\nFile1=" + station + "\nTitle1=Caf\xE9 Radio\n";
         return http11 ? chunkedAnswer(type, body) : plainAnswer(type, body);
     }},
    {"M3uWithoutType", "/stream",
     [](const std::string& station, bool) {
         return plainAnswer("", "#EXTINF:-1,Radio \xC0 la carte\n" + station + "\n");
     }},
    {"AsxAsOctetStream", "/asx?station=1",
     [](const std::string& station, bool) {
         return plainAnswer("application/octet-stream", "<ASX version=\"3.0\"><Entry><Ref href=\"" +
                                                            station + "\"/></Entry></ASX>");
     }},
    {"Xspf", "/station/playlist",
     [](const std::string& station, bool) {
         return plainAnswer(
             "application/xspf+xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n<trackList>\n"
             "<track><title>Kestrova</title><location>" +
                 station + "</location></track>\n</trackList>\n</playlist>\n");
     }},
};

class PlaylistAnswer : public ::testing::TestWithParam<AnswerCase> {};

// The address is opened, turns out to be a playlist, is resolved in its
// place like a ".pls" address, and the station it lists plays, without an
// error on the way.
TEST_P(PlaylistAnswer, ResolvesAndPlaysTheStation) {
    TestSupport::LocalStation station;
    ASSERT_NE(CliTests::startMp3Station(station, "/live.mp3"), nullptr) << station.error();
    const std::string stationAddress = station.url("/live.mp3");
    LocalHttpServer playlists;
    const AnswerCase& answerCase = GetParam();
    ASSERT_TRUE(playlists.start([&](const TestSupport::RecordedRequest& request) {
        if (LocalHttpServer::targetOf(request) != answerCase.path) {
            return Reply::send(LocalHttpServer::response("404 Not Found", "not here"));
        }
        const std::string requestLine = request.bytes.substr(0, request.bytes.find("\r\n"));
        const bool http11 = requestLine.size() >= 8 &&
                            requestLine.compare(requestLine.size() - 8, 8, "HTTP/1.1") == 0;
        return Reply::send(answerCase.answer(stationAddress, http11));
    }));
    const std::string address = playlists.url(GetParam().path);

    ScratchFolder folder;
    const std::string sound = folder.file("sound.raw");
    RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", address},
                          CliTests::diskOutput(sound)));
    const std::size_t connecting = cli.waitForText("Connecting to " + address);
    ASSERT_NE(connecting, npos) << cli.output();
    const std::size_t retrieving = cli.waitForText("Retrieving playlist, " + address, connecting);
    ASSERT_NE(retrieving, npos) << cli.output();
    const std::size_t playing = cli.waitForText("Connecting to " + stationAddress, retrieving);
    ASSERT_NE(playing, npos) << cli.output();
    EXPECT_NE(cli.waitForText(CliTests::kStationName, playing), npos) << cli.output();
    EXPECT_TRUE(CliTests::waitForFileSize(sound, 44100 * 4 * 2)) << cli.output();

    const std::vector<std::string> texts = cli.texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) {
                                return text.rfind("Connect error", 0) == 0 ||
                                       text == "Could not retrieve playlist..";
                            }),
              0)
        << cli.output();
    EXPECT_EQ(cli.stop(), 0) << cli.output();
}

INSTANTIATE_TEST_SUITE_P(Answers, PlaylistAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& param) {
                             return std::string(param.param.name);
                         });

// A playlist answer that lists its own address is resolved once; meeting it
// again is a failed playlist, and with nothing else to try the player gives
// up instead of going round for ever.
TEST(PlaylistAnswerLoop, AnswerListingItselfGivesUp) {
    LocalHttpServer playlists;
    // The port is known only once the server runs, and the answer names it.
    ASSERT_TRUE(playlists.start([&playlists](const TestSupport::RecordedRequest&) {
        return Reply::send(
            plainAnswer("audio/x-scpls", CliTests::plsPlaylist({playlists.url("/listen")})));
    }));
    const std::string address = playlists.url("/listen");

    ScratchFolder folder;
    RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", address},
                          CliTests::diskOutput(folder.file("sound.raw"))));
    EXPECT_EQ(cli.waitForExit(), 3) << cli.output();

    const std::vector<std::string> texts = cli.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Retrieving playlist, " + address), 2)
        << cli.output();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Could not retrieve playlist.."), 1)
        << cli.output();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "All sources failed, giving up!"), 1)
        << cli.output();
}

} // namespace

namespace {

// The other way round, which must keep working: an address with a playlist's
// mark (a ".php" script) that serves the audio itself is fetched as a
// playlist first, found to be audio, and opened.
TEST(PlaylistAnswerReverse, AudioAtAScriptAddressPlays) {
    TestSupport::LocalStation station;
    ASSERT_NE(CliTests::startMp3Station(station, "/radio.php"), nullptr) << station.error();
    const std::string address = station.url("/radio.php");

    ScratchFolder folder;
    RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", address},
                          CliTests::diskOutput(folder.file("sound.raw"))));
    const std::size_t retrieving = cli.waitForText("Retrieving playlist, " + address);
    ASSERT_NE(retrieving, npos) << cli.output();
    const std::size_t connecting = cli.waitForText("Connecting to " + address, retrieving);
    ASSERT_NE(connecting, npos) << cli.output();
    EXPECT_NE(cli.waitForText(CliTests::kStationName, connecting), npos) << cli.output();
    EXPECT_EQ(cli.stop(), 0) << cli.output();
}

} // namespace
