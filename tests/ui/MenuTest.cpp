// The menus built from a given state, and the menu commands on the real core.
// The commands' tests bring the whole program up once, so each needs a
// process of its own (ctest runs every test alone); run in one process, all
// but the first of them skip.
#include "core/KestrovaCore.h"
#include "core/LanguageDefaults.h"
#include "core/MetaManager.h"
#include "core/StationTree.h"
#include "settings/SettingsKeys.h"
#include "tests/ui/MessageBoxDriver.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/UiWait.h"
#include "ui/AboutDialog.h"
#include "ui/AddFavoriteDialog.h"
#include "ui/DesktopActions.h"
#include "ui/LinkLabel.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"
#include "ui/MenuBar.h"
#include "ui/MenuCommands.h"
#include "ui/QtText.h"
#include "ui/SleepDialog.h"
#include "ui/TrayIcon.h"
#include "ui/UiCore.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Foundation::EString;
using UI::Command;
using UI::commandNumber;

// Station trees from small XML files in a scratch folder.
class Trees {
public:
    StationTree& load(const std::string& name, const std::string& body) {
        const fs::path path = fs::path(folder.path().toStdString()) / name;
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrova>" << body
                            << "</Kestrova>\n";
        trees.push_back(std::make_unique<StationTree>());
        EXPECT_TRUE(trees.back()->load(EString::fromUtf8(path.string()))) << name;
        return *trees.back();
    }

private:
    QTemporaryDir folder;
    std::vector<std::unique_ptr<StationTree>> trees;
};

std::string stations(int count, const std::string& prefix = "S") {
    std::string body;
    for (int n = 1; n <= count; ++n) {
        body += "<Station title=\"" + prefix + std::to_string(n) + "\"><Source>http://127.0.0.1/" +
                std::to_string(n) + "</Source></Station>";
    }
    return body;
}

// What a menu shows, one line per entry: "-" for a separator, "[x]" before a
// checked item, "(off)" after a greyed one, "title >" for a submenu.
QStringList entries(const QMenu& menu) {
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("-");
        } else if (action->menu() != nullptr) {
            lines << action->text() + QStringLiteral(" >");
        } else {
            lines << (action->isChecked() ? QStringLiteral("[x] ") : QString()) + action->text() +
                         (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
    }
    return lines;
}

QMenu* submenu(const QMenu& menu, const QString& title) {
    for (const QAction* action : menu.actions()) {
        if (action->menu() != nullptr && action->text() == title) {
            return action->menu();
        }
    }
    ADD_FAILURE() << "no submenu " << title.toStdString();
    return nullptr;
}

QAction* actionFor(const QMenu& menu, int command) {
    for (QAction* action : menu.findChildren<QAction*>()) {
        if (UI::commandOf(action) == command && action->menu() == nullptr) {
            return action;
        }
    }
    return nullptr;
}

class MenuBuildTest : public ::testing::Test {
protected:
    MenuBuildTest() {
        registerLanguageDefaults(language);
        state.language = &language;
    }

    UI::CommandTarget target() {
        return UI::CommandTarget{&receiver, [this](int id) { sent.push_back(id); }};
    }
    QString lang(const char16_t* key) { return UI::toQString(language.getString(key)); }

    Foundation::EConfig language;
    UI::MenuState state;
    QObject receiver;
    std::vector<int> sent;
    Trees trees;
};

