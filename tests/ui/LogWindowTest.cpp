#include "ui/LogWindow.h"

#include "core/KestrovaCore.h"
#include "core/PlayerLog.h"
#include "settings/SettingsKeys.h"
#include "tests/ui/Palettes.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/ShippedLanguage.h"
#include "tests/ui/UiWait.h"
#include "ui/MainWindow.h"
#include "ui/QtText.h"
#include "ui/ThemeColours.h"
#include "ui/UiCore.h"
#include "ui/WindowEvents.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using Foundation::EString;

LogLine line(int kind, const QString& text) {
    return PlayerLog::makeLine(kind, UI::fromQString(text));
}

// The text of a shown line, without its time.
QString textOf(const QString& shown) {
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d :: "));
    EXPECT_TRUE(time.match(shown).hasMatch()) << shown.toStdString();
    return shown.mid(12);
}

// Stands in for the main window: records the events posted to it.
class EventRecorder : public QWidget {
public:
    std::vector<std::pair<int, int>> received; // type, parameter

    // The docking notices received so far, in order.
    [[nodiscard]] std::vector<UI::WindowEventId> dockings() const {
        std::vector<UI::WindowEventId> result;
        for (const auto& [type, parameter] : received) {
            if (type == static_cast<int>(UI::WindowEventId::LogDocked) ||
                type == static_cast<int>(UI::WindowEventId::LogUndocked)) {
                result.push_back(static_cast<UI::WindowEventId>(type));
            }
        }
        return result;
    }

protected:
    bool event(QEvent* event) override {
        const int type = event->type();
        if (type == static_cast<int>(UI::WindowEventId::MenusChanged) ||
            type == static_cast<int>(UI::WindowEventId::LogDocked) ||
            type == static_cast<int>(UI::WindowEventId::LogUndocked)) {
            received.emplace_back(event->type(), static_cast<UI::WindowEvent*>(event)->parameter());
            return true;
        }
        return QWidget::event(event);
    }
};

// Counts the wake-ups the window receives.
class WakeCounter : public QObject {
public:
    int wakeUps = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser) {
            ++wakeUps;
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST(LogWindowTest, LinesFromTwoThreadsArriveWholeAndInEachThreadsOrder) {
    UI::LogWindow window;
    constexpr int kPerThread = 2000;
    auto writer = [&window](const QString& name) {
        for (int i = 0; i < kPerThread; ++i) {
            window.logLine(line(PlayerLog::Normal, QStringLiteral("%1 line %2").arg(name).arg(i)));
        }
    };
    std::thread a(writer, QStringLiteral("A"));
    std::thread b(writer, QStringLiteral("B"));
    a.join();
    b.join();
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.lines().size() == 2 * kPerThread; }));

    int nextA = 0;
    int nextB = 0;
    for (const QString& shown : window.lines()) {
        const QString text = textOf(shown);
        int& next = text.startsWith(QLatin1Char('A')) ? nextA : nextB;
        EXPECT_EQ(text, QStringLiteral("%1 line %2").arg(text.left(1)).arg(next));
        ++next;
    }
    EXPECT_EQ(nextA, kPerThread);
    EXPECT_EQ(nextB, kPerThread);
}

TEST(LogWindowTest, BurstIsDrawnAfterOneWakeUp) {
    UI::LogWindow window;
    WakeCounter counter;
    window.installEventFilter(&counter);
    window.showLog();
    constexpr int kBurst = 10000;
    std::thread burst([&window] {
        for (int i = 0; i < kBurst; ++i) {
            window.logLine(line(i % 4, QStringLiteral("burst %1").arg(i)));
        }
    });
    burst.join();

    QElapsedTimer drawing;
    drawing.start();
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_LT(drawing.elapsed(), 5000);
    EXPECT_EQ(counter.wakeUps, 1);
    const QStringList lines = window.lines();
    ASSERT_EQ(lines.size(), kBurst);
    EXPECT_EQ(textOf(lines.last()), QStringLiteral("burst %1").arg(kBurst - 1));

    // The next line after the drain wakes the window again.
    window.logLine(line(PlayerLog::Normal, QStringLiteral("after")));
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(counter.wakeUps, 2);
    EXPECT_EQ(textOf(window.lines().last()), QStringLiteral("after"));
    window.hideLog();
}

