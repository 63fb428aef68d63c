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
    {u"Preferences/Sheet/Title", u"Kestrova Preferences"},
    {u"Preferences/Sheet/Pages", u"Pages"},
    {u"Preferences/Sheet/OK", u"OK"},
    {u"Preferences/Sheet/Cancel", u"Cancel"},
    {u"Preferences/Sheet/Apply", u"&Apply"},
    {u"Preferences/Sheet/OpenFile", u"Open"},
    {u"Preferences/General/Tab", u"&General"},
    {u"Preferences/General/MainWindow", u"Main Window"},
    {u"Preferences/General/AlwaysOnTop", u"Always on top"},
    {u"Preferences/General/DisablePopups", u"Disable popups"},
    {u"Preferences/General/PersistentTrayIcon", u"Always show tray icon"},
    {u"Preferences/General/TrayOnMinimize", u"Minimize to tray"},
    {u"Preferences/General/TrayOnClose", u"Minimize to tray on close"},
    {u"Preferences/General/BalloonTooltip", u"Balloon tooltips"},
    {u"Preferences/General/PeakMeter", u"Peakmeter"},
    {u"Preferences/General/PeakEnabled", u"Enabled"},
    {u"Preferences/General/PeakAdjustByVolume", u"Adjust by volume"},
    {u"Preferences/General/PeakBackground", u"Background color"},
    {u"Preferences/General/PeakTop", u"Top gradient"},
    {u"Preferences/General/PeakBottom", u"Bottom gradient"},
    {u"Preferences/General/Startup", u"Startup"},
    {u"Preferences/General/StartHidden", u"Start hidden"},
    {u"Preferences/General/AutoPlayOnStart", u"Automatically start playback"},
    {u"Preferences/General/AutoUpdatePresets", u"Check for station list updates at start"},
    {u"Preferences/General/AutoUpdateVersion", u"Check for new versions of Kestrova at start"},
    {u"Preferences/More/Tab", u"&More"},
    {u"Preferences/More/MaxHistoryLength", u"Max history length"},
    {u"Preferences/More/IconPath", u"Application icon"},
    {u"Preferences/More/ChooseIcon", u"Choose icon"},
    {u"Preferences/More/IconFilter", u"Icon files (*.png *.svg *.ico)"},
    {u"Preferences/More/LanguageFile", u"Language file"},
    {u"Preferences/More/ChooseLanguageFile", u"Choose language file"},
    {u"Preferences/More/LanguageFilter", u"Language XML files (lang.*.xml)"},
    {u"Preferences/More/Editor", u"File editor"},
    {u"Preferences/More/ChooseEditor", u"Choose file editor"},
    {u"Preferences/More/EditorFilter", u"Executable files (*)"},
    {u"Preferences/More/Messenger", u"Messenger String"},
    {u"Preferences/More/MessengerHelp", u"%title% - Title of the radio station\r\n"
                                        u"%url% - Radio station URL\r\n"
                                        u"%track% - Formatted track name\r\n"
                                        u"%source% - Current playback source\r\n"
                                        u"%version% - Kestrova Radio's version\r\n"
                                        u"%time% - Time connected\r\n"
                                        u"%tracktime% - Time playing the current track"},
    {u"Preferences/Recording/Tab", u"&Recording"},
    {u"Preferences/Recording/Path", u"Path to recording folder"},
    {u"Preferences/Recording/ChooseFolder", u"Choose recording folder"},
    {u"Preferences/Recording/FolderChooser",
     u"Please select a folder to store recorded streams in."},
    {u"Preferences/Recording/FilePattern", u"File pattern"},
    {u"Preferences/Recording/FilePatternHelp",
     u"%title% - Title of the radio station\r\n"
     u"%track% - Track name\r\n"
     u"%date% + %time% - Date and time, formatted below\r\n"
     u"%unix% - Seconds since 1970\r\n"
     u"Example: %title%/%track% creates a folder for each station."},
    {u"Preferences/Recording/Date", u"Date"},
    {u"Preferences/Recording/Time", u"Time"},
    {u"Preferences/Recording/MaxBuffer", u"Maximum buffer size"},
    {u"Preferences/Recording/MaxBufferHelp", u"Size in kilobytes, 0 to disable recording buffer."},
    {u"Preferences/Recording/CleanCuts", u"Cut MP3 and AAC files on whole frames"},
    {u"Preferences/Recording/WriteTags", u"Tag MP3 and AAC files with title and station"},
    {u"Preferences/Encoding/Tab", u"&Encoding"},
    {u"Preferences/Encoding/EncodeOgg", u"Encode Ogg Vorbis as MP3 (*)"},
    {u"Preferences/Encoding/EncodeAac", u"Encode AAC as MP3 (*)"},
    {u"Preferences/Encoding/Continuous", u"Continuous Encoding (**)"},
    {u"Preferences/Encoding/Bitrate", u"Encoding Bitrate (***)"},
    {u"Preferences/Encoding/Notes", u"* Bypass direct stream save\r\n"
                                    u"** This will use CPU even when not recording\r\n"
                                    u"*** Valid bitrates: 32, 40, 48, 56, 64, 80, 96, 112, 128, "
                                    u"160, 192, 224, 256, 320 (128 recommended)"},
    {u"Preferences/Advanced/Tab", u"A&dvanced"},
    {u"Preferences/Advanced/SoundCards", u"Soundcards (requires restart of playback)"},
    {u"Preferences/Advanced/SoundCardList", u"Soundcards"},
    {u"Preferences/Advanced/BufferSize", u"Buffer size (in milliseconds)"},
    {u"Preferences/Advanced/ReconnectRetries", u"Retries per source"},
    {u"Preferences/Advanced/RestartRetries", u"Retries from scratch"},
    {u"Preferences/Advanced/RestartRetriesNote", u"(redownload any playlists)"},
    {u"Preferences/Advanced/Proxy", u"Proxy support (address and port, may require restart)"},
    {u"Preferences/Advanced/UseSystemProxy",
     u"Use the system's proxy settings (overrides values below)"},
    {u"Preferences/Advanced/ProxyAddress", u"Proxy address"},
    {u"Preferences/Advanced/ProxyPort", u"Proxy port"},
    {u"Preferences/Plugins/NoSettings", u"This plug-in has no settings of its own."},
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
