#pragma once

#include "ui/MenuCommands.h"

#include <QKeySequence>
#include <span>

class QAction;
class QMenu;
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

// Appends a menu item for command number `id` that shows the command's key,
// if it has one (Space for Play and Stop). The window's action takes the
// key, so a menu made again, or one never opened, changes nothing.
QAction* addCommandItem(QMenu& menu, const QString& text, int id);

} // namespace UI
