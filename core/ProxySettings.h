#pragma once

#include "foundation/EConfig.h"

// The proxy every HTTP request of the program goes through: the platform's
// proxy when "General/UseSystemProxy" is set, else "General/Proxy" and
// "General/ProxyPort". An empty host means a direct connection. Both read the
// settings and the platform at every call; callers off the user-interface
// thread hold the core's settings lock around them.
[[nodiscard]] tessel::EString proxyHost(const tessel::EConfig& settings);
[[nodiscard]] int proxyPort(const tessel::EConfig& settings);
