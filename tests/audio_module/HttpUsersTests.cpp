// The two users of the foundation's request layer: the foundation's document
// client (playlists, update checks) and the audio module's stream
// connection. Whichever asks, a redirect chain ends at the same length, and
// https trusts the same certificates.
#include "audio/module/KestrovaAudio.h"
#include "foundation/EHttpClient.h"
#include "tests/audio_module/TestMedia.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::LocalHttpServer;
using TestSupport::RecordedRequest;
using TestSupport::Reply;
using Cause = Foundation::FailureDetail::Cause;

namespace {

enum class User { Documents, Streams };

struct Outcome {
    bool opened = false;
    Cause cause = Cause::None;
};

// One request of the user for address; caFile is the trust setting of the
// user's own (empty: none).
Outcome request(User user, const std::string& address, const std::string& caFile) {
    if (user == User::Documents) {
        Foundation::EHttpClient client(u"Kestrova Radio v0.4.4");
        if (!caFile.empty()) {
            client.setCaFile(Foundation::EString::fromUtf8(caFile));
        }
        Foundation::EByteBuffer body;
        const bool opened = client.get(Foundation::EString::fromUtf8(address), body, false);
        return {opened, client.lastFailure().cause};
    }
    ka_set_config_ptr(KA_CONFIG_NET_CAFILE, caFile.empty() ? nullptr : caFile.c_str());
    const uint32_t handle =
        ka_stream_create_url(address.c_str(), 0, KA_STREAM_DECODE, nullptr, nullptr);
    ka_error_detail detail{};
    const bool described = ka_error_get_detail(&detail) == 1;
    ka_set_config_ptr(KA_CONFIG_NET_CAFILE, nullptr);
    if (handle != 0) {
        EXPECT_EQ(ka_stream_free(handle), 1);
        return {true, Cause::None};
    }
    return {false, described ? static_cast<Cause>(detail.cause) : Cause::None};
}

// Sets SSL_CERT_FILE for its life ("" leaves it empty: the system's store).
class CertFileVariable {
public:
    explicit CertFileVariable(const std::string& value) {
        if (const char* old = std::getenv("SSL_CERT_FILE")) {
            old_ = old;
        }
        ::setenv("SSL_CERT_FILE", value.c_str(), 1);
    }
    ~CertFileVariable() {
        if (old_) {
            ::setenv("SSL_CERT_FILE", old_->c_str(), 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }
    CertFileVariable(const CertFileVariable&) = delete;
    CertFileVariable& operator=(const CertFileVariable&) = delete;

private:
    std::optional<std::string> old_;
};

class HttpUsers : public ::testing::TestWithParam<User> {
protected:
    void SetUp() override {
        ASSERT_FALSE(AudioTests::sineMp3().empty()) << "ffmpeg could not make the test audio";
        if (ka_init(0, 44100, 0) == 0) {
            ASSERT_EQ(ka_error_get_code(), KA_ERROR_ALREADY);
        }
        ka_set_config(KA_CONFIG_NET_TIMEOUT, 30000);
        ka_set_config(KA_CONFIG_NET_BUFFER, 1000);
        stream_ = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + AudioTests::sineMp3();
    }
    std::string stream_;
};

TEST_P(HttpUsers, FollowTenRedirectionsAndNoMore) {
    // "/<last>/<hop>" sends the client on to the next hop until the last.
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const RecordedRequest& seen) {
        const std::string target = LocalHttpServer::targetOf(seen);
        const int hop = std::stoi(target.substr(target.rfind('/') + 1));
        const int last = std::stoi(target.substr(1, target.find('/', 1) - 1));
        if (hop == last) {
            return Reply::send(stream_);
        }
        return Reply::send("HTTP/1.1 302 Found\r\nLocation: " + std::to_string(hop + 1) +
                           "\r\nContent-Length: 0\r\n\r\n");
    }));
    struct Case {
        int redirections;
        bool opens;
    };
    const Case cases[] = {{Foundation::httpMaxRedirects, true},
                          {Foundation::httpMaxRedirects + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirections);
        const size_t before = server.requests().size();
        const Outcome outcome =
            request(GetParam(), server.url("/" + std::to_string(c.redirections) + "/0"), "");
        EXPECT_EQ(outcome.opened, c.opens);
        EXPECT_EQ(outcome.cause, c.opens ? Cause::None : Cause::TooManyRedirects);
        // The limit's own redirection is asked for, and not followed.
        EXPECT_EQ(server.requests().size() - before, size_t(Foundation::httpMaxRedirects) + 1);
    }
}

TEST_P(HttpUsers, TrustTheSameCertificates) {
    const std::string folder = AudioTests::tempPath("users-tls");
    std::filesystem::create_directories(folder + "/station");
    std::filesystem::create_directories(folder + "/other");
    TestSupport::TestCertificates station;
    TestSupport::TestCertificates other; // an authority that signed nothing here
    ASSERT_TRUE(TestSupport::createTestCertificates(folder + "/station", {"127.0.0.1"}, station));
    ASSERT_TRUE(TestSupport::createTestCertificates(folder + "/other", {"127.0.0.1"}, other));
    LocalHttpServer server;
    ASSERT_TRUE(server.useTls(station.certificateFile, station.keyFile));
    ASSERT_TRUE(server.start([&](const auto&) { return Reply::send(stream_); }));
    struct Case {
        const char* name;
        std::string variable; // SSL_CERT_FILE
        std::string setting;  // the user's own CA file
        bool opens;
    };
    const Case cases[] = {
        {"SSL_CERT_FILE names the station's authority", station.caFile, "", true},
        {"the system's store alone", "", "", false},
        {"SSL_CERT_FILE names another authority", other.caFile, "", false},
        {"a CA setting replaces SSL_CERT_FILE", other.caFile, station.caFile, true},
        {"and is not added to it", station.caFile, other.caFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CertFileVariable variable(c.variable);
        const Outcome outcome = request(GetParam(), server.url("/secure.mp3"), c.setting);
        EXPECT_EQ(outcome.opened, c.opens);
        EXPECT_EQ(outcome.cause, c.opens ? Cause::None : Cause::Certificate);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, HttpUsers, ::testing::Values(User::Documents, User::Streams),
                         [](const auto& param) {
                             return param.param == User::Documents ? "Documents" : "Streams";
                         });

} // namespace
