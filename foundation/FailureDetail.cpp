#include "foundation/FailureDetail.h"

#include <cerrno>

namespace Foundation {

namespace {

// Enough for any reason phrase, host name or verifier text worth showing.
constexpr std::size_t maxOutsideText = 80;

std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text.substr(0, maxOutsideText)) {
        out += c >= 0x20 && c <= 0x7E ? c : '?';
    }
    return out;
}

std::string labelled(const char* label, const std::string& text) {
    return text.empty() ? std::string(label) : std::string(label) + ": " + printable(text);
}

// Appended piece by piece: GCC 12 at -O3 takes `" " + text` for an
// overlapping copy (-Wrestrict).
std::string statusText(int status, const std::string& reason) {
    std::string out = "HTTP";
    if (status != 0) {
        out += ' ';
        out += std::to_string(status);
    }
    if (!reason.empty()) {
        out += ' ';
        out += printable(reason);
    }
    return out;
}

std::string bareText(const FailureDetail& detail) {
    using Cause = FailureDetail::Cause;
    switch (detail.cause) {
    case Cause::None:
        return {};
    case Cause::HttpStatus:
        return statusText(detail.status, detail.text);
    case Cause::HostNotFound:
        return labelled("host not found", detail.text);
    case Cause::Refused:
        return "connection refused";
    case Cause::Unreachable:
        return "host unreachable";
    case Cause::TimedOut:
        return "timed out";
    case Cause::Certificate:
        return labelled("certificate not trusted", detail.text);
    case Cause::Tls:
        return "secure connection failed";
    case Cause::BadRedirect:
        return "bad redirect";
    case Cause::TooManyRedirects:
        return "too many redirects";
    case Cause::ProxyRefused:
        return detail.status != 0 ? "proxy refused: " + statusText(detail.status, detail.text)
                                  : std::string("proxy refused");
    case Cause::BadResponse:
        return "not an HTTP answer";
    case Cause::ConnectionLost:
        return "connection lost";
    case Cause::BadAddress:
        return "bad address";
    case Cause::BadProxy:
        return "bad proxy setting";
    case Cause::TooLarge:
        return "too large";
    case Cause::NoSuchFile:
        return "no such file";
    case Cause::NoPermission:
        return "permission denied";
    }
    return {};
}

} // namespace

FailureDetail httpFailureDetail(HttpError error, const HttpFailureFacts& facts) {
    using Cause = FailureDetail::Cause;
    switch (error) {
    case HttpError::None:
    case HttpError::Cancelled:
    case HttpError::Resource:
        return {};
    case HttpError::BadAddress:
        return {Cause::BadAddress, 0, {}};
    case HttpError::BadProxy:
        return {Cause::BadProxy, 0, {}};
    case HttpError::NameLookup:
        return {Cause::HostNotFound, 0, facts.host};
    case HttpError::Connect: {
        FailureDetail detail = systemFailureDetail(facts.socketError);
        if (detail.cause == Cause::None) {
            detail.cause = Cause::Unreachable;
        }
        return detail;
    }
    case HttpError::ConnectTimeout:
    case HttpError::IdleTimeout:
        return {Cause::TimedOut, 0, {}};
    case HttpError::Tls:
        return {Cause::Tls, 0, {}};
    case HttpError::Certificate:
        return {Cause::Certificate, 0, facts.certificate};
    case HttpError::ProxyTunnel:
        return {Cause::ProxyRefused, facts.status,
                facts.status != 0 ? facts.reason : std::string()};
    case HttpError::Network:
        return {Cause::ConnectionLost, 0, {}};
    case HttpError::BadResponse:
        return {Cause::BadResponse, 0, {}};
    case HttpError::Status:
        return {Cause::HttpStatus, facts.status, facts.reason};
    case HttpError::BadRedirect:
        return {Cause::BadRedirect, 0, {}};
    case HttpError::TooManyRedirects:
        return {Cause::TooManyRedirects, 0, {}};
    case HttpError::BodyTooLarge:
        return {Cause::TooLarge, 0, {}};
    }
    return {};
}

FailureDetail systemFailureDetail(int errorNumber) {
    using Cause = FailureDetail::Cause;
    switch (errorNumber) {
    case ECONNREFUSED:
        return {Cause::Refused, 0, {}};
    case ETIMEDOUT:
        return {Cause::TimedOut, 0, {}};
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
        return {Cause::Unreachable, 0, {}};
    case ECONNRESET:
    case EPIPE:
        return {Cause::ConnectionLost, 0, {}};
    case ENOENT:
    case ENOTDIR:
        return {Cause::NoSuchFile, 0, {}};
    case EACCES:
    case EPERM:
        return {Cause::NoPermission, 0, {}};
    default:
        return {};
    }
}

std::string describeFailure(const FailureDetail& detail) {
    const std::string text = bareText(detail);
    return text.empty() ? text : "(" + text + ")";
}

std::string failureWords(const FailureDetail& detail) {
    return bareText(detail);
}

std::string httpFailureWords(HttpError error, const HttpFailureFacts& facts) {
    switch (error) {
    case HttpError::None:
        return {};
    case HttpError::Cancelled:
        return "cancelled";
    case HttpError::Resource:
        return "out of memory or file handles";
    default:
        return bareText(httpFailureDetail(error, facts));
    }
}

} // namespace Foundation
