#include "ui/LinkLabel.h"

#include "ui/DesktopActions.h"
#include "ui/ThemeColours.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace UI {

namespace {

QFont underlinedFont() {
    QFont font = QApplication::font();
    font.setUnderline(true);
    return font;
}

} // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFont(underlinedFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleDescription(QStringLiteral("link"));
}

void LinkLabel::setText(const QString& text) {
    QLabel::setText(text);
    setAccessibleName(text);
    // Outside a layout nothing else would size it.
    resize(sizeHint());
}

void LinkLabel::setAddress(const QString& address) {
    address_ = address;
}

void LinkLabel::setLinkColour(QColor colour) {
    normal_ = colour;
    visited_ = colour;
    update();
}

void LinkLabel::usePaletteColours() {
    normal_.reset();
    visited_.reset();
    update();
}

void LinkLabel::setNormalColour(QColor colour) {
    normal_ = colour;
    update();
}

QColor LinkLabel::currentColour() const {
    const QColor wanted = wasVisited_ ? visited_.value_or(palette().color(QPalette::LinkVisited))
                                      : normal_.value_or(palette().color(QPalette::Link));
    return readableColour(wanted, palette().color(backgroundRole()));
}

QString LinkLabel::target() const {
    return address_.isEmpty() ? text() : address_;
}

QSize LinkLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.horizontalAdvance(text()) + margins.left() + margins.right();
    return {std::min(textWidth, kMaxWidth), metrics.height() + margins.top() + margins.bottom()};
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Accepted, so the window under it does not take the press as the start
    // of a drag.
    pressed_ = true;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    // The press grabbed the mouse, so the release comes here wherever it
    // happens: it counts only when it is on the label.
    const bool wasPressed = pressed_;
    pressed_ = false;
    event->accept();
    if (wasPressed && rect().contains(event->position().toPoint())) {
        activate();
    }
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activate();
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(currentColour());
    // One line whatever the text holds; what does not fit is cut off.
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void LinkLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        update();
    } else if (event->type() == QEvent::ApplicationFontChange) {
        setFont(underlinedFont());
    } else if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

void LinkLabel::activate() {
    const QString opened = target();
    if (opened.isEmpty()) {
        return;
    }
    wasVisited_ = true;
    repaint();
    openExternally(opened);
    emit clicked(opened);
}

} // namespace UI

// Compiled here rather than in the shared moc unit, so linking this class pulls
// in no other window.
#include "moc_LinkLabel.cpp"
