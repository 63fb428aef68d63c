#include "player/PlaylistFetch.h"

#include "player/StationSourceList.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/foundation/WaitSupport.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestCertificates.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Foundation::EString;
using Player::ResolveResult;
using Player::StationSourceList;
using TestSupport::LocalHttpServer;
using TestSupport::RecordedRequest;
using TestSupport::Reply;

namespace pf = Player::PlaylistFetching;

using PlayerTests::nameOf;
using PlayerTests::walkToEnd;

namespace {

// Bytes that look like MPEG audio: a frame header, then noise.
std::string audioBytes(std::size_t size) {
    std::string bytes("\xFF\xFB\x90\x64", 4);
    std::mt19937 noise(7);
    while (bytes.size() < size) {
        bytes.push_back(static_cast<char>(noise() & 0xFF));
    }
    return bytes;
}

// The text as 16-bit units, optionally behind a byte-order mark.
std::string utf16(const std::string& ascii, bool bigEndian, bool orderMark) {
    std::string bytes;
    if (orderMark) {
        bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    }
    for (const char c : ascii) {
        bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
}

std::string okResponse(const std::string& contentType, const std::string& body) {
    return LocalHttpServer::response(
        "200 OK", body, contentType.empty() ? "" : "Content-Type: " + contentType + "\r\n");
}

const std::string plsBody =
    "[playlist]\nnumberofentries=2\nFile1=http://x.example/1\nFile2=http://y.example/2\n";

// ---------------------------------------------------------------------------
// Telling a playlist from a stream by what arrives.

TEST(ContentType, AudioCodecsAndPlaylistTypesAreToldApart) {
    struct Case {
        const char* type;
        pf::ContentKind kind;
    };
    const Case cases[] = {
        {"audio/mpeg", pf::ContentKind::Audio},
        {"Audio/AACP; charset=binary", pf::ContentKind::Audio},
        {" application/ogg ", pf::ContentKind::Audio},
        {"audio/opus", pf::ContentKind::Audio},
        {"audio/flac", pf::ContentKind::Audio},
        {"audio/x-scpls", pf::ContentKind::Playlist},
        {"audio/x-mpegurl", pf::ContentKind::Playlist},
        {"audio/mpegurl", pf::ContentKind::Playlist},
        {"application/vnd.apple.mpegurl", pf::ContentKind::Playlist},
        {"video/x-ms-asf", pf::ContentKind::Playlist},
        {"application/pls+xml; charset=utf-8", pf::ContentKind::Playlist},
        {"application/xspf+xml", pf::ContentKind::Playlist},
        {"text/html", pf::ContentKind::Unknown},
        {"application/octet-stream", pf::ContentKind::Unknown},
        {"", pf::ContentKind::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pf::classifyContentType(c.type), c.kind) << c.type;
    }
}

TEST(ContentSniffing, TextIsAPlaylistAndEverythingElseAudio) {
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        bool audio;
    };
    const Case cases[] = {
        {"pls", "audio/x-scpls", plsBody, false},
        {"latin1 title", "", "#EXTINF:-1,Caf\xE9 \xC0 la radio\nhttp://s/\n", false},
        {"one stray control", "", "File1=http://s/\x01\n", false},
        {"trailing zero", "", std::string("File1=http://s/\n\0", 17), false},
        {"utf16le bom", "", utf16(plsBody, false, true), false},
        {"utf16le", "", utf16(plsBody, false, false), false},
        {"utf16be", "", utf16(plsBody, true, false), false},
        {"text with an audio type", "audio/mpeg", plsBody, false},
        {"mpeg frames", "", audioBytes(2000), true},
        {"mpeg frames as playlist type", "audio/x-scpls", audioBytes(2000), true},
        {"ogg", "", "OggS" + std::string(60, '\x01'), true},
        {"id3", "", std::string("ID3\x04\x00\x00\x00\x00\x10\x00", 10), true},
        {"noise mid-stream", "", audioBytes(3000).substr(1), true},
        {"silence", "", std::string(512, '\0'), true},
        {"no body, audio type", "audio/aac", "", true},
        {"no body, playlist type", "audio/x-mpegurl", "", false},
        {"no body, no type", "", "", false},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.body.data());
        EXPECT_EQ(pf::answerIsAudio(c.contentType, bytes, c.body.size()), c.audio) << c.name;
    }
}

