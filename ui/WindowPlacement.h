#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace UI {

// Whether `frame` (in the desktop's device-independent pixels) lies wholly
// inside the available area of one screen. A place saved under another
// scale factor or on a screen since taken away fails this.
[[nodiscard]] bool isFullyOnAScreen(const QRect& frame);

// Moves a top-level window to `saved` when it would be fully on a screen
// there, and to the middle of the primary screen otherwise.
void placeOnScreen(QWidget& window, QPoint saved);

// Leaves a window that is fully on a screen where it is; any other goes
// to the nearest place inside the primary screen's available area (its
// middle when it is larger than that area). For Recover Window.
void bringOnScreen(QWidget& window);

} // namespace UI
