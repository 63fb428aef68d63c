#include "ui/VolumeSlider.h"

#include "tests/ui/Palettes.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Pixels on the slider's outer edge drawn in `colour`.
int edgePixelsIn(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool edge = x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1;
            if (edge && image.pixelColor(x, y).rgb() == colour.rgb()) {
                ++count;
            }
        }
    }
    return count;
}

// The keyboard focus shows as a frame in the highlight colour, plain to see
// on a light and on a dark palette; without the focus there is none.
TEST(VolumeSliderTest, TheKeyboardFocusShowsAsAFrameInTheHighlightColour) {
    for (const QPalette& palette : {UiTests::lightPalette(), UiTests::darkPalette()}) {
        QWidget window;
        window.setPalette(palette);
        auto* slider = new UI::VolumeSlider(&window);
        auto* other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        slider->setGeometry(10, 10, 20, 120);
        other->setGeometry(40, 10, 20, 20);
        window.resize(80, 140);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QColor highlight = palette.color(QPalette::Highlight);
        const int perimeter = 2 * (slider->width() + slider->height()) - 4;

        other->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(slider->hasFocus());
        EXPECT_LT(edgePixelsIn(slider->grab().toImage(), highlight), perimeter / 4);

        slider->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(slider->hasFocus());
        EXPECT_EQ(edgePixelsIn(slider->grab().toImage(), highlight), perimeter);
    }
}

} // namespace
