#pragma once

#include <QEvent>

namespace UI {

// Events the main window receives from other threads and other windows: the
// log window, the preferences and the presets check post them. Every one is
// a WindowEvent carrying one integer.
enum class WindowEventId : int {
    SettingsApplied = 0x1401,
    MenusChanged = 0x1403, // a station tree or the log window's state changed
    LogDocked = 0x1434,
    LogUndocked = 0x1435,
};

class WindowEvent : public QEvent {
public:
    WindowEvent(WindowEventId id, int parameter)
        : QEvent(static_cast<QEvent::Type>(static_cast<int>(id))), parameter_(parameter) {}

    [[nodiscard]] WindowEventId id() const { return static_cast<WindowEventId>(type()); }
    [[nodiscard]] int parameter() const { return parameter_; }

private:
    int parameter_;
};

} // namespace UI
