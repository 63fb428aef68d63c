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
