#include "ui/LinkLabel.h"

#include "ui/DesktopActions.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using UI::LinkLabel;

const QColor kBlue(0, 0, 255);

// A label on a shown window, with openExternally recording instead of
// starting a browser.
class LinkLabelTest : public testing::Test {
protected:
    void SetUp() override {
        UI::setExternalOpener([this](const QString& target) { opened.append(target); });
        window.resize(400, 200);
        label = new LinkLabel(&window);
        label->setObjectName(QStringLiteral("link"));
        label->move(10, 10);
        label->setText(QStringLiteral("Station home"));
        other = new QWidget(&window);
        other->setGeometry(10, 100, 50, 50);
        window.show();
    }
    void TearDown() override { UI::setExternalOpener({}); }

    QWidget window;
    LinkLabel* label = nullptr;
    QWidget* other = nullptr;
    QStringList opened;
};

TEST_F(LinkLabelTest, LooksLikeALink) {
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->font().family(), QApplication::font().family());
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(label->currentColour(), kBlue);
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Station home"));
    EXPECT_EQ(label->accessibleDescription(), QStringLiteral("link"));
    const QFontMetrics metrics(label->font());
    EXPECT_EQ(label->height(), metrics.height());
    EXPECT_EQ(label->width(), metrics.horizontalAdvance(QStringLiteral("Station home")));
}

TEST_F(LinkLabelTest, AClickOpensTheAddressAndShowsTheVisitedColour) {
    label->setAddress(QStringLiteral("http://radio.example/"));
    label->setNormalColour(QColor(200, 0, 0));
    EXPECT_EQ(label->currentColour(), QColor(200, 0, 0));
    QSignalSpy clicks(label, &LinkLabel::clicked);

    QTest::mouseClick(label, Qt::LeftButton);

    EXPECT_EQ(opened, QStringList{QStringLiteral("http://radio.example/")});
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("http://radio.example/"));
    EXPECT_EQ(label->currentColour(), kBlue);
}

TEST_F(LinkLabelTest, WithoutAnAddressItOpensItsText) {
    label->setText(QStringLiteral("www.example.org"));
    EXPECT_EQ(label->target(), QStringLiteral("www.example.org"));
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("www.example.org")});
}

TEST_F(LinkLabelTest, OnlyAPressAndAReleaseBothOnTheLabelOpen) {
    // Pressed elsewhere, released on the label.
    QTest::mousePress(other, Qt::LeftButton);
    QTest::mouseRelease(label, Qt::LeftButton);
    // Pressed on the label, released beside it.
    QTest::mousePress(label, Qt::LeftButton);
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 5, 2));
    // Another button.
    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(label->currentColour(), kBlue);

    // The same through the window, where the press grabs the mouse for the
    // widget it hit.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* handle = window.windowHandle();
    const QPoint onLabel = label->geometry().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, other->geometry().center());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, onLabel);
    QTest::mousePress(handle, Qt::LeftButton, {}, onLabel);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(onLabel.x(), 190));
    EXPECT_TRUE(opened.isEmpty());
    QTest::mousePress(handle, Qt::LeftButton, {}, onLabel);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, onLabel + QPoint(1, 0));
    EXPECT_EQ(opened.size(), 1);

    // The failed attempts leave nothing behind: the next click opens once.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2);
}

// Counts the presses that reach a widget.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            ++presses;
        }
        return false;
    }
};

TEST_F(LinkLabelTest, APressOnTheLabelDoesNotReachTheWindowBehindIt) {
    // The main window takes a press on its surface as the start of a drag.
    PressCounter counter;
    window.installEventFilter(&counter);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, label->geometry().center());
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, label->geometry().center());
    EXPECT_EQ(counter.presses, 0);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(LinkLabelTest, SpaceAndEnterOpenItFromTheKeyboard) {
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(label, key);
    }
    QTest::keyClick(label, Qt::Key_A);
    EXPECT_EQ(opened.size(), 3);
}

TEST_F(LinkLabelTest, ALongTextIsClippedAt285Pixels) {
    const QString longText(200, QLatin1Char('W'));
    label->setText(longText);
    ASSERT_GT(QFontMetrics(label->font()).horizontalAdvance(longText), LinkLabel::kMaxWidth);
    EXPECT_EQ(label->width(), LinkLabel::kMaxWidth);
    EXPECT_EQ(label->sizeHint().width(), LinkLabel::kMaxWidth);
    EXPECT_EQ(label->grab().deviceIndependentSize().width(), LinkLabel::kMaxWidth);
    // Clipped, not elided: the whole text is still what a click opens.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(LinkLabel::kMaxWidth - 2, 3));
    EXPECT_EQ(opened, QStringList{longText});
}

TEST_F(LinkLabelTest, TheLinkColourIsBothTheNormalAndTheVisitedColour) {
    const QColor green(0, 128, 0);
    label->setLinkColour(green);
    EXPECT_EQ(label->currentColour(), green);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(label->currentColour(), green);
}

TEST_F(LinkLabelTest, DrawsItsTextInTheCurrentColour) {
    label->setLinkColour(QColor(255, 0, 0));
    const QImage image = label->grab().toImage();
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y) {
        for (int x = 0; x < image.width() && !red; ++x) {
            red = image.pixelColor(x, y) == QColor(255, 0, 0);
        }
    }
    EXPECT_TRUE(red);
}

} // namespace
