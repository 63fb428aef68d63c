// Where windows open and where Recover Window puts them: a saved place is
// kept only where the whole window is on a screen, which a place saved under
// another scale factor often is not.
#include "ui/WindowPlacement.h"

#include "foundation/EConfig.h"
#include "tests/support/ChildProcess.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/UiWait.h"
#include "ui/FindStationDialog.h"
#include "ui/LogWindow.h"
#include "ui/MenuCommands.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

namespace {

using Foundation::EConfig;
using Foundation::EString;

QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString text(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// A plain top-level window of a given size, never shown: the frame the
// functions judge is its geometry.
struct Window {
    explicit Window(QSize size) { widget.resize(size); }
    QWidget widget;
};

TEST(WindowPlacement, ASavedPlaceIsKeptOnlyWhereTheWholeWindowIsOnAScreen) {
    const QRect area = available();
    const QSize size(380, 240);
    const QPoint centred(area.x() + (area.width() - size.width()) / 2,
                         area.y() + (area.height() - size.height()) / 2);
    const QPoint lastCorner(area.right() + 1 - size.width(), area.bottom() + 1 - size.height());
    struct Case {
        const char* name;
        QPoint saved;
        QPoint expected;
    };
    const Case cases[] = {
        {"inside", area.topLeft() + QPoint(10, 20), area.topLeft() + QPoint(10, 20)},
        {"in the last corner", lastCorner, lastCorner},
        {"one pixel past the right edge", lastCorner + QPoint(1, 0), centred},
        {"one pixel past the bottom edge", lastCorner + QPoint(0, 1), centred},
        {"left of the screen", QPoint(-756, 100), centred},
        {"far away, as saved on a screen since taken away", QPoint(5000, 4000), centred},
    };
    for (const Case& c : cases) {
        Window window(size);
        UI::placeOnScreen(window.widget, c.saved);
        EXPECT_EQ(window.widget.pos(), c.expected) << c.name;
        EXPECT_TRUE(UI::isFullyOnAScreen(window.widget.frameGeometry())) << c.name;
    }
}

TEST(WindowPlacement, BringingOnScreenMovesAWindowOnlyAsFarAsNeeded) {
    const QRect area = available();
    struct Case {
        const char* name;
        QSize size;
        QPoint at;
        QPoint expected;
    };
    const Case cases[] = {
        {"on screen stays",
         {420, 260},
         area.topLeft() + QPoint(30, 40),
         area.topLeft() + QPoint(30, 40)},
        {"left of the screen", {420, 260}, QPoint(-756, 100), QPoint(area.x(), 100)},
        {"past the bottom right",
         {420, 260},
         area.bottomRight(),
         QPoint(area.right() + 1 - 420, area.bottom() + 1 - 260)},
        {"wider than the screen is centred across",
         {area.width() + 100, 260},
         QPoint(-5000, 50),
         QPoint(area.x() - 50, 50)},
    };
    for (const Case& c : cases) {
        Window window(c.size);
        window.widget.move(c.at);
        UI::bringOnScreen(window.widget);
        EXPECT_EQ(window.widget.pos(), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The same places across scale factors. A parent test runs the two halves
// below in processes of their own: one saves the windows in the bottom
// corners of the screen, the other opens them from that file.

constexpr const char* kPlacesFile = "KESTROVA_PLACES_FILE";
constexpr const char* kPlacesKept = "KESTROVA_PLACES_KEPT";

void setUpForPlaces(EConfig& settings) {
    settings.setBool(Keys::LogWindow, true);
    settings.setBool(Keys::LogSnapped, false);
}

void settle() {
    for (int round = 0; round < 3; ++round) {
        QApplication::processEvents();
    }
}

TEST(WindowPlacementChild, DISABLED_SaveInTheBottomCorners) {
    const QString file = qEnvironmentVariable(kPlacesFile);
    ASSERT_FALSE(file.isEmpty());
    UiTests::ProgramUnderTest program;
    PROGRAM_UP(program, setUpForPlaces);
    settle();
    const QRect area = available();
    UI::MainWindow& window = program.window();
    const QSize mainSize = window.frameGeometry().size();
    window.move(area.right() + 1 - mainSize.width(), area.bottom() + 1 - mainSize.height());
    UI::LogWindow& log = UI::Core::instance().logWindow();
    const QPoint logCorner(area.x(), area.bottom() + 1 - log.frameGeometry().height());
    log.setPlacement(logCorner, log.size());
    settle();
    ASSERT_EQ(log.pos(), logCorner);
    ASSERT_TRUE(UI::isFullyOnAScreen(window.frameGeometry()))
        << text(window.frameGeometry()).toStdString();
    ASSERT_TRUE(UI::isFullyOnAScreen(log.frameGeometry()))
        << text(log.frameGeometry()).toStdString();
    // Saved as the program saves them when it ends.
    program.shutDown();
    QFile::remove(file);
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString((program.folder() / "kestrova.xml").string()), file));
}

TEST(WindowPlacementChild, DISABLED_OpenFromTheSavedPlaces) {
    const QString file = qEnvironmentVariable(kPlacesFile);
    ASSERT_FALSE(file.isEmpty());
    EConfig saved;
    ASSERT_TRUE(saved.load(EString::fromUtf8(file.toStdString())));
    UiTests::ProgramUnderTest program;
    PROGRAM_UP(program, [&](EConfig& settings) {
        setUpForPlaces(settings);
        for (const char16_t* key : {Keys::Position, Keys::LogPosition, Keys::LogSize}) {
            settings.setPoint(key, saved.getPoint(key));
        }
    });
    settle();
    UI::MainWindow& window = program.window();
    UI::LogWindow& log = UI::Core::instance().logWindow();
    ASSERT_TRUE(log.isVisible());
    const QRect screen = available();
    EXPECT_TRUE(UI::isFullyOnAScreen(window.frameGeometry()))
        << text(window.frameGeometry()).toStdString() << " on " << text(screen).toStdString();
    EXPECT_TRUE(UI::isFullyOnAScreen(log.frameGeometry()))
        << text(log.frameGeometry()).toStdString() << " on " << text(screen).toStdString();
    const Foundation::EPoint mainSaved = saved.getPoint(Keys::Position);
    const Foundation::EPoint logSaved = saved.getPoint(Keys::LogPosition);
    const bool kept = window.pos() == QPoint(mainSaved.x, mainSaved.y) &&
                      log.pos() == QPoint(logSaved.x, logSaved.y);
    EXPECT_EQ(kept, qEnvironmentVariable(kPlacesKept) == QLatin1String("1"))
        << "saved " << mainSaved.x << "," << mainSaved.y << " and " << logSaved.x << ","
        << logSaved.y << "; opened at " << text(window.frameGeometry()).toStdString() << " and "
        << text(log.frameGeometry()).toStdString() << " on " << text(screen).toStdString();
}

TEST(WindowPlacementAcrossScaleFactors, WindowsSavedAtOneFactorOpenFullyOnScreenAtTheOther) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // One 1600 × 1200 screen: 800 × 600 at factor 2, room for both windows.
    const QString screens = folder.filePath(QStringLiteral("screens.json"));
    QFile config(screens);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens": [{"name": "one", "x": 0, "y": 0, "width": 1600,
                    "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    const std::string places = folder.filePath(QStringLiteral("places.xml")).toStdString();
    struct Case {
        const char* savedAt;
        const char* openedAt;
        bool kept; // a corner at factor 2 is well inside the screen at factor 1
    };
    const Case cases[] = {{"1", "2", false}, {"2", "1", true}};
    for (const Case& c : cases) {
        const auto run = [&](const char* test, const char* factor) {
            const ChildResult result = runChild(
                "/proc/self/exe",
                {"--gtest_also_run_disabled_tests",
                 std::string("--gtest_filter=WindowPlacementChild.") + test},
                {"QT_QPA_PLATFORM=offscreen:configfile=" + screens.toStdString(),
                 std::string("QT_SCALE_FACTOR=") + factor, std::string(kPlacesFile) + "=" + places,
                 std::string(kPlacesKept) + "=" + (c.kept ? "1" : "0")},
                std::chrono::seconds(120));
            EXPECT_EQ(result.exitCode, 0) << test << " at " << factor << ":\n" << result.out;
            EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos)
                << test << " at " << factor << " did not run:\n"
                << result.out;
        };
        run("DISABLED_SaveInTheBottomCorners", c.savedAt);
        run("DISABLED_OpenFromTheSavedPlaces", c.openedAt);
    }
}

// ---------------------------------------------------------------------------
// Recover Window

TEST(RecoverWindow, BringsTheMainWindowTheLogAndOpenDialogsOnScreen) {
    UiTests::ProgramUnderTest program;
    PROGRAM_UP(program, setUpForPlaces);
    settle();
    UI::MainWindow& window = program.window();
    UI::showFindStation(window, program.core());
    settle();
    auto* dialog = window.findChild<UI::FindStationDialog*>();
    ASSERT_NE(dialog, nullptr);
    UI::LogWindow& log = UI::Core::instance().logWindow();
    ASSERT_TRUE(log.isVisible());

    window.move(-2000, -2000);
    log.move(-756, 100);
    dialog->move(available().bottomRight() + QPoint(-10, -10));
    settle();
    window.runCommand(UI::commandNumber(UI::Command::RestoreWindow));
    settle();
    for (QWidget* each : std::initializer_list<QWidget*>{&window, &log, dialog}) {
        EXPECT_TRUE(UI::isFullyOnAScreen(each->frameGeometry()))
            << each->objectName().toStdString() << " at "
            << text(each->frameGeometry()).toStdString();
    }
    dialog->close();
}

} // namespace