TEST(LogWindowTest, EachLineIsDrawnInItsColourPair) {
    UI::LogWindow window;
    window.setPlacement(QPoint(100, 100), QSize(420, 260));
    window.addLine(u"started");
    window.logLine(line(PlayerLog::Alert, QStringLiteral("stopped")));
    window.logLine(line(PlayerLog::Track, QStringLiteral("a track")));
    window.logLine(line(PlayerLog::Station, QStringLiteral("a station")));
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.lines().size() == 4; }));
    window.showLog();

    auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("logView"));
    ASSERT_NE(view, nullptr);
    struct Expected {
        QRgb text;
        QRgb background;
    };
    const Expected expected[] = {
        {0x303030, 0xffffff},
        {0xc03030, 0xffffff},
        {0x402020, 0xf4e6b5},
        {0x702020, 0xefb537},
    };
    const QImage drawn = view->viewport()->grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        EXPECT_GE(rect.height(), 16);
        // The whole row is filled with the background, beyond the text too.
        const QPoint edge(static_cast<int>((rect.right() - 2) * ratio),
                          static_cast<int>((rect.top() + 1) * ratio));
        EXPECT_EQ(drawn.pixelColor(edge).rgb() & 0xffffff, expected[row].background);
        // The text's pixels are nearer its colour than the background's.
        int darkest = 255 * 3;
        for (int x = rect.left(); x < rect.left() + 80; ++x) {
            const QColor pixel = drawn.pixelColor(static_cast<int>(x * ratio),
                                                  static_cast<int>(rect.center().y() * ratio));
            darkest = std::min(darkest, pixel.red() + pixel.green() + pixel.blue());
        }
        const QColor text = QColor::fromRgb(expected[row].text);
        const QColor background = QColor::fromRgb(expected[row].background);
        const int textSum = text.red() + text.green() + text.blue();
        const int backgroundSum = background.red() + background.green() + background.blue();
        EXPECT_LT(std::abs(darkest - textSum), std::abs(darkest - backgroundSum));
    }
    window.hideLog();
}

TEST(LogWindowTest, TextsAreShownAsTheyAre) {
    UI::LogWindow window;
    window.addLine(u"50% & more");
    window.addLine(u"two\nparts");
    std::thread([&window] {
        window.logLine(line(PlayerLog::Track, QStringLiteral("Tom & Jerry %s %d %%")));
    }).join();
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.lines().size() == 3; }));
    const QStringList lines = window.lines();
    EXPECT_EQ(textOf(lines[0]), QStringLiteral("50% & more"));
    EXPECT_EQ(textOf(lines[1]), QStringLiteral("two parts"));
    EXPECT_EQ(textOf(lines[2]), QStringLiteral("Tom & Jerry %s %d %%"));
}

TEST(LogWindowTest, DirectLineStaysBehindQueuedOnes) {
    UI::LogWindow window;
    std::thread([&window] {
        window.logLine(line(PlayerLog::Alert, QStringLiteral("queued")));
    }).join();
    window.addLine(u"direct");
    const QStringList lines = window.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(textOf(lines[0]), QStringLiteral("queued"));
    EXPECT_EQ(textOf(lines[1]), QStringLiteral("direct"));
}

TEST(LogWindowTest, PlacementRoundTrips) {
    UI::LogWindow window;
    window.setPlacement(QPoint(120, 80), QSize(500, 300));
    EXPECT_EQ(window.getPosition(), QPoint(120, 80));
    EXPECT_EQ(window.getSize(), QSize(500, 300));

    window.showLog();
    window.hideLog();
    EXPECT_EQ(window.getPosition(), QPoint(120, 80));
    EXPECT_EQ(window.getSize(), QSize(500, 300));

    // A size of nothing keeps the size; the minimised position centres.
    window.setPlacement(QPoint(-32000, -32000), QSize(0, 0));
    EXPECT_EQ(window.getSize(), QSize(500, 300));
    EXPECT_NE(window.getPosition().x(), -32000);
    EXPECT_NE(window.getPosition().y(), -32000);
    EXPECT_EQ(window.getPosition(), window.pos());
}

TEST(LogWindowTest, ShowingAndHidingTellTheMainWindowsMenu) {
    EventRecorder mainWindow;
    UI::LogWindow window;
    window.setMainWindow(&mainWindow);
    window.logLine(line(PlayerLog::Normal, QStringLiteral("while hidden")));
    EXPECT_FALSE(window.isWanted());

    window.showLog();
    EXPECT_TRUE(window.isWanted());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(window.lines().size(), 1); // a hidden window's lines are there when shown

    // The close box hides the window; its lines stay.
    window.close();
    EXPECT_FALSE(window.isWanted());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.lines().size(), 1);

    QCoreApplication::sendPostedEvents(&mainWindow);
    const int menus = static_cast<int>(UI::WindowEventId::MenusChanged);
    const std::vector<std::pair<int, int>> expected{{menus, 0}, {menus, 0}};
    EXPECT_EQ(mainWindow.received, expected);
}

