// Notices of the core that reach the log while kestrova-cli runs, not only
// those met at start-up.
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/StationMedia.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using CliTests::RunningCli;
using TestSupport::LocalHttpServer;

namespace {

constexpr std::size_t npos = std::string::npos;

bool isSaveFailure(const std::string& text) {
    const std::string head = "Could not write ";
    const std::string tail = "kestrova.xml/; the settings stay in memory.";
    return text.size() > head.size() + tail.size() && text.rfind(head, 0) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A settings file that cannot be written (a folder holds its name): the save
// after the history entry is told while the file plays, and the save at
// exit once more after the log has gone.
TEST(CliNotices, ASaveThatFailsIsToldWhenItHappens) {
    const TestSupport::MediaFile& media = TestSupport::stationMedia(TestSupport::MediaKind::Mp3);
    ASSERT_TRUE(media.ok());
    LocalHttpServer files;
    ASSERT_TRUE(files.start(LocalHttpServer::routes(
        {{"/tone.mp3",
          LocalHttpServer::response("200 OK", media.bytes,
                                    "Content-Type: " + media.contentType + "\r\nContent-Length: " +
                                        std::to_string(media.bytes.size()) + "\r\n")}})));
    ScratchFolder folder;
    std::filesystem::create_directories(folder.file("config/kestrova.xml"));

    RunningCli cli;
    ASSERT_TRUE(cli.start(
        {"--config-dir", folder.file("config"), "--seconds", "300", files.url("/tone.mp3")},
        CliTests::diskOutput(folder.file("sound.raw"))));
    const std::size_t connecting = cli.waitForText("Connecting to " + files.url("/tone.mp3"));
    ASSERT_NE(connecting, npos) << cli.output();
    const std::size_t told = cli.waitForLine(isSaveFailure, connecting);
    ASSERT_NE(told, npos) << cli.output();
    const std::size_t stopped = cli.waitForText("Stopped..", connecting);
    ASSERT_NE(stopped, npos) << cli.output();
    EXPECT_LT(told, stopped) << cli.output();
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::vector<std::string> texts = cli.texts();
    EXPECT_EQ(std::count_if(texts.begin() + static_cast<std::ptrdiff_t>(stopped), texts.end(),
                            isSaveFailure),
              1)
        << cli.output();
}

} // namespace
