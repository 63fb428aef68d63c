#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace UI {

namespace {

// The primary screen's available area, or nothing without a screen.
QRect primaryArea() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->availableGeometry() : QRect();
}

// Where a window's top-left corner puts its frame, before it was ever shown
// too: the window system adds its frame only then.
QRect frameAt(const QWidget& window, QPoint topLeft) {
    return QRect(topLeft, window.frameGeometry().size());
}

} // namespace

bool isFullyOnAScreen(const QRect& frame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&frame](const QScreen* screen) {
        return screen->availableGeometry().contains(frame);
    });
}

void placeOnScreen(QWidget& window, QPoint saved) {
    if (isFullyOnAScreen(frameAt(window, saved))) {
        window.move(saved);
        return;
    }
    const QRect area = primaryArea();
    if (area.isEmpty()) {
        window.move(saved);
        return;
    }
    const QSize size = window.frameGeometry().size();
    window.move(QPoint(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2));
}

void bringOnScreen(QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect area = primaryArea();
    if (isFullyOnAScreen(frame) || area.isEmpty()) {
        return;
    }
    // Clamped into the area, or centred along a side it cannot fit.
    const auto along = [](int at, int length, int start, int room) {
        return length > room ? start + (room - length) / 2
                             : std::clamp(at, start, start + room - length);
    };
    window.move(QPoint(along(frame.x(), frame.width(), area.x(), area.width()),
                       along(frame.y(), frame.height(), area.y(), area.height())));
}

} // namespace UI
