#include "ui/X11FrameOutput.h"

#include "ui/X11Connection.h"

#include <QImage>
#include <QSysInfo>
#include <QWidget>
#include <cstdlib>

namespace UI {

namespace {

// Whether the window's pixels are 32-bit words of 0x00RRGGBB in this
// machine's byte order, as QImage::Format_RGB32 keeps them.
bool rgb32Layout(xcb_connection_t* connection, xcb_window_t window) {
    const auto attributes = windowAttributes(connection, window);
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (!attributes || !geometry || geometry->depth != 24) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) {
        return false;
    }
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem != 0;
         xcb_format_next(&formats)) {
        if (formats.data->depth == 24) {
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
        }
    }
    if (!thirtyTwoBits) {
        return false;
    }
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem != 0;
         xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem != 0;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == attributes->visual) {
                    return visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           visuals.data->red_mask == 0xFF0000u &&
                           visuals.data->green_mask == 0x00FF00u &&
                           visuals.data->blue_mask == 0x0000FFu;
                }
            }
        }
    }
    return false;
}

} // namespace

X11FrameOutput::~X11FrameOutput() {
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    if (context_ != 0 && connection != nullptr && connection == xcbConnection()) {
        xcb_free_gc(connection, context_);
        xcb_flush(connection);
    }
}

bool X11FrameOutput::attach(QWidget& window) {
    const auto id = static_cast<xcb_window_t>(window.internalWinId());
    if (id == 0) {
        return false;
    }
    if (id == window_) {
        return usable_;
    }
    xcb_connection_t* connection = xcbConnection();
    if (connection == nullptr) {
        return false;
    }
    if (context_ != 0) {
        xcb_free_gc(connection, context_);
        context_ = 0;
    }
    connection_ = connection;
    window_ = id;
    usable_ = rgb32Layout(connection, id);
    if (usable_) {
        context_ = xcb_generate_id(connection);
        // Nothing below the picture shows through: no exposures to answer.
        const std::uint32_t noExposures = 0;
        xcb_create_gc(connection, context_, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    return usable_;
}

bool X11FrameOutput::put(QWidget& window, const QImage& image, QPoint devicePosition) {
    if (image.format() != QImage::Format_RGB32 || !attach(window)) {
        return false;
    }
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    const auto bytes = static_cast<std::uint32_t>(image.sizeInBytes());
    // One request, far below the server's limit: the meter is a few kB.
    if (image.bytesPerLine() != image.width() * 4 ||
        bytes + 24 > xcb_get_maximum_request_length(connection) * 4u) {
        return false;
    }
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, context_,
                  static_cast<std::uint16_t>(image.width()),
                  static_cast<std::uint16_t>(image.height()),
                  static_cast<std::int16_t>(devicePosition.x()),
                  static_cast<std::int16_t>(devicePosition.y()), 0, 24, bytes, image.constBits());
    xcb_flush(connection);
    return true;
}

} // namespace UI
