#include "ui/LogWindow.h"

#include "core/PlayerLog.h"
#include "tests/ui/UiWait.h"
#include "ui/QtText.h"
#include "ui/WindowEvents.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <thread>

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

protected:
    bool event(QEvent* event) override {
        if (event->type() == static_cast<QEvent::Type>(UI::WindowEventId::Refresh)) {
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

TEST(LogWindowTest, MarkedLinesCarryTheirColoursAndNormalOnesTheViews) {
    UI::LogWindow window;
    window.addLine(u"started");
    window.logLine(line(PlayerLog::Alert, QStringLiteral("stopped")));
    window.logLine(line(PlayerLog::Track, QStringLiteral("a track")));
    window.logLine(line(PlayerLog::Station, QStringLiteral("a station")));
    ASSERT_TRUE(UiTests::waitUntil([&] { return window.lines().size() == 4; }));

    auto* view = window.findChild<QPlainTextEdit*>(QStringLiteral("logView"));
    ASSERT_NE(view, nullptr);
    struct Expected {
        bool coloured;
        QRgb text;
        QRgb background;
    };
    const Expected expected[] = {
        {false, 0, 0},
        {true, 0xc03030, 0xffffff},
        {true, 0x402020, 0xf4e6b5},
        {true, 0x702020, 0xefb537},
    };
    QTextBlock block = view->document()->firstBlock();
    for (const Expected& e : expected) {
        ASSERT_TRUE(block.isValid());
        const QTextCharFormat characters = block.begin().fragment().charFormat();
        EXPECT_EQ(block.blockFormat().hasProperty(QTextFormat::BackgroundBrush), e.coloured)
            << block.text().toStdString();
        EXPECT_EQ(characters.hasProperty(QTextFormat::ForegroundBrush), e.coloured);
        if (e.coloured) {
            EXPECT_EQ(block.blockFormat().background().color().rgb() & 0xffffff, e.background);
            EXPECT_EQ(characters.foreground().color().rgb() & 0xffffff, e.text);
        }
        block = block.next();
    }
}

TEST(LogWindowTest, TextsAreShownAsTheyAre) {
    UI::LogWindow window;
    window.addLine(u"50% & more");
    window.addLine(u"two\nparts");
    const QStringList lines = window.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(textOf(lines[0]), QStringLiteral("50% & more"));
    EXPECT_EQ(textOf(lines[1]), QStringLiteral("two parts"));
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
    const int refresh = static_cast<int>(UI::WindowEventId::Refresh);
    const int menuBar = static_cast<int>(UI::RefreshPart::MenuBar);
    const std::vector<std::pair<int, int>> expected{{refresh, menuBar}, {refresh, menuBar}};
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

} // namespace
