// The keyboard without the program: the window's command keys, the keys the
// menus show, and the access letters of every menu in every shipped language.
#include "core/LanguageDefaults.h"
#include "tests/ui/ShippedLanguage.h"
#include "tests/ui/UiWait.h"
#include "ui/KeyboardShortcuts.h"
#include "ui/MenuBar.h"
#include "ui/MenuCommands.h"
#include "ui/QtText.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

namespace {

using UI::Command;
using UI::commandNumber;

// A window with the command keys and a real menu bar, as the main window
// has them, sending to `sent`.
class KeyWindowTest : public ::testing::Test {
protected:
    KeyWindowTest() {
        registerLanguageDefaults(language);
        state.language = &language;
        UI::setPlaceholderMenus(*window.menuBar());
        UI::addCommandKeys(window, target());
        window.setCentralWidget(new QWidget(&window));
        window.show();
        window.activateWindow();
    }

    UI::CommandTarget target() {
        return UI::CommandTarget{&window, [this](int id) { sent.push_back(id); }};
    }
    // Presses `keys` on the window; what was sent after the queued commands ran.
    std::vector<int> press(const QKeySequence& keys) {
        sent.clear();
        QTest::keySequence(&window, keys);
        QApplication::processEvents();
        return sent;
    }

    Foundation::EConfig language;
    UI::MenuState state;
    QMainWindow window;
    std::vector<int> sent;
};

TEST_F(KeyWindowTest, EachKeyRunsItsCommandWhetherOrNotTheMenusAreBuilt) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QKeySequence preferences(QKeySequence::Preferences);
    struct Case {
        Command command;
        QKeySequence expected;
    };
    const Case cases[] = {
        {Command::OpenUrl, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {Command::Exit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        // The platform's own where it has one.
        {Command::Preferences,
         preferences.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Comma) : preferences},
        {Command::FindStation, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {Command::About, QKeySequence(Qt::Key_F1)},
        {Command::Mute, QKeySequence(Qt::Key_M)},
        {Command::Record, QKeySequence(Qt::CTRL | Qt::Key_R)},
    };
    ASSERT_EQ(UI::commandKeys().size(), std::size(cases));
    // While the bar shows only its placeholder, once it is built, and once
    // it is built again (its items are new ones).
    for (const char* bar : {"placeholder", "built", "rebuilt"}) {
        SCOPED_TRACE(bar);
        if (std::string(bar) != "placeholder") {
            UI::buildMenuBar(*window.menuBar(), state, target());
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expected.toString().toStdString());
            EXPECT_EQ(UI::commandKey(c.command), c.expected);
            // Once, not zero times for an ambiguous key shared with a menu item.
            EXPECT_EQ(press(c.expected), std::vector<int>{commandNumber(c.command)});
        }
    }
    // With the bar itself in focus, as while the keyboard walks it, the
    // bar's items take the keys too: each press still runs its command once
    // (Qt hands an ambiguous key to the window's action and the item in turn).
    window.menuBar()->setFocus();
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.menuBar()->hasFocus(); }));
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expected.toString().toStdString());
            EXPECT_EQ(press(c.expected), std::vector<int>{commandNumber(c.command)});
        }
    }
    // Space is no window key: it belongs to a focused button first.
    EXPECT_TRUE(press(QKeySequence(Qt::Key_Space)).empty());
    EXPECT_TRUE(UI::commandKey(Command::Play).isEmpty());
}

TEST_F(KeyWindowTest, MenusShowTheKeysBesideTheirItems) {
    state.playerState = Player::StateStopped;
    std::unique_ptr<QMenu> tray(UI::buildTrayMenu(state, target(), nullptr));
    const std::map<int, QKeySequence> shown = {
        {commandNumber(Command::OpenUrl), UI::commandKey(Command::OpenUrl)},
        {commandNumber(Command::Exit), UI::commandKey(Command::Exit)},
        {commandNumber(Command::Preferences), UI::commandKey(Command::Preferences)},
        {commandNumber(Command::FindStation), UI::commandKey(Command::FindStation)},
        {commandNumber(Command::About), UI::commandKey(Command::About)},
        {commandNumber(Command::Mute), QKeySequence(Qt::Key_M)},
        {commandNumber(Command::Record), QKeySequence(Qt::CTRL | Qt::Key_R)},
        {commandNumber(Command::Play), QKeySequence(Qt::Key_Space)},
    };
    std::map<int, int> found;
    for (const QAction* item : tray->findChildren<QAction*>()) {
        const int id = UI::commandOf(item);
        const auto wanted = shown.find(id);
        if (wanted == shown.end()) {
            EXPECT_TRUE(item->shortcut().isEmpty()) << item->text().toStdString();
            continue;
        }
        ++found[id];
        EXPECT_EQ(item->shortcut(), wanted->second) << item->text().toStdString();
        // Only shown: the window's action takes the key.
        EXPECT_EQ(item->shortcutContext(), Qt::WidgetShortcut);
    }
    for (const auto& [id, keys] : shown) {
        EXPECT_GE(found[id], 1) << keys.toString().toStdString();
    }
}