TEST(LogWindowTest, AlwaysOnTopKeepsAShownWindowShown) {
    UI::LogWindow window;
    window.showLog();
    window.setAlwaysOnTop(true);
    EXPECT_TRUE(window.alwaysOnTop());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    window.setAlwaysOnTop(false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    window.hideLog();
}

TEST(LogWindowTest, ClearEmptiesTheListAndLaterLinesFollow) {
    UI::LogWindow window;
    window.showLog();
    window.addLine(u"one");
    window.addLine(u"two");
    window.clear();
    EXPECT_TRUE(window.lines().isEmpty());
    window.addLine(u"three");
    ASSERT_EQ(window.lines().size(), 1);
    EXPECT_EQ(textOf(window.lines()[0]), QStringLiteral("three"));
    window.hideLog();
}

// The file's bytes, or nothing when it cannot be read.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LogWindowTest, SaveWritesExactlyTheLinesWithoutTheirColours) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("log.txt"));
    // A longer file there before is replaced, not overwritten in part.
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
    }

    UI::LogWindow window;
    window.addLine(u"Kestrova Radio v0.4.4 Started");
    window.logLine(line(PlayerLog::Station, QStringLiteral("Caf\u00e9 & Bar 100%")));
    window.logLine(line(PlayerLog::Alert, QStringLiteral("Stopped..")));
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.lines().size() == 3; }));
    ASSERT_TRUE(window.saveLines(path));

    const QByteArray saved = fileBytes(path);
    const QList<QByteArray> lines = saved.split('\n');
    ASSERT_EQ(lines.size(), 4) << saved.toStdString(); // three lines, each ended
    EXPECT_TRUE(lines[3].isEmpty());
    const char* const texts[] = {"Kestrova Radio v0.4.4 Started", "Caf\xc3\xa9 & Bar 100%",
                                 "Stopped.."};
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d :: "));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(time.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(lines[i].mid(12), QByteArray(texts[i]));
        EXPECT_EQ(QString::fromUtf8(lines[i]), window.lines()[i]);
    }

    // An empty log writes an empty file.
    window.clear();
    ASSERT_TRUE(window.saveLines(path));
    EXPECT_TRUE(fileBytes(path).isEmpty());
    EXPECT_TRUE(QFile::exists(path));

    // A folder cannot be written; the reason comes back.
    QString error;
    EXPECT_FALSE(window.saveLines(folder.path(), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The context menu the right button opens over the list.
QMenu* openContextMenu(UI::LogWindow& window) {
    auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("logView"));
    if (view == nullptr) {
        return nullptr;
    }
    const QPoint inside(20, 8);
    const QPoint global = view->viewport()->mapToGlobal(inside);
    QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &release);
    return window.findChild<QMenu*>(QStringLiteral("logMenu"));
}

QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

TEST(LogWindowTest, ContextMenuTogglesOnTopClearsAndCloses) {
    EventRecorder mainWindow;
    UI::LogWindow window;
    window.setMainWindow(&mainWindow);
    window.showLog();
    window.addLine(u"a line");

    QMenu* menu = openContextMenu(window);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(*menu),
              QStringList({QStringLiteral("&Copy"), QStringLiteral("Select &All"),
                           QStringLiteral("-"), QStringLiteral("Always On Top"),
                           QStringLiteral("Clear Log"), QStringLiteral("Save to File"),
                           QStringLiteral("-"), QStringLiteral("Close Window")}));
    EXPECT_TRUE(menu->actions()[3]->isCheckable());
    EXPECT_FALSE(menu->actions()[3]->isChecked());
    menu->actions()[3]->trigger();
    menu->close();
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.alwaysOnTop(); }));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());

    // Open again: the mark follows the state, Clear Log empties the list.
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.findChild<QMenu*>() == nullptr; }));
    menu = openContextMenu(window);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions()[3]->isChecked());
    menu->actions()[4]->trigger();
    menu->close();
    EXPECT_TRUE(window.lines().isEmpty());

    ASSERT_TRUE(UiTests::waitUntil([&] { return window.findChild<QMenu*>() == nullptr; }));
    menu = openContextMenu(window);
    ASSERT_NE(menu, nullptr);
    menu->actions()[7]->trigger();
    menu->close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isWanted());
}

