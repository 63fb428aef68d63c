// MP3 over http(s), which the module reads and decodes without FFmpeg:
// body forms, redirects, proxies, files with a length, and failures.
#include "audio/module/KestrovaAudio.h"
#include "tests/audio_module/TestMedia.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestCertificates.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using AudioTests::Collector;
using TestSupport::LocalHttpServer;
using TestSupport::RecordedRequest;
using TestSupport::Reply;

namespace {

class HttpMp3Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(AudioTests::sineMp3().empty()) << "ffmpeg could not make the test audio";
        if (ka_init(0, 44100, 0) == 0) {
            ASSERT_EQ(ka_error_get_code(), KA_ERROR_ALREADY);
        }
        ka_set_config(KA_CONFIG_NET_TIMEOUT, 30000);
        ka_set_config(KA_CONFIG_NET_BUFFER, 1000);
    }
    void TearDown() override {
        for (uint32_t handle : handles_) {
            EXPECT_EQ(ka_stream_free(handle), 1);
        }
        ka_set_config_ptr(KA_CONFIG_NET_PROXY, nullptr);
        ka_set_config_ptr(KA_CONFIG_NET_AGENT, nullptr);
        ka_set_config_ptr(KA_CONFIG_NET_CAFILE, nullptr);
    }
    uint32_t open(const std::string& url, Collector* download = nullptr) {
        const uint32_t handle =
            ka_stream_create_url(url.c_str(), 0, KA_STREAM_DECODE,
                                 download ? &AudioTests::downloadInto : nullptr, download);
        if (handle != 0) {
            handles_.push_back(handle);
        }
        return handle;
    }
    // Reads decoded audio until the source ends, as an output would.
    static std::vector<int16_t> drain(uint32_t handle) {
        std::vector<int16_t> pcm;
        std::vector<int16_t> block(4096);
        const bool ended = AudioTests::waitUntil([&] {
            const uint32_t got = ka_channel_get_data(handle, block.data(), 8192);
            EXPECT_NE(got, 0xFFFFFFFFu);
            pcm.insert(pcm.end(), block.begin(), block.begin() + got / 2);
            return ka_channel_is_active(handle) == KA_ACTIVE_STOPPED;
        });
        EXPECT_TRUE(ended);
        return pcm;
    }
    std::vector<uint32_t> handles_;
};

// A body in chunked transfer coding, cut every `size` bytes.
std::string chunked(const std::string& body, size_t size) {
    std::string out;
    for (size_t at = 0; at < body.size(); at += size) {
        const std::string piece = body.substr(at, size);
        char length[32];
        std::snprintf(length, sizeof length, "%zx\r\n", piece.size());
        out += length + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::vector<std::string> linesOf(const RecordedRequest& request) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = request.bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        lines.push_back(request.bytes.substr(start, end - start));
    }
    return lines;
}

