#pragma once

#include <QPoint>
#include <cstdint>

class QImage;
class QWidget;

namespace UI {

// Copies small, often changing pictures (the peak meter's frames) straight
// into a top-level window on X11: one image request per frame instead of a
// pass through the widgets' paint machinery, which costs many times more
// than the picture itself. Only for a 24-bit TrueColor window whose pixels
// are laid out as QImage::Format_RGB32's; elsewhere put() declines and the
// caller paints as usual.
class X11FrameOutput {
public:
    X11FrameOutput() = default;
    ~X11FrameOutput();
    X11FrameOutput(const X11FrameOutput&) = delete;
    X11FrameOutput& operator=(const X11FrameOutput&) = delete;

    // Puts `image` (Format_RGB32) at `devicePosition` of `window`'s native
    // window. False when it cannot: not X11, another pixel layout, or the
    // window has no native window.
    bool put(QWidget& window, const QImage& image, QPoint devicePosition);

private:
    bool attach(QWidget& window);

    void* connection_ = nullptr; // xcb_connection_t, owned by Qt
    std::uint32_t window_ = 0;
    std::uint32_t context_ = 0; // graphics context, ours
    bool usable_ = false;
};

} // namespace UI
