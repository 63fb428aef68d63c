#pragma once

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace UI {

// Qt's own connection to the X server; none on another platform.
[[nodiscard]] inline xcb_connection_t* xcbConnection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// An xcb reply, freed as xcb wants.
template <typename Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

[[nodiscard]] inline XcbReply<xcb_get_window_attributes_reply_t>
windowAttributes(xcb_connection_t* connection, xcb_window_t window) {
    return {xcb_get_window_attributes_reply(connection,
                                            xcb_get_window_attributes(connection, window), nullptr),
            &std::free};
}

} // namespace UI