bool hasLine(const RecordedRequest& request, const std::string& line) {
    const auto lines = linesOf(request);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(HttpMp3Test, EveryBodyFormGivesTheSameAudioBytesTitlesAndTone) {
    // Small intervals and odd chunk sizes put chunk ends inside metadata
    // blocks, their length bytes and the audio between them.
    struct Case {
        const char* name;
        size_t metaint; // 0: no ICY metadata
        size_t chunk;   // 0: a plain body ended by the close
    };
    const Case cases[] = {
        {"icy, plain", 4096, 0},
        {"icy, chunks of 7", 1000, 7},
        {"icy every 16 bytes, chunks of 1001", 16, 1001},
        {"icy, chunk ends on the block ends", 512, 513},
        {"no icy, chunked", 0, 4096},
    };
    const std::string& audio = AudioTests::sineMp3();
    const std::string last = "StreamTitle='A title longer than one sixteen-byte unit';";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n";
        std::string body = audio;
        if (c.metaint > 0) {
            head += "icy-name: Lean\r\nicy-br: 96\r\nicy-metaint: " + std::to_string(c.metaint) +
                    "\r\n";
            body = AudioTests::icyInterleave(audio, c.metaint, {"StreamTitle='First';", "", last});
        }
        if (c.chunk > 0) {
            head += "Transfer-Encoding: chunked\r\n";
            body = chunked(body, c.chunk);
        }
        LocalHttpServer server;
        ASSERT_TRUE(server.start([&](const auto&) { return Reply::send(head + "\r\n" + body); }));
        Collector download;
        const uint32_t handle = open(server.url("/live"), &download);
        ASSERT_NE(handle, 0u) << ka_error_get_code();

        ka_channel_info info{};
        ASSERT_EQ(ka_channel_get_info(handle, &info), 1);
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(KA_CTYPE_MP3));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        EXPECT_NE(info.flags & KA_STREAM_BLOCK, 0u);
        EXPECT_EQ(info.bitrate, c.metaint > 0 ? 96u : 128u);
        EXPECT_EQ(ka_channel_get_length(handle, 0), ~uint64_t{0});

        const std::vector<int16_t> pcm = drain(handle);
        EXPECT_GT(pcm.size(), 44100u * 2 * 5 / 2);
        EXPECT_NEAR(AudioTests::dominantFrequency(pcm, 2, 44100, 4096), 440.0, 10.0);
        EXPECT_EQ(ka_channel_get_position(handle, 0), pcm.size() * 2);
        ASSERT_TRUE(download.waitFor([&] { return download.ended; }));
        EXPECT_TRUE(download.bytes == audio) << download.bytes.size() << " of " << audio.size();
        const char* meta = ka_channel_get_tags(handle, KA_TAG_META);
        if (c.metaint > 0) {
            ASSERT_NE(meta, nullptr);
            EXPECT_EQ(meta, last);
        } else {
            EXPECT_EQ(meta, nullptr);
        }
        EXPECT_EQ(ka_stream_free(handle), 1);
        std::erase(handles_, handle);
        ASSERT_EQ(server.requests().size(), 1u); // no second request through FFmpeg
        EXPECT_TRUE(hasLine(server.requests()[0], "Icy-MetaData: 1"));
    }
}

TEST_F(HttpMp3Test, AFileWithALengthEndsAtItsEndAndKnowsItsLength) {
    const std::string& audio = AudioTests::sineMp3();
    // The server keeps the connection open after the body: the length ends it.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mp3\r\nContent-Length: " +
                             std::to_string(audio.size()) + "\r\n\r\n";
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const auto&) { return Reply::stream(head + audio, ""); }));
    const uint32_t handle = open(server.url("/song.mp3"));
    ASSERT_NE(handle, 0u) << ka_error_get_code();
    ka_channel_info info{};
    ASSERT_EQ(ka_channel_get_info(handle, &info), 1);
    EXPECT_EQ(info.flags & KA_STREAM_BLOCK, 0u);
    EXPECT_EQ(info.bitrate, 128u);
    const uint64_t length = ka_channel_get_length(handle, 0);
    const double expected = 3.0 * 44100 * 4;
    EXPECT_NEAR(static_cast<double>(length), expected, 0.05 * expected);
    EXPECT_EQ(length % 4, 0u);
    const std::vector<int16_t> pcm = drain(handle);
    EXPECT_EQ(ka_channel_get_position(handle, 0), pcm.size() * 2);
    EXPECT_NEAR(static_cast<double>(pcm.size() * 2), static_cast<double>(length), 0.05 * expected);
}

