// Network sources of the audio module against a local scripted server.
#include "audio/module/KestrovaAudio.h"
#include "tests/audio_module/TestMedia.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestCertificates.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using AudioTests::Collector;
using TestSupport::LocalHttpServer;
using TestSupport::Reply;

namespace {

const std::string kIcyHead = "ICY 200 OK\r\n"
                             "icy-name: Test Station\r\n"
                             "icy-url: http://radio.invalid/\r\n"
                             "icy-metaint: 4096\r\n"
                             "Content-Type: audio/mpeg\r\n\r\n";

class SourceTest : public ::testing::Test {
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
    // Frees a source before the collectors its callbacks write to go away.
    void release(uint32_t handle) {
        EXPECT_EQ(ka_stream_free(handle), 1);
        std::erase(handles_, handle);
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

std::vector<std::string> tagList(const char* tags) {
    std::vector<std::string> list;
    for (; tags != nullptr && *tags != '\0'; tags += std::strlen(tags) + 1) {
        list.emplace_back(tags);
    }
    return list;
}

TEST_F(SourceTest, IcyMp3StreamDecodesAndHandsOverTheAudioBytes) {
    const std::string& audio = AudioTests::sineMp3();
    const std::vector<std::string> titles = {"StreamTitle='First Song';", "", "",
                                             "StreamTitle='Second Song';StreamUrl='';"};
    const std::string body = AudioTests::icyInterleave(audio, 4096, titles);
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const auto&) { return Reply::send(kIcyHead + body); }));

    Collector download;
    const uint32_t handle = open(server.url("/stream"), &download);
    ASSERT_NE(handle, 0u) << ka_error_get_code();

    ka_channel_info info{};
    ASSERT_EQ(ka_channel_get_info(handle, &info), 1);
    EXPECT_EQ(info.ctype, static_cast<uint32_t>(KA_CTYPE_MP3));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_NE(info.flags & KA_STREAM_BLOCK, 0u);
    EXPECT_EQ(ka_channel_get_length(handle, 0), ~uint64_t{0});
    const auto icy = tagList(ka_channel_get_tags(handle, KA_TAG_ICY));
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-name: Test Station"), icy.end());
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-url: http://radio.invalid/"), icy.end());

    const std::vector<int16_t> pcm = drain(handle);
    EXPECT_GT(pcm.size(), 44100u * 2 * 5 / 2); // most of the three seconds
    EXPECT_NEAR(AudioTests::dominantFrequency(pcm, 2, 44100, 4096), 440.0, 10.0);
    EXPECT_EQ(ka_channel_get_position(handle, 0), pcm.size() * 2);

    ASSERT_TRUE(download.waitFor([&] { return download.ended; }));
    EXPECT_EQ(download.bytes.size(), audio.size());
    EXPECT_TRUE(download.bytes == audio) << "the raw bytes differ from the audio sent";
    const char* meta = ka_channel_get_tags(handle, KA_TAG_META);
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta, "StreamTitle='Second Song';StreamUrl='';");
    release(handle);
}

TEST_F(SourceTest, NewStreamTitlesFireTheMetaSync) {
    // Titles alternate forever, so changes keep coming after the sync is set.
    const std::string& audio = AudioTests::sineMp3();
    const std::string chunk = audio.substr(8192, 8192);
    const std::string filler =
        AudioTests::icyInterleave(chunk, 4096, {"StreamTitle='Song A';", "StreamTitle='Song B';"});
    const std::string head = AudioTests::icyInterleave(audio.substr(0, 8192), 4096, {"", ""});
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const auto&) { return Reply::stream(kIcyHead + head, filler); }));

    const uint32_t handle = open(server.url("/live"));
    ASSERT_NE(handle, 0u) << ka_error_get_code();
    Collector syncs;
    ASSERT_NE(ka_channel_set_sync(handle, KA_SYNC_META | KA_SYNC_MIXTIME, 0, &AudioTests::syncInto,
                                  &syncs),
              0u);
    std::vector<char> block(8192);
    const bool changed = AudioTests::waitUntil([&] {
        ka_channel_get_data(handle, block.data(), static_cast<uint32_t>(block.size()));
        std::lock_guard lock(syncs.mutex);
        return syncs.syncData.size() >= 2;
    });
    EXPECT_TRUE(changed);
    const std::string meta = ka_channel_get_tags(handle, KA_TAG_META);
    EXPECT_TRUE(meta == "StreamTitle='Song A';" || meta == "StreamTitle='Song B';") << meta;
    EXPECT_NE(ka_channel_is_active(handle), KA_ACTIVE_STOPPED);
    release(handle);
}