TEST_F(MenuBuildTest, FoldersSplitIntoGroupsOfFifty) {
    struct Case {
        int children;
        QStringList titles;
    };
    const Case cases[] = {
        {3, {"Jazz >"}},
        {50, {"Jazz >"}},
        {51, {"Jazz [1-50] >", "Jazz [51-51] >"}},
        {120, {"Jazz [1-50] >", "Jazz [51-100] >", "Jazz [101-120] >"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.children);
        const StationTree& tree =
            trees.load("f" + std::to_string(each.children) + ".xml",
                       "<Group title=\"Jazz\">" + stations(each.children) + "</Group>");
        QMenu menu;
        ASSERT_TRUE(UI::addTreeItems(menu, 0x3400, &tree.root(), 0, 0, target()));
        EXPECT_EQ(entries(menu), each.titles);
        // Every group holds its own stretch of the folder, numbered on.
        int seen = 0;
        for (const QAction* group : menu.actions()) {
            const QList<QAction*> items = group->menu()->actions();
            ASSERT_FALSE(items.isEmpty());
            EXPECT_EQ(items.front()->text(), QStringLiteral("S%1").arg(seen + 1));
            EXPECT_EQ(UI::commandOf(items.front()), 0x3400 + seen + 1);
            seen += static_cast<int>(items.size());
        }
        EXPECT_EQ(seen, each.children);
    }
}

TEST_F(MenuBuildTest, TreeItemsTakeSeparatorsFoldersAndEscapedTitles) {
    const StationTree& tree = trees.load(
        "favorites.xml",
        "<Station title=\"Rock &amp; Roll\"><Source>http://127.0.0.1/r</Source></Station>"
        "<Station title=\"-\"/>"
        "<Group title=\"A&amp;B\"><Station title=\"Inner\"><Source>x</Source></Station></Group>"
        "<Separator/>"
        "<Station title=\"Last\"><Source>http://127.0.0.1/l</Source></Station>");
    QMenu menu;
    ASSERT_TRUE(UI::addTreeItems(menu, 0x2400, &tree.root(), 0, 0, target()));
    EXPECT_EQ(entries(menu), (QStringList{"Rock && Roll", "-", "A&&B >", "-", "Last"}));
    // The "-" favorite is no item: the ids go to the stations only.
    EXPECT_EQ(UI::commandOf(menu.actions().at(0)), 0x2400 + tree.root().children[0]->id);
    EXPECT_EQ(UI::commandOf(menu.actions().at(4)), 0x2400 + tree.root().children[4]->id);
    EXPECT_EQ(entries(*submenu(menu, "A&&B")), QStringList{"Inner"});

    // count and skip pick a stretch; an empty node or none appends nothing.
    QMenu part;
    ASSERT_TRUE(UI::addTreeItems(part, 0x2400, &tree.root(), 2, 1, target()));
    EXPECT_EQ(entries(part), (QStringList{"-", "A&&B >"}));
    StationNode empty;
    QMenu none;
    EXPECT_FALSE(UI::addTreeItems(none, 0x2400, &empty, 0, 0, target()));
    EXPECT_FALSE(UI::addTreeItems(none, 0x2400, nullptr, 0, 0, target()));
    EXPECT_TRUE(none.actions().isEmpty());
}

TEST_F(MenuBuildTest, HistoryItemsAreLetteredCutAndEscaped) {
    const QString forty = QString(40, QLatin1Char('x'));
    struct Case {
        int index;
        const char16_t* title;
        const char16_t* source;
        QString text;
    };
    const Case cases[] = {
        {0, u"Jazz FM", u"http://127.0.0.1/j", "&a. Jazz FM"},
        {1, u"", u"http://127.0.0.1/j", "&b. http://127.0.0.1/j"},
        {2, u"Rock & Roll", u"", "&c. Rock && Roll"},
        {3, reinterpret_cast<const char16_t*>(forty.utf16()), u"", "&d. " + forty.left(35) + "..."},
        {4, u"12345678901234567890123456789012345", u"", "&e. 12345678901234567890123456789012345"},
        {25, u"Z", u"", "&z. Z"},
        {26, u"Again", u"", "&a. Again"},
        {53, u"B", u"", "&b. B"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.index);
        HistoryEntry entry;
        entry.title = EString(each.title);
        entry.source = EString(each.source);
        EXPECT_EQ(UI::historyItemText(each.index, entry), each.text);
    }

    QMenu empty;
    UI::addHistoryItems(empty, state, target());
    EXPECT_EQ(entries(empty), QStringList{lang(u"Main/FileMenu/HistoryEmpty") + " (off)"});

    for (int n = 0; n < 27; ++n) {
        HistoryEntry entry;
        entry.title = EString::fromUtf8("Station " + std::to_string(n));
        state.history.push_back(entry);
    }
    QMenu history;
    UI::addHistoryItems(history, state, target());
    ASSERT_EQ(history.actions().size(), 27);
    EXPECT_EQ(history.actions().at(26)->text(), QStringLiteral("&a. Station 26"));
    EXPECT_EQ(UI::commandOf(history.actions().at(26)), 0x1700 + 26);
}

TEST_F(MenuBuildTest, SeparationChecksItsStep) {
    struct Case {
        double separation;
        Command checked;
        const char* text;
    };
    const Case cases[] = {
        {1.5, Command::Separation100, "100% (&Stereo)"},
        {1.0, Command::Separation100, "100% (&Stereo)"},
        {0.9, Command::Separation75, "&75%"},
        {0.75, Command::Separation75, "&75%"},
        {0.74, Command::Separation50, "&50%"},
        {0.5, Command::Separation50, "&50%"},
        {0.3, Command::Separation25, "&25%"},
        {0.25, Command::Separation25, "&25%"},
        {0.2, Command::Separation0, "0% (&Mono)"},
        {0.0, Command::Separation0, "0% (&Mono)"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.separation);
        EXPECT_EQ(UI::separationCommand(each.separation), each.checked);
        state.separation = each.separation;
        QMenu holder;
        QMenu* settings = UI::addSettingsMenu(holder, state, target());
        QMenu* steps = submenu(*settings, lang(u"Main/SettingsMenu/StereoSeparation"));
        ASSERT_NE(steps, nullptr);
        QStringList checked;
        for (const QAction* step : steps->actions()) {
            if (step->isChecked()) {
                checked << step->text();
            }
        }
        EXPECT_EQ(checked, QStringList{each.text});
        EXPECT_EQ(UI::commandOf(steps->actions().at(1)), 0x141C);
        // A choice of one: the steps share one exclusive group.
        const QActionGroup* group = steps->actions().at(0)->actionGroup();
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->isExclusive());
        EXPECT_EQ(group->actions().size(), 5);
    }
}