TEST_F(HttpMp3Test, RedirectsAreFollowedToTheStream) {
    const std::string stream =
        "ICY 200 OK\r\nicy-name: Moved\r\nContent-Type: audio/x-mpeg\r\n\r\n" +
        AudioTests::sineMp3();
    LocalHttpServer target;
    ASSERT_TRUE(target.start(LocalHttpServer::routes({{"/final", stream}})));
    auto moved = [](const char* status, const std::string& location) {
        return std::string("HTTP/1.1 ") + status + "\r\nLocation: " + location +
               "\r\nContent-Length: 0\r\n\r\n";
    };
    LocalHttpServer server;
    ASSERT_TRUE(server.start(LocalHttpServer::routes({
        {"/relative", moved("302 Found", "dir/next")},
        {"/dir/next", moved("301 Moved Permanently", "/other")},
        {"/other", moved("307 Temporary Redirect", target.url("/final"))},
        {"/permanent", moved("308 Permanent Redirect", target.url("/final"))},
        {"/see", moved("303 See Other", "/relative")},
        {"/loop", moved("302 Found", "/loop")},
        {"/nowhere", moved("302 Found", "/missing")},
    })));
    struct Case {
        const char* path;
        bool opens;
    };
    const Case cases[] = {
        {"/see", true}, {"/permanent", true}, {"/loop", false}, {"/nowhere", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const uint32_t handle = open(server.url(c.path));
        if (c.opens) {
            ASSERT_NE(handle, 0u) << ka_error_get_code();
            const char* icy = ka_channel_get_tags(handle, KA_TAG_ICY);
            ASSERT_NE(icy, nullptr);
            EXPECT_STREQ(icy, "icy-name: Moved");
        } else {
            EXPECT_EQ(handle, 0u);
            EXPECT_EQ(ka_error_get_code(), KA_ERROR_FILEOPEN);
        }
    }
}

TEST_F(HttpMp3Test, AProxyGetsTheWholeAddressOrATunnelWithItsCredentials) {
    const std::string response =
        "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + AudioTests::sineMp3();
    TestSupport::TestCertificates certificates;
    const std::string folder = AudioTests::tempPath("proxy-tls");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(TestSupport::createTestCertificates(folder, {"127.0.0.1"}, certificates));
    LocalHttpServer tls;
    ASSERT_TRUE(tls.useTls(certificates.certificateFile, certificates.keyFile));
    ASSERT_TRUE(tls.start([&](const auto&) { return Reply::send(response); }));
    LocalHttpServer proxy;
    ASSERT_TRUE(proxy.start([&](const RecordedRequest& request) {
        return request.bytes.rfind("CONNECT ", 0) == 0 ? Reply::tunnel(tls.port())
                                                       : Reply::send(response);
    }));
    const std::string proxySetting = "user:secret@127.0.0.1:" + std::to_string(proxy.port());
    ka_set_config_ptr(KA_CONFIG_NET_PROXY, proxySetting.c_str());
    ka_set_config_ptr(KA_CONFIG_NET_AGENT, "TestAgent/2");
    ka_set_config_ptr(KA_CONFIG_NET_CAFILE, certificates.caFile.c_str());
    const std::string credentials = "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=";

    // Nothing resolves radio.invalid: only the proxy may look at the name.
    ASSERT_NE(open("http://radio.invalid:8000/live?x=1"), 0u) << ka_error_get_code();
    const std::string secure = "https://127.0.0.1:" + std::to_string(tls.port()) + "/secure";
    ASSERT_NE(open(secure), 0u) << ka_error_get_code();

    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 2u);
    const auto plain = linesOf(seen[0]);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain[0], "GET http://radio.invalid:8000/live?x=1 HTTP/1.1");
    for (const std::string line : {"Host: radio.invalid:8000", "User-Agent: TestAgent/2",
                                   "Icy-MetaData: 1", credentials.c_str()}) {
        EXPECT_TRUE(hasLine(seen[0], line)) << line << " in " << seen[0].bytes;
    }
    const auto tunnel = linesOf(seen[1]);
    ASSERT_FALSE(tunnel.empty());
    EXPECT_EQ(tunnel[0], "CONNECT 127.0.0.1:" + std::to_string(tls.port()) + " HTTP/1.1");
    EXPECT_TRUE(hasLine(seen[1], credentials)) << seen[1].bytes;
    // Inside the tunnel the server sees an ordinary request and no credentials.
    ASSERT_EQ(tls.requests().size(), 1u);
    const auto inner = linesOf(tls.requests()[0]);
    ASSERT_FALSE(inner.empty());
    EXPECT_EQ(inner[0], "GET /secure HTTP/1.1");
    EXPECT_FALSE(hasLine(tls.requests()[0], credentials));
}

