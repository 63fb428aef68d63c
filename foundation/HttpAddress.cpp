#include "foundation/HttpAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace Foundation {

namespace {

constexpr std::string_view whiteSpace = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Characters of a registered name or IPv4 address (RFC 3986 reg-name); the
// port separator and everything that would end the authority are excluded.
bool isHostChar(char c) {
    return isAlpha(c) || isDigit(c) || std::strchr("-._~!$&'()*+,;=%", c) != nullptr;
}

// The scheme of a reference ("http" in "http://x"), or empty when it has none.
std::string_view schemeOf(std::string_view reference) {
    if (reference.empty() || !isAlpha(reference[0])) {
        return {};
    }
    for (std::size_t i = 1; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == ':') {
            return reference.substr(0, i);
        }
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return {};
}

std::string percentEncoded(std::string_view target) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::uint16_t> parsePort(std::string_view text, std::uint16_t fallback) {
    if (text.empty()) {
        return fallback;
    }
    if (text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// RFC 3986, 5.2.4: resolves "." and ".." segments of a path.
std::string removeDotSegments(std::string_view input) {
    std::string output;
    auto dropLastSegment = [&output] {
        const auto slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const auto next = input.find('/', 1);
            const auto length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

} // namespace

std::string HttpAddress::absoluteForm() const {
    return std::string(secure ? "https://" : "http://") + authority + target;
}

std::string HttpAddress::hostHeader() const {
    return hostIsIpv6 ? "[" + host + "]" : host;
}

std::string HttpAddress::hostAndPort() const {
    return hostHeader() + ":" + std::to_string(port);
}

std::optional<HttpAddress> parseHttpAddress(std::string_view text) {
    text = trimmed(text);
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    HttpAddress address;
    const std::string scheme = lowered(text.substr(0, schemeEnd));
    if (scheme == "https") {
        address.secure = true;
    } else if (scheme != "http") {
        return std::nullopt;
    }
    const std::uint16_t defaultPort = address.secure ? 443 : 80;

    const std::string_view rest = text.substr(schemeEnd + 3);
    const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    if (authority.empty()) {
        return std::nullopt;
    }

    std::string_view portText;
    if (authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        address.host = std::string(authority.substr(1, close - 1));
        address.hostIsIpv6 = true;
        in6_addr parsed{};
        if (inet_pton(AF_INET6, address.host.c_str(), &parsed) != 1) {
            return std::nullopt;
        }
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                return std::nullopt;
            }
            portText = after.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        address.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
        }
        if (address.host.empty()) {
            return std::nullopt;
        }
        for (const char c : address.host) {
            if (!isHostChar(c)) {
                return std::nullopt;
            }
        }
    }
    const auto port = parsePort(portText, defaultPort);
    if (!port) {
        return std::nullopt;
    }
    address.port = *port;
    address.authority = std::string(authority);

    std::string_view target = rest.substr(authorityEnd);
    target = target.substr(0, target.find('#'));
    // Built in one string rather than assigned "/" and then appended to:
    // GCC 12 at -O3 takes that pair for an overlapping copy (-Wrestrict).
    address.target = percentEncoded(target);
    if (target.empty() || target[0] == '?') {
        address.target.insert(address.target.begin(), '/');
    }
    return address;
}

std::string resolveLocation(std::string_view baseText, std::string_view locationText) {
    std::string_view location = trimmed(locationText);
    const auto base = parseHttpAddress(baseText);
    if (location.empty() || !base) {
        return {};
    }
    const std::string_view scheme = schemeOf(location);
    if (!scheme.empty()) {
        const std::string name = lowered(scheme);
        return name == "http" || name == "https" ? std::string(location) : std::string();
    }
    const std::string baseScheme = base->secure ? "https:" : "http:";
    if (location.starts_with("//")) {
        return baseScheme + std::string(location);
    }
    location = location.substr(0, location.find('#'));
    const std::string prefix = baseScheme + "//" + base->authority;
    const std::string_view basePath =
        std::string_view(base->target).substr(0, base->target.find('?'));
    if (location.empty()) {
        return prefix + base->target;
    }
    if (location[0] == '?') {
        return prefix + std::string(basePath) + std::string(location);
    }
    const auto queryStart = std::min(location.find('?'), location.size());
    const std::string_view path = location.substr(0, queryStart);
    const std::string_view query = location.substr(queryStart);
    std::string merged;
    if (path.starts_with('/')) {
        merged = std::string(path);
    } else {
        // basePath always starts with "/", so the merge keeps an absolute path.
        merged = std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(path);
    }
    return prefix + removeDotSegments(merged) + std::string(query);
}

} // namespace Foundation
