#pragma once

#include "foundation/EConfig.h"
#include "foundation/SystemProxy.h"

// The proxy every connection of the program goes through, built in this one
// place: the platform's proxy (Foundation::systemProxy, "host:port") when
// "General/UseSystemProxy" is set, else "General/Proxy" (a host, or
// "user:pass@host") and "General/ProxyPort" as "%s:%d"; empty when the chosen
// host is empty, which means a direct connection. The audio module takes the
// text as it is; the HTTP client takes it split by proxyServerOf. Reads the
// settings and the platform at every call; the caller holds the settings
// lock. `systemProxy` stands in for the platform in tests.
using SystemProxyReader = Foundation::EString (*)();
[[nodiscard]] Foundation::EString
proxyText(const Foundation::EConfig& settings,
          SystemProxyReader systemProxy = &Foundation::systemProxy);

// A proxy text split for the HTTP client: the server with any credentials
// ("user:pass@host") and the port. The host ends at its first ":" (a
// bracketed IPv6 host at its "]"); the port is the decimal number after it
// when exactly that follows, else 0, as for a platform setting that names a
// proxy per protocol.
struct ProxyServer {
    Foundation::EString server;
    int port = 0;
};
[[nodiscard]] ProxyServer proxyServerOf(const Foundation::EString& text);
