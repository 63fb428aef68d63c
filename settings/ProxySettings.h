#pragma once

#include "foundation/EConfig.h"
#include "foundation/SystemProxy.h"

// The proxy every connection of the program goes through, built in this one
// place: the platform's proxy (Foundation::systemProxy, "host:port") when
// "General/UseSystemProxy" is set, else "General/Proxy" (a host, or
// "user:pass@host") and "General/ProxyPort" as "%s:%d"; empty when the chosen
// host is empty, which means a direct connection. The HTTP client and the
// audio module take the text as it is and read it with
// Foundation::parseHttpProxy. Reads the
// settings and the platform at every call; the caller holds the settings
// lock. `systemProxy` stands in for the platform in tests.
using SystemProxyReader = Foundation::EString (*)();
[[nodiscard]] Foundation::EString
proxyText(const Foundation::EConfig& settings,
          SystemProxyReader systemProxy = &Foundation::systemProxy);
