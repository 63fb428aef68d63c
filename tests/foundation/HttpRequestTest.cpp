// The request text of the shared request layer, as each kind of request asks.
#include "foundation/HttpRequest.h"

#include <gtest/gtest.h>

using Foundation::HttpProxy;
using Foundation::HttpRequestOptions;
using Foundation::HttpVersion;

namespace {

TEST(HttpRequestText, NamesWhatEachRequestAsksFor) {
    const HttpProxy direct;
    const HttpProxy proxy{"proxy.example", 3128, "dXNlcjpwYXNz"};
    HttpRequestOptions document;
    document.userAgent = "Agent/1";
    HttpRequestOptions stream = document;
    stream.version = HttpVersion::Http11;
    stream.icyMetadata = true;
    HttpRequestOptions resumed = document;
    resumed.rangeFrom = 4096;
    resumed.acceptCompressed = true;
    struct Case {
        const char* name;
        const char* address;
        HttpRequestOptions options;
        HttpProxy proxy;
        std::string request;
    };
    const Case cases[] = {
        {"a document names the bare host", "http://radio.example:8000/a.pls", document, direct,
         "GET /a.pls HTTP/1.0\r\nUser-Agent: Agent/1\r\nHost: radio.example\r\n\r\n"},
        {"a stream names the port and asks for titles", "http://radio.example:8000/live", stream,
         direct,
         "GET /live HTTP/1.1\r\nUser-Agent: Agent/1\r\nHost: radio.example:8000\r\n"
         "Icy-MetaData: 1\r\nAccept: */*\r\nConnection: close\r\n\r\n"},
        {"the scheme's own port is left out", "https://[::1]/live", stream, direct,
         "GET /live HTTP/1.1\r\nUser-Agent: Agent/1\r\nHost: [::1]\r\n"
         "Icy-MetaData: 1\r\nAccept: */*\r\nConnection: close\r\n\r\n"},
        {"a range and compression", "http://radio.example/f.gz", resumed, direct,
         "GET /f.gz HTTP/1.0\r\nUser-Agent: Agent/1\r\nHost: radio.example\r\n"
         "Accept-Encoding: deflate,gzip\r\nRange: bytes=4096-\r\n\r\n"},
        {"a proxy gets the whole address and its credentials", "http://radio.example:8000/a?b",
         document, proxy,
         "GET http://radio.example:8000/a?b HTTP/1.0\r\nUser-Agent: Agent/1\r\n"
         "Host: radio.example\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"},
        {"inside a tunnel the server sees neither", "https://radio.example/a", document, proxy,
         "GET /a HTTP/1.0\r\nUser-Agent: Agent/1\r\nHost: radio.example\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto address = Foundation::parseHttpAddress(c.address);
        ASSERT_TRUE(address);
        EXPECT_EQ(Foundation::httpGetRequest(*address, c.options, c.proxy), c.request);
    }
    const auto secure = Foundation::parseHttpAddress("https://radio.example/a");
    ASSERT_TRUE(secure);
    EXPECT_EQ(Foundation::httpConnectRequest(*secure, stream, proxy),
              "CONNECT radio.example:443 HTTP/1.1\r\nUser-Agent: Agent/1\r\n"
              "Host: radio.example:443\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
}

} // namespace
