// Streams the MP3 path connects to and finds to be something else (Ogg, AAC,
// Opus) go on to FFmpeg through the same connection: the station sees one
// request per play, and FFmpeg gets the body from its first byte, including
// the bytes the MP3 path looked at to judge an untyped answer.
#include "audio/module/KestrovaAudio.h"
#include "tests/audio_module/TestMedia.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/StationMedia.h"

#include <gtest/gtest.h>

using AudioTests::Collector;
using TestSupport::LocalHttpServer;
using TestSupport::MediaKind;
using TestSupport::Reply;

namespace {

TEST(HandOver, AStationThatIsNoMp3IsConnectedOncePerPlay) {
    struct Case {
        const char* name;
        MediaKind kind;
        const char* contentType; // null: the type the media announces
        size_t metaint;          // 0: no ICY metadata
        uint32_t ctype;
    };
    const Case cases[] = {
        {"Ogg Vorbis", MediaKind::ChainedOgg, nullptr, 0, KA_CTYPE_OGG},
        {"AAC with ICY titles", MediaKind::AacAdts, nullptr, 2000, KA_CTYPE_AAC},
        // Judged by its first bytes, which FFmpeg must then see again.
        {"Ogg Opus, untyped", MediaKind::OggOpus, "application/octet-stream", 0, KA_CTYPE_OPUS},
    };
    if (ka_init(0, 44100, 0) == 0) {
        ASSERT_EQ(ka_error_get_code(), KA_ERROR_ALREADY);
    }
    ka_set_config(KA_CONFIG_NET_TIMEOUT, 30000);
    ka_set_config(KA_CONFIG_NET_BUFFER, 1000);
    const std::string title = "StreamTitle='Handed over';";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::MediaFile& media = TestSupport::stationMedia(c.kind);
        ASSERT_TRUE(media.ok()) << "ffmpeg could not make the test audio";
        std::string head = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") +
                           (c.contentType != nullptr ? c.contentType : media.contentType.c_str()) +
                           "\r\nicy-name: Elsewhere\r\n";
        std::string body = media.bytes;
        if (c.metaint > 0) {
            head += "icy-metaint: " + std::to_string(c.metaint) + "\r\n";
            body = AudioTests::icyInterleave(media.bytes, c.metaint, {"", title});
        }
        LocalHttpServer server;
        ASSERT_TRUE(server.start([&](const auto&) { return Reply::send(head + "\r\n" + body); }));

        Collector download;
        const uint32_t handle =
            ka_stream_create_url(server.url("/station").c_str(), 0, KA_STREAM_DECODE,
                                 &AudioTests::downloadInto, &download);
        ASSERT_NE(handle, 0u) << ka_error_get_code();
        ka_channel_info info{};
        ASSERT_EQ(ka_channel_get_info(handle, &info), 1);
        EXPECT_EQ(info.ctype, c.ctype);
        EXPECT_STREQ(ka_channel_get_tags(handle, KA_TAG_ICY), "icy-name: Elsewhere");

        std::vector<int16_t> pcm;
        std::vector<int16_t> block(4096);
        EXPECT_TRUE(AudioTests::waitUntil([&] {
            const uint32_t got = ka_channel_get_data(handle, block.data(), 8192);
            EXPECT_NE(got, 0xFFFFFFFFu);
            pcm.insert(pcm.end(), block.begin(), block.begin() + got / 2);
            return ka_channel_is_active(handle) == KA_ACTIVE_STOPPED;
        }));
        EXPECT_GT(pcm.size(), size_t{info.freq} * info.chans * 5);
        EXPECT_NEAR(AudioTests::dominantFrequency(pcm, info.chans, info.freq, info.freq / 2),
                    TestSupport::kMediaToneHz, 20.0);
        // The recorder's bytes: the whole file as sent, titles taken out.
        ASSERT_TRUE(download.waitFor([&] { return download.ended; }));
        EXPECT_TRUE(download.bytes == media.bytes)
            << download.bytes.size() << " of " << media.bytes.size();
        if (c.metaint > 0) {
            EXPECT_STREQ(ka_channel_get_tags(handle, KA_TAG_META), title.c_str());
        }
        EXPECT_EQ(ka_stream_free(handle), 1);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

} // namespace
