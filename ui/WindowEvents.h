#pragma once

#include <QEvent>

namespace UI {

// Events the main window receives from other threads and other windows. The
// numbers are fixed: the log window, the preferences and the preset updater
// post some of them, and their order of handling is part of the window's
// behaviour. Every one is a WindowEvent carrying one integer.
enum class WindowEventId : int {
    TrayNotification = 0x1400,
    SettingsApplied = 0x1401,
    Refresh = 0x1403,       // parameter: RefreshPart
    StateChanged = 0x1404,  // parameter: Player::PlayerState
    StreamInfo = 0x1405,    // the stream information line
    NowPlaying = 0x1406,    // station and track texts, tray texts
    PeakMeterTick = 0x1407, // redraw the peak meter
    StatusTick = 0x1408,    // refreshStatus
    LogDocked = 0x1434,
    LogUndocked = 0x1435,
};

// What refresh(part) rebuilds: everything, the buttons, the texts and window
// title, the icon and tray presence, or only the menu bar.
enum class RefreshPart : int { All = 0, Buttons = 1, Texts = 2, Icon = 3, MenuBar = 4 };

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
