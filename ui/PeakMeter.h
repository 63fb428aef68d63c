#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace UI {

// A colour as the settings store's getColor gives it: 0x00BBGGRR, red in the
// lowest byte. The window converts the meter's three colours with it.
[[nodiscard]] inline QColor colourFromSetting(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

// The smoothed levels of the two bars, kept apart from the widget so the
// arithmetic can be tested without drawing.
struct PeakLevels {
    double left = 0.0;  // 0.0 to 1.0
    double right = 0.0; // 0.0 to 1.0

    // Takes a packed level (left channel in the low 16 bits, right in the
    // high 16, 32768 full scale) scaled by `gain` (the volume when the meter
    // follows it, else 1): a louder level shows at once, a quieter one pulls
    // the bar down by a fifth of the gap per tick.
    void take(int packedLevel, double gain);
    void reset() { left = right = 0.0; }
};

// Two vertical level bars, left and right channel, on a background column,
// each row one colour of the gradient from the top colour to the bottom one.
// The area is 21 x 138 logical pixels; at a higher device pixel ratio the
// rows are drawn at the device's resolution.
//
// The window switches it on while sound plays and calls tick() with the
// player's level from its 15 ms timer; tick only takes the level and asks for
// a repaint when a bar's height changed. While off, the meter shows the window's background only.
class PeakMeter : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 21;
    static constexpr int kHeight = 138;

    explicit PeakMeter(QWidget* parent = nullptr);

    // Colours as "PeakMeter/ColorA" (top), "PeakMeter/ColorB" (bottom) and
    // "PeakMeter/ColorC" (background) give them.
    void setColours(QColor top, QColor bottom, QColor background);
    // On: the levels start from zero. Off: the area shows the background.
    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return on_; }
    // Takes a new level; schedules a repaint when a bar grew or shrank.
    void tick(int packedLevel, double gain);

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

    PeakLevels levels_;
    bool on_ = false;
    QColor top_;
    QColor bottom_;
    QColor background_;

    mutable std::vector<QRgb> rowColours_;
    mutable qreal gradientRatio_ = 0.0; // 0: no gradient yet, or colours changed
    mutable QImage frame_;
};

} // namespace UI
