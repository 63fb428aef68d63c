#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Foundation {

// The head of an HTTP response as far as the bytes received so far show it.
// Pure text work, shared by the HTTP client, its tests and the fuzz target.
struct HttpResponseHead {
    // An empty line has ended the header block; bodyOffset is then valid.
    bool complete = false;
    // The status code of a valid status line ("HTTP/x.y NNN ..." or the
    // "ICY NNN ..." of older stream servers), else 0.
    int status = 0;
    // The reason phrase of a valid status line as sent ("Not Found"), else
    // empty. Servers write what they like here: it is shown, never trusted.
    std::string reason;
    // The first byte after the empty line.
    std::size_t bodyOffset = 0;
    // Header lines in order: name as sent, value without surrounding blanks;
    // folded continuation lines are joined to their header with one space.
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header with this name, compared ignoring case.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// Parses the status line and the header block. Lines end with "\r\n" or a
// bare "\n"; the first empty line after the status line ends the block.
// Nothing after it is looked at, so a body that happens to contain a status
// line or a "Location:" line has no effect.
[[nodiscard]] HttpResponseHead parseHttpResponse(std::string_view bytes);

// 301, 302, 303, 307 and 308: the answers whose "Location" the client follows.
[[nodiscard]] bool isRedirectStatus(int status);

// The value of a "Content-Length" header when it is a plain decimal number
// that fits 64 bits; other forms are ignored as if the header were missing.
[[nodiscard]] std::optional<unsigned long long> contentLength(const HttpResponseHead& head);

} // namespace Foundation
