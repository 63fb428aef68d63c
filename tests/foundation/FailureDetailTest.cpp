// The words a listener reads about a failed connection: one text per cause,
// and what the HTTP transport's errors and errno values turn into.
#include "foundation/FailureDetail.h"

#include <cerrno>
#include <gtest/gtest.h>

using Foundation::FailureDetail;
using Foundation::HttpError;
using Foundation::HttpFailureFacts;
using Cause = FailureDetail::Cause;

TEST(FailureDetailTest, EachCauseReadsAsItsOwnParenthesisedText) {
    struct Case {
        FailureDetail detail;
        const char* expected;
    };
    const Case cases[] = {
        {{Cause::None, 0, {}}, ""},
        {{Cause::HttpStatus, 404, "Not Found"}, "(HTTP 404 Not Found)"},
        {{Cause::HttpStatus, 503, ""}, "(HTTP 503)"},
        {{Cause::HttpStatus, 0, "server error"}, "(HTTP server error)"},
        {{Cause::HostNotFound, 0, "radio.example"}, "(host not found: radio.example)"},
        {{Cause::HostNotFound, 0, ""}, "(host not found)"},
        {{Cause::Refused, 0, {}}, "(connection refused)"},
        {{Cause::Unreachable, 0, {}}, "(host unreachable)"},
        {{Cause::TimedOut, 0, {}}, "(timed out)"},
        {{Cause::Certificate, 0, "self-signed certificate"},
         "(certificate not trusted: self-signed certificate)"},
        {{Cause::Tls, 0, {}}, "(secure connection failed)"},
        {{Cause::BadRedirect, 0, {}}, "(bad redirect)"},
        {{Cause::TooManyRedirects, 0, {}}, "(too many redirects)"},
        {{Cause::ProxyRefused, 407, "Proxy Authentication Required"},
         "(proxy refused: HTTP 407 Proxy Authentication Required)"},
        {{Cause::ProxyRefused, 0, {}}, "(proxy refused)"},
        {{Cause::BadResponse, 0, {}}, "(not an HTTP answer)"},
        {{Cause::ConnectionLost, 0, {}}, "(connection lost)"},
        {{Cause::BadAddress, 0, {}}, "(bad address)"},
        {{Cause::BadProxy, 0, {}}, "(bad proxy setting)"},
        {{Cause::TooLarge, 0, {}}, "(too large)"},
        {{Cause::NoSuchFile, 0, {}}, "(no such file)"},
        {{Cause::NoPermission, 0, {}}, "(permission denied)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Foundation::describeFailure(c.detail), c.expected)
            << "cause " << static_cast<int>(c.detail.cause);
    }
}

// A reason phrase is whatever the server sent: it must not break the line,
// carry terminal escapes or run on for ever.
TEST(FailureDetailTest, OutsideTextIsCutShortAndKeptPrintable) {
    const FailureDetail hostile{Cause::HttpStatus, 404,
                                "Not\r\nFound\x1b[31m" + std::string(200, 'x')};
    const std::string text = Foundation::describeFailure(hostile);
    EXPECT_EQ(text.rfind("(HTTP 404 Not??Found?[31mxxx", 0), 0u) << text;
    EXPECT_EQ(text.size(), std::string("(HTTP 404 )").size() + 80);
    EXPECT_EQ(text.find_first_of("\r\n\x1b"), std::string::npos);
}

TEST(FailureDetailTest, TransportErrorsBecomeTheCauseTheyMean) {
    HttpFailureFacts facts;
    facts.host = "nonexistent.invalid";
    facts.status = 404;
    facts.reason = "Not Found";
    facts.certificate = "certificate has expired";
    facts.socketError = ECONNREFUSED;
    struct Case {
        HttpError error;
        FailureDetail expected;
    };
    const Case cases[] = {
        {HttpError::None, {}},
        {HttpError::Cancelled, {}},
        {HttpError::Resource, {}},
        {HttpError::NameLookup, {Cause::HostNotFound, 0, "nonexistent.invalid"}},
        {HttpError::Connect, {Cause::Refused, 0, {}}},
        {HttpError::ConnectTimeout, {Cause::TimedOut, 0, {}}},
        {HttpError::IdleTimeout, {Cause::TimedOut, 0, {}}},
        {HttpError::Certificate, {Cause::Certificate, 0, "certificate has expired"}},
        {HttpError::Tls, {Cause::Tls, 0, {}}},
        {HttpError::Status, {Cause::HttpStatus, 404, "Not Found"}},
        {HttpError::ProxyTunnel, {Cause::ProxyRefused, 404, "Not Found"}},
        {HttpError::BadRedirect, {Cause::BadRedirect, 0, {}}},
        {HttpError::TooManyRedirects, {Cause::TooManyRedirects, 0, {}}},
        {HttpError::Network, {Cause::ConnectionLost, 0, {}}},
        {HttpError::BadResponse, {Cause::BadResponse, 0, {}}},
        {HttpError::BadAddress, {Cause::BadAddress, 0, {}}},
        {HttpError::BadProxy, {Cause::BadProxy, 0, {}}},
        {HttpError::BodyTooLarge, {Cause::TooLarge, 0, {}}},
    };
    for (const Case& c : cases) {
        const FailureDetail detail = Foundation::httpFailureDetail(c.error, facts);
        EXPECT_EQ(detail.cause, c.expected.cause) << Foundation::httpErrorName(c.error);
        EXPECT_EQ(detail.status, c.expected.status) << Foundation::httpErrorName(c.error);
        EXPECT_EQ(detail.text, c.expected.text) << Foundation::httpErrorName(c.error);
    }
}

// What reaches a message or the log about a failed request is in words for
// every error; the code names (NameLookup, IdleTimeout, ...) stay in the code.
TEST(FailureDetailTest, EveryTransportErrorHasWordsButNone) {
    HttpFailureFacts facts;
    facts.host = "radio.example";
    facts.status = 503;
    facts.reason = "Service Unavailable";
    facts.socketError = ECONNREFUSED;
    struct Case {
        HttpError error;
        const char* words;
    };
    const Case cases[] = {
        {HttpError::None, ""},
        {HttpError::BadAddress, "bad address"},
        {HttpError::BadProxy, "bad proxy setting"},
        {HttpError::NameLookup, "host not found: radio.example"},
        {HttpError::Connect, "connection refused"},
        {HttpError::ConnectTimeout, "timed out"},
        {HttpError::IdleTimeout, "timed out"},
        {HttpError::Cancelled, "cancelled"},
        {HttpError::Tls, "secure connection failed"},
        {HttpError::Certificate, "certificate not trusted"},
        {HttpError::ProxyTunnel, "proxy refused: HTTP 503 Service Unavailable"},
        {HttpError::Network, "connection lost"},
        {HttpError::BadResponse, "not an HTTP answer"},
        {HttpError::Status, "HTTP 503 Service Unavailable"},
        {HttpError::BadRedirect, "bad redirect"},
        {HttpError::TooManyRedirects, "too many redirects"},
        {HttpError::BodyTooLarge, "too large"},
        {HttpError::Resource, "out of memory or file handles"},
    };
    for (const Case& c : cases) {
        const std::string words = Foundation::httpFailureWords(c.error, facts);
        EXPECT_EQ(words, c.words) << Foundation::httpErrorName(c.error);
        if (c.error != HttpError::None) {
            EXPECT_EQ(words.find(Foundation::httpErrorName(c.error)), std::string::npos) << words;
        }
    }
    // The same words as in the parenthesised text, without the parentheses.
    const FailureDetail lookup = Foundation::httpFailureDetail(HttpError::NameLookup, facts);
    EXPECT_EQ("(" + Foundation::failureWords(lookup) + ")", Foundation::describeFailure(lookup));
}

// A connect that failed without a telling errno still failed to reach the host.
TEST(FailureDetailTest, ConnectFailuresFollowTheirErrno) {
    struct Case {
        int socketError;
        Cause expected;
    };
    const Case cases[] = {
        {ECONNREFUSED, Cause::Refused},      {ETIMEDOUT, Cause::TimedOut},
        {ENETUNREACH, Cause::Unreachable},   {EHOSTUNREACH, Cause::Unreachable},
        {ECONNRESET, Cause::ConnectionLost}, {0, Cause::Unreachable},
        {EINVAL, Cause::Unreachable},
    };
    for (const Case& c : cases) {
        HttpFailureFacts facts;
        facts.socketError = c.socketError;
        EXPECT_EQ(Foundation::httpFailureDetail(HttpError::Connect, facts).cause, c.expected)
            << "errno " << c.socketError;
    }
}

TEST(FailureDetailTest, FileErrorsSayWhetherTheFileIsThere) {
    EXPECT_EQ(Foundation::systemFailureDetail(ENOENT).cause, Cause::NoSuchFile);
    EXPECT_EQ(Foundation::systemFailureDetail(ENOTDIR).cause, Cause::NoSuchFile);
    EXPECT_EQ(Foundation::systemFailureDetail(EACCES).cause, Cause::NoPermission);
    EXPECT_EQ(Foundation::systemFailureDetail(0).cause, Cause::None);
    EXPECT_EQ(Foundation::systemFailureDetail(EINVAL).cause, Cause::None);
}
