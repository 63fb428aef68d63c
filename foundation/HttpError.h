#pragma once

namespace Foundation {

// Why an HTTP request failed; HttpError::None after a success.
enum class HttpError {
    None,
    BadAddress,       // not an "http://" or "https://" address we can use
    BadProxy,         // a proxy is set but its port is not 1 to 65535
    NameLookup,       // the host (or proxy) name could not be resolved
    Connect,          // every address refused or was unreachable
    ConnectTimeout,   // lookup, connection, proxy tunnel and TLS handshake took too long
    IdleTimeout,      // no progress while sending or receiving for too long
    Cancelled,        // cancel() was called
    Tls,              // TLS failed for another reason than the certificate
    Certificate,      // the server's certificate was not trusted or not for this host
    ProxyTunnel,      // the proxy refused the CONNECT request of an https address
    Network,          // a send or receive failed
    BadResponse,      // no valid status line and header block, or a cut-off body
    Status,           // a status other than 200 or a followed redirection
    BadRedirect,      // a redirection without a usable "Location"
    TooManyRedirects, // more redirections than the client follows
    BodyTooLarge,     // the body exceeded the limit set by the caller
    Resource,         // out of memory or file descriptors
};

// A short English name for logs and test messages ("IdleTimeout").
[[nodiscard]] const char* httpErrorName(HttpError error);

} // namespace Foundation