TEST_F(HttpMp3Test, FailuresAnswerTheCodeOfTheirCause) {
    LocalHttpServer closed;
    ASSERT_TRUE(closed.start(LocalHttpServer::routes({})));
    const std::string refusedUrl = closed.url("/gone.mp3");
    closed.stop();
    struct Case {
        const char* name;
        std::string response; // empty: the address below is used instead
        int32_t expected;
    };
    const Case cases[] = {
        {"labelled MPEG, but no frames",
         "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + std::string(20000, 'x'),
         KA_ERROR_FILEFORM},
        {"forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Type: audio/mpeg\r\n\r\n",
         KA_ERROR_FILEOPEN},
        {"picture", "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n\x89PNG", KA_ERROR_FILEFORM},
        {"no status line", "<html>hello</html>\r\n\r\n", KA_ERROR_FILEOPEN},
        {"refused", "", KA_ERROR_FILEOPEN},
    };
    ka_set_config(KA_CONFIG_NET_TIMEOUT, 5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        ASSERT_TRUE(server.start([&](const auto&) { return Reply::send(c.response); }));
        EXPECT_EQ(open(c.response.empty() ? refusedUrl : server.url("/x")), 0u);
        EXPECT_EQ(ka_error_get_code(), c.expected);
    }
}

TEST_F(HttpMp3Test, CancelAndTheTimeLimitEndAWaitForTheFirstFrame) {
    // The head says MPEG audio, then nothing comes.
    LocalHttpServer server;
    ASSERT_TRUE(server.start([](const auto&) {
        return Reply::stream(
            "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 8192\r\n\r\n", "");
    }));
    ka_set_config(KA_CONFIG_NET_TIMEOUT, 600000);
    uint32_t handle = 1;
    int32_t code = 0;
    std::thread opener([&] {
        handle = ka_stream_create_url(server.url("/silent").c_str(), 0, KA_STREAM_DECODE, nullptr,
                                      nullptr);
        code = ka_error_get_code();
    });
    ASSERT_TRUE(server.waitForRequests(1));
    ka_cancel_opens();
    opener.join();
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(code, KA_ERROR_NOPLAY);

    ka_set_config(KA_CONFIG_NET_TIMEOUT, 1000);
    EXPECT_EQ(open(server.url("/silent")), 0u);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_TIMEOUT);
}

// Run on its own in a child process by the next test, so that no other
// test has loaded FFmpeg before.
TEST_F(HttpMp3Test, DISABLED_PlainMp3LeavesFfmpegUnloaded) {
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const auto&) {
        return Reply::send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" +
                           AudioTests::sineMp3());
    }));
    const uint32_t handle = open(server.url("/plain"));
    ASSERT_NE(handle, 0u) << ka_error_get_code();
    EXPECT_GT(drain(handle).size(), 0u);
    std::string text;
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, maps)) > 0;) {
            text.append(block, n);
        }
        std::fclose(maps);
    }
    ASSERT_NE(text.find("libkestrova-audio.so"), std::string::npos);
    EXPECT_EQ(text.find("libavcodec"), std::string::npos);
    EXPECT_EQ(text.find("libkestrova-audio-av"), std::string::npos);
}

TEST(HttpMp3Process, PlainMp3LeavesFfmpegUnloaded) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const ChildResult child =
        runChild(self,
                 {"--gtest_also_run_disabled_tests",
                  "--gtest_filter=HttpMp3Test.DISABLED_PlainMp3LeavesFfmpegUnloaded"},
                 {}, std::chrono::seconds(120));
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace
