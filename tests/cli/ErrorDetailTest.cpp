// kestrova-cli telling a listener why a station did not play: the language
// file's message, then in parentheses what the network or the file system
// said. Every case ends in the give-up line, and no line shows the secret
// that stations put in their addresses' queries.
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestCertificates.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

using CliTests::RunningCli;
using TestSupport::LocalHttpServer;
using TestSupport::Reply;

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr const char* kSecret = "SECRET";

// Where a case's address points.
enum class Where {
    Web,     // the plain test server, at `path`
    Secure,  // the https test server, whose authority is not trusted
    Refused, // a 127.0.0.1 port nothing listens on
    Unknown, // a name that cannot resolve
    Local,   // a file name in the test's folder that names nothing
};

struct DetailCase {
    const char* name;
    Where where;
    const char* path;
    const char* line; // the message line, exactly
};

void PrintTo(const DetailCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// Answers as stations and their web servers do: old "ICY" status lines, a
// chunked error page, redirects that lead nowhere.
Reply answer(const TestSupport::RecordedRequest& request) {
    const std::string target = LocalHttpServer::targetOf(request);
    if (target.rfind("/old.mp3", 0) == 0) {
        return Reply::send("ICY 404 Resource Not Found\r\n\r\n");
    }
    if (target == "/loop.mp3") {
        return Reply::send("HTTP/1.0 302 Found\r\nLocation: /loop.mp3\r\n\r\n");
    }
    if (target == "/moved.mp3") {
        return Reply::send(
            "HTTP/1.1 301 Moved Permanently\r\nLocation: ftp://files.invalid/x.mp3\r\n\r\n");
    }
    if (target == "/silent.mp3") {
        return Reply::hold();
    }
    if (target.rfind("/station.pls", 0) == 0) {
        return Reply::send(
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n"
            "\r\n9\r\n<p>no</p>\r\n0\r\n\r\n");
    }
    return Reply::send(
        LocalHttpServer::response("404 Not Found", "<p>gone</p>", "Content-Type: text/html\r\n"));
}

const DetailCase kCases[] = {
    {"UnknownHost", Where::Unknown, "/live.mp3?token=SECRET",
     "Connect error: Can't open the file (host not found: nonexistent.invalid)"},
    {"RefusedPort", Where::Refused, "/live.mp3?token=SECRET",
     "Connect error: Can't open the file (connection refused)"},
    {"NotFound", Where::Web, "/gone.mp3?token=SECRET",
     "Connect error: Can't open the file (HTTP 404 Not Found)"},
    {"OldStreamServerNotFound", Where::Web, "/old.mp3?token=SECRET",
     "Connect error: Can't open the file (HTTP 404 Resource Not Found)"},
    {"UntrustedCertificate", Where::Secure, "/live.mp3?token=SECRET",
     "Connect error: Can't open the file (certificate not trusted: unable to get local issuer "
     "certificate)"},
    {"RedirectLoop", Where::Web, "/loop.mp3",
     "Connect error: Can't open the file (too many redirects)"},
    {"RedirectToAnotherScheme", Where::Web, "/moved.mp3",
     "Connect error: Can't open the file (bad redirect)"},
    {"SilentServer", Where::Web, "/silent.mp3", "Connect error: Connection timeout (timed out)"},
    {"MissingLocalFile", Where::Local, "missing.mp3",
     "Connect error: Target is not recognized as a valid stream. (no such file)"},
    {"PlaylistNotFound", Where::Web, "/station.pls?key=SECRET",
     "Could not retrieve playlist.. (HTTP 404 Not Found)"},
    {"PlaylistUnknownHost", Where::Unknown, "/station.pls?key=SECRET",
     "Could not retrieve playlist.. (host not found: nonexistent.invalid)"},
    {"MissingLocalPlaylist", Where::Local, "missing.pls",
     "Could not retrieve playlist.. (no such file)"},
};

class ErrorDetail : public ::testing::TestWithParam<DetailCase> {
protected:
    std::string address() {
        const DetailCase& c = GetParam();
        switch (c.where) {
        case Where::Web:
            EXPECT_TRUE(web.start(answer));
            return web.url(c.path);
        case Where::Secure:
            EXPECT_TRUE(
                TestSupport::createTestCertificates(folder.file(""), {"127.0.0.1"}, certificates));
            EXPECT_TRUE(web.useTls(certificates.certificateFile, certificates.keyFile));
            EXPECT_TRUE(web.start(answer));
            return web.url(c.path);
        case Where::Refused:
            return "http://127.0.0.1:" + std::to_string(CliTests::refusedPort()) + c.path;
        case Where::Unknown:
            return std::string("http://nonexistent.invalid") + c.path;
        case Where::Local:
            return folder.file(c.path);
        }
        return {};
    }

    ScratchFolder folder;
    TestSupport::TestCertificates certificates;
    LocalHttpServer web;
};

TEST_P(ErrorDetail, TheMessageSaysWhatHappened) {
    const std::string source = address();
    std::vector<std::string> environment = CliTests::diskOutput(folder.file("sound.raw"));
    environment.push_back("SSL_CERT_FILE="); // only the system's authorities
    RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", source},
                          environment));
    EXPECT_EQ(cli.waitForExit(), 3) << cli.output();

    const std::vector<std::string> texts = cli.texts();
    const auto message = std::find(texts.begin(), texts.end(), GetParam().line);
    ASSERT_NE(message, texts.end()) << cli.output();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), GetParam().line), 1) << cli.output();
    EXPECT_NE(std::find(message, texts.end(), "All sources failed, giving up!"), texts.end())
        << cli.output();
    // The address itself shows in the "Connecting to" line; its secret goes
    // no further.
    for (const std::string& text : texts) {
        if (text.find(kSecret) != npos) {
            EXPECT_TRUE(text.rfind("Connecting to ", 0) == 0 ||
                        text.rfind("Retrieving playlist, ", 0) == 0)
                << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorDetail, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DetailCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
