#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// The proxy a request goes through.
struct HttpProxy {
    std::string host;        // empty for a direct connection; an IPv6 literal without brackets
    int port = 0;            // must be 1 to 65535 when host is set
    std::string credentials; // Base64 of "user:password" for Basic, or empty; never logged

    [[nodiscard]] bool used() const { return !host.empty(); }
};

// The one reading of a proxy setting, for every request of the program:
// "[user[:password]@]host:port", the host a name, an IPv4 address or a
// bracketed IPv6 address. The credentials end at the last "@", since a
// password may hold one and a host never does; the port is the decimal
// number after the host's ":". Empty (or blank) text is a direct connection.
// nullopt for a text that names no usable proxy: no host, no port or one
// outside 1 to 65535, anything else after it (a per-protocol platform list).
[[nodiscard]] std::optional<HttpProxy> parseHttpProxy(std::string_view text);

} // namespace Foundation