TEST_F(MenuBuildTest, SettingsMenuShowsEffectsPluginsAndLanguages) {
    state.compressor = true;
    state.plugins = {{"Bass & Treble", true}, {"Echo", false}};
    state.languageNames = {"Deutsch", "English"};
    state.currentLanguage = 1;
    state.alwaysOnTop = true;
    QMenu holder;
    QMenu* settings = UI::addSettingsMenu(holder, state, target());
    EXPECT_EQ(entries(*settings), (QStringList{lang(u"Main/SettingsMenu/StereoSeparation") + " >",
                                               lang(u"Main/SettingsMenu/Effects") + " >",
                                               lang(u"Main/SettingsMenu/Plugins") + " >",
                                               lang(u"Main/SettingsMenu/Language") + " >", "-",
                                               lang(u"Main/SettingsMenu/SleepTimer") + " >",
                                               "[x] " + lang(u"Main/SettingsMenu/AlwaysOnTop"), "-",
                                               lang(u"Main/SettingsMenu/Preferences")}));
    EXPECT_EQ(entries(*submenu(*settings, lang(u"Main/SettingsMenu/Effects"))),
              (QStringList{"[x] " + lang(u"Main/SettingsMenu/Compressor"),
                           lang(u"Main/SettingsMenu/ReverseStereo")}));
    QMenu* plugins = submenu(*settings, lang(u"Main/SettingsMenu/Plugins"));
    EXPECT_EQ(entries(*plugins), (QStringList{"Bass && Treble >", "Echo >"}));
    const QString enable = lang(u"Main/SettingsMenu/PluginEnable");
    const QString configure = lang(u"Main/SettingsMenu/PluginConfigure");
    EXPECT_EQ(entries(*submenu(*plugins, "Echo")), (QStringList{enable, configure}));
    EXPECT_EQ(UI::commandOf(submenu(*plugins, "Echo")->actions().at(1)), 0x1600 + 3);
    EXPECT_EQ(entries(*submenu(*plugins, "Bass && Treble")),
              (QStringList{"[x] " + enable, configure}));
    QMenu* languages = submenu(*settings, lang(u"Main/SettingsMenu/Language"));
    EXPECT_EQ(entries(*languages), (QStringList{"Deutsch", "[x] English"}));
    EXPECT_EQ(UI::commandOf(languages->actions().at(1)), 0x1501);

    // No plug-in loaded: no "Plugins" submenu.
    state.plugins.clear();
    QMenu bare;
    EXPECT_FALSE(entries(*UI::addSettingsMenu(bare, state, target()))
                     .contains(lang(u"Main/SettingsMenu/Plugins") + " >"));
}

TEST_F(MenuBuildTest, SleepTimerChecksItsDurationOtherOrOff) {
    const QString other = lang(u"Main/SettingsMenu/SleepOther");
    const QString off = lang(u"Main/SettingsMenu/SleepOff");
    const struct {
        int seconds;
        QString checked;
    } cases[] = {
        {0, off}, {15 * 60, "&15 minutes"}, {90 * 60, "&90 minutes"}, {20 * 60, other}, {90, other},
    };
    for (const auto& [seconds, checked] : cases) {
        SCOPED_TRACE(seconds);
        state.sleepSeconds = seconds;
        QMenu holder;
        QMenu* sleep = submenu(*UI::addSettingsMenu(holder, state, target()),
                               lang(u"Main/SettingsMenu/SleepTimer"));
        ASSERT_NE(sleep, nullptr);
        QStringList expected = {"&15 minutes", "&30 minutes", "&45 minutes", "&60 minutes",
                                "&90 minutes", other,         "-",           off};
        expected.replace(expected.indexOf(checked), "[x] " + checked);
        EXPECT_EQ(entries(*sleep), expected);
        EXPECT_EQ(UI::commandOf(sleep->actions().at(0)), 0x1432);
        EXPECT_EQ(UI::commandOf(sleep->actions().at(5)), 0x1437);
        EXPECT_EQ(UI::commandOf(sleep->actions().at(7)), 0x1431);
    }
}

