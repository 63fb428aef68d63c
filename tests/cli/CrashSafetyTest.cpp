// Killed at any moment while it saves, the program leaves the old or the new
// settings and favorites, whole, and starts again with them.

#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The files of one version, as the saving program writes them.
struct Version {
    std::string settings;
    std::string favorites;
};

Version writeVersion(const ScratchFolder& scratch, const std::string& name) {
    const std::string folder = scratch.file(name);
    fs::create_directories(folder);
    const ChildResult run = runChild(KESTROVA_SAVE_LOOP_PATH, {folder, name});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return {readWholeFile(folder + "/kestrova.xml"), readWholeFile(folder + "/favorites.xml")};
}

TEST(CrashSafety, AKillWhileSavingLeavesTheOldOrTheNewFiles) {
    const ScratchFolder scratch;
    const Version a = writeVersion(scratch, "A");
    const Version b = writeVersion(scratch, "B");
    ASSERT_GT(a.settings.size(), 100'000u);
    ASSERT_NE(a.favorites, b.favorites);

    const std::string folder = scratch.file("killed");
    fs::create_directories(folder);
    fs::copy_file(scratch.file("A/kestrova.xml"), folder + "/kestrova.xml");
    fs::copy_file(scratch.file("A/favorites.xml"), folder + "/favorites.xml");
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> delayMs(1, 60);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SpawnedChild child;
        ASSERT_TRUE(spawnChild(KESTROVA_SAVE_LOOP_PATH, {folder, "loop"}, {}, child));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        close(child.out);
        close(child.err);

        const std::string settings = readWholeFile(folder + "/kestrova.xml");
        const std::string favorites = readWholeFile(folder + "/favorites.xml");
        EXPECT_TRUE(settings == a.settings || settings == b.settings)
            << settings.size() << " bytes of settings";
        EXPECT_TRUE(favorites == a.favorites || favorites == b.favorites)
            << favorites.size() << " bytes of favorites";
    }

    // The program starts with what was left: nothing set aside as unreadable,
    // every favorite there.
    const ChildResult started =
        runChild(KESTROVA_CLI_PATH, {"--config-dir", folder, "--favorites"});
    EXPECT_EQ(started.exitCode, 0) << started.err;
    EXPECT_TRUE(started.out.rfind("A-0\n", 0) == 0 || started.out.rfind("B-0\n", 0) == 0)
        << started.out.substr(0, 200);
    EXPECT_NE(started.out.find("-499\n"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".bad"), std::string::npos) << entry.path();
    }
}

} // namespace
