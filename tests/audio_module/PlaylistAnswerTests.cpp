// Answers that are station playlists rather than audio: the module tells them
// apart by their type and first bytes, so that the player can resolve them,
// while web pages and other texts stay "not audio".
#include "audio/module/KestrovaAudio.h"
#include "tests/audio_module/TestMedia.h"
#include "tests/support/LocalHttpServer.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using TestSupport::LocalHttpServer;
using TestSupport::Reply;

namespace {

const std::string kPls = "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://s.example:8000/live\r\n"
                         "Title1=Caf\xE9 Radio\r\nLength1=-1\r\nVersion=2\r\n";

std::string answer(const std::string& status, const std::string& type, const std::string& body) {
    return status + "\r\n" + (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" + body;
}

std::string chunked(const std::string& body) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return "HTTP/1.1 200 OK\r\nContent-Type: audio/x-scpls\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

struct AnswerCase {
    const char* name;
    Reply reply;
    std::vector<int32_t> expected; // any of these codes
};

void PrintTo(const AnswerCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class PlaylistOptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (ka_init(0, 44100, 0) == 0) {
            ASSERT_EQ(ka_error_get_code(), KA_ERROR_ALREADY);
        }
        // Short, so that a playlist whose server keeps the connection open is
        // judged soon by what came.
        ka_set_config(KA_CONFIG_NET_TIMEOUT, 1500);
        ka_set_config(KA_CONFIG_NET_PLAYLIST, 1);
    }
    void TearDown() override { ka_set_config(KA_CONFIG_NET_PLAYLIST, 0); }
};

class PlaylistAnswerTest : public PlaylistOptionTest,
                           public ::testing::WithParamInterface<AnswerCase> {};

std::vector<AnswerCase> answerCases() {
    const std::string m3u = "#EXTM3U\n#EXTINF:-1,Station\nhttp://s.example/live\n";
    const std::string xspf =
        "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
        "<trackList><track><location>http://s.example/live</location></track>"
        "</trackList></playlist>";
    const std::string asx =
        "<ASX version=\"3.0\"><Entry><Ref href=\"http://s.example/live\"/></Entry></ASX>";
    return {
        {"PlsByType",
         Reply::send(answer("HTTP/1.0 200 OK", "audio/x-scpls", kPls)),
         {KA_ERROR_PLAYLIST}},
        {"PlsAsPlainText",
         Reply::send(answer("HTTP/1.0 200 OK", "text/plain", kPls)),
         {KA_ERROR_PLAYLIST}},
        {"PlsChunked", Reply::send(chunked(kPls)), {KA_ERROR_PLAYLIST}},
        {"PlsOnAnOldStatusLine",
         Reply::send(answer("ICY 200 OK", "audio/x-scpls", kPls)),
         {KA_ERROR_PLAYLIST}},
        {"PlsServerKeepsTheConnection",
         Reply::stream(answer("HTTP/1.0 200 OK", "", kPls), ""),
         {KA_ERROR_PLAYLIST}},
        {"M3uWithoutType", Reply::send(answer("HTTP/1.0 200 OK", "", m3u)), {KA_ERROR_PLAYLIST}},
        {"M3uAsMpegUrl",
         Reply::send(answer("HTTP/1.0 200 OK", "audio/x-mpegurl", m3u)),
         {KA_ERROR_PLAYLIST}},
        {"Xspf",
         Reply::send(answer("HTTP/1.0 200 OK", "application/xspf+xml", xspf)),
         {KA_ERROR_PLAYLIST}},
        {"AsxAsOctetStream",
         Reply::send(answer("HTTP/1.0 200 OK", "application/octet-stream", asx)),
         {KA_ERROR_PLAYLIST}},
        {"EmptyPlaylistType",
         Reply::send(answer("HTTP/1.0 200 OK", "audio/x-scpls", "")),
         {KA_ERROR_PLAYLIST}},
        {"HtmlPageWithAddresses",
         Reply::send(
             answer("HTTP/1.0 200 OK", "text/html",
                    "<html><body><a href=\"http://s.example/live\">Listen</a></body></html>")),
         {KA_ERROR_FILEFORM}},
        {"TextWithoutAddress",
         Reply::send(answer("HTTP/1.0 200 OK", "text/plain", "Offline.\n")),
         {KA_ERROR_FILEFORM}},
        // Binary under a playlist type is media for the decoders, which find none here.
        {"BinaryUnderAsfType",
         Reply::send(answer("HTTP/1.0 200 OK", "video/x-ms-asf", std::string(3000, '\x01'))),
         {KA_ERROR_FILEFORM, KA_ERROR_FILEOPEN}},
        {"NothingAfterTheHead",
         Reply::stream(answer("HTTP/1.0 200 OK", "audio/x-scpls", ""), ""),
         {KA_ERROR_TIMEOUT}},
    };
}

TEST_P(PlaylistAnswerTest, IsToldApartFromAudioAndPages) {
    const AnswerCase& c = GetParam();
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const auto&) { return c.reply; }));
    EXPECT_EQ(
        ka_stream_create_url(server.url("/listen").c_str(), 0, KA_STREAM_DECODE, nullptr, nullptr),
        0u);
    const int32_t code = ka_error_get_code();
    EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), code), c.expected.end())
        << "code " << code;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaylistAnswerTest, ::testing::ValuesIn(answerCases()),
                         [](const ::testing::TestParamInfo<AnswerCase>& param) {
                             return std::string(param.param.name);
                         });

// Without the option a playlist is just no audio, as before callers knew
// what to do with one; audio without a type still opens either way.
TEST_F(PlaylistOptionTest, OffMakesAPlaylistNoAudioAndUntypedAudioStillPlays) {
    LocalHttpServer server;
    ASSERT_FALSE(AudioTests::sineMp3().empty()) << "ffmpeg could not make the test audio";
    ASSERT_TRUE(server.start([](const TestSupport::RecordedRequest& request) {
        if (LocalHttpServer::targetOf(request) == "/tone") {
            return Reply::send(answer("HTTP/1.0 200 OK", "", AudioTests::sineMp3()));
        }
        return Reply::send(answer("HTTP/1.0 200 OK", "audio/x-scpls", kPls));
    }));
    ka_set_config(KA_CONFIG_NET_PLAYLIST, 0);
    EXPECT_EQ(
        ka_stream_create_url(server.url("/listen").c_str(), 0, KA_STREAM_DECODE, nullptr, nullptr),
        0u);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_FILEFORM);

    ka_set_config(KA_CONFIG_NET_TIMEOUT, 30000);
    for (const uint32_t playlistOption : {0u, 1u}) {
        SCOPED_TRACE(playlistOption);
        ka_set_config(KA_CONFIG_NET_PLAYLIST, playlistOption);
        const uint32_t handle = ka_stream_create_url(server.url("/tone").c_str(), 0,
                                                     KA_STREAM_DECODE, nullptr, nullptr);
        ASSERT_NE(handle, 0u) << ka_error_get_code();
        ka_channel_info info{};
        ASSERT_EQ(ka_channel_get_info(handle, &info), 1);
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(KA_CTYPE_MP3));
        EXPECT_EQ(ka_stream_free(handle), 1);
    }
}

} // namespace
