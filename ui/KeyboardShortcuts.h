#pragma once

#include "ui/MenuCommands.h"

#include <QKeySequence>
#include <span>

class QAction;
class QWidget;

namespace UI {

struct CommandTarget;

// A key that runs a command from anywhere in the main window.
struct CommandKey {
    Command command;
    QKeySequence keys;
};

// The main window's keys: the platform's standard key where Qt knows one,
// else the usual one on Linux desktops (Ctrl+Q, Ctrl+,). Play and Stop on
// Space are not here: Space belongs to a focused button first, so the window
// takes it only when no control used it (MainWindow::keyPressEvent).
[[nodiscard]] std::span<const CommandKey> commandKeys();

// The key of `command`, or an empty sequence when it has none.
[[nodiscard]] QKeySequence commandKey(Command command);

// Play when stopped, else Stop.
[[nodiscard]] QKeySequence playStopKey();

// One action per key of commandKeys on `window`, sending its command to
// `target`. They live as long as the window, so the keys work whether or
// not a menu has been built, and while a menu is rebuilt. UI thread.
void addCommandKeys(QWidget& window, const CommandTarget& target);

// Shows the key of command number `id`, if it has one, beside a menu item.
// The item only shows it: the window's own action takes the key, so that a
// menu made again or one that was never opened changes nothing.
void showCommandKey(QAction& item, int id);

} // namespace UI
