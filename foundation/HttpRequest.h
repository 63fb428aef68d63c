#pragma once

#include "foundation/FailureDetail.h"
#include "foundation/HttpAddress.h"
#include "foundation/HttpConnection.h"
#include "foundation/HttpError.h"
#include "foundation/HttpProxy.h"
#include "foundation/HttpResponse.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct ssl_ctx_st;

namespace Foundation {

// The one way this program asks an HTTP server for something: the request
// text, the proxy and its CONNECT tunnel for https, TLS with one rule for the
// trusted certificates, redirections with one limit, and the response head.
// The foundation's EHttpClient (whole documents) and the audio module's
// stream connection both use it; each reads the body its own way.

// Redirections followed; one more fails the request with TooManyRedirects.
inline constexpr int httpMaxRedirects = 10;
// The longest response head accepted.
inline constexpr std::size_t httpMaxHeadBytes = 65536;

enum class HttpVersion {
    // Documents: the server closes after the body (or ends it at its
    // Content-Length), no chunked coding, and a Host line without the port.
    Http10,
    // Streams: "Connection: close", the body may come chunked, and the Host
    // line carries a port other than the scheme's own, as virtual hosts on
    // stream servers need.
    Http11,
};

struct HttpRequestOptions {
    std::string userAgent; // sent as it is; line breaks are the caller's to remove
    HttpVersion version = HttpVersion::Http10;
    bool acceptCompressed = false;          // "Accept-Encoding: deflate,gzip"; nothing is decoded
    bool icyMetadata = false;               // "Icy-MetaData: 1": a stream server interleaves titles
    std::optional<std::uint64_t> rangeFrom; // "Range: bytes=N-"
};

// Where a request goes besides its address.
struct HttpRoute {
    HttpProxy proxy;
    // Lower-case host name -> numeric address connected to without a lookup;
    // TLS still checks the certificate for the name.
    std::map<std::string, std::string> pinnedHosts;
};

// The request line and headers of a GET for address. Through a proxy a plain
// request names the whole address and carries the proxy's credentials; an
// https request goes through a tunnel, where the server sees neither.
[[nodiscard]] std::string httpGetRequest(const HttpAddress& address,
                                         const HttpRequestOptions& options, const HttpProxy& proxy);
// The CONNECT request that opens a tunnel to address through the proxy.
[[nodiscard]] std::string httpConnectRequest(const HttpAddress& address,
                                             const HttpRequestOptions& options,
                                             const HttpProxy& proxy);

// The certificates https trusts. Given a CA file or folder, exactly those;
// otherwise the file SSL_CERT_FILE names (when set and not empty), as
// OpenSSL programs and FFmpeg's TLS take it; otherwise the system's store.
// The context is made on first use and kept until the trust changes.
// Owned by one thread.
class HttpTls {
public:
    HttpTls() = default;
    ~HttpTls();
    HttpTls(const HttpTls&) = delete;
    HttpTls& operator=(const HttpTls&) = delete;

    void setCaFile(std::string path);
    void setCaDirectory(std::string path);
    // Frees the context; the next https request makes a new one.
    void reset();
    // Null when it cannot be made: error says why.
    [[nodiscard]] ssl_ctx_st* context(HttpError& error);

private:
    std::string caFile_;
    std::string caDirectory_;
    ssl_ctx_st* context_ = nullptr;
};

struct HttpTimeLimits {
    // Every wait of the whole request, redirections included, ends here.
    HttpDeadline openBy = HttpDeadline::max();
    // Name lookup, connection, proxy tunnel and TLS handshake together, for
    // each connection anew.
    std::optional<std::chrono::milliseconds> connect;
    // The longest wait without progress while the request goes out and the
    // head comes back; without it the connect limits bound them too.
    std::optional<std::chrono::milliseconds> idle;
};

// A request whose final response head has arrived; the body follows on the
// connection, its first bytes already in pending.
struct HttpAnswer {
    std::unique_ptr<HttpConnection> connection;
    HttpResponseHead head;
    std::string headBytes;  // the head as received, for callers that keep the whole response
    std::string pending;    // bytes received after the head
    std::string address;    // where the redirections led
    HttpFailureFacts facts; // what the request found out, the last response's status included
};

// Sends one GET for address and follows redirections (up to
// httpMaxRedirects) to a final answer. None when a final response head
// arrived, whatever its status; otherwise answer holds what is known (a
// BadResponse keeps the head as far as it came, a refused tunnel the proxy's
// answer in head). Redirections may lead from https to http, as in a browser.
// Runs on the caller's thread; cancel ends every wait at once.
[[nodiscard]] HttpError openHttpRequest(const std::string& address,
                                        const HttpRequestOptions& options, const HttpRoute& route,
                                        HttpTls& tls, const CancelSignal& cancel,
                                        const HttpTimeLimits& limits, HttpAnswer& answer);

} // namespace Foundation
