#include "foundation/EHttpClient.h"
#include "foundation/HttpConnection.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestCertificates.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Foundation::EByteBuffer;
using Foundation::EHttpClient;
using Foundation::EString;
using Foundation::HttpError;
using TestSupport::LocalHttpServer;
using TestSupport::RecordedRequest;
using TestSupport::Reply;

namespace {

// The whole content of a file ("" when it cannot be read).
std::string fileBytes(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
            bytes.append(block, got);
        }
        std::fclose(file);
    }
    return bytes;
}

constexpr const char16_t* userAgent = u"Kestrova Radio v0.4.4";
constexpr const char* userAgentLine = "User-Agent: Kestrova Radio v0.4.4\r\n";
// For tests that must end by a cancel or another error: long enough that a
// time limit never ends them instead.
constexpr std::chrono::minutes longLimit{2};

std::string contentOf(const EByteBuffer& buffer) {
    return buffer.getSize() == 0
               ? std::string()
               : std::string(reinterpret_cast<const char*>(buffer.getData()), buffer.getSize());
}

EString text(const std::string& utf8) {
    return EString::fromUtf8(utf8);
}

std::string ok(std::string_view body, std::string_view headers = "Content-Type: text/plain\r\n") {
    return LocalHttpServer::response("200 OK", body, headers);
}

// A socket bound to a loopback port without listening: connections to that
// port are refused, and no other program can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 &&
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class HttpClientTest : public ::testing::Test {
protected:
    void serve(LocalHttpServer::Handler handler) { ASSERT_TRUE(server_.start(std::move(handler))); }

    std::string url(std::string_view path) const { return server_.url(path); }

    std::vector<std::string> requestBytes() const {
        std::vector<std::string> all;
        for (const RecordedRequest& request : server_.requests()) {
            all.push_back(request.bytes);
        }
        return all;
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> all;
        for (const RecordedRequest& request : server_.requests()) {
            all.push_back(LocalHttpServer::targetOf(request));
        }
        return all;
    }

    LocalHttpServer server_;
};

} // namespace

TEST_F(HttpClientTest, SendsTheExactRequestAndReturnsTheBody) {
    serve([](const RecordedRequest&) { return Reply::send(ok("[playlist]\nFile1=http://a/\n")); });
    const std::string port = std::to_string(server_.port());
    struct Case {
        std::string address;
        bool acceptCompressed;
        std::string request;
    };
    // The port is not the default one, and still the Host line names the bare host.
    const Case cases[] = {
        {"http://127.0.0.1:" + port + "/x.pls", false,
         std::string("GET /x.pls HTTP/1.0\r\n") + userAgentLine + "Host: 127.0.0.1\r\n\r\n"},
        {"http://127.0.0.1:" + port, false,
         std::string("GET / HTTP/1.0\r\n") + userAgentLine + "Host: 127.0.0.1\r\n\r\n"},
        {"http://127.0.0.1:" + port + "/get.php?id=7&x=y#frag", true,
         std::string("GET /get.php?id=7&x=y HTTP/1.0\r\n") + userAgentLine +
             "Host: 127.0.0.1\r\nAccept-Encoding: deflate,gzip\r\n\r\n"},
    };
    for (const Case& c : cases) {
        EHttpClient client(userAgent);
        EByteBuffer out;
        ASSERT_TRUE(client.get(text(c.address), out, c.acceptCompressed))
            << httpErrorName(client.lastError());
        EXPECT_EQ(contentOf(out), "[playlist]\nFile1=http://a/\n");
        EXPECT_EQ(client.lastStatus(), 200);
        EXPECT_EQ(client.lastContentType().str(), u"text/plain");
        EXPECT_EQ(client.lastError(), HttpError::None);
    }
    EXPECT_EQ(requestBytes(),
              (std::vector<std::string>{cases[0].request, cases[1].request, cases[2].request}));
}

