#include "foundation/HttpRequest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <openssl/ssl.h>

namespace Foundation {

namespace {

constexpr std::size_t receiveBlockSize = 16384;

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool isIpv4Literal(const std::string& host) {
    in_addr parsed{};
    return inet_pton(AF_INET, host.c_str(), &parsed) == 1;
}

const char* versionText(HttpVersion version) {
    return version == HttpVersion::Http11 ? "HTTP/1.1" : "HTTP/1.0";
}

std::string proxyAuthorization(const HttpProxy& proxy) {
    return proxy.credentials.empty() ? std::string()
                                     : "Proxy-Authorization: Basic " + proxy.credentials + "\r\n";
}

// Reads until the response head is complete. Bytes after it stay in
// answer.pending; a head cut off by the close is parsed as far as it came.
HttpError readHead(HttpConnection& connection, HttpAnswer& answer) {
    std::string received = std::move(answer.pending);
    answer.pending.clear();
    char block[receiveBlockSize];
    for (;;) {
        answer.head = parseHttpResponse(received);
        if (answer.head.complete) {
            answer.headBytes = received.substr(0, answer.head.bodyOffset);
            answer.pending = received.substr(answer.head.bodyOffset);
            break;
        }
        if (received.size() >= httpMaxHeadBytes) {
            answer.headBytes = std::move(received);
            return HttpError::BadResponse;
        }
        std::size_t count = 0;
        if (const HttpError error = connection.receive(block, sizeof block, count);
            error != HttpError::None) {
            answer.headBytes = std::move(received);
            return error;
        }
        if (count == 0) {
            answer.headBytes = std::move(received);
            answer.facts.status = answer.head.status;
            answer.facts.reason = answer.head.reason;
            return HttpError::BadResponse;
        }
        received.append(block, count);
    }
    answer.facts.status = answer.head.status;
    answer.facts.reason = answer.head.reason;
    return answer.head.status > 0 ? HttpError::None : HttpError::BadResponse;
}

// One request over one new connection, without redirections.
HttpError requestOnce(const HttpAddress& address, const HttpRequestOptions& options,
                      const HttpRoute& route, HttpTls& tls, const CancelSignal& cancel,
                      const HttpTimeLimits& limits, HttpAnswer& answer) {
    answer.connection.reset();
    answer.head = {};
    answer.headBytes.clear();
    answer.pending.clear();
    answer.facts = {};
    if (cancel.cancelled()) {
        return HttpError::Cancelled;
    }
    const HttpProxy& proxy = route.proxy;
    if (proxy.used() && (proxy.port < 1 || proxy.port > 65535)) {
        return HttpError::BadProxy;
    }
    const std::string& peerName = proxy.used() ? proxy.host : address.host;
    const auto pinned = route.pinnedHosts.find(lowered(peerName));
    const std::string& peerHost = pinned == route.pinnedHosts.end() ? peerName : pinned->second;
    const auto peerPort = proxy.used() ? static_cast<std::uint16_t>(proxy.port) : address.port;
    HttpDeadline connectBy = limits.openBy;
    if (limits.connect) {
        connectBy = std::min(connectBy, HttpClock::now() + *limits.connect);
    }
    std::vector<SocketAddress> peers;
    if (const HttpError error = lookupHost(peerHost, peerPort, cancel, connectBy, peers);
        error != HttpError::None) {
        answer.facts.host = peerName;
        return error;
    }

    answer.connection = std::make_unique<HttpConnection>(cancel);
    HttpConnection& connection = *answer.connection;
    connection.limitTo(connectBy, HttpError::ConnectTimeout);
    if (const HttpError error = connection.connect(peers); error != HttpError::None) {
        answer.facts.socketError = connection.socketError();
        return error;
    }
    if (address.secure) {
        if (proxy.used()) {
            if (const HttpError error =
                    connection.sendAll(httpConnectRequest(address, options, proxy));
                error != HttpError::None) {
                return error;
            }
            const HttpError error = readHead(connection, answer);
            if (error != HttpError::None && error != HttpError::BadResponse) {
                return error;
            }
            if (error == HttpError::BadResponse || answer.head.status / 100 != 2) {
                // The proxy's answer stays in head: it tells why.
                return HttpError::ProxyTunnel;
            }
        }
        HttpError contextError = HttpError::None;
        ssl_ctx_st* context = tls.context(contextError);
        if (context == nullptr) {
            return contextError;
        }
        const bool hostIsAddress = address.hostIsIpv6 || isIpv4Literal(address.host);
        if (const HttpError error =
                connection.startTls(context, address.host, hostIsAddress, answer.pending);
            error != HttpError::None) {
            answer.facts.certificate = connection.certificateProblem();
            return error;
        }
        answer.pending.clear();
        answer.head = {};
        answer.headBytes.clear();
    }

    if (limits.idle) {
        connection.limitIdle(*limits.idle);
    }
    if (const HttpError error = connection.sendAll(httpGetRequest(address, options, proxy));
        error != HttpError::None) {
        return error;
    }
    return readHead(connection, answer);
}

} // namespace

std::string httpGetRequest(const HttpAddress& address, const HttpRequestOptions& options,
                           const HttpProxy& proxy) {
    const bool toProxy = proxy.used() && !address.secure;
    const bool http11 = options.version == HttpVersion::Http11;
    const bool defaultPort = address.port == (address.secure ? 443 : 80);
    std::string request = "GET " + (toProxy ? address.absoluteForm() : address.target) + " " +
                          versionText(options.version) + "\r\n";
    request += "User-Agent: " + options.userAgent + "\r\n";
    request +=
        "Host: " + (http11 && !defaultPort ? address.hostAndPort() : address.hostHeader()) + "\r\n";
    if (toProxy) {
        request += proxyAuthorization(proxy);
    }
    if (options.acceptCompressed) {
        request += "Accept-Encoding: deflate,gzip\r\n";
    }
    if (options.rangeFrom) {
        request += "Range: bytes=" + std::to_string(*options.rangeFrom) + "-\r\n";
    }
    if (options.icyMetadata) {
        request += "Icy-MetaData: 1\r\n";
    }
    if (http11) {
        request += "Accept: */*\r\nConnection: close\r\n";
    }
    return request + "\r\n";
}

std::string httpConnectRequest(const HttpAddress& address, const HttpRequestOptions& options,
                               const HttpProxy& proxy) {
    const std::string destination = address.hostAndPort();
    std::string request = "CONNECT " + destination + " " + versionText(options.version) + "\r\n";
    request += "User-Agent: " + options.userAgent + "\r\n";
    request += "Host: " + destination + "\r\n";
    request += proxyAuthorization(proxy);
    return request + "\r\n";
}

HttpTls::~HttpTls() {
    reset();
}

void HttpTls::setCaFile(std::string path) {
    caFile_ = std::move(path);
    reset();
}

void HttpTls::setCaDirectory(std::string path) {
    caDirectory_ = std::move(path);
    reset();
}

void HttpTls::reset() {
    if (context_ != nullptr) {
        SSL_CTX_free(context_);
        context_ = nullptr;
    }
}

ssl_ctx_st* HttpTls::context(HttpError& error) {
    if (context_ != nullptr) {
        return context_;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        error = HttpError::Resource;
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // Many servers close without a TLS close notice; a Content-Length check
    // still catches a cut-off body where the server announced its length.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    std::string file = caFile_;
    if (file.empty() && caDirectory_.empty()) {
        // Read at each new context, so a test or a wrapper script may set it.
        const char* environmentFile = std::getenv("SSL_CERT_FILE");
        file = environmentFile != nullptr ? environmentFile : "";
    }
    const int loaded =
        file.empty() && caDirectory_.empty()
            ? SSL_CTX_set_default_verify_paths(context)
            : SSL_CTX_load_verify_locations(context, file.empty() ? nullptr : file.c_str(),
                                            caDirectory_.empty() ? nullptr : caDirectory_.c_str());
    if (loaded != 1) {
        SSL_CTX_free(context);
        error = HttpError::Certificate;
        return nullptr;
    }
    context_ = context;
    return context_;
}

HttpError openHttpRequest(const std::string& address, const HttpRequestOptions& options,
                          const HttpRoute& route, HttpTls& tls, const CancelSignal& cancel,
                          const HttpTimeLimits& limits, HttpAnswer& answer) {
    answer.address = address;
    for (int redirects = 0;; ++redirects) {
        const auto parsed = parseHttpAddress(answer.address);
        if (!parsed) {
            return redirects == 0 ? HttpError::BadAddress : HttpError::BadRedirect;
        }
        if (const HttpError error =
                requestOnce(*parsed, options, route, tls, cancel, limits, answer);
            error != HttpError::None) {
            return error;
        }
        if (!isRedirectStatus(answer.head.status)) {
            return HttpError::None;
        }
        if (redirects == httpMaxRedirects) {
            return HttpError::TooManyRedirects;
        }
        const auto location = answer.head.header("Location");
        std::string next = location ? resolveLocation(answer.address, *location) : std::string();
        if (next.empty()) {
            return HttpError::BadRedirect;
        }
        answer.address = std::move(next);
    }
}

} // namespace Foundation
