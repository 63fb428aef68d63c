#pragma once

#include <QSlider>

namespace UI {

// The volume slider. Styles draw its keyboard focus as a faint line that is
// easily missed on a thin vertical slider, so it adds a frame in the
// palette's highlight colour while it has the focus.
class VolumeSlider : public QSlider {
    Q_OBJECT

public:
    explicit VolumeSlider(QWidget* parent = nullptr);

    // Width of the focus frame in device-independent pixels.
    static constexpr int kFocusFrameWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace UI