TEST_F(HttpClientTest, LongAddressesAreSentWhole) {
    serve([](const RecordedRequest&) { return Reply::send(ok("fine")); });
    const std::string target = "/" + std::string(3000, 'a') + ".pls?" + std::string(1000, 'q');
    EHttpClient client(userAgent);
    EByteBuffer out;
    ASSERT_TRUE(client.get(text(url(target)), out, false));
    EXPECT_EQ(targets(), std::vector<std::string>{target});
}

TEST_F(HttpClientTest, ProxyGetsTheWholeAddressAndItsCredentials) {
    // The server plays the proxy: the client connects to it whatever the address names.
    serve([](const RecordedRequest&) { return Reply::send(ok("via proxy")); });
    struct Case {
        std::string proxy;
        bool acceptCompressed;
        std::string extraLines;
    };
    const Case cases[] = {
        {"127.0.0.1", false, ""},
        {"user:pass@127.0.0.1", false, "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"},
        {"user:pass@127.0.0.1", true,
         "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nAccept-Encoding: deflate,gzip\r\n"},
        // The password holds "@": the credentials end at the last one.
        {"user:p@ss@127.0.0.1", false, "Proxy-Authorization: Basic dXNlcjpwQHNz\r\n"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EHttpClient client(userAgent, text(c.proxy + ":" + std::to_string(server_.port())));
        EByteBuffer out;
        ASSERT_TRUE(client.get(u"http://radio.kestrova.test:8000/x.pls", out, c.acceptCompressed))
            << c.proxy << ": " << httpErrorName(client.lastError());
        EXPECT_EQ(contentOf(out), "via proxy");
        expected.push_back(std::string("GET http://radio.kestrova.test:8000/x.pls HTTP/1.0\r\n") +
                           userAgentLine + "Host: radio.kestrova.test\r\n" + c.extraLines + "\r\n");
    }
    EXPECT_EQ(requestBytes(), expected);
}

TEST_F(HttpClientTest, ProxyWithoutUsablePortFails) {
    EHttpClient client(userAgent, u"127.0.0.1");
    EByteBuffer out;
    EXPECT_FALSE(client.get(u"http://radio.kestrova.test/x.pls", out, false));
    EXPECT_EQ(client.lastError(), HttpError::BadProxy);
}

TEST_F(HttpClientTest, FollowsRedirectionsIntoTheSameBuffer) {
    struct Case {
        const char* statusLine;
        std::string location; // "$" stands for the server's own address
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"HTTP/1.1 302 Found", "$/dir/final.pls", "/start", "/dir/final.pls"},
        {"HTTP/1.0 301 Moved Permanently", "$/dir/final.pls", "/start", "/dir/final.pls"},
        {"HTTP/1.1 303 See Other", "/dir/final.pls", "/start", "/dir/final.pls"},
        {"HTTP/1.1 307 Temporary Redirect", "final.pls", "/dir/start.pls", "/dir/final.pls"},
        {"HTTP/1.0 308 Permanent Redirect", "../dir/./final.pls", "/dir/start.pls",
         "/dir/final.pls"},
        // The redirection's own Content-Type must not stick to a final answer without one.
        {"HTTP/1.1 302 Found", "untyped.pls", "/dir/start.pls", "/dir/untyped.pls"},
    };
    for (const Case& c : cases) {
        LocalHttpServer server;
        std::string location = c.location;
        if (location.starts_with('$')) {
            location = "http://127.0.0.1:$" + location.substr(1);
        }
        const std::string from = c.from;
        ASSERT_TRUE(server.start([&, from](const RecordedRequest& request) {
            std::string target = LocalHttpServer::targetOf(request);
            if (target != from) {
                return Reply::send(ok("final body", target.ends_with("untyped.pls")
                                                        ? ""
                                                        : "Content-Type: audio/x-scpls\r\n"));
            }
            std::string value = location;
            if (const auto mark = value.find('$'); mark != std::string::npos) {
                value.replace(mark, 1, std::to_string(server.port()));
            }
            return Reply::send(std::string(c.statusLine) + "\r\nlocation: " + value +
                               "\r\nContent-Type: text/html\r\n\r\n<a>moved</a>");
        }));
        EHttpClient client(userAgent);
        EByteBuffer out;
        ASSERT_TRUE(out.append("stale", 5));
        ASSERT_TRUE(client.get(text(server.url(c.from)), out, false))
            << c.statusLine << ": " << httpErrorName(client.lastError());
        EXPECT_EQ(contentOf(out), "final body") << c.statusLine;
        EXPECT_EQ(client.lastContentType().str(),
                  std::string_view(c.to).ends_with("untyped.pls") ? u"" : u"audio/x-scpls")
            << c.statusLine;
        EXPECT_EQ(client.lastAddress().utf8(), server.url(c.to)) << c.statusLine;
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 2u) << c.statusLine;
        EXPECT_EQ(LocalHttpServer::targetOf(seen[1]), c.to) << c.statusLine;
    }
}

