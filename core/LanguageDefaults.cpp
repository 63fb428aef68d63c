#include "core/LanguageDefaults.h"

#include "foundation/EConfig.h"

#include <array>

namespace {

// The shipped "languages/lang.english.xml" holds exactly these texts and a
// test keeps the two identical: change both together.
constexpr auto kLanguageDefaults = std::to_array<LanguageText>({
    {u"Main/Text/InfoBox", u"Information"},
    {u"Main/Text/PlayBox", u"Playback"},
    {u"Main/Text/NoTitle", u"No Title"},
    {u"Main/Text/NotPlaying", u"Not Playing"},
    {u"Main/Text/AbortingConnect", u"Aborting Connect"},
    {u"Main/Text/Connecting", u"Connecting"},
    {u"Main/Text/UnknownType", u"Unknown Stream Type"},
    {u"Main/Text/ShowWindow", u"Show &Window"},
    {u"Main/Text/HideWindow", u"Hide &Window"},
    {u"Main/Text/RecoverWindow", u"&Recover Window"},
    {u"Main/Text/ParseErrorPresets", u"Error parsing presets"},
    {u"Main/Text/ParseErrorFavorites", u"No favorites available"},
    {u"Main/Text/ExitWhileRecording", u"Warning, you are currently recording, exit anyway?"},
    {u"Main/Message/KestrovaError", u"Kestrova Radio: Error"},
    {u"Main/Message/KestrovaWarning", u"Kestrova Radio: Warning"},
    {u"Main/Message/NoSources",
     u"No sources available.\r\nPlease select a radio station from Presets or Favorites to play."},
    {u"Main/Message/PresetsFailed",
     u"Presets could not be updated from server, please try again later."},
    {u"Main/Message/PresetsOk", u"Presets successfully updated from server!"},
    {u"Main/Message/PresetsAlready", u"Presets are already up to date, no update required."},
    {u"Main/Message/ConnectionFailure", u"Connection failure"},
    {u"Main/Message/RecordingFailure",
     u"Unfortunately there was an error trying to record, recording is disabled."},
    {u"Main/Message/NewVersion",
     u"A new version of Kestrova Radio is available, would you like to visit the website and "
     u"download it now?"},
    {u"Main/Buttons/Prev", u"<"},
    {u"Main/Buttons/Play", u"P&lay"},
    {u"Main/Buttons/Stop", u"S&top"},
    {u"Main/Buttons/Next", u">"},
    {u"Main/Buttons/RecOn", u"R&EC"},
    {u"Main/Buttons/RecOff", u"R&ec"},
    {u"Main/Buttons/MuteOn", u"Un&mute"},
    {u"Main/Buttons/MuteOff", u"&Mute"},
    {u"Main/Status/Idling", u"Idling.."},
    {u"Main/Status/Connecting", u"Connecting.."},
    {u"Main/Status/Aborting", u"Aborting.."},
    {u"Main/Status/Playing", u"Playing.."},
    {u"Main/Status/Recording", u"Recording.."},
    {u"Main/Status/Buffering", u"Buffering.."},
    {u"Main/Status/Downloading", u"Downloading.."},
    {u"Main/TopMenu/File", u"&File"},
    {u"Main/TopMenu/Settings", u"&Settings"},
    {u"Main/TopMenu/Favorites", u"F&avorites"},
    {u"Main/TopMenu/Presets", u"&Presets"},
    {u"Main/TopMenu/Recording", u"&Recording"},
    {u"Main/TopMenu/Window", u"&Window"},
    {u"Main/TopMenu/Clipboard", u"&Clipboard"},
    {u"Main/TopMenu/Help", u"&Help"},
    {u"Main/FileMenu/History", u"&History"},
    {u"Main/FileMenu/HistoryEmpty", u"No History"},
    {u"Main/FileMenu/OpenURL", u"&Open URL"},
    {u"Main/FileMenu/EditConfig", u"Manually Edit &Config"},
    {u"Main/FileMenu/EditFavorites", u"Manually &Edit Favorites"},
    {u"Main/FileMenu/UpdatePresets", u"&Update Presets Now"},
    {u"Main/FileMenu/ReloadConfig", u"&Reload Config File"},
    {u"Main/FileMenu/ReloadFavorites", u"Reload &Favorites"},
    {u"Main/FileMenu/ReloadPresets", u"Reload &Presets"},
    {u"Main/FileMenu/Exit", u"E&xit"},
    {u"Main/SettingsMenu/StereoSeparation", u"&Stereo Separation"},
    {u"Main/SettingsMenu/Effects", u"&Effects"},
    {u"Main/SettingsMenu/Compressor", u"&Compressor (Auto Volume)"},
    {u"Main/SettingsMenu/ReverseStereo", u"&Reverse Stereo"},
    {u"Main/SettingsMenu/AlwaysOnTop", u"&Always On Top"},
    {u"Main/SettingsMenu/Preferences", u"&Preferences"},
    {u"Main/SettingsMenu/Language", u"&Language"},
    {u"Main/FavoritesMenu/Add", u"&Add current station to Favorites"},
    {u"Main/FavoritesMenu/FindStation", u"Find Station..."},
    {u"Main/PresetsMenu/Directory", u"Web &Directory"},
    {u"Main/RecordingMenu/BeginRecording", u"Begin &Recording"},
    {u"Main/RecordingMenu/OpenFolder", u"&Open Recording folder"},
    {u"Main/RecordingMenu/StopRecording", u"Stop &Recording"},
    {u"Main/RecordingMenu/CannotRecord", u"Error, cannot start recording.."},
    {u"Main/RecordingMenu/ModeSingleSong", u"Record only current &track"},
    {u"Main/WindowMenu/LogWindow", u"&Log Window"},
    {u"Main/ClipboardMenu/CopyTo", u"&Copy to Clipboard"},
    {u"Main/ClipboardMenu/IMString", u"&Messenger String"},
    {u"Main/ClipboardMenu/Playlist", u"P&laylist"},
    {u"Main/ClipboardMenu/RadiostationTitle", u"Radiostation &Title"},
    {u"Main/ClipboardMenu/RadiostationURL", u"Radiostation &URL"},
    {u"Main/ClipboardMenu/TrackTitle", u"T&rack Title"},
    {u"Main/ClipboardMenu/SourceURL", u"&Source URL"},
    {u"Main/ClipboardMenu/PlayFromClipboard", u"&Play from Clipboard"},
    {u"Main/HelpMenu/RestoreTrayIcon", u"&Restore Tray Icon"},
    {u"Main/HelpMenu/About", u"&About Kestrova Radio"},
    {u"Log/Message/Connecting", u"Connecting to %s"},
    {u"Log/Message/DlPlaylist", u"Retrieving playlist, %s"},
    {u"Log/Message/Playing", u"Playing"},
    {u"Log/Message/ConnectionLost", u"Connection lost.."},
    {u"Log/Message/EOS", u"Reached end of stream.."},
    {u"Log/Message/Stopped", u"Stopped.."},
    {u"Log/Message/Started", u"%s Started"},
    {u"Log/Message/RecordingTo", u"Recording to %s"},
    {u"Log/Message/RecordingUnfinished", u"An earlier recording was not finished: %s"},
    {u"Log/Message/RecordingError", u"Recording error, the next track tries again: %s"},
    {u"Log/Message/SettingsSetAside", u"Could not read %s, kept it as %s; using defaults."},
    {u"Log/Message/FileSetAside", u"Could not read %s, kept it as %s."},
    {u"Log/Message/SettingsNotSaved", u"Could not write %s; the settings stay in memory."},
    {u"Log/Message/FavoritesNotSaved",
     u"Could not write %s; the change to the favorites is not saved."},
    {u"AutoUpdate/StartupQuestion",
     u"Would you like Kestrova Radio to automatically update the radio presets\n\r"
     u"every time Kestrova Radio is started?\n\r"
     u"\n\r"
     u"Even if you do not, you can still do manual updates every now and then\n\r"
     u"by selecting \"Update Presets Now\" in the File menu.\n\r"
     u"\n\r"
     u"Recommended: Yes"},
    {u"Player/Error/InitError",
     u"Critical error! Could not initialize the audio module, make sure libkestrova-audio.so "
     u"exists.."},
    {u"Player/Error/NoSource", u"No sources in list, giving up!"},
    {u"Player/Error/AllFailed", u"All sources failed, giving up!"},
    {u"Player/Error/PlaylistFailed", u"Could not retrieve playlist.."},
    {u"Player/Error/Critical", u"Critical error, giving up: %s"},
    {u"Player/Error/Connect", u"Connect error: %s"},
    {u"Player/Message/Reconnecting", u"Trying to reconnect.."},
    {u"Player/Message/WaitRetry", u"Retrying in %d seconds.."},
    {u"Player/Message/WaitRestart", u"Reconnecting from scratch in %d seconds.."},
});

} // namespace

std::span<const LanguageText> languageDefaults() {
    return kLanguageDefaults;
}

void registerLanguageDefaults(Foundation::EConfig& language) {
    for (const LanguageText& row : kLanguageDefaults) {
        language.setValue(row.key, Foundation::TypeString, row.text);
    }
}