TEST_F(SourceTest, ChainedOggUpdatesCommentsAndKeepsTheFirstFormat) {
    const std::string& ogg = AudioTests::chainedOgg();
    ASSERT_FALSE(ogg.empty());
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const auto&) {
        return Reply::send("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\n\r\n" + ogg);
    }));
    const uint32_t handle = open(server.url("/chain.ogg"));
    ASSERT_NE(handle, 0u) << ka_error_get_code();
    ka_channel_info info{};
    ASSERT_EQ(ka_channel_get_info(handle, &info), 1);
    EXPECT_EQ(info.ctype, static_cast<uint32_t>(KA_CTYPE_OGG));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    const auto first = tagList(ka_channel_get_tags(handle, KA_TAG_OGG));
    EXPECT_NE(std::find(first.begin(), first.end(), "ARTIST=First"), first.end());
    Collector changes;
    // The decoder stays about two seconds ahead, short of the second stream.
    ASSERT_NE(ka_channel_set_sync(handle, KA_SYNC_OGG_CHANGE | KA_SYNC_MIXTIME, 0,
                                  &AudioTests::syncInto, &changes),
              0u);

    const std::vector<int16_t> pcm = drain(handle);
    // The mono 22050 Hz part arrives resampled to stereo 44100 Hz.
    EXPECT_GT(pcm.size(), 44100u * 2 * 11 / 2);
    EXPECT_NEAR(AudioTests::dominantFrequency(pcm, 2, 44100, 44100 * 4), 440.0, 10.0);
    {
        std::lock_guard lock(changes.mutex);
        EXPECT_EQ(changes.syncData.size(), 1u);
    }
    const auto second = tagList(ka_channel_get_tags(handle, KA_TAG_OGG));
    EXPECT_NE(std::find(second.begin(), second.end(), "TITLE=Two"), second.end());
    EXPECT_EQ(std::find(second.begin(), second.end(), "ARTIST=First"), second.end());
    release(handle);
}

TEST_F(SourceTest, FailedOpensReportCodesThatKeepFailOverGoing) {
    LocalHttpServer closed;
    ASSERT_TRUE(closed.start(LocalHttpServer::routes({})));
    const std::string refusedUrl = closed.url("/gone");
    closed.stop();

    struct Case {
        const char* name;
        std::string response; // empty: the server holds the connection
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"not found",
         "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\nnope",
         {KA_ERROR_FILEOPEN}},
        {"server error", "HTTP/1.0 503 Service Unavailable\r\n\r\n", {KA_ERROR_FILEOPEN}},
        {"html page",
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>Hi</body></html>",
         {KA_ERROR_FILEFORM, KA_ERROR_FILEOPEN}},
        {"text without a type",
         "HTTP/1.0 200 OK\r\n\r\n" + std::string(20000, 'x'),
         {KA_ERROR_FILEFORM, KA_ERROR_FILEOPEN}},
        {"no answer", "", {KA_ERROR_TIMEOUT}},
    };
    ka_set_config(KA_CONFIG_NET_TIMEOUT, 1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        ASSERT_TRUE(server.start([&](const auto&) {
            return c.response.empty() ? Reply::hold() : Reply::send(c.response);
        }));
        EXPECT_EQ(open(server.url("/x")), 0u);
        const int32_t code = ka_error_get_code();
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), code), c.expected.end())
            << "code " << code;
    }
    EXPECT_EQ(open(refusedUrl), 0u);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_FILEOPEN);
    EXPECT_EQ(open("nosuchprotocol://127.0.0.1/x"), 0u);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_FILEOPEN);
    EXPECT_EQ(ka_stream_create_url("http://127.0.0.1/x", 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_ILLPARAM);
}

// Binary bytes that hold no frame sync, whose first 64 bytes happen to have
// no zero and no control byte, as random bytes now and then do.
std::string binaryAfterTextLikeStart() {
    std::string bytes;
    for (int i = 0; i < 64; ++i) {
        bytes += static_cast<char>(0xA0 + i);
    }
    for (int i = 0; i < 448; ++i) {
        bytes += static_cast<char>(i % 32);
    }
    return bytes;
}