// The centre of a row of the log's list, in the list's viewport.
QPoint rowCentre(UI::LogWindow& window, int row) {
    auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("logView"));
    return view->visualRect(view->model()->index(row, 0)).center();
}

TEST(LogWindowTest, SelectedLinesAreCopiedWithCtrlCAndTheContextMenu) {
    UI::LogWindow window;
    window.setPlacement(QPoint(100, 100), QSize(420, 260));
    window.showLog();
    for (const char16_t* text : {u"first", u"second", u"third"}) {
        window.addLine(text);
    }
    auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("logView"));
    ASSERT_NE(view, nullptr);
    const QStringList shown = window.lines();
    ASSERT_EQ(shown.size(), 3);

    // A click picks a line, Ctrl and a click adds another; the copy keeps
    // the list's order whatever the order of picking.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(window, 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(window, 0));
    EXPECT_EQ(window.selectedLines(), (QStringList{shown[0], shown[2]}));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown[0] + QLatin1Char('\n') + shown[2]);

    // Nothing selected: the clipboard keeps what it had.
    view->clearSelection();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

    // Select All and Copy from the context menu.
    QMenu* menu = openContextMenu(window);
    ASSERT_NE(menu, nullptr);
    auto* selectAll = menu->findChild<QAction*>(QStringLiteral("selectAllLogAction"));
    ASSERT_NE(selectAll, nullptr);
    selectAll->trigger();
    menu->close();
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.findChild<QMenu*>() == nullptr; }));
    menu = openContextMenu(window);
    ASSERT_NE(menu, nullptr);
    auto* copy = menu->findChild<QAction*>(QStringLiteral("copyLogAction"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_EQ(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    copy->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown.join(QLatin1Char('\n')));
    window.hideLog();
}

TEST(LogWindowTest, LongLinesWrapAtTheWindowsWidth) {
    UI::LogWindow window;
    window.setPlacement(QPoint(100, 100), QSize(220, 300));
    window.showLog();
    window.addLine(u"short");
    window.addLine(u"Connecting to a station whose name and address make this line much wider "
                   u"than the window");
    // One word longer than the window: an address breaks anywhere.
    window.addLine(u"http://stream.example.com/a/very/long/path/without/any/space/at/all.mp3");
    auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("logView"));
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    const auto rowRect = [&](int row) { return view->visualRect(view->model()->index(row, 0)); };
    const int oneLine = rowRect(0).height();
    for (int row = 1; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_GE(rowRect(row).height(), 2 * oneLine - 4);
        EXPECT_LE(rowRect(row).right(), view->viewport()->width());
    }
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());

    // Wider, the same lines take fewer rows of text.
    const int narrowHeight = rowRect(1).height();
    window.resize(900, 300);
    EXPECT_TRUE(UiTests::waitUntil([&] { return rowRect(1).height() < narrowHeight; }));
    window.hideLog();
}

