#pragma once

#include "foundation/HttpError.h"

#include <string>

namespace Foundation {

// Why an address could not be opened, as far as the layer that failed knows:
// our HTTP transport, FFmpeg's, or the file system. Gathered where the
// failure happens and carried up unchanged, so that the log, the status line
// and the give-up message all read the same words; describeFailure is the one
// place that turns it into text.
struct FailureDetail {
    // The numbers cross the audio module's C interface (KA_FAILURE_*), so
    // they never change meaning.
    enum class Cause : int {
        None = 0,
        HttpStatus = 1,   // status (0 when only its class is known), text: reason phrase
        HostNotFound = 2, // text: the name that did not resolve
        Refused = 3,
        Unreachable = 4,
        TimedOut = 5,
        Certificate = 6, // text: the verifier's reason
        Tls = 7,
        BadRedirect = 8,
        TooManyRedirects = 9,
        ProxyRefused = 10, // status: the proxy's answer, 0 when it sent none
        BadResponse = 11,
        ConnectionLost = 12,
        BadAddress = 13,
        BadProxy = 14,
        TooLarge = 15,
        NoSuchFile = 16,
        NoPermission = 17,
    };
    static constexpr int lastCause = static_cast<int>(Cause::NoPermission);

    Cause cause = Cause::None;
    int status = 0;
    std::string text;
};

// What a failed request of the HTTP transport found out on its way.
struct HttpFailureFacts {
    std::string host;        // the name looked up (the proxy's, with a proxy)
    int socketError = 0;     // errno of the last failed connect
    std::string certificate; // why the certificate was refused
    int status = 0;          // of the last response (a proxy's answer to CONNECT too)
    std::string reason;      // its reason phrase
};

// The detail of a failed request. None for HttpError::None, for a cancel (the
// user's own stop) and for a lack of resources (nothing the listener can act on).
[[nodiscard]] FailureDetail httpFailureDetail(HttpError error, const HttpFailureFacts& facts);

// The detail of an errno value from a connect or a file open; None for
// values that say nothing useful to a listener.
[[nodiscard]] FailureDetail systemFailureDetail(int errorNumber);

// The parenthesised text a listener reads after the message, as
// "(HTTP 404 Not Found)", "(host not found: radio.example)", "(no such file)";
// empty for Cause::None. Texts that came from outside (a server's reason
// phrase) are cut short and reduced to printable ASCII. Nothing of an address
// but its host name ever appears, so credentials and query strings stay out.
[[nodiscard]] std::string describeFailure(const FailureDetail& detail);

// The same words without the parentheses, for a text that goes on after a
// colon: "host not found: radio.example", "HTTP 404 Not Found".
[[nodiscard]] std::string failureWords(const FailureDetail& detail);

// Why a request of our HTTP transport failed, in the listener's words: those
// of failureWords where the failure has a detail, else words for the cancel
// and the lack of resources; never the error's code name.
[[nodiscard]] std::string httpFailureWords(HttpError error, const HttpFailureFacts& facts);

} // namespace Foundation
