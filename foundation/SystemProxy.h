#pragma once

#include "foundation/EString.h"

namespace Foundation {

// The platform's proxy for HTTP: the environment's http_proxy (or, when that
// is unset or empty, HTTP_PROXY), reduced to "host:port" or "host": a scheme
// ("http://"), user name and password ("user:pass@") and any path or
// trailing "/" are dropped. The credentials of such a setting are not used
// and never logged. Empty when neither variable is set. Read at every call;
// nothing is cached.
//
// IPv6 proxy addresses ("[::1]:3128") are not supported: the host is the
// text before the first ":".
[[nodiscard]] EString systemProxy();

// The part of systemProxy() before the first ":"; empty when there is none.
[[nodiscard]] EString systemProxyHost();

// The decimal value of the part after ":" when systemProxy() splits into
// exactly two non-empty parts at ":", else 0 (also for a value that is not
// a port number).
[[nodiscard]] int systemProxyPort();

// The reduction above applied to a given setting; what the three read.
[[nodiscard]] EString reduceProxySetting(const EString& setting);
[[nodiscard]] EString proxyHostOf(const EString& proxy);
[[nodiscard]] int proxyPortOf(const EString& proxy);

} // namespace Foundation
