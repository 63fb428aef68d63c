#pragma once

#include <QEvent>
#include <QObject>

namespace UiTests {

// Counts the paint events a widget receives, as its event filter.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

} // namespace UiTests
