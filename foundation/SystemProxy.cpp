#include "foundation/SystemProxy.h"

#include <cstdlib>

namespace Foundation {

EString reduceProxySetting(const EString& setting) {
    EString text = setting;
    text.trim(u" \t\r\n");
    const auto scheme = text.find(u"://");
    if (scheme != EString::npos) {
        text = text.substr(scheme + 3);
    }
    const auto pathStart = text.find(u'/');
    if (pathStart != EString::npos) {
        text = text.substr(0, pathStart);
    }
    // The last "@" ends the credentials: a password may itself hold one.
    const auto at = text.findLast(u'@');
    if (at != EString::npos) {
        text = text.substr(at + 1);
    }
    return text;
}

EString proxyHostOf(const EString& proxy) {
    const auto colon = proxy.find(u':');
    return colon == EString::npos ? proxy : proxy.substr(0, colon);
}

int proxyPortOf(const EString& proxy) {
    const EStringList parts = proxy.split(u":");
    if (parts.size() != 2) {
        return 0;
    }
    const EString& digits = parts[1];
    int port = 0;
    for (EString::size_type i = 0; i < digits.length(); ++i) {
        const char16_t c = digits[i];
        if (c < u'0' || c > u'9') {
            return 0;
        }
        port = port * 10 + (c - u'0');
        if (port > 65535) {
            return 0;
        }
    }
    return port;
}

EString systemProxy() {
    for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return reduceProxySetting(EString::fromUtf8(value));
        }
    }
    return {};
}

EString systemProxyHost() {
    return proxyHostOf(systemProxy());
}

int systemProxyPort() {
    return proxyPortOf(systemProxy());
}

} // namespace Foundation
