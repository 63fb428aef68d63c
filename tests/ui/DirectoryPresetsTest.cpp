// The station directory in the desktop program: a fresh install's Presets
// menu shows the shipped stations until the directory's presets arrive, and
// playing a station from the directory counts one listener there.
#include "core/KestrovaCore.h"
#include "core/PresetUpdater.h"
#include "core/StationTree.h"
#include "settings/SettingsKeys.h"
#include "tests/support/FakeRadioBrowser.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/UiWait.h"
#include "ui/MainWindow.h"
#include "ui/MenuCommands.h"
#include "ui/UiCore.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>

using Foundation::EString;

namespace {

constexpr const char* kUuid = "d4c3b2a1-9f8e-4d7c-b6a5-948372615000";

QStringList submenuTitles(const QMenu& menu) {
    QStringList titles;
    for (const QAction* action : menu.actions()) {
        if (action->menu() != nullptr) {
            titles << action->text();
        }
    }
    return titles;
}

class DirectoryPresetsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake_.start()); }

    // The program with the fake as its directory; presets is written as
    // "presets.xml.gz" unless empty. False when this process has had its
    // program already.
    [[nodiscard]] bool bringUp(const std::string& presets) {
        const bool up = program_.bringUp([&](Foundation::EConfig& settings) {
            settings.setString(Keys::DirectoryServer, EString::fromUtf8(fake_.base()));
            settings.setInt(Keys::DirectoryTimeout, 5);
            if (!presets.empty()) {
                std::ofstream(program_.folder() / "presets.xml.gz")
                    << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Presets>" << presets
                    << "</Presets>\n";
            }
        });
        if (up) {
            window_ = &program_.window();
        }
        return up;
    }

    void TearDown() override { program_.shutDown(); }

    QMenu* presetsMenu() {
        for (const QAction* top : window_->menuBar()->actions()) {
            if (top->menu() != nullptr &&
                top->menu()->objectName() == QLatin1String("presetsMenu")) {
                emit top->menu()->aboutToShow(); // made as it opens
                return top->menu();
            }
        }
        ADD_FAILURE() << "no Presets menu";
        return nullptr;
    }

    TestSupport::FakeRadioBrowser fake_{std::string(KESTROVA_SOURCE_DIR) +
                                        "/tests/data/radio-browser"};
    UiTests::ProgramUnderTest program_;
    UI::MainWindow* window_ = nullptr;
};

#define BRING_UP(presets)                                                                          \
    if (!bringUp(presets)) {                                                                       \
        GTEST_SKIP() << "needs a process of its own";                                              \
    }

TEST_F(DirectoryPresetsTest, AFreshInstallShowsTheShippedPresetsUntilTheDirectorysArrive) {
    BRING_UP("");
    QMenu* menu = presetsMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(submenuTitles(*menu), (QStringList{"News and talk", "Music", "Jazz and classical"}));

    // The automatic check, as at start-up.
    ASSERT_TRUE(UI::Core::instance().presetUpdater().start(true));
    ASSERT_TRUE(UiTests::waitUntil(
        [&] {
            QMenu* current = presetsMenu();
            return current != nullptr && submenuTitles(*current).contains("Top stations");
        },
        30000));
    UI::Core::instance().presetUpdater().waitForThread();
    EXPECT_EQ(UI::Core::instance().presetUpdater().lastResult(),
              UI::PresetUpdater::Result::Updated);
    EXPECT_EQ(submenuTitles(*presetsMenu()),
              (QStringList{"Top stations", "jazz", "news", "Germany", "Japan"}));
}

// Every station title of a tree, walked as a menu is built.
void collectTitles(const StationNode& node, std::vector<std::string>& titles) {
    for (const auto& child : node.children) {
        titles.push_back(child->title.utf8());
        collectTitles(*child, titles);
    }
}

// The check builds the directory's presets on its own thread while the user
// interface reads its tree (menus, a preset's play): it never touches that
// tree, and the new one takes its place on the UI thread.
TEST_F(DirectoryPresetsTest, ACheckNeverChangesTheTreeTheUserInterfaceReads) {
    BRING_UP("<Group title=\"Old\"><Station title=\"Kept\"><Source>http://127.0.0.1:9/kept"
             "</Source></Station></Group>");
    KestrovaCore& core = KestrovaCore::instance();
    const StationTree& shown = core.presets();
    UI::PresetUpdater& updater = UI::Core::instance().presetUpdater();
    ASSERT_TRUE(updater.start(true));
    // Read as the UI thread reads, without letting it take anything in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> titles;
    while (updater.lastResult() == UI::PresetUpdater::Result::None &&
           std::chrono::steady_clock::now() < deadline) {
        titles.clear();
        collectTitles(shown.root(), titles);
    }
    updater.waitForThread();
    ASSERT_EQ(updater.lastResult(), UI::PresetUpdater::Result::Updated);
    titles.clear();
    collectTitles(shown.root(), titles);
    EXPECT_EQ(titles, (std::vector<std::string>{"Old", "Kept"}));
    EXPECT_EQ(&core.presets(), &shown);

    ASSERT_TRUE(UiTests::waitUntil(
        [&] {
            QMenu* current = presetsMenu();
            return current != nullptr && submenuTitles(*current).contains("Top stations");
        },
        30000))
        << "the new presets never reached the menu";
    EXPECT_NE(core.presets().findGroupByTitle(u"Top stations"), nullptr);
    EXPECT_EQ(core.presets().findGroupByTitle(u"Old"), nullptr);
}

TEST_F(DirectoryPresetsTest, PlayingADirectoryPresetClicksOnce) {
    TestSupport::LocalStation station;
    const TestSupport::MediaFile& media = TestSupport::stationMedia(TestSupport::MediaKind::Mp3);
    ASSERT_TRUE(media.ok());
    ASSERT_TRUE(station.start()) << station.error();
    TestSupport::SourceOptions options;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    ASSERT_NE(station.addSource("/live.mp3", media.bytes, options), nullptr) << station.error();
    ASSERT_TRUE(station.waitForMount("/live.mp3"));
    BRING_UP("<Group title=\"Directory\"><Station title=\"Live\" stationuuid=\"" +
             std::string(kUuid) + "\"><Source>" + station.url("/live.mp3") +
             "</Source></Station></Group>");
    KestrovaCore& core = KestrovaCore::instance();
    const StationNode* group = core.presets().findGroupByTitle(u"Directory");
    ASSERT_NE(group, nullptr);
    window_->runCommand(0x3400 + group->children.front()->id);
    ASSERT_TRUE(UiTests::waitUntil([&] { return core.player().getState() == Player::StatePlaying; },
                                   30000));
    ASSERT_TRUE(
        UiTests::waitUntil([&] { return core.directoryClicks().clicksSent() == 1; }, 30000));
    EXPECT_EQ(fake_.clicks(kUuid), 1);
    window_->runCommand(UI::commandNumber(UI::Command::Stop));
    ASSERT_TRUE(UiTests::waitUntil([&] { return core.player().getState() == Player::StateStopped; },
                                   30000));
    EXPECT_EQ(fake_.clicks(kUuid), 1);
}

} // namespace