TEST_F(MenuBuildTest, StationMenusShowTheirTreesOrAGreyedError) {
    QMenu holder;
    EXPECT_EQ(entries(*UI::addFavoritesMenu(holder, state, target())),
              (QStringList{lang(u"Main/FavoritesMenu/Add"), lang(u"Main/FavoritesMenu/FindStation"),
                           "-", lang(u"Main/Text/ParseErrorFavorites") + " (off)"}));
    EXPECT_EQ(entries(*UI::addPresetsMenu(holder, state, target())),
              (QStringList{lang(u"Main/PresetsMenu/Directory"), "-",
                           lang(u"Main/Text/ParseErrorPresets") + " (off)"}));

    state.presets = &trees.load("presets.xml", "<Group title=\"Jazz\">" + stations(2, "J") +
                                                   "</Group><Group title=\"Rock\">" +
                                                   stations(1, "R") + "</Group>");
    // The last category comes again at the bottom, when it still exists.
    const std::pair<QString, QStringList> cases[] = {
        {"", {lang(u"Main/PresetsMenu/Directory"), "-", "Jazz >", "Rock >"}},
        {"Gone", {lang(u"Main/PresetsMenu/Directory"), "-", "Jazz >", "Rock >"}},
        {"Rock", {lang(u"Main/PresetsMenu/Directory"), "-", "Jazz >", "Rock >", "-", "Rock >"}},
    };
    for (const auto& [category, wanted] : cases) {
        SCOPED_TRACE(category.toStdString());
        state.lastPresetCategory = category;
        QMenu presets;
        EXPECT_EQ(entries(*UI::addPresetsMenu(presets, state, target())), wanted);
    }
}

TEST_F(MenuBuildTest, RecordItemFollowsPlayerAndRecorder) {
    struct Case {
        Player::PlayerState state;
        bool switchedOn;
        bool active;
        QString text;
    };
    const QString begin = lang(u"Main/RecordingMenu/BeginRecording");
    const QString stop = lang(u"Main/RecordingMenu/StopRecording");
    const QString cannot = lang(u"Main/RecordingMenu/CannotRecord") + " (off)";
    const Case cases[] = {
        {Player::StateStopped, false, false, begin},   {Player::StateStopped, true, false, stop},
        {Player::StateConnecting, true, false, stop},  {Player::StatePlaying, false, false, cannot},
        {Player::StateBuffering, true, false, cannot}, {Player::StatePlaying, true, true, stop},
        {Player::StatePlaying, false, true, begin},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text.toStdString());
        state.playerState = each.state;
        state.recorderSwitchedOn = each.switchedOn;
        state.recorderActive = each.active;
        state.singleSong = true;
        QMenu holder;
        const QStringList shown = entries(*UI::addRecordingMenu(holder, state, target()));
        EXPECT_EQ(shown,
                  (QStringList{each.text, "-", "[x] " + lang(u"Main/RecordingMenu/ModeSingleSong"),
                               "-", lang(u"Main/RecordingMenu/OpenFolder")}));
    }
}

TEST_F(MenuBuildTest, BarContextAndTrayMenusInOrder) {
    QMenuBar bar;
    UI::buildMenuBar(bar, state, target());
    QStringList tops;
    for (const QAction* top : bar.actions()) {
        tops << top->text();
    }
    EXPECT_EQ(tops, (QStringList{lang(u"Main/TopMenu/File"), lang(u"Main/TopMenu/Settings"),
                                 lang(u"Main/TopMenu/Favorites"), lang(u"Main/TopMenu/Presets"),
                                 lang(u"Main/TopMenu/Recording"), lang(u"Main/TopMenu/Help")}));
    // Rebuilt, the bar holds only the new menus.
    UI::buildMenuBar(bar, state, target());
    EXPECT_EQ(bar.actions().size(), 6);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.findChildren<QMenu*>(QStringLiteral("fileMenu")).size(), 1);

    std::unique_ptr<QMenu> context(UI::buildContextMenu(state, target(), nullptr));
    EXPECT_EQ(entries(*context), (QStringList{lang(u"Main/TopMenu/Clipboard") + " >", "-",
                                              lang(u"Main/SettingsMenu/AlwaysOnTop")}));
    QMenu* clipboard = submenu(*context, lang(u"Main/TopMenu/Clipboard"));
    EXPECT_EQ(entries(*clipboard), (QStringList{lang(u"Main/ClipboardMenu/CopyTo") + " >",
                                                lang(u"Main/ClipboardMenu/PlayFromClipboard")}));
    EXPECT_EQ(entries(*submenu(*clipboard, lang(u"Main/ClipboardMenu/CopyTo"))).size(), 8);

    state.playerState = Player::StatePlaying;
    state.muted = true;
    std::unique_ptr<QMenu> tray(UI::buildTrayMenu(state, target(), nullptr));
    const QStringList trayEntries = entries(*tray);
    EXPECT_EQ(trayEntries,
              (QStringList{
                  lang(u"Main/Text/HideWindow"), lang(u"Main/Text/RecoverWindow"), "-",
                  lang(u"Main/TopMenu/File") + " >", lang(u"Main/TopMenu/Settings") + " >",
                  lang(u"Main/TopMenu/Favorites") + " >", lang(u"Main/TopMenu/Presets") + " >",
                  lang(u"Main/TopMenu/Recording") + " >", lang(u"Main/TopMenu/Clipboard") + " >",
                  lang(u"Main/TopMenu/Help") + " >", "-", lang(u"Main/Buttons/Stop"),
                  lang(u"Main/Buttons/MuteOn"), lang(u"Main/RecordingMenu/BeginRecording"),
                  lang(u"Main/SettingsMenu/SleepTimer") + " >", "-", lang(u"Main/FileMenu/Exit")}));
    EXPECT_EQ(tray->defaultAction(), tray->actions().front());
    EXPECT_EQ(UI::commandOf(tray->actions().front()), 0x1427);
}

