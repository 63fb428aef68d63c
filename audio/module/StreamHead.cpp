#include "audio/module/StreamHead.h"

#include "audio/module/UrlText.h"

#include <cstdlib>
#include <strings.h>

namespace KestrovaAudio {

StreamHead readStreamHead(const Foundation::HttpResponseHead& head) {
    StreamHead stream;
    const auto encoding = head.header("Transfer-Encoding");
    stream.chunked =
        encoding && lowered(std::string(*encoding)).find("chunked") != std::string::npos;
    // A length past 63 bits is no body anyone sends: unknown, not negative.
    const auto length = Foundation::contentLength(head);
    stream.contentLength =
        !stream.chunked && length && *length <= static_cast<unsigned long long>(INT64_MAX)
            ? static_cast<int64_t>(*length)
            : -1;
    for (const auto& [name, value] : head.headers) {
        if (strncasecmp(name.c_str(), "icy-", 4) == 0) {
            stream.icyHeaders += name + ": " + value + "\n";
        }
    }
    return stream;
}

size_t icyMetaint(const std::string& value) {
    return value.empty() ? 0 : std::strtoul(value.c_str(), nullptr, 10);
}

} // namespace KestrovaAudio
