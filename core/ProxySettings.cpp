#include "core/ProxySettings.h"

#include "core/SettingsKeys.h"
#include "foundation/SystemProxy.h"

tessel::EString proxyHost(const tessel::EConfig& settings) {
    return settings.getBool(Keys::UseSystemProxy) ? tessel::systemProxyHost()
                                                  : settings.getString(Keys::Proxy);
}

int proxyPort(const tessel::EConfig& settings) {
    return settings.getBool(Keys::UseSystemProxy) ? tessel::systemProxyPort()
                                                  : settings.getInt(Keys::ProxyPort);
}