TEST_F(MenuBuildTest, AChosenItemSendsItsCommandAfterwards) {
    std::unique_ptr<QMenu> context(UI::buildContextMenu(state, target(), nullptr));
    QAction* onTop = actionFor(*context, 0x1416);
    ASSERT_NE(onTop, nullptr);
    onTop->trigger();
    // Queued: the menu's own handling ends first.
    EXPECT_TRUE(sent.empty());
    QApplication::processEvents();
    EXPECT_EQ(sent, std::vector<int>{0x1416});
}

// ---------------------------------------------------------------------------
// The commands on the real core.

class MenuCommandTest : public ::testing::Test {
protected:
    // Writes the settings and station files, brings the core and the window
    // up. False when this process has had its program already.
    [[nodiscard]] bool bringUp(const std::string& favorites, const std::string& presets) {
        dead_ = UiTests::ProgramUnderTest::refusedAddress();
        const bool up = program_.bringUp([&](Foundation::EConfig& settings) {
            settings.setString(Keys::AutoUpdateServer, EString::fromUtf8(dead_ + "/"));
            writeTree("favorites.xml", favorites);
            writeTree("presets.xml.gz", presets);
        });
        if (up) {
            window_ = &program_.window();
        }
        return up;
    }

    void writeTree(const char* name, const std::string& body) {
        std::ofstream(program_.folder() / name)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrova>" << body << "</Kestrova>\n";
    }

    void TearDown() override {
        program_.shutDown();
        UI::setProgramStarter({});
    }