TEST(LogWindowTest, ColourPairsKeepTheirMeaningAndStayReadableOnLightAndDarkPalettes) {
    struct Case {
        const char* name;
        QPalette palette;
    };
    const Case cases[] = {{"light", UiTests::lightPalette()}, {"dark", UiTests::darkPalette()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor base = c.palette.color(QPalette::Base);
        UI::LogColourPair pairs[4];
        for (int kind = PlayerLog::Normal; kind <= PlayerLog::Station; ++kind) {
            SCOPED_TRACE(kind);
            pairs[kind] = UI::logColours(c.palette, kind);
            EXPECT_GE(UI::contrastRatio(pairs[kind].text, pairs[kind].background), 4.5);
        }
        // Normal lines and alerts sit on the list's base; alerts are red.
        EXPECT_EQ(pairs[PlayerLog::Normal].background, base);
        EXPECT_EQ(pairs[PlayerLog::Alert].background, base);
        const float hue = pairs[PlayerLog::Alert].text.hslHueF();
        EXPECT_TRUE(hue < 0.05F || hue > 0.95F) << hue;
        EXPECT_GT(pairs[PlayerLog::Alert].text.hslSaturationF(), 0.3F);
        // Titles and station names stand out in bands of their own.
        EXPECT_NE(pairs[PlayerLog::Track].background, base);
        EXPECT_NE(pairs[PlayerLog::Station].background, base);
        EXPECT_NE(pairs[PlayerLog::Track].background, pairs[PlayerLog::Station].background);
        // An unknown kind is a normal line.
        EXPECT_EQ(UI::logColours(c.palette, 9).text, pairs[PlayerLog::Normal].text);
    }
    // On a white base the pairs are the log's classic ones.
    const QPalette light = UiTests::lightPalette();
    ASSERT_EQ(light.color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(UI::logColours(light, PlayerLog::Alert).text, QColor(0xc0, 0x30, 0x30));
    EXPECT_EQ(UI::logColours(light, PlayerLog::Track).background, QColor(0xf4, 0xe6, 0xb5));
    EXPECT_EQ(UI::logColours(light, PlayerLog::Station).background, QColor(0xef, 0xb5, 0x37));
    EXPECT_EQ(UI::logColours(light, PlayerLog::Station).text, QColor(0x70, 0x20, 0x20));
}

TEST(LogWindowTest, ADarkPaletteDrawsTheDarkPairs) {
    UI::LogWindow window;
    window.setPalette(UiTests::darkPalette());
    window.setPlacement(QPoint(100, 100), QSize(420, 260));
    window.addLine(u"started");
    window.logLine(line(PlayerLog::Alert, QStringLiteral("stopped")));
    window.logLine(line(PlayerLog::Track, QStringLiteral("a track")));
    window.logLine(line(PlayerLog::Station, QStringLiteral("a station")));
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.lines().size() == 4; }));
    window.showLog();
    auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("logView"));
    ASSERT_NE(view, nullptr);
    const QImage drawn = view->viewport()->grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const UI::LogColourPair pair = UI::logColours(view->palette(), row);
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        const QPoint edge(static_cast<int>((rect.right() - 2) * ratio),
                          static_cast<int>((rect.top() + 1) * ratio));
        EXPECT_EQ(drawn.pixelColor(edge).rgb(), pair.background.rgb());
        // Some pixel of the text is much nearer the text's colour.
        double best = 1.0;
        for (int x = rect.left(); x < rect.left() + 80; ++x) {
            const QColor pixel = drawn.pixelColor(static_cast<int>(x * ratio),
                                                  static_cast<int>(rect.center().y() * ratio));
            best = std::max(best, UI::contrastRatio(pixel, pair.background));
        }
        EXPECT_GT(best, 3.0);
    }
    window.hideLog();
}

TEST(LogWindowTest, SpeaksTheLanguageItIsGiven) {
    const Foundation::EConfig german = UiTests::shippedLanguage("lang.deutsch.xml");
    UI::LogWindow window(nullptr, german);
    window.showLog();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Protokollfenster"));
    QMenu* menu = openContextMenu(window);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(*menu),
              QStringList({QStringLiteral("&Kopieren"), QStringLiteral("&Alles auswählen"),
                           QStringLiteral("-"), QStringLiteral("Immer im Vordergrund"),
                           QStringLiteral("Protokoll leeren"), QStringLiteral("In Datei speichern"),
                           QStringLiteral("-"), QStringLiteral("Fenster schließen")}));
    menu->close();
    window.hideLog();
}

TEST(LogWindowTest, SaveToFileAsksForANameAndAddsTxt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    UI::LogWindow window;
    window.showLog();
    window.addLine(u"saved through the menu");

    QMenu* menu = openContextMenu(window);
    ASSERT_NE(menu, nullptr);
    QString filter;
    // The dialog is modal: answer it from the event loop once it is up, and
    // again while it stays up (its folder may still be loading).
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = window.findChild<QFileDialog*>();
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        filter = dialog->selectedNameFilter();
        // Typed as a user types it: a name chosen through the dialog's model
        // is lost when the folder finishes loading.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) {
            return;
        }
        name->setText(folder.filePath(QStringLiteral("saved")));
        dialog->QDialog::accept(); // not the dialog's own checks, which may wait
    });
    answer.start();
    // A dialog still up after a quarter of a minute is closed, so the test
    // fails instead of waiting.
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        // Whatever is up instead: the file dialog, or a box about a failure.
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr) {
            timedOut = true;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                ADD_FAILURE() << "a box instead: " << box->text().toStdString();
            }
            modal->close();
        }
    });
    guard.start(15000);
    menu->findChild<QAction*>(QStringLiteral("saveLogAction"))->trigger();
    menu->close();

    const QString path = folder.filePath(QStringLiteral("saved.txt"));
    const bool written = UiTests::waitUntil([&] { return QFile::exists(path); });
    answer.stop();
    guard.stop();
    EXPECT_FALSE(timedOut) << "a dialog stayed up unanswered";
    ASSERT_TRUE(written);
    EXPECT_EQ(filter, QStringLiteral("Text files (*.txt)"));
    const QByteArray saved = fileBytes(path);
    EXPECT_TRUE(saved.endsWith(" :: saved through the menu\n")) << saved.toStdString();
    window.hideLog();
}