TEST_F(HttpClientTest, FollowsTenRedirectionsAndNoMore) {
    // "/hop/N" sends the client on to "/hop/N+1" until N reaches the last hop.
    serve([](const RecordedRequest& request) {
        const std::string target = LocalHttpServer::targetOf(request);
        const int hop = std::stoi(target.substr(target.rfind('/') + 1));
        const int last = std::stoi(target.substr(1, target.find('/', 1) - 1));
        if (hop == last) {
            return Reply::send(ok("arrived"));
        }
        return Reply::send("HTTP/1.1 302 Found\r\nLocation: " + std::to_string(hop + 1) +
                           "\r\n\r\n");
    });
    EHttpClient client(userAgent);
    EByteBuffer out;
    ASSERT_TRUE(client.get(text(url("/10/0")), out, false)) << httpErrorName(client.lastError());
    EXPECT_EQ(contentOf(out), "arrived");
    EXPECT_EQ(server_.requests().size(), 11u);

    EXPECT_FALSE(client.get(text(url("/11/0")), out, false));
    EXPECT_EQ(client.lastError(), HttpError::TooManyRedirects);
    EXPECT_EQ(client.lastStatus(), 302);
    EXPECT_EQ(server_.requests().size(), 22u);
}

TEST_F(HttpClientTest, FailsOnStatusesOtherThanSuccessAndRedirection) {
    const std::map<std::string, std::string> responses = {
        // The body's status line must not be mistaken for the response's.
        {"/missing", LocalHttpServer::response("404 Not Found", "HTTP/1.1 200 OK\r\n\r\n")},
        {"/error", LocalHttpServer::response("500 Internal Server Error", "")},
        {"/partial", LocalHttpServer::response("206 Partial Content", "x")},
        {"/no-location", LocalHttpServer::response("302 Found", "Location: http://127.0.0.1/\r\n")},
        {"/other-scheme",
         LocalHttpServer::response("302 Found", "", "Location: ftp://files.example/x\r\n")},
        {"/not-http", "<html>\r\n\r\nHTTP/1.0 200 OK\r\n\r\n"},
        {"/no-blank-line", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"},
        {"/cut-short", LocalHttpServer::response("200 OK", "12345", "Content-Length: 10\r\n")},
    };
    serve(LocalHttpServer::routes(responses));
    struct Case {
        const char* path;
        HttpError error;
        int status;
    };
    const Case cases[] = {
        {"/missing", HttpError::Status, 404},
        {"/error", HttpError::Status, 500},
        {"/partial", HttpError::Status, 206},
        {"/no-location", HttpError::BadRedirect, 302},
        {"/other-scheme", HttpError::BadRedirect, 302},
        {"/not-http", HttpError::BadResponse, 0},
        {"/no-blank-line", HttpError::BadResponse, 200},
        {"/cut-short", HttpError::BadResponse, 200},
    };
    for (const Case& c : cases) {
        EHttpClient client(userAgent);
        EByteBuffer out;
        EXPECT_FALSE(client.get(text(url(c.path)), out, false)) << c.path;
        EXPECT_EQ(client.lastError(), c.error)
            << c.path << ": " << httpErrorName(client.lastError());
        EXPECT_EQ(client.lastStatus(), c.status) << c.path;
    }
    // A failed response stays in the buffer for whoever wants to look.
    EHttpClient client(userAgent);
    EByteBuffer out;
    EXPECT_FALSE(client.get(text(url("/missing")), out, false));
    EXPECT_EQ(contentOf(out), responses.at("/missing"));
}

TEST_F(HttpClientTest, ContentLengthEndsTheBody) {
    // A server that keeps the connection open after the announced body.
    serve([](const RecordedRequest&) {
        return Reply::stream(
            LocalHttpServer::response("200 OK", "0123456789", "Content-Length: 4\r\n"), "");
    });
    EHttpClient client(userAgent);
    client.setIdleTimeout(longLimit);
    EByteBuffer out;
    ASSERT_TRUE(client.get(text(url("/")), out, false)) << httpErrorName(client.lastError());
    EXPECT_EQ(contentOf(out), "0123");
}

TEST_F(HttpClientTest, BodySizeLimitStopsReading) {
    const std::string filler(8192, 'x');
    serve([&](const RecordedRequest& request) {
        const std::string target = LocalHttpServer::targetOf(request);
        if (target == "/endless") {
            return Reply::stream(ok(""), filler);
        }
        if (target == "/announced") {
            return Reply::send(
                LocalHttpServer::response("200 OK", "small", "Content-Length: 70000\r\n"));
        }
        return Reply::send(ok(std::string(65536, 'y')));
    });
    constexpr std::uint32_t limit = 65536;
    struct Case {
        const char* path;
        bool succeeds;
    };
    for (const Case c :
         {Case{"/endless", false}, Case{"/announced", false}, Case{"/exact", true}}) {
        EHttpClient client(userAgent);
        client.setMaxBodySize(limit);
        client.setIdleTimeout(longLimit);
        EByteBuffer out;
        EXPECT_EQ(client.get(text(url(c.path)), out, false), c.succeeds) << c.path;
        EXPECT_EQ(client.lastError(), c.succeeds ? HttpError::None : HttpError::BodyTooLarge)
            << c.path;
        // Never much more than the limit is held: one receive block at most.
        EXPECT_LE(out.getSize(), limit + 200 + 16384) << c.path;
    }
}

// What a listener reads when a playlist cannot be had: the server's status,
// the name that did not resolve, the refusal, the redirect that led nowhere.
// Nothing of the query (where stations put their keys) shows.
TEST_F(HttpClientTest, FailuresTellWhatHappened) {
    serve([](const RecordedRequest& request) {
        const std::string target = LocalHttpServer::targetOf(request);
        if (target == "/loop") {
            return Reply::send("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n");
        }
        if (target == "/elsewhere") {
            return Reply::send(
                "HTTP/1.1 301 Moved\r\nLocation: ftp://files.kestrova.test/x\r\n\r\n");
        }
        if (target == "/silent") {
            return Reply::hold();
        }
        if (target == "/ok.pls") {
            return Reply::send(ok("[playlist]"));
        }
        return Reply::send("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<p>gone</p>");
    });
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    struct Case {
        const char* name;
        std::string address;
        const char* detail;
    };
    // The silent server last: the test server serves one connection at a time.
    const Case cases[] = {
        {"success", url("/ok.pls"), ""},
        {"not found", url("/gone.pls?token=SECRET"), "(HTTP 404 Not Found)"},
        {"unknown host", "http://nonexistent.invalid/x.pls?token=SECRET",
         "(host not found: nonexistent.invalid)"},
        {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x.pls?token=SECRET",
         "(connection refused)"},
        {"redirect loop", url("/loop"), "(too many redirects)"},
        {"redirect to another scheme", url("/elsewhere"), "(bad redirect)"},
        {"silent server", url("/silent"), "(timed out)"},
    };
    for (const Case& c : cases) {
        EHttpClient client(userAgent);
        client.setIdleTimeout(std::chrono::milliseconds(300));
        EByteBuffer out;
        const bool fetched = client.get(text(c.address), out, false);
        EXPECT_EQ(fetched, std::string(c.detail).empty()) << c.name;
        EXPECT_EQ(Foundation::describeFailure(client.lastFailure()), c.detail) << c.name;
    }

    // A proxy that cannot be found is named without its credentials.
    EHttpClient proxied(userAgent, u"listener:SE@CRET@nonexistent.invalid:3128");
    EByteBuffer out;
    EXPECT_FALSE(proxied.get(text(url("/ok.pls")), out, false));
    EXPECT_EQ(Foundation::describeFailure(proxied.lastFailure()),
              "(host not found: nonexistent.invalid)");
}

TEST_F(HttpClientTest, IdleTimeLimitEndsASilentServer) {
    serve([](const RecordedRequest&) { return Reply::hold(); });
    EHttpClient client(userAgent);
    client.setIdleTimeout(std::chrono::milliseconds(200));
    EByteBuffer out;
    EXPECT_FALSE(client.get(text(url("/silent")), out, false));
    EXPECT_EQ(client.lastError(), HttpError::IdleTimeout);
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsEveryStage) {
    // Receiving from a silent server, and a TLS handshake that the server
    // never answers (it speaks no TLS and waits for an HTTP request).
    serve([](const RecordedRequest&) { return Reply::hold(); });
    const std::string port = std::to_string(server_.port());
    const std::string addresses[] = {"http://127.0.0.1:" + port + "/wait",
                                     "https://127.0.0.1:" + port + "/wait"};
    std::size_t connections = 0;
    for (const std::string& address : addresses) {
        EHttpClient client(userAgent);
        client.setConnectTimeout(longLimit);
        client.setIdleTimeout(longLimit);
        bool result = true;
        std::thread request([&] {
            EByteBuffer out;
            result = client.get(text(address), out, false);
        });
        ASSERT_TRUE(server_.waitForConnections(++connections)) << address;
        client.cancel();
        client.cancel(); // idempotent
        request.join();
        EXPECT_FALSE(result) << address;
        EXPECT_EQ(client.lastError(), HttpError::Cancelled) << address;
        EXPECT_TRUE(client.isCancelled());
    }
}

TEST_F(HttpClientTest, CancelledClientFailsUntilReset) {
    serve([](const RecordedRequest&) { return Reply::send(ok("after reset")); });
    EHttpClient client(userAgent);
    client.cancel();
    EByteBuffer out;
    EXPECT_FALSE(client.get(text(url("/")), out, false));
    EXPECT_EQ(client.lastError(), HttpError::Cancelled);
    EXPECT_FALSE(client.get(text(url("/")), out, false));
    EXPECT_EQ(client.lastError(), HttpError::Cancelled);

    client.resetCancel();
    EXPECT_FALSE(client.isCancelled());
    ASSERT_TRUE(client.get(text(url("/")), out, false)) << httpErrorName(client.lastError());
    EXPECT_EQ(contentOf(out), "after reset");
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(HttpClientTest, RefusedConnectionFails) {
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    EHttpClient client(userAgent);
    EByteBuffer out;
    EXPECT_FALSE(
        client.get(text("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"), out, false));
    EXPECT_EQ(client.lastError(), HttpError::Connect);

    // The same through a proxy that refuses.
    EHttpClient proxied(userAgent, text("127.0.0.1:" + std::to_string(refusing.port())));
    EXPECT_FALSE(proxied.get(u"http://radio.kestrova.test/", out, false));
    EXPECT_EQ(proxied.lastError(), HttpError::Connect);
}

TEST_F(HttpClientTest, ConnectTimeLimitAndCancelEndAPendingConnection) {
    // A listener whose queue is full and who never accepts: the system drops
    // further connection attempts, so they stay pending.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    bool pending = false;
    for (int i = 0; i < 8 && !pending; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            continue;
        }
        pollfd probe{fd, POLLOUT, 0};
        pending = ::poll(&probe, 1, 500) == 0;
    }
    const auto cleanup = [&] {
        for (const int fd : fillers) {
            ::close(fd);
        }
        ::close(listener);
    };
    if (!pending) {
        cleanup();
        GTEST_SKIP() << "this system completes connections beyond the listen queue";
    }
    const std::string target = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    EHttpClient limited(userAgent);
    limited.setConnectTimeout(std::chrono::milliseconds(200));
    limited.setIdleTimeout(longLimit);
    EByteBuffer out;
    EXPECT_FALSE(limited.get(text(target), out, false));
    EXPECT_EQ(limited.lastError(), HttpError::ConnectTimeout);

    EHttpClient cancelled(userAgent);
    cancelled.setConnectTimeout(longLimit);
    bool result = true;
    std::thread request([&] { result = cancelled.get(text(target), out, false); });
    cancelled.cancel();
    request.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(cancelled.lastError(), HttpError::Cancelled);
    cleanup();
}

TEST_F(HttpClientTest, BadAddressesFailWithoutTraffic) {
    for (const char16_t* address :
         {u"ftp://127.0.0.1/x", u"127.0.0.1/x.pls", u"http://user:pw@127.0.0.1/", u""}) {
        EHttpClient client(userAgent);
        EByteBuffer out;
        EXPECT_FALSE(client.get(address, out, false));
        EXPECT_EQ(client.lastError(), HttpError::BadAddress);
    }
}

TEST_F(HttpClientTest, DownloadToFileReplacesTheFileOnlyOnSuccess) {
    serve(LocalHttpServer::routes({{"/presets.xml.gz", ok("new presets")}}));
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string path = folder.file("presets.xml.gz");
    writeWholeFile(path, "old presets");
    EHttpClient client(userAgent);

    EXPECT_FALSE(client.downloadToFile(text(url("/missing")), text(path), true));
    EXPECT_EQ(fileBytes(path), "old presets");

    ASSERT_TRUE(client.downloadToFile(text(url("/presets.xml.gz")), text(path), true));
    EXPECT_EQ(fileBytes(path), "new presets");
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"presets.xml.gz"});
}

