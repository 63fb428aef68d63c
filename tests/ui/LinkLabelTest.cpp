#include "ui/LinkLabel.h"

#include "tests/ui/Palettes.h"
#include "ui/DesktopActions.h"
#include "ui/ThemeColours.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using UI::LinkLabel;

// Whether some pixel of the label's text has `colour` (within the rounding
// of anti-aliasing).
bool drawnIn(LinkLabel& label, const QColor& colour) {
    const QImage image = label.grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= 3 &&
                std::abs(pixel.green() - colour.green()) <= 3 &&
                std::abs(pixel.blue() - colour.blue()) <= 3) {
                return true;
            }
        }
    }
    return false;
}

// A fresh label's colour on `palette`.
QColor linkColourOn(const QPalette& palette) {
    LinkLabel label;
    label.setPalette(palette);
    return label.currentColour();
}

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
    // The palette's colours as the label draws them on its window.
    [[nodiscard]] QColor linkColour(QPalette::ColorRole role) const {
        return UI::readableColour(label->palette().color(role),
                                  label->palette().color(label->backgroundRole()));
    }

    QStringList opened;
};

TEST_F(LinkLabelTest, LooksLikeALink) {
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->font().family(), QApplication::font().family());
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(label->currentColour(), linkColour(QPalette::Link));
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
    EXPECT_EQ(label->currentColour(), linkColour(QPalette::LinkVisited));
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
    EXPECT_EQ(label->currentColour(), linkColour(QPalette::Link));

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
    // Dark enough to be drawn as it is on the light window.
    const QColor green(0, 100, 0);
    label->setLinkColour(green);
    EXPECT_EQ(label->currentColour(), green);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(label->currentColour(), green);
}

TEST_F(LinkLabelTest, DrawsItsTextInTheCurrentColour) {
    label->setLinkColour(QColor(160, 0, 0));
    ASSERT_EQ(label->currentColour(), QColor(160, 0, 0));
    EXPECT_TRUE(drawnIn(*label, QColor(160, 0, 0)));
}

// The palette's link colours on light and dark themes, and a colour chosen
// for a light window made readable on a dark one.
TEST_F(LinkLabelTest, ColoursComeFromThePaletteAndStayReadable) {
    struct Case {
        const char* name;
        QPalette palette;
    };
    const Case cases[] = {{"light", UiTests::lightPalette()}, {"dark", UiTests::darkPalette()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkLabel link(&window);
        link.setPalette(c.palette);
        link.setText(QStringLiteral("home"));
        const QColor background = c.palette.color(link.backgroundRole());
        const QColor normal = link.currentColour();
        EXPECT_GE(UI::contrastRatio(normal, background), 4.5);
        // Blue stays blue: only its lightness moves, if anything.
        EXPECT_NEAR(normal.hslHueF(), c.palette.color(QPalette::Link).hslHueF(), 0.02);
        QTest::mouseClick(&link, Qt::LeftButton);
        EXPECT_GE(UI::contrastRatio(link.currentColour(), background), 4.5);
        EXPECT_NE(link.currentColour(), normal);

        // The main window's dark blue for a station's page.
        link.setLinkColour(QColor(0, 50, 240));
        EXPECT_GE(UI::contrastRatio(link.currentColour(), background), 4.5);
    }
    // On Fusion's light window the chosen blue is readable as it is.
    LinkLabel link(&window);
    link.setPalette(UiTests::lightPalette());
    link.setLinkColour(QColor(0, 50, 240));
    EXPECT_EQ(link.currentColour(), QColor(0, 50, 240));
    EXPECT_EQ(UI::readableColour(QColor(0, 0, 255), QColor(Qt::white)), QColor(0, 0, 255));
}

TEST_F(LinkLabelTest, APaletteChangeRepaintsInTheNewColours) {
    label->grab();
    window.setPalette(UiTests::darkPalette());
    const QColor expected = label->currentColour();
    EXPECT_NE(expected, linkColourOn(UiTests::lightPalette()));
    EXPECT_TRUE(drawnIn(*label, expected));
    EXPECT_GE(UI::contrastRatio(expected, UiTests::darkPalette().color(QPalette::Window)), 4.5);
}

} // namespace