// A server that claims MPEG audio but sends a web page and keeps the
// connection open runs into the time limit; it answered, and what it sent
// is not audio. Other bytes that never make a frame stay a time-out.
TEST_F(SourceTest, AnAnswerThatIsNotAudioIsNoTimeOutOnAHeldConnection) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";
    const struct {
        const char* name;
        std::string body;
        int32_t expected;
    } cases[] = {
        {"web page", "<html><head><title>Radio</title></head><body>Listen</body></html>",
         KA_ERROR_FILEFORM},
        {"a few binary bytes", std::string("\x01\x02\x03\x80\x90", 5), KA_ERROR_TIMEOUT},
        {"noise whose first bytes pass for text", binaryAfterTextLikeStart(), KA_ERROR_TIMEOUT},
    };
    ka_set_config(KA_CONFIG_NET_TIMEOUT, 1500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        ASSERT_TRUE(server.start([&](const auto&) { return Reply::stream(head + c.body, {}); }));
        EXPECT_EQ(open(server.url("/live")), 0u);
        EXPECT_EQ(ka_error_get_code(), c.expected);
    }
}

// What ka_error_get_detail tells after a failed open: enough for a listener
// to tell a typo from a dead station, and nothing of the address's query.
TEST_F(SourceTest, FailedOpensTellWhatHappened) {
    LocalHttpServer closed;
    ASSERT_TRUE(closed.start(LocalHttpServer::routes({})));
    const std::string refusedUrl = closed.url("/gone?token=SECRET");
    closed.stop();

    struct Case {
        const char* name;
        std::string response; // empty: the server holds the connection
        const char* path;
        int32_t cause;
        int32_t status;
        std::string text;
    };
    const Case cases[] = {
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\nnope",
         "/x.mp3?token=SECRET", KA_FAILURE_HTTP_STATUS, 404, "Not Found"},
        {"server error", "HTTP/1.0 503 Service Unavailable\r\n\r\n", "/x.mp3",
         KA_FAILURE_HTTP_STATUS, 503, "Service Unavailable"},
        {"old stream server full", "ICY 401 Service Unavailable\r\n\r\n", "/x.mp3",
         KA_FAILURE_HTTP_STATUS, 401, "Service Unavailable"},
        {"redirect loop", "HTTP/1.0 302 Found\r\nLocation: /x.mp3\r\n\r\n", "/x.mp3",
         KA_FAILURE_TOO_MANY_REDIRECTS, 0, ""},
        {"redirect to another scheme",
         "HTTP/1.1 301 Moved\r\nLocation: ftp://files.invalid/x\r\n\r\n", "/x.mp3",
         KA_FAILURE_BAD_REDIRECT, 0, ""},
        // FFmpeg opens HLS addresses and reports the status through its own codes.
        {"playlist stream not found", "HTTP/1.1 404 Not Found\r\n\r\n", "/live.m3u8?token=SECRET",
         KA_FAILURE_HTTP_STATUS, 404, "Not Found"},
        {"no answer", "", "/x.mp3", KA_FAILURE_TIMED_OUT, 0, ""},
    };
    ka_set_config(KA_CONFIG_NET_TIMEOUT, 1500);
    const auto expectDetail = [](int32_t cause, int32_t status, const std::string& text) {
        ka_error_detail detail{};
        ASSERT_EQ(ka_error_get_detail(&detail), 1);
        EXPECT_EQ(detail.cause, cause);
        EXPECT_EQ(detail.status, status);
        ASSERT_NE(detail.text, nullptr);
        EXPECT_EQ(std::string(detail.text), text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        ASSERT_TRUE(server.start([&](const auto&) {
            return c.response.empty() ? Reply::hold() : Reply::send(c.response);
        }));
        EXPECT_EQ(open(server.url(c.path)), 0u);
        expectDetail(c.cause, c.status, c.text);
    }
    {
        SCOPED_TRACE("refused");
        EXPECT_EQ(open(refusedUrl), 0u);
        expectDetail(KA_FAILURE_REFUSED, 0, "");
    }
    {
        SCOPED_TRACE("unknown host");
        EXPECT_EQ(open("http://nonexistent.invalid/x.mp3?token=SECRET"), 0u);
        expectDetail(KA_FAILURE_HOST_NOT_FOUND, 0, "nonexistent.invalid");
    }
    {
        SCOPED_TRACE("unknown proxy");
        ka_set_config_ptr(KA_CONFIG_NET_PROXY, "listener:SECRET@nonexistent.invalid:3128");
        EXPECT_EQ(open("http://127.0.0.1:1/x.mp3"), 0u);
        expectDetail(KA_FAILURE_HOST_NOT_FOUND, 0, "nonexistent.invalid");
        ka_set_config_ptr(KA_CONFIG_NET_PROXY, nullptr);
    }
    {
        SCOPED_TRACE("a success leaves no detail");
        LocalHttpServer server;
        ASSERT_TRUE(server.start([](const auto&) {
            return Reply::stream(kIcyHead + AudioTests::sineMp3(), AudioTests::sineMp3());
        }));
        const uint32_t handle = open(server.url("/live.mp3"));
        ASSERT_NE(handle, 0u);
        expectDetail(KA_FAILURE_NONE, 0, "");
        release(handle);
    }
    EXPECT_EQ(ka_error_get_detail(nullptr), 0);
}

