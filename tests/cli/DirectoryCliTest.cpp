// kestrova-cli with the station directory: --search against a local fake of
// the directory, --search --play of the local station it lists, and
// --update-presets building the presets from it.
#include "core/StationTree.h"
#include "foundation/EConfig.h"
#include "settings/SettingsKeys.h"
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeRadioBrowser.h"
#include "tests/support/LocalStation.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using Foundation::EString;
using TestSupport::FakeRadioBrowser;

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr const char* kTestStationUuid = "d4c3b2a1-9f8e-4d7c-b6a5-948372615000";

class DirectoryCli : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(fake.start());
    }

    void writeSettings(const std::string& server, const char* provider = "directory") {
        Foundation::EConfig settings;
        settings.setRootName(u"Kestrova");
        settings.setString(Keys::DirectoryServer, EString::fromUtf8(server));
        settings.setInt(Keys::DirectoryTimeout, 2);
        settings.setString(Keys::AutoUpdatePresetsProvider, EString::fromUtf8(provider));
        ASSERT_TRUE(
            settings.save(EString::fromUtf8(folder.file("kestrova.xml")), u"UTF-8", u"1.0"));
    }

    ChildResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--config-dir", folder.file("")});
        return runChild(KESTROVA_CLI_PATH, args, {"SDL_AUDIODRIVER=dummy"});
    }

    ScratchFolder folder;
    FakeRadioBrowser fake{std::string(KESTROVA_SOURCE_DIR) + "/tests/data/radio-browser"};
};

TEST_F(DirectoryCli, SearchPrintsOneNumberedLinePerHit) {
    writeSettings(fake.base());
    const ChildResult result = run({"--search", "Kestrova"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "1. Kestrova Test Station | MP3 | 128 kbit/s | Germany | http://127.0.0.1:9/none\n"
              "2. Kestrova Fjällradio ❄ | OGG | ? kbit/s | Sweden | "
              "http://fjallradio.invalid:8000/kestrova\n");
    EXPECT_EQ(fake.targets(),
              std::vector<std::string>{"/xml/stations/search?name=Kestrova&order=clickcount&"
                                       "reverse=true&hidebroken=true&limit=30"});
}

// The stand-alone fake (for screenshots and runs by hand) answers as the
// in-process one: the same hits, the same presets.
TEST_F(DirectoryCli, TheStandAloneFakeAnswersAlike) {
    TestSupport::BackgroundProcess python;
    const std::string portFile = folder.file("fake.port");
    ASSERT_TRUE(
        python.start(std::string(KESTROVA_SOURCE_DIR) + "/tests/support/fake_radio_browser.py",
                     {"--port-file", portFile}, {}, folder.file("fake.log")));
    const auto end = std::chrono::steady_clock::now() + CliTests::kPatience;
    while (!std::filesystem::exists(portFile) && python.running() &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::filesystem::exists(portFile))
        << TestSupport::fileText(folder.file("fake.log"));
    writeSettings("http://127.0.0.1:" + readWholeFile(portFile));

    const ChildResult search = run({"--search", "Kestrova"});
    EXPECT_EQ(search.exitCode, 0) << search.err;
    writeSettings(fake.base());
    EXPECT_EQ(search.out, run({"--search", "Kestrova"}).out);

    writeSettings("http://127.0.0.1:" + readWholeFile(portFile));
    const ChildResult update = run({"--update-presets"});
    EXPECT_EQ(update.exitCode, 0) << update.out << update.err;
    StationTree tree;
    ASSERT_TRUE(tree.load(EString::fromUtf8(folder.file("presets.xml.gz"))));
    EXPECT_EQ(tree.root().children.size(), 5u);
    python.stop();
}

TEST_F(DirectoryCli, SearchFailsWithTheReason) {
    struct Case {
        const char* name;
        bool reachable;
        std::vector<std::string> args;
        int exitCode;
        const char* error;
    };
    const Case cases[] = {
        {"no hit", true, {"--search", "zzz"}, 1, "no station matches \"zzz\""},
        {"no such hit",
         true,
         {"--search", "Kestrova", "--play", "5"},
         1,
         "there is no hit 5, only 2"},
        {"directory down",
         false,
         {"--search", "Kestrova"},
         1,
         "the search failed: http://127.0.0.1"},
        {"play without search", true, {"--play", "1"}, 2, "--play needs --search"},
        {"hit zero", true, {"--search", "Kestrova", "--play", "0"}, 2, "--play needs a hit number"},
        {"search and address",
         true,
         {"--search", "x", "http://127.0.0.1:9/"},
         2,
         "--search plays a hit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.reachable ? fake.base()
                                  : "http://127.0.0.1:" + std::to_string(CliTests::refusedPort()));
        const ChildResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_NE(result.err.find(c.error), npos) << result.err;
        if (c.exitCode == 1) {
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST_F(DirectoryCli, SearchAndPlayPlaysTheHitAndClicksOnce) {
    TestSupport::LocalStation station;
    ASSERT_NE(CliTests::startMp3Station(station, "/live.mp3"), nullptr) << station.error();
    const std::string address = station.url("/live.mp3");
    fake.setStationAddress(address);
    writeSettings(fake.base());

    CliTests::RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file(""), "--seconds", "300", "--search",
                           "kestrova", "--play", "1"},
                          CliTests::diskOutput(folder.file("sound.raw"))));
    const std::size_t connecting = cli.waitForText("Connecting to " + address);
    ASSERT_NE(connecting, npos) << cli.output();
    ASSERT_NE(cli.waitForText(CliTests::kStationName, connecting), npos) << cli.output();
    const auto end = std::chrono::steady_clock::now() + CliTests::kPatience;
    while (fake.clicks(kTestStationUuid) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(fake.clicks(kTestStationUuid), 1);
    EXPECT_EQ(cli.stop(), 0) << cli.output();
    EXPECT_EQ(fake.clicks(kTestStationUuid), 1);
}

TEST_F(DirectoryCli, UpdatePresetsBuildsThemFromTheDirectory) {
    writeSettings(fake.base());
    const ChildResult result = run({"--update-presets"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Presets successfully updated from server!"), npos) << result.out;
    StationTree tree;
    ASSERT_TRUE(tree.load(EString::fromUtf8(folder.file("presets.xml.gz"))));
    ASSERT_EQ(tree.root().children.size(), 5u);
    EXPECT_EQ(tree.root().children[0]->title.utf8(), "Top stations");
    Foundation::EConfig saved;
    ASSERT_TRUE(saved.load(EString::fromUtf8(folder.file("kestrova.xml"))));
    EXPECT_GT(saved.getInt(Keys::LastPresetsUpdate), 0);
}

TEST_F(DirectoryCli, AFailedUpdateKeepsTheOldPresetsAndSaysWhy) {
    fake.override("/xml/tags", TestSupport::Reply::send(TestSupport::xmlAnswer("<result><tag")));
    writeSettings(fake.base());
    const std::string old = "<Presets><Group title=\"Old\"><Station title=\"Kept\"><Source>"
                            "http://127.0.0.1:9/</Source></Station></Group></Presets>";
    std::ofstream(folder.file("presets.xml.gz"), std::ios::binary) << old;
    const ChildResult result = run({"--update-presets"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    const std::size_t failed =
        result.out.find("Presets could not be updated from server, please try again later.");
    ASSERT_NE(failed, npos) << result.out;
    EXPECT_NE(result.out.find("not readable", failed), npos) << result.out;
    EXPECT_EQ(readWholeFile(folder.file("presets.xml.gz")), old);
}

} // namespace