TEST(LogWindowTest, DoubleClickMaximisesAndRestores) {
    UI::LogWindow window;
    window.showLog();
    auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("logView"));
    ASSERT_NE(view, nullptr);
    const auto doubleClick = [view] {
        const QPoint inside(20, 8);
        QMouseEvent click(QEvent::MouseButtonDblClick, inside,
                          view->viewport()->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &click);
    };
    doubleClick();
    EXPECT_TRUE(UiTests::waitUntil([&] { return window.isMaximized(); }));
    doubleClick();
    EXPECT_TRUE(UiTests::waitUntil([&] { return !window.isMaximized(); }));
    window.hideLog();
}

// Outer rectangles as the snap sees them: x, y, width, height.
TEST(LogWindowSnapTest, EdgesWithinNinePixelsLineUp) {
    const QRect main(300, 300, 400, 200); // right 700, bottom 500
    struct Case {
        const char* what;
        QRect dragged;
        QPoint expected;
        bool snapped;
    };
    const Case cases[] = {
        // Beside the main window: the touching edges meet, and the tops line
        // up when they are close too.
        {"right of it, 9 away", QRect(709, 340, 200, 100), QPoint(700, 340), true},
        {"right of it, 10 away", QRect(710, 340, 200, 100), QPoint(710, 340), false},
        {"right of it, overlapping by 9", QRect(691, 340, 200, 100), QPoint(700, 340), true},
        {"left of it, 9 away", QRect(91, 340, 200, 100), QPoint(100, 340), true},
        {"left of it, 10 away", QRect(90, 340, 200, 100), QPoint(90, 340), false},
        {"below it, 9 away", QRect(350, 509, 200, 100), QPoint(350, 500), true},
        {"below it, 10 away", QRect(350, 510, 200, 100), QPoint(350, 510), false},
        {"above it, 9 away", QRect(350, 191, 200, 100), QPoint(350, 200), true},
        {"above it, 10 away", QRect(350, 190, 200, 100), QPoint(350, 190), false},
        {"right of it, tops 9 apart", QRect(705, 309, 200, 100), QPoint(700, 300), true},
        {"right of it, bottoms 9 apart", QRect(705, 391, 200, 100), QPoint(700, 400), true},
        {"below it, left edges 9 apart", QRect(291, 505, 200, 100), QPoint(300, 500), true},
        {"below it, right edges 9 apart", QRect(509, 505, 200, 100), QPoint(500, 500), true},
        {"corner, both 9 away", QRect(709, 509, 200, 100), QPoint(700, 500), true},
        {"corner, 10 away sideways", QRect(710, 505, 200, 100), QPoint(710, 505), false},
        {"far away", QRect(1200, 900, 200, 100), QPoint(1200, 900), false},
        // Near but no edge pair closer than 10: nothing moves.
        {"inside, no edge near", QRect(400, 350, 100, 50), QPoint(400, 350), false},
        // The same size as the main window, a little off: all edges meet.
        {"on top of it, 5 off", QRect(305, 295, 400, 200), QPoint(300, 300), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UI::SnapResult result = UI::snapToWindow(c.dragged, main);
        EXPECT_EQ(result.rect.topLeft(), c.expected);
        EXPECT_EQ(result.rect.size(), c.dragged.size());
        EXPECT_EQ(result.snapped, c.snapped);
    }
}

class LogWindowDockingTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow_.setGeometry(300, 300, 400, 200);
        mainWindow_.show();
        log_.setMainWindow(&mainWindow_);
        log_.setPlacement(QPoint(900, 600), QSize(200, 100));
        log_.showLog();
        ASSERT_TRUE(UiTests::waitUntil([&] { return log_.isVisible(); }));
        // Outer rectangles, frames included, as the snap sees them.
        main_ = mainWindow_.frameGeometry();
        logSize_ = log_.frameGeometry().size();
        right_ = main_.x() + main_.width();
        bottom_ = main_.y() + main_.height();
    }
    void TearDown() override { log_.hideLog(); }

    // Drags the log window by its list so that its top-left corner would
    // come to each point in turn.
    void drag(const std::vector<QPoint>& topLefts) {
        auto* view = log_.findChild<QAbstractItemView*>(QStringLiteral("logView"));
        ASSERT_NE(view, nullptr);
        QWidget* surface = view->viewport();
        const auto send = [&](QEvent::Type type, QPoint globalCursor, Qt::MouseButtons buttons) {
            const QPoint local = surface->mapFromGlobal(globalCursor);
            QMouseEvent event(type, local, globalCursor, Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(surface, &event);
        };
        const QPoint start = surface->mapToGlobal(QPoint(30, 10));
        const QPoint offset = start - log_.frameGeometry().topLeft();
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (const QPoint& topLeft : topLefts) {
            send(QEvent::MouseMove, topLeft + offset, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, topLefts.back() + offset, Qt::NoButton);
    }

    std::vector<UI::WindowEventId> dockings() {
        QCoreApplication::sendPostedEvents(&mainWindow_);
        return mainWindow_.dockings();
    }

    EventRecorder mainWindow_;
    UI::LogWindow log_;
    QRect main_;
    QSize logSize_;
    int right_ = 0;
    int bottom_ = 0;
};

TEST_F(LogWindowDockingTest, DraggedNearItSnapsAndDraggedAwayLeaves) {
    using UI::WindowEventId;
    // Along the right edge, nine pixels off and the tops five apart.
    drag({QPoint(right_ + 100, main_.y() + 150), QPoint(right_ + 9, main_.y() + 5)});
    EXPECT_EQ(log_.pos(), QPoint(right_, main_.y()));
    EXPECT_TRUE(log_.isSnapped());
    EXPECT_EQ(dockings(), std::vector<WindowEventId>{WindowEventId::LogDocked});

    // Moving along the edge keeps it docked, and tells nothing new.
    drag({QPoint(right_ + 5, main_.y() + 50)});
    EXPECT_EQ(log_.pos(), QPoint(right_, main_.y() + 50));
    EXPECT_EQ(dockings(), std::vector<WindowEventId>{WindowEventId::LogDocked});

    drag({QPoint(right_ + 20, main_.y() + 50)});
    EXPECT_EQ(log_.pos(), QPoint(right_ + 20, main_.y() + 50));
    EXPECT_FALSE(log_.isSnapped());
    EXPECT_EQ(dockings(),
              (std::vector<WindowEventId>{WindowEventId::LogDocked, WindowEventId::LogUndocked}));

    // Below it, by the left edges.
    drag({QPoint(main_.x() - 8, bottom_ + 8)});
    EXPECT_EQ(log_.pos(), QPoint(main_.x(), bottom_));
    EXPECT_EQ(dockings().back(), WindowEventId::LogDocked);
    EXPECT_EQ(log_.getPosition(), QPoint(main_.x(), bottom_));
}

TEST_F(LogWindowDockingTest, MovedByTheWindowSystemSnapsOnceAtRest) {
    using UI::WindowEventId;
    // Left of the main window, bottoms eight apart.
    const QPoint docked(main_.x() - logSize_.width(), bottom_ - logSize_.height());
    log_.move(docked + QPoint(-9, -8));
    ASSERT_TRUE(UiTests::waitUntil([&] { return log_.isSnapped(); }));
    EXPECT_EQ(log_.pos(), docked);
    EXPECT_EQ(dockings(), std::vector<WindowEventId>{WindowEventId::LogDocked});

    log_.move(docked + QPoint(-40, -100));
    ASSERT_TRUE(UiTests::waitUntil([&] { return !log_.isSnapped(); }));
    EXPECT_EQ(log_.pos(), docked + QPoint(-40, -100));
    EXPECT_EQ(dockings(),
              (std::vector<WindowEventId>{WindowEventId::LogDocked, WindowEventId::LogUndocked}));
}

// The log window beside the real main window, on the real core. The program
// comes up once per process, so each test needs a process of its own (ctest
// runs every test alone); run in one process, all but the first skip.
class LogWindowWithMainWindowTest : public ::testing::Test {
protected:
    [[nodiscard]] bool bringUp() {
        return program_.bringUp([](Foundation::EConfig& settings) {
            settings.setBool(Keys::DisablePopups, false);
            settings.setPoint(Keys::Position, Foundation::EPoint{200, 200});
        });
    }

    UiTests::ProgramUnderTest program_;
};

TEST_F(LogWindowWithMainWindowTest, ADockedLogMovesWithTheMainWindowAndGoesToTheTrayWithIt) {
    if (!bringUp()) {
        GTEST_SKIP() << "needs a process of its own";
    }
    UI::MainWindow& main = UI::Core::instance().mainWindow();
    UI::LogWindow& log = UI::Core::instance().logWindow();
    ASSERT_TRUE(UiTests::waitUntil([&] { return main.isVisible(); }));
    EXPECT_TRUE(log.lines().constFirst().endsWith(QStringLiteral("Kestrova Radio v0.4.4 Started")));
    log.showLog();

    // Put below the main window, a little off: it snaps and docks.
    const QRect outer = main.frameGeometry();
    log.move(outer.x() + 4, outer.y() + outer.height() + 6);
    ASSERT_TRUE(UiTests::waitUntil([&] { return log.isSnapped(); }));
    QCoreApplication::sendPostedEvents(&main); // the docked notice
    const QPoint docked(outer.x(), outer.y() + outer.height());
    EXPECT_EQ(log.pos(), docked);

    // The main window takes the docked log along, by the same offset.
    main.move(main.pos() + QPoint(40, 30));
    ASSERT_TRUE(UiTests::waitUntil([&] { return log.pos() == docked + QPoint(40, 30); }))
        << log.pos().x() << "," << log.pos().y();
    EXPECT_TRUE(log.isSnapped());

    // To the tray and back: the docked log goes and comes along.
    main.hideToTray();
    EXPECT_FALSE(log.isVisible());
    main.showWindow();
    EXPECT_TRUE(log.isVisible());
    EXPECT_TRUE(log.isWanted());

    // A log closed before only stays closed.
    log.hideLog();
    main.hideToTray();
    main.showWindow();
    EXPECT_FALSE(log.isVisible());

    // Dragged away, it no longer follows.
    log.showLog();
    log.move(log.pos() + QPoint(0, 200));
    ASSERT_TRUE(UiTests::waitUntil([&] { return !log.isSnapped(); }));
    QCoreApplication::sendPostedEvents(&main);
    const QPoint away = log.pos();
    main.move(main.pos() + QPoint(-40, -30));
    ASSERT_TRUE(UiTests::waitUntil([&] { return main.pos() == outer.topLeft(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.pos(), away);
}

// A docked log that went to the tray with the main window is not on screen:
// the Help menu's tick and the saved session say so, and one click on Help >
// Log Window brings it back.
TEST_F(LogWindowWithMainWindowTest, ADockedLogInTheTrayIsNotShownAndOneClickShowsIt) {
    if (!bringUp()) {
        GTEST_SKIP() << "needs a process of its own";
    }
    UI::MainWindow& main = UI::Core::instance().mainWindow();
    UI::LogWindow& log = UI::Core::instance().logWindow();
    ASSERT_TRUE(UiTests::waitUntil([&] { return main.isVisible(); }));
    log.showLog();
    const QRect outer = main.frameGeometry();
    log.move(outer.x(), outer.y() + outer.height() + 4);
    ASSERT_TRUE(UiTests::waitUntil([&] { return log.isSnapped(); }));
    QCoreApplication::sendPostedEvents(&main); // the docked notice

    const auto ticked = [&] {
        // The menu refresh, then the Help menu as it opens.
        QCoreApplication::processEvents();
        auto* help = main.menuBar()->findChild<QMenu*>(QStringLiteral("helpMenu"),
                                                       Qt::FindDirectChildrenOnly);
        EXPECT_NE(help, nullptr);
        if (help != nullptr) {
            emit help->aboutToShow();
        }
        QAction* item = main.findChild<QAction*>(QStringLiteral("logWindowAction"));
        EXPECT_NE(item, nullptr);
        return item != nullptr && item->isChecked();
    };
    const auto saved = [] {
        Foundation::EConfig settings;
        UI::Core::instance().writeConfig(settings);
        return settings.getBool(Keys::LogWindow);
    };
    EXPECT_TRUE(ticked());
    EXPECT_TRUE(saved());

    main.hideToTray();
    EXPECT_FALSE(log.isVisible());
    EXPECT_FALSE(ticked());
    EXPECT_FALSE(saved());

    // One click on the menu item shows it, ticked and saved as shown.
    main.findChild<QAction*>(QStringLiteral("logWindowAction"))->trigger();
    EXPECT_TRUE(UiTests::waitUntil([&] { return log.isVisible(); }));
    EXPECT_TRUE(ticked());
    EXPECT_TRUE(saved());

    // Back from the tray, the log is still there.
    main.showWindow();
    EXPECT_TRUE(log.isVisible());
    EXPECT_TRUE(ticked());
}

} // namespace