TEST(Addresses, WebAndHlsAddresses) {
    EXPECT_TRUE(pf::isWebAddress(u"http://a/x.pls"));
    EXPECT_TRUE(pf::isWebAddress(u"HTTPS://a/x.pls"));
    EXPECT_FALSE(pf::isWebAddress(u"/home/u/http://x.pls"));
    EXPECT_FALSE(pf::isWebAddress(u"mms://a/x.asx"));
    EXPECT_TRUE(pf::isHlsAddress(u"https://a/live/index.m3u8"));
    EXPECT_TRUE(pf::isHlsAddress(u"https://a/live/index.m3u8?token=x.pls#t"));
    EXPECT_FALSE(pf::isHlsAddress(u"https://a/live/index.m3u8.pls"));
    EXPECT_FALSE(pf::isHlsAddress(u"https://a/list.m3u"));
}

// ---------------------------------------------------------------------------
// Downloads from a local server.

class FetchTest : public ::testing::Test {
protected:
    void serve(std::map<std::string, std::string> routes) {
        ASSERT_TRUE(server.start(LocalHttpServer::routes(std::move(routes))));
    }
    EString url(const std::string& path) const { return EString::fromUtf8(server.url(path)); }

    LocalHttpServer server;
    StationSourceList list;
};

struct DownloadCase {
    const char* name;
    const char* path;
    std::string response;
    ResolveResult result;
    std::vector<std::string> entries;
};

const DownloadCase downloadCases[] = {
    {"Pls",
     "/listen.pls",
     okResponse("audio/x-scpls", plsBody),
     ResolveResult::Resolved,
     {"http://x.example/1", "http://y.example/2"}},
    {"M3u",
     "/listen.m3u",
     okResponse("audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,A Station\nhttp://m.example:8000/a\n"),
     ResolveResult::Resolved,
     {"http://m.example:8000/a"}},
    {"Asx",
     "/listen.asx",
     okResponse("video/x-ms-asf",
                "<ASX version=\"3.0\"><Entry><Ref href=\"mms://w.example/live\"/></Entry></ASX>"),
     ResolveResult::Resolved,
     {"mms://w.example/live"}},
    {"HtmlPage",
     "/tune.php",
     okResponse("text/html", "<html><a href=\"http://s.example/live\">Listen</a></html>"),
     ResolveResult::Failed,
     {}},
    {"Utf16WithOrderMark",
     "/u16bom.pls",
     okResponse("text/plain", utf16(plsBody, false, true)),
     ResolveResult::Resolved,
     {"http://x.example/1", "http://y.example/2"}},
    {"Utf16WithoutOrderMark",
     "/u16.pls",
     okResponse("", utf16(plsBody, false, false)),
     ResolveResult::Resolved,
     {"http://x.example/1", "http://y.example/2"}},
    {"Utf16BigEndian",
     "/u16be.m3u",
     okResponse("", utf16("http://be.example/\r\n", true, true)),
     ResolveResult::Resolved,
     {"http://be.example/"}},
    {"PlaylistWithAnAudioType",
     "/wrong.pls",
     okResponse("audio/mpeg", plsBody),
     ResolveResult::Resolved,
     {"http://x.example/1", "http://y.example/2"}},
    {"AudioFile",
     "/song.php?id=3",
     okResponse("audio/mpeg", audioBytes(5000)),
     ResolveResult::IsStream,
     {}},
    {"Hls",
     "/live.php",
     okResponse("application/vnd.apple.mpegurl", "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:6,\ns1.aac\n"),
     ResolveResult::IsStream,
     {}},
    {"Redirected",
     "/old.pls",
     "HTTP/1.0 302 Found\r\nLocation: /listen.pls\r\n\r\n",
     ResolveResult::Resolved,
     {"http://x.example/1", "http://y.example/2"}},
    {"NotFound",
     "/gone.pls",
     LocalHttpServer::response("404 Not Found", "no"),
     ResolveResult::Failed,
     {}},
};

