// kestrova-cli playing an https stream whose certificate a local authority
// signed: refused unless that authority is trusted (through SSL_CERT_FILE,
// as OpenSSL programs take it), played when it is.
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/StationMedia.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/ToneCheck.h"

#include <algorithm>
#include <gtest/gtest.h>

using CliTests::RunningCli;
using TestSupport::LocalHttpServer;
using TestSupport::Reply;

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr const char* kSecureName = "Kestrova Secure Station";

class HttpsStream : public ::testing::Test {
protected:
    void SetUp() override {
        const TestSupport::MediaFile& mp3 = TestSupport::stationMedia(TestSupport::MediaKind::Mp3);
        ASSERT_TRUE(mp3.ok());
        ASSERT_TRUE(
            TestSupport::createTestCertificates(folder.file(""), {"127.0.0.1"}, certificates));
        ASSERT_TRUE(server.useTls(certificates.certificateFile, certificates.keyFile));
        // A live stream: the tone again and again until the player leaves.
        const std::string head = std::string("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n") +
                                 "icy-name: " + kSecureName + "\r\n\r\n";
        ASSERT_TRUE(server.start([head, bytes = mp3.bytes](const TestSupport::RecordedRequest&) {
            return Reply::stream(head + bytes, bytes);
        }));
        address = server.url("/live.mp3");
    }

    ScratchFolder folder;
    TestSupport::TestCertificates certificates;
    LocalHttpServer server;
    std::string address;
};

// Only the system's own authorities are trusted then.
TEST_F(HttpsStream, UntrustedCertificateIsRefused) {
    std::vector<std::string> environment = CliTests::diskOutput(folder.file("sound.raw"));
    environment.push_back("SSL_CERT_FILE=");
    RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", address},
                          environment));
    EXPECT_EQ(cli.waitForExit(), 3) << cli.output();
    const std::vector<std::string> texts = cli.texts();
    EXPECT_EQ(std::count_if(
                  texts.begin(), texts.end(),
                  [](const std::string& text) { return text.rfind("Connect error: ", 0) == 0; }),
              1)
        << cli.output();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kSecureName), 0) << cli.output();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "All sources failed, giving up!"), 1)
        << cli.output();
}

TEST_F(HttpsStream, PlaysWithItsAuthorityTrusted) {
    const std::string sound = folder.file("sound.raw");
    std::vector<std::string> environment = CliTests::diskOutput(sound);
    environment.push_back("SSL_CERT_FILE=" + certificates.caFile);
    RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", address},
                          environment));
    const std::size_t connecting = cli.waitForText("Connecting to " + address);
    ASSERT_NE(connecting, npos) << cli.output();
    ASSERT_NE(cli.waitForText(kSecureName, connecting), npos) << cli.output();
    EXPECT_TRUE(CliTests::waitForFileSize(sound, 44100 * 4 * 2));
    EXPECT_EQ(cli.stop(), 0) << cli.output();
    EXPECT_TRUE(
        TestSupport::carriesTone(CliTests::readPcm(sound), 2, 44100, TestSupport::kMediaToneHz));
}

} // namespace