    // The bar's top menu of that object name, brought up to date as it is
    // when it opens.
    QMenu* topMenu(const char* name) {
        for (const QAction* top : window_->menuBar()->actions()) {
            if (top->menu() != nullptr && top->menu()->objectName() == QLatin1String(name)) {
                // As when the user opens it: a menu is made when it opens.
                emit top->menu()->aboutToShow();
                return top->menu();
            }
        }
        ADD_FAILURE() << "no menu " << name;
        return nullptr;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Whether the log window shows `count` lines holding `text`, within a while.
    [[nodiscard]] static bool logShows(const char* text, int count = 1) {
        const bool shown = UiTests::waitUntil([&] {
            return UI::Core::instance().logWindow().lines().filter(QLatin1String(text)).size() ==
                   count;
        });
        if (!shown) {
            ADD_FAILURE() << "the log says:\n"
                          << UI::Core::instance().logWindow().lines().join('\n').toStdString();
        }
        return shown;
    }
    [[nodiscard]] bool waitForStopped() {
        return UiTests::waitUntil(
            [] { return KestrovaCore::instance().player().getState() == Player::StateStopped; },
            30000);
    }
    void run(int id) { window_->runCommand(id); }
    QString clipboard() { return QGuiApplication::clipboard()->text(); }

    UiTests::ProgramUnderTest program_;
    std::string dead_;
    UI::MainWindow* window_ = nullptr;
};

#define BRING_UP(...)                                                                              \
    if (!bringUp(__VA_ARGS__)) {                                                                   \
        GTEST_SKIP() << "needs a process of its own";                                              \
    }

TEST_F(MenuCommandTest, APresetKeepsThePlaylistAddressAFavoriteClearsIt) {
    BRING_UP("<Station title=\"Fav\"><Source>http://127.0.0.1:9/fav</Source></Station>",
             "<Group title=\"Jazz\"><Station id=\"77\" title=\"Preset\">"
             "<Source>http://127.0.0.1:9/preset</Source></Station></Group>");
    // A playlist that cannot be fetched leaves its address behind.
    const QString playlist = QString::fromStdString(dead_ + "/list.pls");
    UI::playTypedAddress(UI::Core::instance().controller(), playlist);
    ASSERT_TRUE(UiTests::waitUntil(
        [&] {
            run(commandNumber(Command::CopyPlaylist));
            return clipboard() == playlist;
        },
        30000));
    ASSERT_TRUE(waitForStopped());
    QApplication::processEvents();

    const StationNode* preset = KestrovaCore::instance().presets().findGroupByTitle(u"Jazz");
    ASSERT_NE(preset, nullptr);
    run(0x3400 + preset->children.front()->id);
    run(commandNumber(Command::CopyPlaylist));
    EXPECT_EQ(clipboard(), playlist);
    EXPECT_EQ(UI::toQString(MetaManager::instance().stationTitle()), QStringLiteral("Preset"));
    EXPECT_EQ(UI::toQString(MetaManager::instance().stationId()), QStringLiteral("77"));
    // The category it came from is at hand at the bottom of the menu.
    EXPECT_EQ(window_->lastPresetCategory(), QStringLiteral("Jazz"));
    const QStringList presets = entries(*topMenu("presetsMenu"));
    EXPECT_EQ(presets.mid(presets.size() - 2), (QStringList{"-", "Jazz >"}));
    run(commandNumber(Command::Stop));
    ASSERT_TRUE(waitForStopped());

    run(0x2400 + KestrovaCore::instance().favorites().root().children.front()->id);
    run(commandNumber(Command::CopyPlaylist));
    EXPECT_EQ(clipboard(), QString());
    EXPECT_EQ(UI::toQString(MetaManager::instance().stationTitle()), QStringLiteral("Fav"));
    run(commandNumber(Command::Stop));
    ASSERT_TRUE(waitForStopped());
}

TEST_F(MenuCommandTest, ReloadFavoritesPicksUpAnEditedFile) {
    BRING_UP("<Station title=\"Old\"><Source>http://127.0.0.1:9/old</Source></Station>", "");
    QMenu* favorites = topMenu("favoritesMenu");
    ASSERT_NE(favorites, nullptr);
    EXPECT_EQ(entries(*favorites).mid(3), QStringList{"Old"});
    EXPECT_EQ(entries(*topMenu("presetsMenu")).mid(2),
              QStringList{UI::toQString(KestrovaCore::instance().language().getString(
                              u"Main/Text/ParseErrorPresets")) +
                          " (off)"});

    writeTree("favorites.xml",
              "<Station title=\"New &amp; Better\"><Source>http://127.0.0.1:9/n</Source></Station>"
              "<Station title=\"-\"/>"
              "<Station title=\"Other\"><Source>http://127.0.0.1:9/o</Source></Station>");
    QAction* reload = actionFor(*topMenu("fileMenu"), commandNumber(Command::ReloadFavorites));
    ASSERT_NE(reload, nullptr);
    reload->trigger();
    QApplication::processEvents();
    EXPECT_EQ(entries(*topMenu("favoritesMenu")).mid(3),
              (QStringList{"New && Better", "-", "Other"}));
}

TEST_F(MenuCommandTest, ReloadSetsAnUnreadableFavoritesFileAsideAndAnAddLeavesItThere) {
    BRING_UP("<Station title=\"Old\"><Source>http://127.0.0.1:9/old</Source></Station>", "");
    KestrovaCore& core = KestrovaCore::instance();
    const std::string broken = "<Kestrova><Station title=\"Hand edited\"></Group></Kestrova>";
    std::ofstream(program_.folder() / "favorites.xml") << broken;
    run(commandNumber(Command::ReloadFavorites));
    EXPECT_EQ(readFile(program_.folder() / "favorites.xml.bad"), broken);
    EXPECT_TRUE(core.favorites().root().children.empty());
    EXPECT_TRUE(logShows("kept it as"));

    UI::addToFavorites(core, {u"Added", u"", {u"http://127.0.0.1:9/added"}}, window_);
    const std::string saved = readFile(program_.folder() / "favorites.xml");
    EXPECT_NE(saved.find("Added"), std::string::npos) << saved;
    EXPECT_EQ(readFile(program_.folder() / "favorites.xml.bad"), broken);
}

TEST_F(MenuCommandTest, AFailedFavoritesSaveIsToldInTheLogAndInABoxUnlessPopupsAreOff) {
    BRING_UP("", "");
    KestrovaCore& core = KestrovaCore::instance();
    // Something the save cannot replace.
    fs::remove(program_.folder() / "favorites.xml");
    fs::create_directories(program_.folder() / "favorites.xml" / "in the way");
    for (const bool popups : {false, true}) {
        SCOPED_TRACE(popups ? "popups on" : "popups off");
        core.sharedSettings().write(
            [popups](Foundation::EConfig& store) { store.setBool(Keys::DisablePopups, !popups); });
        const auto seen = UiTests::answerNextMessageBox(QMessageBox::Ok);
        UI::addToFavorites(core, {u"Kept", u"", {u"http://127.0.0.1:9/kept"}}, window_);
        EXPECT_EQ(seen->answered, popups);
        UiTests::disarm(seen);
        if (popups) {
            EXPECT_TRUE(seen->text.startsWith(QStringLiteral("Could not write ")))
                << seen->text.toStdString();
        }
        EXPECT_TRUE(logShows("the change to the favorites is not saved", popups ? 2 : 1));
    }
    // The menu still has them.
    EXPECT_EQ(core.favorites().root().children.size(), 2U);
}

// The station directory's links lead to the directory the presets come
// from: the public one by default, the update server's own when it provides
// them.
TEST_F(MenuCommandTest, DirectoryLinksLeadToTheDirectoryThePresetsComeFrom) {
    BRING_UP("", "");
    KestrovaCore& core = KestrovaCore::instance();
    QStringList opened;
    UI::setExternalOpener([&opened](const QString& target) { opened << target; });
    const auto aboutsLink = [this] {
        QString link;
        bool seen = false;
        auto* timer = new QTimer(window_);
        timer->setInterval(10);
        QObject::connect(
            timer, &QTimer::timeout, timer, [&, timer, deadline = QDeadlineTimer(10000)] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* about = qobject_cast<UI::AboutDialog*>(modal)) {
                    seen = true;
                    if (auto* label = about->findChild<UI::LinkLabel*>("directoryLink")) {
                        link = label->text();
                    }
                    about->accept();
                } else if (modal != nullptr || !deadline.hasExpired()) {
                    return; // another box is the test's failure, seen below
                }
                timer->deleteLater();
                timer->stop();
            });
        timer->start();
        run(commandNumber(Command::About));
        EXPECT_TRUE(seen) << "the About box did not open";
        return link;
    };
    const struct {
        const char16_t* provider;
        const char* page;
    } cases[] = {
        {u"directory", "https://www.radio-browser.info/"},
        {u"server", "http://www.kestrova-radio.org/directory.php?sort=time&welcome=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        core.sharedSettings().write([&c](Foundation::EConfig& store) {
            store.setString(Keys::AutoUpdatePresetsProvider, c.provider);
        });
        opened.clear();
        run(commandNumber(Command::Directory));
        EXPECT_EQ(opened, QStringList{QLatin1String(c.page)});
        EXPECT_EQ(aboutsLink(), QLatin1String(c.page));
    }
    UI::setExternalOpener({});
}