TEST(HostLookupTest, NamesAndNumbersResolve) {
    std::atomic<bool> cancelled{false};
    const Foundation::CancelSignal token{-1, &cancelled};
    const auto deadline = Foundation::HttpClock::now() + std::chrono::seconds(30);
    std::vector<Foundation::SocketAddress> found;
    ASSERT_EQ(Foundation::lookupHost("127.0.0.1", 8000, token, deadline, found), HttpError::None);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].storage.ss_family, AF_INET);
    ASSERT_EQ(Foundation::lookupHost("::1", 8000, token, deadline, found), HttpError::None);
    EXPECT_EQ(found[0].storage.ss_family, AF_INET6);
    // A name from the hosts file goes through the asynchronous lookup without
    // asking any name server.
    ASSERT_EQ(Foundation::lookupHost("localhost", 8000, token, deadline, found), HttpError::None);
    EXPECT_FALSE(found.empty());
    cancelled = true;
    EXPECT_EQ(Foundation::lookupHost("localhost", 8000, token, deadline, found),
              HttpError::Cancelled);
}

// https against a server with a certificate from a throwaway authority.
class HttpsClientTest : public HttpClientTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.valid());
        ASSERT_TRUE(TestSupport::createTestCertificates(
            folder_.file(""), {"radio.kestrova.test", "127.0.0.1"}, certificates_));
        ASSERT_TRUE(server_.useTls(certificates_.certificateFile, certificates_.keyFile));
    }

    std::string httpsUrl(const std::string& host, std::string_view path) const {
        return "https://" + host + ":" + std::to_string(server_.port()) + std::string(path);
    }

    ScratchFolder folder_;
    TestSupport::TestCertificates certificates_;
};