TEST_F(SourceTest, HttpsVerifiesTheServerCertificate) {
    struct Case {
        const char* name;
        const char* certificateName; // the name the server's certificate is for
        bool trustAuthority;         // the test authority given as extra CA file
        bool opens;
    };
    const Case cases[] = {
        {"trusted", "127.0.0.1", true, true},
        {"unknown authority", "127.0.0.1", false, false},
        {"other host name", "radio.invalid", true, false},
    };
    const std::string response =
        "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + AudioTests::sineMp3();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TestCertificates certificates;
        const std::string folder = AudioTests::tempPath(std::string("tls-") + c.certificateName);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(TestSupport::createTestCertificates(folder, {c.certificateName}, certificates));
        LocalHttpServer server;
        ASSERT_TRUE(server.useTls(certificates.certificateFile, certificates.keyFile));
        ASSERT_TRUE(server.start([&](const auto&) { return Reply::send(response); }));
        ka_set_config_ptr(KA_CONFIG_NET_CAFILE,
                          c.trustAuthority ? certificates.caFile.c_str() : nullptr);
        const uint32_t handle = open(server.url("/tls.mp3"));
        if (c.opens) {
            ASSERT_NE(handle, 0u) << ka_error_get_code();
            ka_channel_info info{};
            ASSERT_EQ(ka_channel_get_info(handle, &info), 1);
            EXPECT_EQ(info.ctype, static_cast<uint32_t>(KA_CTYPE_MP3));
            release(handle);
        } else {
            EXPECT_EQ(handle, 0u);
            EXPECT_EQ(ka_error_get_code(), KA_ERROR_FILEOPEN);
            // The verifier's reason, as "unable to get local issuer certificate".
            ka_error_detail detail{};
            ASSERT_EQ(ka_error_get_detail(&detail), 1);
            EXPECT_EQ(detail.cause, KA_FAILURE_CERTIFICATE);
            EXPECT_STRNE(detail.text, "");
        }
    }
    ka_set_config_ptr(KA_CONFIG_NET_CAFILE, nullptr);
}

TEST_F(SourceTest, CancelEndsAnOpenInProgress) {
    LocalHttpServer server;
    ASSERT_TRUE(server.start([](const auto&) { return Reply::hold(); }));
    ka_set_config(KA_CONFIG_NET_TIMEOUT, 600000);
    uint32_t handle = 1;
    int32_t code = 0;
    std::thread opener([&] {
        handle = ka_stream_create_url(server.url("/slow").c_str(), 0, KA_STREAM_DECODE, nullptr,
                                      nullptr);
        code = ka_error_get_code();
    });
    ASSERT_TRUE(server.waitForConnections(1));
    ka_cancel_opens();
    opener.join();
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(code, KA_ERROR_NOPLAY);
}

TEST_F(SourceTest, CallsOnUnknownHandlesFail) {
    char buffer[16];
    EXPECT_EQ(ka_channel_get_data(12345678, buffer, sizeof buffer), 0xFFFFFFFFu);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_HANDLE);
    EXPECT_EQ(ka_stream_free(12345678), 0);
    EXPECT_EQ(ka_channel_get_tags(12345678, KA_TAG_META), nullptr);
    EXPECT_EQ(ka_channel_is_active(12345678), KA_ACTIVE_STOPPED);
}

} // namespace