// ---------------------------------------------------------------------------
// Access letters

// The letter Alt reaches `text` with, lower case; 0 for none.
QChar accessLetter(const QString& text) {
    const QKeySequence mnemonic = QKeySequence::mnemonic(text);
    if (mnemonic.isEmpty()) {
        return {};
    }
    return QChar(mnemonic[0].key()).toLower();
}

// Every menu under `menu`, itself included, where two items share a letter:
// "menu title: letter: first item / second item".
QStringList sharedLetters(const QMenu& menu, const QString& where) {
    QStringList found;
    std::map<QChar, QString> seen;
    for (const QAction* item : menu.actions()) {
        if (item->isSeparator() || !item->isVisible()) {
            continue;
        }
        const QChar letter = accessLetter(item->text());
        if (!letter.isNull()) {
            const auto [at, added] = seen.emplace(letter, item->text());
            if (!added) {
                found << QStringLiteral("%1: %2: %3 / %4")
                             .arg(where, letter, at->second, item->text());
            }
        }
        if (item->menu() != nullptr) {
            found << sharedLetters(*item->menu(), where + QLatin1String(" > ") + item->text());
        }
    }
    return found;
}

// The menu bar, the tray menu and the context menu, with every submenu, give
// each access letter to one item, in every shipped language and in the
// states that change their texts. (The main window's buttons beside the bar
// are walked on the real window in MainWindowTest.)
TEST(MenuLetters, EveryMenuGivesEachLetterToOneItemInEveryShippedLanguage) {
    QStringList files;
    for (const std::string& name : UiTests::shippedLanguageFiles()) {
        files << QStringLiteral(KESTROVA_SOURCE_DIR "/languages/") + QString::fromStdString(name);
    }
    ASSERT_GE(files.size(), 2);
    struct Look {
        const char* name;
        Player::PlayerState state;
        bool muted;
        bool recording;
        bool windowShown;
    };
    const Look looks[] = {
        {"idle", Player::StateStopped, false, false, true},
        {"playing, recording, muted, in the tray", Player::StatePlaying, true, true, false},
    };
    for (const QString& file : files) {
        Foundation::EConfig language;
        registerLanguageDefaults(language);
        ASSERT_TRUE(language.load(UI::fromQString(file))) << file.toStdString();
        for (const Look& look : looks) {
            SCOPED_TRACE(file.toStdString() + ", " + look.name);
            UI::MenuState state;
            state.language = &language;
            state.playerState = look.state;
            state.muted = look.muted;
            state.recorderSwitchedOn = look.recording;
            state.recorderActive = look.recording;
            state.windowShown = look.windowShown;
            state.languageNames = {QStringLiteral("Deutsch"), QStringLiteral("English")};
            state.plugins = {{QStringLiteral("Echo"), false}};
            QObject receiver;
            const UI::CommandTarget target{&receiver, [](int) {}};

            QMenuBar bar;
            UI::buildMenuBar(bar, state, target);
            QMenu titles;
            for (QAction* top : bar.actions()) {
                titles.addAction(top);
            }
            std::unique_ptr<QMenu> tray(UI::buildTrayMenu(state, target, nullptr));
            std::unique_ptr<QMenu> context(UI::buildContextMenu(state, target, nullptr));
            QStringList shared = sharedLetters(titles, QStringLiteral("menu bar"));
            shared << sharedLetters(*tray, QStringLiteral("tray"));
            shared << sharedLetters(*context, QStringLiteral("context"));
            EXPECT_TRUE(shared.isEmpty()) << shared.join(QLatin1Char('\n')).toStdString();
        }
    }
}

} // namespace