TEST_F(HttpsClientTest, VerifiesTheCertificateAndTheHostName) {
    serve([](const RecordedRequest&) { return Reply::send(ok("secure body")); });
    struct Case {
        const char* name;
        std::string host;
        bool trustAuthority;
        HttpError error;
    };
    const Case cases[] = {
        {"trusted name", "radio.kestrova.test", true, HttpError::None},
        {"trusted address", "127.0.0.1", true, HttpError::None},
        {"unknown authority", "radio.kestrova.test", false, HttpError::Certificate},
        {"other host name", "other.kestrova.test", true, HttpError::Certificate},
    };
    for (const Case& c : cases) {
        EHttpClient client(userAgent);
        client.pinHostAddress(u"radio.kestrova.test", u"127.0.0.1");
        client.pinHostAddress(u"OTHER.kestrova.test", u"127.0.0.1");
        if (c.trustAuthority) {
            client.setCaFile(text(certificates_.caFile));
        }
        EByteBuffer out;
        const bool fetched = client.get(text(httpsUrl(c.host, "/secure.pls")), out, false);
        EXPECT_EQ(fetched, c.error == HttpError::None) << c.name;
        EXPECT_EQ(client.lastError(), c.error)
            << c.name << ": " << httpErrorName(client.lastError());
        // The verifier's own words say why, as "(certificate not trusted:
        // unable to get local issuer certificate)" or "...: hostname mismatch".
        const std::string detail = Foundation::describeFailure(client.lastFailure());
        if (c.error == HttpError::Certificate) {
            EXPECT_EQ(detail.rfind("(certificate not trusted: ", 0), 0u)
                << c.name << ": " << detail;
            EXPECT_GT(detail.size(), std::string("(certificate not trusted: )").size()) << c.name;
        } else {
            EXPECT_EQ(detail, "") << c.name;
        }
        if (fetched) {
            EXPECT_EQ(contentOf(out), "secure body") << c.name;
        }
    }
    // Only the two trusted handshakes got as far as a request; the name was
    // sent for the server name, and no server name for an address.
    const auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].bytes, std::string("GET /secure.pls HTTP/1.0\r\n") + userAgentLine +
                                 "Host: radio.kestrova.test\r\n\r\n");
    EXPECT_EQ(seen[0].serverName, "radio.kestrova.test");
    EXPECT_EQ(seen[1].serverName, "");
}