TEST_F(MenuCommandTest, OpenRecordingFolderMakesTheFolderFirst) {
    BRING_UP("", "");
    const fs::path folder = program_.folder() / "not recorded yet" / "radio";
    KestrovaCore::instance().sharedSettings().write([&folder](Foundation::EConfig& store) {
        store.setString(Keys::RecPath, EString::fromUtf8(folder.string()));
    });
    QStringList opened;
    UI::setExternalOpener([&opened](const QString& target) { opened << target; });
    run(commandNumber(Command::OpenRecordingFolder));
    UI::setExternalOpener({});
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(opened, QStringList{QString::fromStdString(folder.string())});
}

TEST_F(MenuCommandTest, RightClickOnTheSurfaceOpensTheContextMenuOnce) {
    BRING_UP("", "");
    QWidget* surface = window_->centralWidget();
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseDClick(surface, Qt::RightButton, {}, QPoint(5, 5));
    const auto open = window_->findChildren<QMenu*>(QStringLiteral("contextMenu"));
    ASSERT_EQ(open.size(), 1);
    EXPECT_TRUE(open.front()->isVisible());
    QAction* onTop = actionFor(*open.front(), commandNumber(Command::AlwaysOnTop));
    ASSERT_NE(onTop, nullptr);
    onTop->trigger();
    open.front()->close();
    QApplication::processEvents();
    EXPECT_TRUE(KestrovaCore::instance().sharedSettings().getBool(Keys::AlwaysOnTop));
    // Closed, it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_->findChildren<QMenu*>(QStringLiteral("contextMenu")).isEmpty());
}

