#pragma once

#include <functional>

class QMenuBar;

namespace Foundation {
class EConfig;
}

namespace UI {

// The commands the menu bar reaches in the main window.
struct MenuCommands {
    std::function<void()> exit;
};

// While the real menus are still being built: one disabled "Loading.." item.
void setPlaceholderMenus(QMenuBar& bar);

// Replaces the bar's menus with the top menus File, Settings, Favorites,
// Presets, Recording and Help, titled from the language store. UI thread.
void buildMenuBar(QMenuBar& bar, const Foundation::EConfig& language, const MenuCommands& commands);

} // namespace UI
