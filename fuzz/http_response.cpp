// Feeds arbitrary bytes to the pure parts of the HTTP client: the response
// head parser, the Location resolution, the address splitter, the proxy
// setting's reading and the byte buffer's text detection, and checks what
// the client relies on: the body offset lies within the bytes, a prefix that
// holds the header block parses the same (the client parses while bytes
// arrive), a relative Location resolves to a usable address, a split address
// survives a round trip, and a read proxy has a host and a port.
#include "foundation/EByteBuffer.h"
#include "foundation/FailureDetail.h"
#include "foundation/HttpAddress.h"
#include "foundation/HttpProxy.h"
#include "foundation/HttpResponse.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace Foundation;

namespace {

void checkHead(std::string_view bytes) {
    const HttpResponseHead head = parseHttpResponse(bytes);
    FUZZ_CHECK(head.bodyOffset <= bytes.size());
    FUZZ_CHECK(head.complete || head.bodyOffset == 0);
    FUZZ_CHECK(head.status == 0 || (head.status >= 100 && head.status <= 599));
    FUZZ_CHECK(head.status != 0 || head.reason.empty());
    FUZZ_CHECK(head.reason.find('\n') == std::string::npos);
    // The reason phrase reaches the listener's log line: one printable line.
    const std::string described =
        describeFailure({FailureDetail::Cause::HttpStatus, head.status, head.reason});
    for (const char c : described) {
        FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
    }
    if (head.complete) {
        const HttpResponseHead prefix = parseHttpResponse(bytes.substr(0, head.bodyOffset));
        FUZZ_CHECK(prefix.complete && prefix.bodyOffset == head.bodyOffset &&
                   prefix.status == head.status && prefix.reason == head.reason);
        FUZZ_CHECK(prefix.headers == head.headers);
    }
    (void)contentLength(head);

    const auto location = head.header("Location");
    if (!location) {
        return;
    }
    for (const char* base : {"http://radio.example:8000/dir/list.pls?x=1", "https://[::1]/a/b"}) {
        const std::string next = resolveLocation(base, *location);
        if (next.empty()) {
            continue;
        }
        // Only a value that names its own scheme or host may lead nowhere.
        std::string_view value = *location;
        while (!value.empty() &&
               (value.front() == '\r' || value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        const bool relative = !value.starts_with("//") && value.find(':') == std::string_view::npos;
        FUZZ_CHECK(parseHttpAddress(next).has_value() || !relative);
    }
}

void checkAddress(std::string_view text) {
    const auto address = parseHttpAddress(text);
    if (!address) {
        return;
    }
    FUZZ_CHECK(!address->host.empty() && address->port != 0 && address->target.starts_with('/'));
    const auto again = parseHttpAddress(address->absoluteForm());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->host == address->host && again->port == address->port &&
               again->target == address->target && again->secure == address->secure);
}

void checkProxy(std::string_view text) {
    const auto proxy = parseHttpProxy(text);
    if (!proxy || !proxy->used()) {
        return;
    }
    FUZZ_CHECK(proxy->port >= 1 && proxy->port <= 65535);
    FUZZ_CHECK(proxy->host.find('@') == std::string::npos);
    // The password never ends up in the host, which failures name.
    FUZZ_CHECK(proxy->credentials.empty() || text.find('@') != std::string_view::npos);
}

void checkText(const std::uint8_t* data, std::size_t size) {
    EByteBuffer buffer;
    FUZZ_CHECK(buffer.append(data, size));
    const EString plain = buffer.toText();
    FUZZ_CHECK(buffer.append("", 1));
    const EString terminated = buffer.toText();
    // Text never holds more units than there were bytes.
    FUZZ_CHECK(plain.length() <= size && terminated.length() <= size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkHead(bytes);
    checkAddress(bytes);
    checkProxy(bytes);
    checkText(data, size);
    return 0;
}