TEST_F(MenuCommandTest, SettingsCommandsChangeTheStateTheMenusShow) {
    BRING_UP("", "");
    KestrovaCore& core = KestrovaCore::instance();
    const auto checkedIn = [&](const char* top, int command) {
        QAction* action = actionFor(*topMenu(top), command);
        EXPECT_NE(action, nullptr) << command;
        return action != nullptr && action->isChecked();
    };
    run(commandNumber(Command::Separation25));
    EXPECT_DOUBLE_EQ(core.dsp().separation(), 0.25);
    EXPECT_TRUE(checkedIn("settingsMenu", 0x141A));
    EXPECT_FALSE(checkedIn("settingsMenu", 0x1419));

    const bool compressor = core.dsp().compressor();
    run(commandNumber(Command::Compressor));
    EXPECT_EQ(core.dsp().compressor(), !compressor);
    EXPECT_EQ(checkedIn("settingsMenu", 0x1418), !compressor);
    run(commandNumber(Command::ReverseStereo));
    EXPECT_TRUE(core.dsp().swapChannels());
    EXPECT_TRUE(checkedIn("settingsMenu", 0x141E));
    run(commandNumber(Command::SingleSong));
    EXPECT_TRUE(core.recorder().isSingleSong());
    EXPECT_TRUE(checkedIn("recordingMenu", 0x1422));

    run(commandNumber(Command::AlwaysOnTop));
    EXPECT_TRUE(core.sharedSettings().getBool(Keys::AlwaysOnTop));
    EXPECT_TRUE(window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(checkedIn("settingsMenu", 0x1416));
    run(commandNumber(Command::AlwaysOnTop));
    EXPECT_FALSE(window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // The editor gets the file as its one argument.
    std::vector<std::pair<QString, QString>> started;
    UI::setProgramStarter([&](const QString& program, const QString& argument) {
        started.emplace_back(program, argument);
    });
    run(commandNumber(Command::EditFavorites));
    run(commandNumber(Command::EditConfig));
    ASSERT_EQ(started.size(), 2U);
    EXPECT_EQ(started[0].first, QStringLiteral("xdg-open"));
    EXPECT_EQ(fs::path(started[0].second.toStdString()), program_.folder() / "favorites.xml");
    EXPECT_EQ(fs::path(started[1].second.toStdString()), program_.folder() / "kestrova.xml");

    // Commands without a target do nothing.
    for (int id : {0x1430, 0x14FF, 0x1700 + 5, 0x2400 + 4096, 0x3400 + 999, 0x1500 + 200}) {
        run(id);
    }
    EXPECT_EQ(core.player().getState(), Player::StateStopped);
}

// The sleep timer from the Settings menu: a duration checks its item and
// the status bar counts down; Other asks for the minutes; Off and Stop
// cancel it; the log tells each.
TEST_F(MenuCommandTest, SleepTimerFromTheSettingsMenu) {
    BRING_UP("", "");
    SleepTimer& timer = KestrovaCore::instance().sleepTimer();
    auto* time = window_->findChild<QLabel*>(QStringLiteral("statusTime"));
    ASSERT_NE(time, nullptr);
    const auto choose = [&](Command command) {
        QAction* action = actionFor(*topMenu("settingsMenu"), commandNumber(command));
        ASSERT_NE(action, nullptr) << commandNumber(command);
        action->trigger(); // sent queued, as a click sends it
    };
    const auto checked = [&](Command command) {
        const QAction* action = actionFor(*topMenu("settingsMenu"), commandNumber(command));
        return action != nullptr && action->isChecked();
    };
    const auto shows = [&](const char* pattern) {
        const QRegularExpression expected{QString::fromLatin1(pattern)};
        const bool shown =
            UiTests::waitUntil([&] { return expected.match(time->text()).hasMatch(); });
        EXPECT_TRUE(shown) << pattern << " but the status bar shows \""
                           << time->text().toStdString() << "\"";
        return shown;
    };

    EXPECT_TRUE(checked(Command::SleepOff));
    choose(Command::Sleep15);
    ASSERT_TRUE(UiTests::waitUntil([&] { return timer.isSet(); }));
    EXPECT_EQ(timer.length(), std::chrono::minutes(15));
    EXPECT_TRUE(shows("^ Sleep in 1[45]:\\d\\d$"));
    // A second later it has counted on.
    EXPECT_TRUE(shows("^ Sleep in 14:5\\d$"));
    EXPECT_TRUE(checked(Command::Sleep15));
    EXPECT_FALSE(checked(Command::SleepOff));
    EXPECT_TRUE(logShows("Sleep timer set, the player stops in 15:00"));
    // The tray's tip tells the minutes begun.
    EXPECT_TRUE(window_->trayIcon().tip().endsWith(QStringLiteral("\nSleep in 15 min")))
        << window_->trayIcon().tip().toStdString();

    // Other: the dialog starts at the running minutes and takes new ones.
    QTimer answer;
    int offered = 0;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<UI::SleepDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        answer.stop();
        auto* minutes = dialog->findChild<QSpinBox*>(QStringLiteral("sleepMinutes"));
        offered = minutes->value();
        minutes->setValue(5);
        dialog->accept();
    });
    answer.start();
    choose(Command::SleepOther);
    ASSERT_TRUE(UiTests::waitUntil([&] { return timer.length() == std::chrono::minutes(5); }));
    answer.stop();
    EXPECT_EQ(offered, 15);
    EXPECT_TRUE(shows("^ Sleep in [45]:\\d\\d$"));
    EXPECT_TRUE(checked(Command::SleepOther));
    EXPECT_FALSE(checked(Command::Sleep15));

    choose(Command::SleepOff);
    ASSERT_TRUE(UiTests::waitUntil([&] { return !timer.isSet(); }));
    EXPECT_TRUE(shows("^$"));
    EXPECT_TRUE(checked(Command::SleepOff));
    EXPECT_TRUE(logShows("Sleep timer cancelled"));
    EXPECT_FALSE(window_->trayIcon().tip().contains(QStringLiteral("Sleep")));

    // The user's Stop cancels it as well.
    choose(Command::Sleep30);
    ASSERT_TRUE(UiTests::waitUntil([&] { return timer.isSet(); }));
    run(commandNumber(Command::Stop));
    EXPECT_FALSE(timer.isSet());
    EXPECT_TRUE(shows("^$"));
    EXPECT_TRUE(checked(Command::SleepOff));
    EXPECT_TRUE(logShows("Sleep timer cancelled", 2));
}

TEST_F(MenuCommandTest, PlayFromClipboardTakesTheTrimmedText) {
    BRING_UP("", "");
    QGuiApplication::clipboard()->setText(QString::fromStdString(" \t" + dead_ + "/clip\r\n"));
    run(commandNumber(Command::PlayClipboard));
    EXPECT_EQ(UI::toQString(KestrovaCore::instance().sourceList().getCurrent()),
              QString::fromStdString(dead_ + "/clip"));
    ASSERT_TRUE(waitForStopped());
    run(commandNumber(Command::CopySourceUrl));
    EXPECT_EQ(clipboard(), QString::fromStdString(dead_ + "/clip"));
}

} // namespace
