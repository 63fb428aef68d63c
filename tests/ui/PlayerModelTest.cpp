// The player model under the desktop program's front ends: engine notices
// reach it merged, its signals fire only on real change, and a station start
// does not make the thousand-item menus again.
#include "ui/PlayerModel.h"

#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "core/StationTree.h"
#include "settings/SettingsKeys.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/UiWait.h"
#include "ui/EngineBridge.h"
#include "ui/MainWindow.h"
#include "ui/MenuKeeper.h"
#include "ui/TrayPresenter.h"
#include "ui/UiCore.h"
#include "ui/WindowEvents.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Player::PlayerState;

class PlayerModelTest : public ::testing::Test {
protected:
    void TearDown() override { program_.shutDown(); }

    UiTests::ProgramUnderTest program_;
};

// A burst of notices from the engine's threads is one hand-over: the states
// in their order, the texts read once, each signal at most once, and none
// for a state that came back to where it was.
TEST_F(PlayerModelTest, ABurstOfNoticesIsOneUpdateWithSignalsOnlyForRealChanges) {
    if (!program_.bringUp()) {
        GTEST_SKIP() << "needs a process of its own";
    }
    KestrovaCore& core = program_.core();
    UI::PlayerModel model(core, MetaManager::instance());
    UI::EngineBridge bridge(core, MetaManager::instance(), model);
    QSignalSpy states(&model, &UI::PlayerModel::stateChanged);
    QSignalSpy began(&model, &UI::PlayerModel::streamBegan);
    QSignalSpy nowPlaying(&model, &UI::PlayerModel::nowPlayingChanged);
    QSignalSpy activity(&model, &UI::PlayerModel::activityChanged);

    std::thread([&bridge] {
        bridge.stateChanged(Player::StateConnecting);
        for (int i = 0; i < 50; ++i) {
            bridge.metaChanged(Player::MetaField::Track);
        }
        bridge.stateChanged(Player::StateBuffering);
        bridge.stateChanged(Player::StatePlaying);
    }).join();
    ASSERT_TRUE(UiTests::waitUntil([&] { return states.count() > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(states.front().front().value<PlayerState>(), Player::StatePlaying);
    EXPECT_EQ(began.count(), 1);
    // "Not playing" became the track line of a stream without a title.
    EXPECT_EQ(nowPlaying.count(), 1);
    EXPECT_EQ(model.activity(), UI::PlayerModel::Activity::Playing);
    EXPECT_EQ(activity.count(), 1);

    // Away and back within one burst: nothing to tell.
    states.clear();
    nowPlaying.clear();
    std::thread([&bridge] {
        bridge.stateChanged(Player::StateBuffering);
        bridge.metaChanged(Player::MetaField::Stream);
        bridge.stateChanged(Player::StatePlaying);
    }).join();
    QSignalSpy settled(&model, &UI::PlayerModel::streamInfoChanged);
    for (int turn = 0; turn < 20; ++turn) {
        QApplication::processEvents();
    }
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(nowPlaying.count(), 0);
    EXPECT_EQ(began.count(), 1) << "a stall is not a new stream";

    // Notices after the bridge stopped reach nobody.
    bridge.stop();
    bridge.stateChanged(Player::StateStopped);
    QApplication::processEvents();
    EXPECT_EQ(model.state(), Player::StatePlaying);
}

// Playing a station makes the small menus again when they open, but never
// the presets' and favorites' thousand items; a new presets tree does.
TEST_F(PlayerModelTest, AStationStartMakesNoStationTreeMenuAgain) {
    const bool up = program_.bringUp([&](Foundation::EConfig& settings) {
        settings.setBool(Keys::PersistentTrayIcon, true);
        std::ofstream presets(program_.folder() / "presets.xml.gz");
        presets << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrova>";
        for (int group = 0; group < 10; ++group) {
            presets << "<Group title=\"Group " << group << "\">";
            for (int station = 0; station < 100; ++station) {
                presets << "<Station title=\"S" << station << "\"><Source>http://127.0.0.1:9/"
                        << station << "</Source></Station>";
            }
            presets << "</Group>";
        }
        presets << "</Kestrova>\n";
    });
    if (!up) {
        GTEST_SKIP() << "needs a process of its own";
    }
    ASSERT_GE(program_.core().presets().root().children.size(), 10U);
    const std::string address = program_.startStation("/tone.mp3");
    ASSERT_FALSE(address.empty());
    UI::MainWindow& window = program_.window();
    QApplication::processEvents();
    QMenu* presetsMenu = window.menuBar()->findChild<QMenu*>(QStringLiteral("presetsMenu"));
    ASSERT_NE(presetsMenu, nullptr);
    emit presetsMenu->aboutToShow();
    const int barBuilds = window.menus().treeBuilds();
    const int trayBuilds = window.tray().topMenus().treeBuilds();
    ASSERT_GT(trayBuilds, 0) << "the tray menu is filled while its icon is shown";

    UI::Core::instance().playCommandLine({Foundation::EString::fromUtf8(address)});
    ASSERT_TRUE(program_.waitForState(Player::StatePlaying));
    ASSERT_TRUE(UiTests::waitUntil(
        [&] { return UI::Core::instance().model().state() == Player::StatePlaying; }));
    for (QAction* top : window.menuBar()->actions()) {
        emit top->menu()->aboutToShow();
    }
    emit window.tray().menu().aboutToShow();
    EXPECT_EQ(window.menus().treeBuilds(), barBuilds);
    EXPECT_EQ(window.tray().topMenus().treeBuilds(), trayBuilds);

    // A presets check hands over a new tree: both menus follow it.
    program_.core().replacePresets(std::make_unique<StationTree>());
    QCoreApplication::postEvent(&window, new UI::WindowEvent(UI::WindowEventId::MenusChanged, 0));
    QApplication::processEvents();
    emit presetsMenu->aboutToShow();
    EXPECT_EQ(window.menus().treeBuilds(), barBuilds + 1);
    EXPECT_EQ(window.tray().topMenus().treeBuilds(), trayBuilds + 1);
}

} // namespace
