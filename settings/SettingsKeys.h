#pragma once

// Every settings key of "kestrova.xml" in one place, grouped as in the file.
// Below the core, so the player, audio and recording layers name the keys
// they read from here too. The defaults are registered by the core
// (core/SettingDefaults.h).
namespace Keys {
inline constexpr const char16_t* AutoUpdateAskOnStartup = u"AutoUpdate/AskOnStartup";
inline constexpr const char16_t* AutoUpdateDelay = u"AutoUpdate/AutoUpdateDelay";
inline constexpr const char16_t* AutoUpdatePresets = u"AutoUpdate/Presets";
inline constexpr const char16_t* AutoUpdateKestrovaVersion = u"AutoUpdate/KestrovaVersion";
// The update server's address; its default is Web::UpdateServer.
inline constexpr const char16_t* AutoUpdateServer = u"AutoUpdate/Server";
// Time limit in seconds for connecting to the update server and for each wait
// for its answer; absent or 0 keeps the HTTP client's own limits. Not
// registered: it exists for slow networks and for tests.
inline constexpr const char16_t* AutoUpdateTimeout = u"AutoUpdate/Timeout";
// Where the presets come from: "directory" (the public station directory,
// the default) or "server" (an update server of the product's own kind at
// "AutoUpdate/Server").
inline constexpr const char16_t* AutoUpdatePresetsProvider = u"AutoUpdate/PresetsProvider";
// One directory server's base address ("http://127.0.0.1:8123") used instead
// of the discovered mirrors; empty: discover them.
inline constexpr const char16_t* DirectoryServer = u"Directory/Server";
// The address whose "/xml/servers" lists the directory's mirrors.
inline constexpr const char16_t* DirectoryServerList = u"Directory/ServerList";
// Time limit in seconds for connecting to one mirror and for each wait for
// its answer; a mirror that misses it is left for the next one.
inline constexpr const char16_t* DirectoryTimeout = u"Directory/Timeout";
// How many stations each folder of the built presets holds, and how many
// genre and country folders there are.
inline constexpr const char16_t* DirectoryFolderLimit = u"Directory/FolderLimit";
inline constexpr const char16_t* DirectoryTagFolders = u"Directory/TagFolders";
inline constexpr const char16_t* DirectoryCountryFolders = u"Directory/CountryFolders";
inline constexpr const char16_t* AlwaysOnTop = u"General/AlwaysOnTop";
inline constexpr const char16_t* AutoPlayOnStart = u"General/AutoPlayOnStart";
inline constexpr const char16_t* BalloonTooltip = u"General/BalloonTooltip";
inline constexpr const char16_t* DisablePopups = u"General/DisablePopups";
inline constexpr const char16_t* Editor = u"General/Editor";
inline constexpr const char16_t* FadeOut = u"General/FadeOut";
inline constexpr const char16_t* IRCString = u"General/IRCString";
inline constexpr const char16_t* IconPath = u"General/IconPath";
inline constexpr const char16_t* LanguageFile = u"General/LanguageFile";
inline constexpr const char16_t* LanguageSelected = u"General/LanguageSelected";
inline constexpr const char16_t* PersistentTrayIcon = u"General/PersistentTrayIcon";
inline constexpr const char16_t* Proxy = u"General/Proxy";
inline constexpr const char16_t* ProxyPort = u"General/ProxyPort";
inline constexpr const char16_t* ReconnectRetries = u"General/ReconnectRetries";
inline constexpr const char16_t* RestartRetries = u"General/RestartRetries";
inline constexpr const char16_t* StartHidden = u"General/StartHidden";
inline constexpr const char16_t* TrayOnClose = u"General/TrayOnClose";
inline constexpr const char16_t* TrayOnMinimize = u"General/TrayOnMinimize";
inline constexpr const char16_t* UseSystemProxy = u"General/UseSystemProxy";
inline constexpr const char16_t* PeakAdjustByVolume = u"PeakMeter/AdjustByVolume";
inline constexpr const char16_t* PeakColorA = u"PeakMeter/ColorA";
inline constexpr const char16_t* PeakColorB = u"PeakMeter/ColorB";
inline constexpr const char16_t* PeakColorC = u"PeakMeter/ColorC";
inline constexpr const char16_t* PeakEnabled = u"PeakMeter/Enabled";
inline constexpr const char16_t* PeakUpdateInterval = u"PeakMeter/UpdateInterval";
inline constexpr const char16_t* PluginsWinampDSP = u"Plugins/WinampDSP";
inline constexpr const char16_t* RecCleanCuts = u"Recording/CleanCuts";
inline constexpr const char16_t* RecDateFormat = u"Recording/DateFormat";
inline constexpr const char16_t* RecEnabled = u"Recording/Enabled";
inline constexpr const char16_t* RecFilePattern = u"Recording/FilePattern";
inline constexpr const char16_t* RecLameBitrate = u"Recording/LameBitrate";
inline constexpr const char16_t* RecLameContinuous = u"Recording/LameContinuous";
inline constexpr const char16_t* RecLameEncodeAac = u"Recording/LameEncodeAac";
inline constexpr const char16_t* RecLameEncodeOgg = u"Recording/LameEncodeOgg";
inline constexpr const char16_t* RecMaxBuffer = u"Recording/MaxBuffer";
inline constexpr const char16_t* RecPath = u"Recording/Path";
inline constexpr const char16_t* RecMode = u"Recording/RecMode";
inline constexpr const char16_t* RecTimeFormat = u"Recording/TimeFormat";
inline constexpr const char16_t* RecWriteTags = u"Recording/WriteTags";
// History keys are formats: one entry per index "%02d".
inline constexpr const char16_t* HistorySource = u"Session/History/H%02d_Source";
inline constexpr const char16_t* HistoryStationId = u"Session/History/H%02d_StationId";
inline constexpr const char16_t* HistoryTitle = u"Session/History/H%02d_Title";
inline constexpr const char16_t* HistoryUrl = u"Session/History/H%02d_URL";
inline constexpr const char16_t* LastPresetCategory = u"Session/History/LastPresetCategory";
inline constexpr const char16_t* LastPresetsCheck = u"Session/LastPresetsCheck";
inline constexpr const char16_t* LastPresetsUpdate = u"Session/LastPresetsUpdate";
inline constexpr const char16_t* LastVersionCheck = u"Session/LastVersionCheck";
inline constexpr const char16_t* LogOnTop = u"Session/LogOnTop";
inline constexpr const char16_t* LogPosition = u"Session/LogPosition";
inline constexpr const char16_t* LogSize = u"Session/LogSize";
inline constexpr const char16_t* LogSnapped = u"Session/LogSnapped";
inline constexpr const char16_t* LogWindow = u"Session/LogWindow";
inline constexpr const char16_t* MaxHistoryLength = u"Session/MaxHistoryLength";
inline constexpr const char16_t* Position = u"Session/Position";
inline constexpr const char16_t* Volume = u"Session/Volume";
inline constexpr const char16_t* BufferSize = u"Sound/BufferSize";
inline constexpr const char16_t* Compressor = u"Sound/Compressor";
inline constexpr const char16_t* PlayOnDevices = u"Sound/PlayOnDevices";
inline constexpr const char16_t* StereoSeparation = u"Sound/StereoSeparation";
inline constexpr const char16_t* SwapChannels = u"Sound/SwapChannels";
} // namespace Keys