TEST_F(HttpsClientTest, TunnelsThroughAProxyWithCredentialsOnlyForTheProxy) {
    serve([](const RecordedRequest&) { return Reply::send(ok("tunnelled body")); });
    LocalHttpServer proxy;
    const std::uint16_t tlsPort = server_.port();
    ASSERT_TRUE(proxy.start([tlsPort](const RecordedRequest& request) {
        if (LocalHttpServer::targetOf(request).starts_with("refuse")) {
            return Reply::send("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
        }
        return Reply::tunnel(tlsPort);
    }));

    EHttpClient client(userAgent, text("user:pass@127.0.0.1:" + std::to_string(proxy.port())));
    client.setCaFile(text(certificates_.caFile));
    EByteBuffer out;
    ASSERT_TRUE(client.get(text(httpsUrl("radio.kestrova.test", "/list.m3u")), out, true))
        << httpErrorName(client.lastError());
    EXPECT_EQ(contentOf(out), "tunnelled body");

    const std::string destination = "radio.kestrova.test:" + std::to_string(tlsPort);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].bytes, "CONNECT " + destination + " HTTP/1.0\r\n" +
                                             userAgentLine + "Host: " + destination +
                                             "\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].bytes,
              std::string("GET /list.m3u HTTP/1.0\r\n") + userAgentLine +
                  "Host: radio.kestrova.test\r\nAccept-Encoding: deflate,gzip\r\n\r\n");
    EXPECT_EQ(server_.requests()[0].serverName, "radio.kestrova.test");

    EXPECT_FALSE(client.get(u"https://refuse.kestrova.test/", out, false));
    EXPECT_EQ(client.lastError(), HttpError::ProxyTunnel);
    EXPECT_EQ(client.lastStatus(), 407);
}
