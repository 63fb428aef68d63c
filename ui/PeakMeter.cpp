#include "ui/PeakMeter.h"

#include "ui/X11FrameOutput.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace UI {

namespace {

// Logical coordinate to device pixels; rounding keeps neighbouring rows and
// columns gap-free at fractional ratios.
int toDevice(double logical, qreal ratio) {
    return static_cast<int>(std::lround(logical * ratio));
}

int barRows(double peak) {
    return PeakLevels::rows(peak);
}

int channel(int top, int bottom, double t) {
    return static_cast<int>(top * t + bottom * (1.0 - t));
}

} // namespace

PeakMeter::PeakMeter(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    // Every pixel is painted on each repaint: nothing to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        straight_ = std::make_unique<X11FrameOutput>();
    }
}

PeakMeter::~PeakMeter() = default;

void PeakMeter::setColours(QColor top, QColor bottom, QColor background) {
    top_ = top;
    bottom_ = bottom;
    background_ = background;
    gradientRatio_ = 0.0;
    update();
}

void PeakMeter::setOn(bool on) {
    if (on) {
        levels_.reset();
    }
    on_ = on;
    update();
}

void PeakMeter::tick(int packedLevel, double gain) {
    const int leftRows = barRows(levels_.left);
    const int rightRows = barRows(levels_.right);
    levels_.take(packedLevel, gain);
    // A steady level, and the tail of a fall, often leave every row as it
    // was: nothing to paint then.
    if (barRows(levels_.left) != leftRows || barRows(levels_.right) != rightRows) {
        update();
    }
}

bool PeakMeter::showLevels(const PeakLevels& levels) {
    const bool moved = !levels.sameRows(levels_);
    levels_ = levels;
    // Painted now rather than on a posted update: one pass through the event
    // loop per frame instead of two.
    if (moved && isVisible() && !putStraight()) {
        repaint();
    }
    return moved;
}

bool PeakMeter::putStraight() {
    if (!on_ || !straight_) {
        return false;
    }
    QWidget* top = window();
    const qreal ratio = top->devicePixelRatioF();
    renderInto(frame_, ratio);
    const QPoint logical = mapTo(top, QPoint(0, 0));
    const QPoint device(toDevice(logical.x(), ratio), toDevice(logical.y(), ratio));
    if (!straight_->put(*top, frame_, device)) {
        straight_.reset();
        return false;
    }
    copyBehind_ = true;
    return true;
}

void PeakMeter::settle() {
    if (copyBehind_) {
        copyBehind_ = false;
        update();
    }
}

void PeakMeter::ensureGradient(qreal ratio) const {
    if (gradientRatio_ == ratio && !rowColours_.empty()) {
        return;
    }
    const int deviceRows = toDevice(kHeight, ratio);
    rowColours_.assign(static_cast<std::size_t>(deviceRows), 0);
    // Each logical row keeps one colour over all its device rows, so a
    // scaled meter is as crisp as the original: no blending between rows.
    for (int y = 0; y < kHeight; ++y) {
        const double t = static_cast<double>(kHeight - y) / kHeight;
        const QRgb colour =
            qRgb(channel(top_.red(), bottom_.red(), t), channel(top_.green(), bottom_.green(), t),
                 channel(top_.blue(), bottom_.blue(), t));
        const int first = toDevice(y, ratio);
        const int last = std::min(toDevice(y + 1, ratio), deviceRows);
        std::fill(rowColours_.begin() + first, rowColours_.begin() + last, colour);
    }
    gradientRatio_ = ratio;
}

void PeakMeter::renderInto(QImage& target, qreal ratio) const {
    const int deviceWidth = toDevice(kWidth, ratio);
    const int deviceHeight = toDevice(kHeight, ratio);
    if (target.width() != deviceWidth || target.height() != deviceHeight ||
        target.format() != QImage::Format_RGB32) {
        target = QImage(deviceWidth, deviceHeight, QImage::Format_RGB32);
    }
    target.setDevicePixelRatio(ratio);

    if (!on_) {
        target.fill(palette().color(QPalette::Window));
        return;
    }
    ensureGradient(ratio);

    const QRgb background = background_.rgb();
    const int leftEnd = toDevice(kWidth / 2, ratio);
    const int rightBegin = toDevice(kWidth / 2 + 1, ratio);
    const int leftTop = toDevice(kHeight - barRows(levels_.left), ratio);
    const int rightTop = toDevice(kHeight - barRows(levels_.right), ratio);
    for (int y = 0; y < deviceHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        const QRgb bar = rowColours_[static_cast<std::size_t>(y)];
        const QRgb left = y >= leftTop ? bar : background;
        const QRgb right = y >= rightTop ? bar : background;
        std::fill(row, row + leftEnd, left);
        std::fill(row + leftEnd, row + rightBegin, background);
        std::fill(row + rightBegin, row + deviceWidth, right);
    }
}

QImage PeakMeter::render(qreal devicePixelRatio) const {
    QImage image;
    renderInto(image, devicePixelRatio);
    return image;
}

void PeakMeter::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!on_) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // The device's ratio, not the widget's: grab() and render() may paint
    // into an image of another ratio than the screen's.
    renderInto(frame_, painter.device()->devicePixelRatioF());
    painter.drawImage(QPoint(0, 0), frame_);
}

void PeakMeter::changeEvent(QEvent* event) {
    // While off the meter shows the palette's background.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace UI

// Compiled here rather than in the shared moc unit, so linking this class pulls
// in no other window.
#include "moc_PeakMeter.cpp"
