#pragma once

#include <QIcon>

namespace UI {

// The program's built-in icons, numbered as the window and the tray ask for
// them: the normal icon and the one the tray shows while a file is written.
enum class ProgramIcon : int { Normal = 101, Recording = 139 };

// Every size from 16 to 256 pixels, drawn from icons/*.svg. The same icon
// object (and cache key) on every call; UI thread, after the application
// object exists.
[[nodiscard]] QIcon programIcon(ProgramIcon which);

} // namespace UI
