#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>

class QWidget;

namespace UI {

// Whether the X server reports a top-level window fully covered: by other
// windows or by a screen locker. Qt keeps such a window "exposed", so
// without this a covered meter would go on painting for nobody. Under a
// compositor, or on another platform, nothing is ever reported covered.
class ObscuredWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit ObscuredWatch(QObject* parent = nullptr);
    ~ObscuredWatch() override;
    ObscuredWatch(const ObscuredWatch&) = delete;
    ObscuredWatch& operator=(const ObscuredWatch&) = delete;

    // Asks the X server for the visibility changes of `window`, which must
    // have its native window by now. Again for another window, it follows
    // that one instead.
    void watch(QWidget& window);
    [[nodiscard]] bool isObscured() const { return obscured_; }

signals:
    void obscuredChanged(bool obscured);

protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t window_ = 0;
    bool obscured_ = false;
};

} // namespace UI
