#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// An "http://" or "https://" address split for a request. Pure text work, no
// name lookup: the HTTP client, its tests and the fuzz target share it.
struct HttpAddress {
    bool secure = false;     // "https://"
    std::string host;        // as written; an IPv6 literal without its brackets
    bool hostIsIpv6 = false; // the host was written in brackets
    std::uint16_t port = 80; // the written port, else 80 or 443
    std::string authority;   // host and optional port exactly as written
    std::string target;      // path and query ("/" at least), no fragment

    // The request target for a proxy: the whole address without fragment.
    [[nodiscard]] std::string absoluteForm() const;
    // The text of the "Host" line: the host without the port (brackets kept
    // for an IPv6 literal).
    [[nodiscard]] std::string hostHeader() const;
    // "host:port" as a CONNECT request names its destination.
    [[nodiscard]] std::string hostAndPort() const;
};

// Splits an address. Accepted: the scheme "http" or "https" in any case,
// then "//", a host name, an IPv4 address or a bracketed IPv6 address, an
// optional ":port" (1 to 65535; an empty port means the default), and an
// optional path and query. Leading and trailing white space is ignored, a
// fragment is dropped, and bytes that cannot appear in a request line (control
// characters, space, bytes above 0x7E) are percent-encoded in the target.
// Anything else, including user names in the authority, is refused.
[[nodiscard]] std::optional<HttpAddress> parseHttpAddress(std::string_view address);

// The address a "Location" value leads to from the address that answered
// with it: absolute "http(s)://" values as they are, and network-path
// ("//host/x"), absolute-path ("/x"), query ("?q") and relative-path ("x",
// "../x") references resolved against the base with dot segments removed.
// Empty when the base is not a usable address, the value is empty, or it names
// another scheme.
[[nodiscard]] std::string resolveLocation(std::string_view base, std::string_view location);

} // namespace Foundation
