#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A copy of the program in a folder without the audio module: the player
// still comes up, says once that it cannot start its audio library and gives
// up, and the CLI exits with its give-up code.
TEST(CliPlay, GivesUpWithoutTheAudioModule) {
    ScratchFolder folder;
    fs::create_directories(folder.file("install/bin"));
    const std::string program = folder.file("install/bin/kestrova-cli");
    fs::copy_file(KESTROVA_CLI_PATH, program);
    const ChildResult run = runChild(program, {"--config-dir", folder.file("config"), "--seconds",
                                               "60", "http://127.0.0.1:9/stream"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_NE(run.out.find(":: Critical error! Could not initialize the audio module, make sure "
                           "libkestrova-audio.so exists.."),
              std::string::npos)
        << run.out;
}

// Without a sound system the module still offers its default device.
TEST(CliPlay, ListsTheOutputDevices) {
    const ChildResult run = runChild(KESTROVA_CLI_PATH, {"--devices"}, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("1: ", 0), 0u) << run.out;
}

} // namespace
