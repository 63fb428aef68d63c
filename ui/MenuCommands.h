#pragma once

#include <QString>
#include <functional>
#include <utility>

class KestrovaCore;

namespace UI {

class Core;
class MainWindow;
class PlayerController;

// Every command the window's buttons, its menus, its context menu and the
// tray menu send to the main window, by number. The numbers are fixed: the
// tray and the dialogs send them too, and the ranges below are told apart by
// number alone.
enum class Command : int {
    Close = 2, // the close box
    Play = 1002,
    Stop = 1003,
    Mute = 1008,
    Previous = 1022,
    Loading = 1024, // the placeholder item, never sent
    Record = 1047,
    Next = 1054,

    RestoreWindow = 0x140A,
    OpenUrl = 0x140B,
    UpdatePresets = 0x140C,
    EditConfig = 0x140D,
    EditFavorites = 0x140E,
    ReloadConfig = 0x1410,
    ReloadFavorites = 0x1411,
    Exit = 0x1415,
    AlwaysOnTop = 0x1416,
    Preferences = 0x1417,
    Compressor = 0x1418,
    Separation100 = 0x1419,
    Separation25 = 0x141A,
    Separation50 = 0x141B,
    Separation75 = 0x141C,
    Separation0 = 0x141D,
    ReverseStereo = 0x141E,
    AddFavorite = 0x141F,
    Directory = 0x1421,
    SingleSong = 0x1422,
    OpenRecordingFolder = 0x1423,
    LogWindow = 0x1424,
    About = 0x1425,
    RestoreTrayIcon = 0x1426,
    ToggleVisibility = 0x1427,
    PlayTypedAddress = 0x1428, // sent with the Open URL dialog's text: playTypedAddress
    PlayClipboard = 0x1429,
    CopySourceUrl = 0x142A,
    CopyStationUrl = 0x142B,
    CopyStationTitle = 0x142C,
    CopyTrackTitle = 0x142D,
    CopyMessengerString = 0x142E,
    CopyPlaylist = 0x142F,
    FindStation = 0x1430,
    SleepOff = 0x1431,
    Sleep15 = 0x1432,
    Sleep30 = 0x1433,
    Sleep45 = 0x1434,
    Sleep60 = 0x1435,
    Sleep90 = 0x1436,
    SleepOther = 0x1437, // asks for the minutes
    LastFixed = 0x14FF,  // 0x1438 up to here do nothing

    // Ranges: the first number of each, plus the entry's index or id.
    FirstLanguage = 0x1500, // + language index, up to 0x15FF
    FirstPlugin = 0x1600,   // + 2 × plug-in index (+ 1 for Configure), up to 0x16FF
    FirstHistory = 0x1700,  // + history index (0 = newest), below FavoritesBase
    FavoritesBase = 0x2400, // + the favorite's id, 1 to 4096
    PresetsBase = 0x3400,   // + the preset's id, 1 upward
};

[[nodiscard]] constexpr int commandNumber(Command command) {
    return static_cast<int>(command);
}

// The stereo separation item that carries the check for a separation value:
// 1 and above is full stereo, then each step down from 0.75, 0.5 and 0.25
// holds down to its own value.
[[nodiscard]] Command separationCommand(double separation);

// The sleep timer's items with their minutes, in the menu's order.
inline constexpr std::pair<Command, int> kSleepChoices[] = {
    {Command::Sleep15, 15}, {Command::Sleep30, 30}, {Command::Sleep45, 45},
    {Command::Sleep60, 60}, {Command::Sleep90, 90},
};
// The sleep item that carries the check for a timer set for `seconds`
// (0: off): the duration's own item, else Other.
[[nodiscard]] Command sleepCommand(int seconds);

// Runs command `id` for the main window. Ids of no command, and commands
// whose target is gone (a history index past the end, a station no longer
// in its tree, one without sources), do nothing. UI thread only; the menus
// call it through a queued connection, so a command may rebuild or close
// the menu it came from.
void runCommand(MainWindow& window, KestrovaCore& core, Core& ui, int id);

// What the Open URL dialog sends with PlayTypedAddress: plays the text (its
// first 260 characters) as a new station; an empty text does nothing.
void playTypedAddress(PlayerController& controller, const QString& text);

// Starts a program with one argument, never through a shell. Tests replace
// it to see what would start; an empty function restores the real one.
void setProgramStarter(std::function<void(const QString& program, const QString& argument)>);

} // namespace UI
