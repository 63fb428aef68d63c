#include "foundation/HttpProxy.h"

#include "foundation/Base64.h"
#include "foundation/HttpAddress.h"

namespace Foundation {

std::optional<HttpProxy> parseHttpProxy(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return HttpProxy{};
    }
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    HttpProxy proxy;
    std::string_view hostPort = text;
    if (const auto at = text.rfind('@'); at != std::string_view::npos) {
        proxy.credentials = base64Encode(text.substr(0, at));
        hostPort = text.substr(at + 1);
    }
    // A proxy has no default port: the ":" and a number must be there.
    std::size_t hostEnd = 0;
    if (hostPort.starts_with('[')) {
        hostEnd = hostPort.find(']');
        hostEnd = hostEnd == std::string_view::npos ? hostEnd : hostEnd + 1;
    } else {
        hostEnd = hostPort.find(':');
    }
    if (hostEnd == 0 || hostEnd == std::string_view::npos || hostEnd + 1 >= hostPort.size() ||
        hostPort[hostEnd] != ':') {
        return std::nullopt;
    }
    for (const char c : hostPort.substr(hostEnd + 1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // The host follows the same rules as a server's.
    const auto address = parseHttpAddress("http://" + std::string(hostPort) + "/");
    if (!address || address->host.empty() || address->port == 0) {
        return std::nullopt;
    }
    proxy.host = address->host;
    proxy.port = address->port;
    return proxy;
}

} // namespace Foundation
