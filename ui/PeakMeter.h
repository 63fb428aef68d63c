#pragma once

#include "ui/PeakLevels.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

namespace UI {

class X11FrameOutput;

// A colour as the settings store's getColor gives it: 0x00BBGGRR, red in the
// lowest byte. The window converts the meter's three colours with it.
[[nodiscard]] inline QColor colourFromSetting(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

// Two vertical level bars, left and right channel, on a background column,
// each row one colour of the gradient from the top colour to the bottom one.
// The area is 21 x 138 logical pixels; at a higher device pixel ratio the
// rows are drawn at the device's resolution.
//
// The window switches it on while sound plays; its MeterDriver runs the ticks
// and hands over the levels. While off, the meter shows the window's
// background only.
class PeakMeter : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 21;
    static constexpr int kHeight = kMeterRows;

    explicit PeakMeter(QWidget* parent = nullptr);
    ~PeakMeter() override;

    // Colours as "PeakMeter/ColorA" (top), "PeakMeter/ColorB" (bottom) and
    // "PeakMeter/ColorC" (background) give them.
    void setColours(QColor top, QColor bottom, QColor background);
    // On: the levels start from zero. Off: the area shows the background.
    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return on_; }
    // One tick of the level rule; schedules a repaint when a bar grew or
    // shrank.
    void tick(int packedLevel, double gain);
    // Shows levels worked out elsewhere; paints at once, and only when a
    // bar's height in rows changed. Answers whether it painted.
    bool showLevels(const PeakLevels& levels);
    // The bars came to rest, or the window was exposed: a frame that went
    // straight to the window reaches the window's own copy too, so that no
    // later flush of that copy shows an older one.
    void settle();

    [[nodiscard]] const PeakLevels& levels() const { return levels_; }
    // What the meter shows now, at the given device pixel ratio. While off,
    // that is the window's background colour (palette Window) only.
    [[nodiscard]] QImage render(qreal devicePixelRatio) const;
    // QWidget's own render (onto a device) stays in reach.
    using QWidget::render;

    [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Draws the bars into `target`, reusing its buffer when the size fits, so
    // a repaint allocates nothing.
    void renderInto(QImage& target, qreal devicePixelRatio) const;
    // The colour of every device row, made again only when the colours or the
    // device pixel ratio change.
    void ensureGradient(qreal devicePixelRatio) const;
    // Puts the current frame straight into the window (X11); false when the
    // platform cannot, and the widget must paint as usual.
    bool putStraight();

    PeakLevels levels_;
    bool on_ = false;
    QColor top_;
    QColor bottom_;
    QColor background_;

    mutable std::vector<QRgb> rowColours_;
    mutable qreal gradientRatio_ = 0.0; // 0: no gradient yet, or colours changed
    mutable QImage frame_;
    // Present on X11 only.
    std::unique_ptr<X11FrameOutput> straight_;
    bool copyBehind_ = false; // the window's own copy misses a straight frame
};

} // namespace UI
