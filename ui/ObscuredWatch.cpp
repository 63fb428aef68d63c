#include "ui/ObscuredWatch.h"

#include "ui/X11Connection.h"

#include <QWidget>

namespace UI {

ObscuredWatch::ObscuredWatch(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ObscuredWatch::~ObscuredWatch() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void ObscuredWatch::watch(QWidget& window) {
    xcb_connection_t* connection = xcbConnection();
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (id == window_) {
        return;
    }
    // Qt chose the window's events; visibility changes join them.
    const auto attributes = windowAttributes(connection, id);
    if (!attributes) {
        return;
    }
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    window_ = id;
    if (obscured_) {
        obscured_ = false;
        emit obscuredChanged(false);
    }
}

bool ObscuredWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                      qintptr* /*result*/) {
    if (window_ == 0 || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_VISIBILITY_NOTIFY) {
        return false;
    }
    const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
    if (visibility->window != window_) {
        return false;
    }
    const bool obscured = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (obscured != obscured_) {
        obscured_ = obscured;
        emit obscuredChanged(obscured);
    }
    // Qt may want it too.
    return false;
}

} // namespace UI
