#include "settings/ProxySettings.h"

#include "settings/SettingsKeys.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using Foundation::EString;

namespace {

// What the fake platform reports; read by a plain function, as proxyText
// takes one.
std::string gPlatformProxy;

EString platformProxy() {
    return EString::fromUtf8(gPlatformProxy);
}

Foundation::EConfig proxySettings(bool useSystem, const char16_t* host, int port) {
    Foundation::EConfig settings;
    settings.setBool(Keys::UseSystemProxy, useSystem);
    settings.setString(Keys::Proxy, host);
    settings.setInt(Keys::ProxyPort, port);
    return settings;
}

} // namespace

// The one text every connection takes (Foundation::parseHttpProxy reads it).
TEST(ProxySettings, TextFollowsTheChosenProxy) {
    struct Case {
        const char* name;
        bool useSystem;
        const char16_t* host;
        int port;
        const char* platform;
        const char* text;
    };
    const Case cases[] = {
        {"no proxy", false, u"", 3128, "system.example:8000", ""},
        {"manual", false, u"manual.example", 3128, "system.example:8000", "manual.example:3128"},
        {"manual with credentials", false, u"user:s@cret@manual.example", 8080, "",
         "user:s@cret@manual.example:8080"},
        {"manual IPv6", false, u"[::1]", 3128, "", "[::1]:3128"},
        {"manual without port", false, u"manual.example", 0, "", "manual.example:0"},
        {"system chosen", true, u"manual.example", 3128, "system.example:8000",
         "system.example:8000"},
        {"system chosen, none set", true, u"manual.example", 3128, "", ""},
        {"system without port", true, u"", 0, "system.example", "system.example"},
        {"system per protocol", true, u"", 0, "a.example:1:b.example:2", "a.example:1:b.example:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gPlatformProxy = c.platform;
        const Foundation::EConfig settings = proxySettings(c.useSystem, c.host, c.port);
        EXPECT_EQ(proxyText(settings, &platformProxy).utf8(), c.text);
    }
}

// Without a stand-in the platform's proxy is the environment's, and only
// when the settings choose it.
TEST(ProxySettings, SystemProxyOnlyWhenChosen) {
    struct Case {
        bool useSystem;
        const char* environment;
        const char* text;
    };
    const Case cases[] = {
        {true, "http://proxy.example.org:8080/", "proxy.example.org:8080"},
        {true, "http://user:p@ss@proxy.example.org:8080/", "proxy.example.org:8080"},
        {true, "proxy.example.org", "proxy.example.org"},
        {true, "", ""},
        {false, "http://proxy.example.org:8080/", "manual.example.org:3128"},
    };
    const char* saved = std::getenv("http_proxy");
    const std::string savedValue = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        const Foundation::EConfig settings =
            proxySettings(c.useSystem, u"manual.example.org", 3128);
        setenv("http_proxy", c.environment, 1);
        EXPECT_EQ(proxyText(settings).utf8(), c.text) << c.environment;
    }
    if (saved != nullptr) {
        setenv("http_proxy", savedValue.c_str(), 1);
    } else {
        unsetenv("http_proxy");
    }
}
