#include "foundation/HttpResponse.h"

namespace Foundation {

namespace {

constexpr std::string_view blanks = " \t";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trimmedBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "HTTP/1.0 302 Found", "HTTP/1.1 200", "ICY 200 OK": the code, else 0; the
// reason phrase ("Found") goes to reason.
int parseStatusLine(std::string_view line, std::string& reason) {
    std::string_view rest;
    if (line.starts_with("HTTP/")) {
        std::size_t i = 5;
        const std::size_t majorStart = i;
        while (i < line.size() && isDigit(line[i])) {
            ++i;
        }
        if (i == majorStart) {
            return 0;
        }
        if (i < line.size() && line[i] == '.') {
            const std::size_t minorStart = ++i;
            while (i < line.size() && isDigit(line[i])) {
                ++i;
            }
            if (i == minorStart) {
                return 0;
            }
        }
        rest = line.substr(i);
    } else if (line.starts_with("ICY")) {
        rest = line.substr(3);
    } else {
        return 0;
    }
    if (rest.size() < 4 || rest[0] != ' ' || !isDigit(rest[1]) || !isDigit(rest[2]) ||
        !isDigit(rest[3])) {
        return 0;
    }
    if (rest.size() > 4 && rest[4] != ' ' && rest[4] != '\t') {
        return 0;
    }
    const int status = (rest[1] - '0') * 100 + (rest[2] - '0') * 10 + (rest[3] - '0');
    if (status < 100 || status > 599) {
        return 0;
    }
    reason = std::string(trimmedBlanks(rest.substr(4)));
    return status;
}

} // namespace

std::optional<std::string_view> HttpResponseHead::header(std::string_view name) const {
    for (const auto& [headerName, value] : headers) {
        if (equalsNoCase(headerName, name)) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

HttpResponseHead parseHttpResponse(std::string_view bytes) {
    HttpResponseHead head;
    std::size_t lineStart = 0;
    bool statusLine = true;
    for (;;) {
        const auto lineEnd = bytes.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            return head;
        }
        std::string_view line = bytes.substr(lineStart, lineEnd - lineStart);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lineStart = lineEnd + 1;
        if (statusLine) {
            head.status = parseStatusLine(line, head.reason);
            statusLine = false;
            continue;
        }
        if (line.empty()) {
            head.complete = true;
            head.bodyOffset = lineStart;
            return head;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            // A folded line continues the previous header's value.
            const std::string_view more = trimmedBlanks(line);
            if (!head.headers.empty() && !more.empty()) {
                std::string& value = head.headers.back().second;
                if (!value.empty()) {
                    value += ' ';
                }
                value += more;
            }
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        if (name.find_first_of(blanks) != std::string_view::npos) {
            continue;
        }
        head.headers.emplace_back(std::string(name),
                                  std::string(trimmedBlanks(line.substr(colon + 1))));
    }
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<unsigned long long> contentLength(const HttpResponseHead& head) {
    const auto value = head.header("Content-Length");
    if (!value || value->empty() || value->size() > 19) {
        return std::nullopt;
    }
    unsigned long long length = 0;
    for (const char c : *value) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        length = length * 10 + static_cast<unsigned long long>(c - '0');
    }
    return length;
}

} // namespace Foundation