class DownloadTest : public FetchTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, ResolvesByWhatArrives) {
    const DownloadCase& c = GetParam();
    serve({{c.path, c.response}, {"/listen.pls", okResponse("audio/x-scpls", plsBody)}});
    const EString source = url(c.path);
    const EString other = u"http://other.example/";
    list.setSources({source, other});
    ASSERT_EQ(list.resolvePlaylist(), c.result);
    std::vector<std::string> expected = c.entries;
    if (c.result == ResolveResult::Resolved) {
        EXPECT_EQ(list.getStationSource(), source);
        EXPECT_EQ(list.getEntriesLeft(), static_cast<int>(c.entries.size()));
    } else {
        expected.insert(expected.begin(), source.utf8());
    }
    expected.push_back(other.utf8());
    EXPECT_EQ(walkToEnd(list), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadTest, ::testing::ValuesIn(downloadCases),
                         nameOf<DownloadCase>);

TEST_F(FetchTest, RequestCarriesTheUserAgentAndAsksForNoCompression) {
    serve({{"/listen.pls", okResponse("audio/x-scpls", plsBody)}});
    EXPECT_EQ(list.fetchPlaylistText(u"  " + url("/listen.pls") + u"\r\n").utf8(), plsBody);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].bytes.find("User-Agent: Kestrova Radio v0.4.4\r\n"), std::string::npos)
        << requests[0].bytes;
    EXPECT_EQ(requests[0].bytes.find("Accept-Encoding"), std::string::npos) << requests[0].bytes;

    list.setUserAgent(u"Tester/1");
    EXPECT_FALSE(list.fetchPlaylistText(url("/listen.pls")).isEmpty());
    EXPECT_NE(server.requests().back().bytes.find("User-Agent: Tester/1\r\n"), std::string::npos);
}

TEST_F(FetchTest, ProxyFromTheReaderGetsTheRequest) {
    serve({{"http://station.invalid/listen.pls", okResponse("audio/x-scpls", plsBody)}});
    const std::uint16_t proxyPort = server.port();
    // A password with "@" in it, as the settings give it.
    list.setProxyReader([proxyPort] {
        return EString::fromUtf8("radio:p@ss@127.0.0.1:" + std::to_string(proxyPort));
    });
    list.setSource(u"http://station.invalid/listen.pls");
    ASSERT_EQ(list.resolvePlaylist(), ResolveResult::Resolved);
    EXPECT_EQ(list.getCurrent().utf8(), "http://x.example/1");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].bytes.find("Proxy-Authorization: Basic cmFkaW86cEBzcw==\r\n"),
              std::string::npos)
        << server.requests()[0].bytes;
}

TEST_F(FetchTest, LongPlaylistIsFetchedWhole) {
    std::string body = "#EXTM3U\n";
    std::vector<std::string> entries;
    for (int i = 0; body.size() <= pf::probeBytes * 2; ++i) {
        entries.push_back("http://many.example/stream" + std::to_string(i));
        body += "#EXTINF:-1,Station number " + std::to_string(i) + "\n" + entries.back() + "\n";
    }
    serve({{"/many.m3u", okResponse("audio/x-mpegurl", body)}});
    list.setSource(url("/many.m3u"));
    ASSERT_EQ(list.resolvePlaylist(), ResolveResult::Resolved);
    EXPECT_EQ(list.getEntriesLeft(), static_cast<int>(entries.size()));
    EXPECT_EQ(walkToEnd(list), entries);
}

// A server that streams for ever: the fetch ends all the same, having read a
// bounded amount.
TEST_F(FetchTest, EndlessAnswersEnd) {
    struct Case {
        const char* path;
        const char* contentType;
        std::string filler;
        ResolveResult result;
    };
    const Case cases[] = {
        {"/listen.php", "audio/mpeg", audioBytes(4096), ResolveResult::IsStream},
        {"/stream.pls", "application/octet-stream", audioBytes(4096), ResolveResult::IsStream},
        {"/radio.asp", "", audioBytes(4096), ResolveResult::IsStream},
        {"/chatter.php", "text/plain", "http://spam.example/x\n", ResolveResult::Failed},
    };
    std::map<std::string, Reply> replies;
    for (const Case& c : cases) {
        const std::string type =
            *c.contentType != '\0' ? std::string("Content-Type: ") + c.contentType + "\r\n" : "";
        replies[c.path] = Reply::stream("HTTP/1.0 200 OK\r\n" + type + "\r\n", c.filler);
    }
    ASSERT_TRUE(server.start([&replies](const RecordedRequest& request) {
        const auto found = replies.find(LocalHttpServer::targetOf(request));
        return found != replies.end() ? found->second
                                      : Reply::send(LocalHttpServer::response("404 Not Found", ""));
    }));
    for (const Case& c : cases) {
        const EString source = url(c.path);
        list.setSource(source);
        EXPECT_EQ(list.resolvePlaylist(), c.result) << c.path;
        EXPECT_EQ(list.getCurrent(), source);
    }
}

