#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

namespace {

// Without the audio module the player cannot start its audio library: it says
// so once and gives up, and the CLI exits with its give-up code.
TEST(CliPlay, GivesUpWithoutTheAudioLibrary) {
    ScratchFolder folder;
    const ChildResult run = runChild(KESTROVA_CLI_PATH, {"--config-dir", folder.file(""),
                                                         "--seconds", "60", "http://127.0.0.1:9/stream"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_NE(run.out.find(":: Critical error! Could not initialize BASS"), std::string::npos) << run.out;
}

} // namespace
