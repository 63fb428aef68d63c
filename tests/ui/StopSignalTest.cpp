// The desktop program as a process: SIGTERM ends it as the Exit command
// does, whenever it comes, the settings saved.

#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits up to `limit` for the child to end; kills it when it does not.
// Returns its exit code, or -1 when it had to be killed or did not exit.
int waitForExit(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL); // SDL's own handler would keep a SIGTERM
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(50ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StopSignal, EndsTheProgramAndSavesTheSettings) {
    struct Case {
        const char* name;
        // The settings file to start with; none: a first start, which asks
        // whether to check for updates before the main loop runs.
        const char* settings;
    } const cases[] = {
        {"during the start-up question", nullptr},
        {"in the main loop",
         "<Kestrova><AutoUpdate><AskOnStartup type=\"bool\">false</AskOnStartup>"
         "<Presets type=\"bool\">false</Presets><KestrovaVersion type=\"bool\">false"
         "</KestrovaVersion></AutoUpdate></Kestrova>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder scratch;
        const fs::path folder = scratch.file("config");
        fs::create_directories(folder);
        if (c.settings != nullptr) {
            std::ofstream(folder / "kestrova.xml") << c.settings;
        }
        SpawnedChild child;
        ASSERT_TRUE(spawnChild(KESTROVA_DESKTOP_PATH, {"--config-dir", folder.string()},
                               {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy"}, child));
        std::this_thread::sleep_for(2s); // up, and the question (if any) open
        kill(child.pid, SIGTERM);
        EXPECT_EQ(waitForExit(child.pid, 30s), 0);
        close(child.out);
        close(child.err);
        const std::string saved = readWholeFile((folder / "kestrova.xml").string());
        EXPECT_NE(saved.find("<Kestrova target=\"Kestrova Radio\""), std::string::npos) << saved;
    }
}

} // namespace
