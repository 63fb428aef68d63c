#include "settings/ProxySettings.h"

#include "foundation/SystemProxy.h"
#include "settings/SettingsKeys.h"

using Foundation::EString;

EString proxyText(const Foundation::EConfig& settings, SystemProxyReader systemProxy) {
    if (settings.getBool(Keys::UseSystemProxy)) {
        return systemProxy != nullptr ? systemProxy() : EString();
    }
    const EString host = settings.getString(Keys::Proxy);
    if (host.isEmpty()) {
        return {};
    }
    EString text;
    text.format(u"%s:%d", host.c_str(), settings.getInt(Keys::ProxyPort));
    return text;
}
