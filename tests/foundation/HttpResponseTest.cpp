#include "foundation/HttpResponse.h"

#include "foundation/Base64.h"
#include "foundation/HttpAddress.h"

#include <gtest/gtest.h>
#include <string>

using Foundation::parseHttpAddress;
using Foundation::parseHttpResponse;
using Foundation::resolveLocation;

TEST(HttpResponseTest, ParsesStatusLineHeadersAndBodyOffset) {
    struct Case {
        const char* name;
        std::string bytes;
        bool complete;
        int status;
        std::size_t bodyOffset; // checked when complete
        const char* location;   // nullptr: no Location header
    };
    const Case cases[] = {
        {"HTTP/1.1 with CRLF", "HTTP/1.1 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n[playlist]",
         true, 200, 48, nullptr},
        {"HTTP/1.0 redirect with bare LF", "HTTP/1.0 302 Found\nLocation: http://b/x.pls\n\nmoved",
         true, 302, 45, "http://b/x.pls"},
        {"mixed line ends", "HTTP/1.0 200 OK\r\nA: b\n\r\nbody", true, 200, 24, nullptr},
        {"header name in any case", "HTTP/1.1 301 Moved\r\nlocation:   /new  \r\n\r\n", true, 301,
         42, "/new"},
        {"no reason phrase", "HTTP/1.1 307\r\nLOCATION: next\r\n\r\n", true, 307, 32, "next"},
        {"stream server status line", "ICY 200 OK\r\nicy-name: Station\r\n\r\n\xFF\xFB", true, 200,
         33, nullptr},
        {"status only from the status line",
         "HTTP/1.1 404 Not Found\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", true, 404, 26, nullptr},
        {"Location in the body is not a header",
         "HTTP/1.1 302 Found\r\n\r\nLocation: http://evil/\r\n", true, 302, 22, nullptr},
        {"folded header value", "HTTP/1.0 302 Found\r\nLocation: http://a/\r\n  b\r\n\r\n", true,
         302, 48, "http://a/ b"},
        {"header block not ended", "HTTP/1.1 200 OK\r\nServer: x\r\n", false, 200, 0, nullptr},
        {"status line not ended", "HTTP/1.1 200 O", false, 0, 0, nullptr},
        {"not HTTP", "<html><body>\r\n\r\n", true, 0, 16, nullptr},
        {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", true, 0, 20, nullptr},
        {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", true, 0, 18, nullptr},
        {"no version", "HTTP/ 200 OK\r\n\r\n", true, 0, 16, nullptr},
        {"status out of range", "HTTP/1.0 999 What\r\n\r\n", true, 0, 21, nullptr},
        {"empty", "", false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const auto head = parseHttpResponse(c.bytes);
        EXPECT_EQ(head.complete, c.complete) << c.name;
        EXPECT_EQ(head.status, c.status) << c.name;
        if (c.complete) {
            EXPECT_EQ(head.bodyOffset, c.bodyOffset) << c.name;
        }
        const auto location = head.header("Location");
        if (c.location == nullptr) {
            EXPECT_FALSE(location.has_value()) << c.name;
        } else {
            EXPECT_EQ(location.value_or("(none)"), c.location) << c.name;
        }
    }
}

TEST(HttpResponseTest, KeepsTheReasonPhraseOfAValidStatusLine) {
    struct Case {
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found\r\n\r\n", "Not Found"},
        {"HTTP/1.0 503 \tService Unavailable  \r\n\r\n", "Service Unavailable"},
        {"ICY 401 Service Unavailable\r\n\r\n", "Service Unavailable"},
        {"HTTP/1.1 307\r\n\r\n", ""},
        {"HTTP/1.0 999 What\r\n\r\n", ""},
        {"<html>Not Found</html>\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseHttpResponse(c.bytes).reason, c.reason) << c.bytes;
    }
}

TEST(HttpResponseTest, ContentLengthOnlyFromPlainNumbers) {
    const auto lengthOf = [](const std::string& value) {
        return Foundation::contentLength(
            parseHttpResponse("HTTP/1.0 200 OK\r\nContent-length: " + value + "\r\n\r\n"));
    };
    EXPECT_EQ(lengthOf("1234"), 1234u);
    EXPECT_EQ(lengthOf("0"), 0u);
    EXPECT_EQ(lengthOf("12a"), std::nullopt);
    EXPECT_EQ(lengthOf("-1"), std::nullopt);
    EXPECT_EQ(lengthOf("99999999999999999999"), std::nullopt);
    EXPECT_EQ(Foundation::contentLength(parseHttpResponse("HTTP/1.0 200 OK\r\n\r\n")),
              std::nullopt);
}

TEST(HttpAddressTest, SplitsAddresses) {
    struct Case {
        const char* address;
        bool secure;
        const char* host;
        std::uint16_t port;
        const char* target;
        const char* hostHeader;
        const char* absolute;
    };
    const Case cases[] = {
        {"http://radio.example/x.pls", false, "radio.example", 80, "/x.pls", "radio.example",
         "http://radio.example/x.pls"},
        {"http://radio.example:8000", false, "radio.example", 8000, "/", "radio.example",
         "http://radio.example:8000/"},
        {"http://radio.example:/a", false, "radio.example", 80, "/a", "radio.example",
         "http://radio.example:/a"},
        {"https://radio.example/a?b=c#top", true, "radio.example", 443, "/a?b=c", "radio.example",
         "https://radio.example/a?b=c"},
        {"HTTP://Radio.Example:8000/Live", false, "Radio.Example", 8000, "/Live", "Radio.Example",
         "http://Radio.Example:8000/Live"},
        {"http://radio.example?id=5", false, "radio.example", 80, "/?id=5", "radio.example",
         "http://radio.example/?id=5"},
        {"http://[::1]:8000/live", false, "::1", 8000, "/live", "[::1]", "http://[::1]:8000/live"},
        {"https://[2001:db8::7]/", true, "2001:db8::7", 443, "/", "[2001:db8::7]",
         "https://[2001:db8::7]/"},
        {" http://10.0.0.1/a b/\xC3\xA9\t\r\n", false, "10.0.0.1", 80, "/a%20b/%C3%A9", "10.0.0.1",
         "http://10.0.0.1/a%20b/%C3%A9"},
    };
    for (const Case& c : cases) {
        const auto address = parseHttpAddress(c.address);
        ASSERT_TRUE(address.has_value()) << c.address;
        EXPECT_EQ(address->secure, c.secure) << c.address;
        EXPECT_EQ(address->host, c.host) << c.address;
        EXPECT_EQ(address->port, c.port) << c.address;
        EXPECT_EQ(address->target, c.target) << c.address;
        EXPECT_EQ(address->hostHeader(), c.hostHeader) << c.address;
        EXPECT_EQ(address->absoluteForm(), c.absolute) << c.address;
    }
    EXPECT_EQ(parseHttpAddress("http://[::1]:8000/")->hostAndPort(), "[::1]:8000");
    EXPECT_EQ(parseHttpAddress("https://radio.example/")->hostAndPort(), "radio.example:443");
}

TEST(HttpAddressTest, RefusesWhatCannotBeRequested) {
    for (const char* address :
         {"radio.example/x.pls", "ftp://radio.example/", "mms://radio.example/", "http://",
          "http:///x", "http://:80/", "http://host:0/", "http://host:65536/", "http://host:80x/",
          "http://host:123456/", "http://user:secret@host/", "http://[::1/", "http://[radio]/",
          "http://[::1]x/", "http://ho st/", "http://host\r\nX: y/", ""}) {
        EXPECT_FALSE(parseHttpAddress(address).has_value()) << address;
    }
}

TEST(HttpAddressTest, LongAddressesAreKeptWhole) {
    const std::string path = "/" + std::string(5000, 'p') + ".pls";
    const std::string host(300, 'h');
    const auto address = parseHttpAddress("http://" + host + ":8000" + path);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, host);
    EXPECT_EQ(address->target, path);
}

TEST(HttpAddressTest, ResolvesLocationsAgainstTheAddressThatAnswered) {
    const std::string base = "http://radio.example:8000/dir/list.pls?x=1";
    struct Case {
        const char* location;
        const char* expected;
    };
    const Case cases[] = {
        {"http://other.example/a.pls", "http://other.example/a.pls"},
        {"HTTPS://other.example/a", "HTTPS://other.example/a"},
        {"  http://spaced.example/  \r", "http://spaced.example/"},
        {"/abs.pls", "http://radio.example:8000/abs.pls"},
        {"rel.pls", "http://radio.example:8000/dir/rel.pls"},
        {"sub/rel.pls?id=2", "http://radio.example:8000/dir/sub/rel.pls?id=2"},
        {"../up.pls", "http://radio.example:8000/up.pls"},
        {"../../../top.pls", "http://radio.example:8000/top.pls"},
        {"./a/./b/../c.pls", "http://radio.example:8000/dir/a/c.pls"},
        {"/x/../y/./z", "http://radio.example:8000/y/z"},
        {"?y=2", "http://radio.example:8000/dir/list.pls?y=2"},
        {"#part", "http://radio.example:8000/dir/list.pls?x=1"},
        {"next.pls#part", "http://radio.example:8000/dir/next.pls"},
        {"//cdn.example/s.m3u", "http://cdn.example/s.m3u"},
        {"ftp://files.example/x", ""},
        {"mailto:someone@example.org", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveLocation(base, c.location), c.expected) << c.location;
    }
    EXPECT_EQ(resolveLocation("https://secure.example/a/b", "/c"), "https://secure.example/c");
    EXPECT_EQ(resolveLocation("https://secure.example", "c"), "https://secure.example/c");
    EXPECT_EQ(resolveLocation("not an address", "/c"), "");
}

TEST(Base64Test, EncodesTheRfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"user:pass", "dXNlcjpwYXNz"},
        {"\xFF\xFE\xFD", "//79"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [bytes, encoded] : cases) {
        EXPECT_EQ(Foundation::base64Encode(bytes), encoded) << encoded;
    }
}