TEST_F(FetchTest, HttpsPlaylistWithALocalAuthority) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    TestSupport::TestCertificates certificates;
    ASSERT_TRUE(TestSupport::createTestCertificates(folder.file(""), {"127.0.0.1"}, certificates));
    ASSERT_TRUE(server.useTls(certificates.certificateFile, certificates.keyFile));
    serve({{"/secure.pls", okResponse("audio/x-scpls", plsBody)}});
    const EString source = url("/secure.pls");
    ASSERT_TRUE(source.startsWith(u"https://"));

    // Not trusted without the authority; never taken for a file name.
    list.setSource(source);
    EXPECT_EQ(list.resolvePlaylist(), ResolveResult::Failed);

    list.setCaFile(EString::fromUtf8(certificates.caFile));
    ASSERT_EQ(list.resolvePlaylist(), ResolveResult::Resolved);
    EXPECT_EQ(walkToEnd(list),
              (std::vector<std::string>{"http://x.example/1", "http://y.example/2"}));
}

// ---------------------------------------------------------------------------
// Stopping and replacing while a download runs.

TEST_F(FetchTest, ACancelEndsADownloadFromAServerThatNeverAnswers) {
    ASSERT_TRUE(server.start([](const RecordedRequest&) { return Reply::hold(); }));
    list.setSource(url("/silent.pls"));
    const Foundation::CancelToken request;
    ResolveResult result = ResolveResult::Resolved;
    std::thread worker([this, &result, request] { result = list.resolvePlaylist(request); });
    const bool arrived = server.waitForRequests(1);
    request.cancel();
    worker.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(result, ResolveResult::Failed);
    EXPECT_EQ(list.getCurrent(), url("/silent.pls"));
}

TEST_F(FetchTest, ACancelBeforeTheDownloadSendsNothing) {
    ASSERT_TRUE(server.start([](const RecordedRequest&) { return Reply::hold(); }));
    const Foundation::CancelToken request;
    request.cancel();
    list.setSource(url("/silent.pls"));
    EXPECT_EQ(list.resolvePlaylist(request), ResolveResult::Failed);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FetchTest, ACancelledRequestDoesNotSpoilTheNextOne) {
    serve({{"/listen.pls", okResponse("audio/x-scpls", plsBody)}});
    const Foundation::CancelToken stale;
    stale.cancel();
    list.setSource(url("/listen.pls"));
    EXPECT_EQ(list.resolvePlaylist(Foundation::CancelToken()), ResolveResult::Resolved);
}

TEST_F(FetchTest, ReplacementDuringTheDownloadWinsAndIsLeftIntact) {
    WaitSupport::Gate arrived;
    WaitSupport::Gate release;
    LocalHttpServer slow;
    ASSERT_TRUE(slow.start([&](const RecordedRequest&) {
        arrived.open();
        release.waitOpen();
        return Reply::send(okResponse("audio/x-scpls", plsBody));
    }));
    list.setSources({EString::fromUtf8(slow.url("/slow.pls")), u"http://b.example/"});
    ResolveResult result = ResolveResult::Resolved;
    std::thread worker([this, &result] { result = list.resolvePlaylist(); });

    const bool fetching = arrived.waitOpen();
    // Neither call waits for the download.
    list.setSources({u"http://new.example/1", u"http://new.example/2"});
    const std::string currentDuringFetch = list.getCurrent().utf8();
    release.open();
    worker.join();

    ASSERT_TRUE(fetching);
    EXPECT_EQ(currentDuringFetch, "http://new.example/1");
    EXPECT_EQ(result, ResolveResult::Replaced);
    EXPECT_EQ(list.getEntriesLeft(), 0);
    EXPECT_EQ(list.getStationSource().utf8(), "http://new.example/1");
    EXPECT_EQ(walkToEnd(list),
              (std::vector<std::string>{"http://new.example/1", "http://new.example/2"}));
}

} // namespace
