#include "foundation/HttpProxy.h"

#include "foundation/Base64.h"

#include <gtest/gtest.h>

namespace {

using Foundation::parseHttpProxy;

// Every connection of the program reads its proxy setting here: playlist
// downloads, update checks, directory searches and the audio module.
TEST(HttpProxy, ReadsTheSettingsTextWithCredentialsToTheLastAt) {
    struct Case {
        const char* text;
        bool usable;
        const char* host; // empty: a direct connection
        int port;
        const char* userPassword; // before Base64; empty: none
    };
    const Case cases[] = {
        {"", true, "", 0, ""},
        {" \t", true, "", 0, ""},
        {"proxy.example:3128", true, "proxy.example", 3128, ""},
        {" proxy.example:3128\n", true, "proxy.example", 3128, ""},
        {"user:pass@proxy.example:3128", true, "proxy.example", 3128, "user:pass"},
        {"user:p@ss@proxy.example:3128", true, "proxy.example", 3128, "user:p@ss"},
        {"us@r:p@ss@@proxy.example:8080", true, "proxy.example", 8080, "us@r:p@ss@"},
        {"user@proxy.example:3128", true, "proxy.example", 3128, "user"},
        {"user:p:a/ss@10.0.0.1:80", true, "10.0.0.1", 80, "user:p:a/ss"},
        {"[::1]:3128", true, "::1", 3128, ""},
        {"user:p@ss@[2001:db8::1]:8080", true, "2001:db8::1", 8080, "user:p@ss"},
        {"proxy.example", false, "", 0, ""},           // no port
        {"proxy.example:", false, "", 0, ""},          // an empty one
        {"user:p@ss@proxy.example", false, "", 0, ""}, // no port after credentials
        {"proxy.example:0", false, "", 0, ""},         // outside 1 to 65535
        {"proxy.example:65536", false, "", 0, ""},
        {"proxy.example:80x", false, "", 0, ""},
        {"a.example:1:b.example:2", false, "", 0, ""}, // a per-protocol platform list
        {"[::1]", false, "", 0, ""},
        {"[::1:3128", false, "", 0, ""},
        {"user:pass@", false, "", 0, ""},
        {"user:pass@:3128", false, "", 0, ""},
        {"proxy.example:3128/path", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto proxy = parseHttpProxy(c.text);
        ASSERT_EQ(proxy.has_value(), c.usable);
        if (!proxy) {
            continue;
        }
        EXPECT_EQ(proxy->host, c.host);
        EXPECT_EQ(proxy->used(), *c.host != '\0');
        EXPECT_EQ(proxy->port, c.port);
        EXPECT_EQ(proxy->credentials, *c.userPassword == '\0'
                                          ? std::string()
                                          : Foundation::base64Encode(c.userPassword));
    }
}

} // namespace
