#pragma once

#include "foundation/EConfig.h"
#include "settings/SettingsKeys.h"

#include <span>

// The product's own web addresses. The update server can be replaced through
// "AutoUpdate/Server"; the home page and the download page are fixed. A
// station of the directory has its page at
// HomePage + "directory/show/station/<id>/".
namespace Web {
inline constexpr const char16_t* HomePage = u"http://www.kestrova-radio.org/";
inline constexpr const char16_t* UpdateServer = u"http://update.kestrova-radio.org/";
inline constexpr const char16_t* DownloadPage = u"http://www.kestrova-radio.org/download/";
// The public station directory's own pages, for people: the presets come
// from it unless "AutoUpdate/PresetsProvider" names an update server.
inline constexpr const char16_t* PublicDirectoryPage = u"https://www.radio-browser.info/";
// Where an update server of the product's own kind shows its directory.
inline constexpr const char16_t* ServerDirectoryPage =
    u"http://www.kestrova-radio.org/directory.php?sort=time&welcome=1";
} // namespace Web

struct SettingDefault {
    const char16_t* key;
    Foundation::EConfigType type;
    const char16_t* text; // nullptr: computed at start-up (the recording folder)
};

// The registered defaults in registration order.
std::span<const SettingDefault> settingDefaults();

// Registers every default; `recordingFolder` stands in for the computed one.
void registerSettingDefaults(Foundation::EConfig& settings,
                             const Foundation::EString& recordingFolder);
