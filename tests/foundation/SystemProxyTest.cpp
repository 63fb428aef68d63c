#include "foundation/SystemProxy.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using Foundation::EString;

namespace {

// Sets the two proxy variables for one test and puts back what was there.
class ProxyEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (Saved& saved : saved_) {
            if (const char* value = std::getenv(saved.name)) {
                saved.value = value;
            }
        }
    }
    void TearDown() override {
        for (const Saved& saved : saved_) {
            set(saved.name, saved.value);
        }
    }

    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    Saved saved_[2] = {{"http_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt}};
};

} // namespace

TEST_F(ProxyEnvironment, ReducesTheSettingToHostAndPort) {
    struct Case {
        const char* setting;
        const char16_t* proxy;
        const char16_t* host;
        int port;
    };
    const Case cases[] = {
        {"http://proxy.example:3128/", u"proxy.example:3128", u"proxy.example", 3128},
        {"http://user:secret@proxy.example:8080", u"proxy.example:8080", u"proxy.example", 8080},
        {"http://user:p@ss@proxy.example:8080/", u"proxy.example:8080", u"proxy.example", 8080},
        {"proxy.example:8080", u"proxy.example:8080", u"proxy.example", 8080},
        {"HTTPS://proxy.example:443/path/to?x", u"proxy.example:443", u"proxy.example", 443},
        {"  http://10.1.2.3:8000  \n", u"10.1.2.3:8000", u"10.1.2.3", 8000},
        {"http://proxy.example/", u"proxy.example", u"proxy.example", 0},
        {"proxy.example", u"proxy.example", u"proxy.example", 0},
        {"proxy.example:", u"proxy.example:", u"proxy.example", 0},
        {"proxy.example:http", u"proxy.example:http", u"proxy.example", 0},
        {"proxy.example:99999", u"proxy.example:99999", u"proxy.example", 0},
        {"a.example:1:b.example:2", u"a.example:1:b.example:2", u"a.example", 0},
    };
    for (const Case& c : cases) {
        set("http_proxy", std::string(c.setting));
        set("HTTP_PROXY", std::nullopt);
        EXPECT_EQ(Foundation::systemProxy().str(), c.proxy) << c.setting;
        EXPECT_EQ(Foundation::systemProxyHost().str(), c.host) << c.setting;
        EXPECT_EQ(Foundation::systemProxyPort(), c.port) << c.setting;
    }
}

TEST_F(ProxyEnvironment, LowerCaseVariableComesFirst) {
    struct Case {
        std::optional<std::string> lower;
        std::optional<std::string> upper;
        const char16_t* proxy;
    };
    const Case cases[] = {
        {"http://lower.example:1", "http://upper.example:2", u"lower.example:1"},
        {std::nullopt, "http://upper.example:2", u"upper.example:2"},
        {"", "http://upper.example:2", u"upper.example:2"},
        {std::nullopt, std::nullopt, u""},
    };
    for (const Case& c : cases) {
        set("http_proxy", c.lower);
        set("HTTP_PROXY", c.upper);
        EXPECT_EQ(Foundation::systemProxy().str(), c.proxy);
    }
    EXPECT_TRUE(Foundation::systemProxyHost().isEmpty());
    EXPECT_EQ(Foundation::systemProxyPort(), 0);
}
