#include "core/SettingDefaults.h"

#include <array>

using Foundation::TypeBool;
using Foundation::TypeColor;
using Foundation::TypeInt;
using Foundation::TypePoint;
using Foundation::TypeString;

namespace {

// "General/Editor" opens files with the desktop's chosen program here.
constexpr std::array kDefaults{
    SettingDefault{Keys::FadeOut, TypeBool, u"true"},
    SettingDefault{Keys::IconPath, TypeString, u""},
    SettingDefault{Keys::AlwaysOnTop, TypeBool, u"false"},
    SettingDefault{Keys::PersistentTrayIcon, TypeBool, u"true"},
    SettingDefault{Keys::StartHidden, TypeBool, u"false"},
    SettingDefault{Keys::AutoPlayOnStart, TypeBool, u"false"},
    SettingDefault{Keys::TrayOnMinimize, TypeBool, u"false"},
    SettingDefault{Keys::TrayOnClose, TypeBool, u"false"},
    SettingDefault{Keys::DisablePopups, TypeBool, u"true"},
    SettingDefault{Keys::IRCString, TypeString,
                   u"/me is listening to (%track%) at (%title%) using %version%"},
    SettingDefault{Keys::ReconnectRetries, TypeInt, u"3"},
    SettingDefault{Keys::RestartRetries, TypeInt, u"2"},
    SettingDefault{Keys::UseSystemProxy, TypeBool, u"false"},
    SettingDefault{Keys::Proxy, TypeString, u""},
    SettingDefault{Keys::ProxyPort, TypeInt, u"0"},
    SettingDefault{Keys::Editor, TypeString, u"xdg-open"},
    SettingDefault{Keys::LanguageSelected, TypeBool, u"false"},
    SettingDefault{Keys::LanguageFile, TypeString, u"languages/lang.english.xml"},
    SettingDefault{Keys::BalloonTooltip, TypeBool, u"true"},
    SettingDefault{Keys::AutoUpdateAskOnStartup, TypeBool, u"true"},
    SettingDefault{Keys::AutoUpdatePresets, TypeBool, u"true"},
    SettingDefault{Keys::AutoUpdateKestrovaVersion, TypeBool, u"true"},
    SettingDefault{Keys::AutoUpdateDelay, TypeInt, u"86400"},
    SettingDefault{Keys::AutoUpdateServer, TypeString, Web::UpdateServer},
    SettingDefault{Keys::AutoUpdatePresetsProvider, TypeString, u"directory"},
    SettingDefault{Keys::DirectoryServer, TypeString, u""},
    SettingDefault{Keys::DirectoryServerList, TypeString, u"https://all.api.radio-browser.info"},
    SettingDefault{Keys::DirectoryTimeout, TypeInt, u"8"},
    SettingDefault{Keys::DirectoryFolderLimit, TypeInt, u"40"},
    SettingDefault{Keys::DirectoryTagFolders, TypeInt, u"12"},
    SettingDefault{Keys::DirectoryCountryFolders, TypeInt, u"12"},
    SettingDefault{Keys::PeakEnabled, TypeBool, u"true"},
    SettingDefault{Keys::PeakAdjustByVolume, TypeBool, u"false"},
    SettingDefault{Keys::PeakColorA, TypeColor, u"f6f4d8"},
    SettingDefault{Keys::PeakColorB, TypeColor, u"eeaa19"},
    SettingDefault{Keys::PeakColorC, TypeColor, u"303030"},
    SettingDefault{Keys::PeakUpdateInterval, TypeInt, u"15"},
    SettingDefault{Keys::RecEnabled, TypeBool, u"false"},
    SettingDefault{Keys::RecMode, TypeInt, u"0"},
    SettingDefault{Keys::RecPath, TypeString, nullptr},
    SettingDefault{Keys::RecFilePattern, TypeString, u"%title%/%track%"},
    SettingDefault{Keys::RecMaxBuffer, TypeInt, u"10485760"},
    SettingDefault{Keys::RecDateFormat, TypeString, u"%Y%m%d"},
    SettingDefault{Keys::RecTimeFormat, TypeString, u"%H%M%S"},
    SettingDefault{Keys::RecLameEncodeOgg, TypeBool, u"false"},
    SettingDefault{Keys::RecLameEncodeAac, TypeBool, u"false"},
    SettingDefault{Keys::RecCleanCuts, TypeBool, u"true"},
    SettingDefault{Keys::RecWriteTags, TypeBool, u"true"},
    SettingDefault{Keys::RecLameContinuous, TypeBool, u"false"},
    SettingDefault{Keys::RecLameBitrate, TypeInt, u"128"},
    SettingDefault{Keys::Compressor, TypeBool, u"false"},
    SettingDefault{Keys::StereoSeparation, TypeInt, u"0"},
    SettingDefault{Keys::SwapChannels, TypeBool, u"false"},
    SettingDefault{Keys::PlayOnDevices, TypeString, u"1"},
    SettingDefault{Keys::BufferSize, TypeInt, u"5000"},
    SettingDefault{Keys::MaxHistoryLength, TypeInt, u"5"},
    SettingDefault{Keys::Position, TypePoint, u"-32000,-32000"},
    SettingDefault{Keys::LogPosition, TypePoint, u"-32000,-32000"},
    SettingDefault{Keys::Volume, TypeInt, u"100"},
};

} // namespace

std::span<const SettingDefault> settingDefaults() {
    return kDefaults;
}

void registerSettingDefaults(Foundation::EConfig& settings,
                             const Foundation::EString& recordingFolder) {
    for (const SettingDefault& entry : kDefaults) {
        settings.setValue(entry.key, entry.type,
                          entry.text != nullptr ? Foundation::EString(entry.text)
                                                : recordingFolder);
    }
}
