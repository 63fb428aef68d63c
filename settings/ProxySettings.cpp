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

ProxyServer proxyServerOf(const EString& text) {
    // The last "@" ends the credentials: a password may itself hold one.
    const auto at = text.findLast(u'@');
    const EString::size_type hostStart = at == EString::npos ? 0 : at + 1;
    const EString address = text.substr(hostStart);
    EString::size_type hostEnd = EString::npos;
    if (address.startsWith(u"[")) {
        const auto bracket = address.find(u']');
        hostEnd = bracket == EString::npos ? EString::npos : bracket + 1;
    } else {
        hostEnd = address.find(u':');
    }
    if (hostEnd == EString::npos || hostEnd >= address.length()) {
        return {text, 0};
    }
    // The port follows the platform setting's rule: one number after one ":".
    const EString port = EString(u"host") + address.substr(hostEnd);
    return {text.substr(0, hostStart + hostEnd), Foundation::proxyPortOf(port)};
}
