#include "foundation/EHttpClient.h"

#include "foundation/Base64.h"
#include "foundation/HttpAddress.h"
#include "foundation/HttpConnection.h"
#include "foundation/HttpResponse.h"

#include <algorithm>
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tessel {

namespace {

constexpr std::size_t receiveBlockSize = 16384;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// A header value from our own settings must not end its line early.
std::string withoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

bool isIpv4Literal(const std::string& host) {
    in_addr parsed{};
    return inet_pton(AF_INET, host.c_str(), &parsed) == 1;
}

std::string_view viewOf(const EByteBuffer& buffer, std::size_t limit = std::string_view::npos) {
    if (buffer.getData() == nullptr) {
        return {};
    }
    return std::string_view(reinterpret_cast<const char*>(buffer.getData()),
                            std::min<std::size_t>(buffer.getSize(), limit));
}

} // namespace

const char* httpErrorName(HttpError error) {
    switch (error) {
    case HttpError::None:
        return "None";
    case HttpError::BadAddress:
        return "BadAddress";
    case HttpError::BadProxy:
        return "BadProxy";
    case HttpError::NameLookup:
        return "NameLookup";
    case HttpError::Connect:
        return "Connect";
    case HttpError::ConnectTimeout:
        return "ConnectTimeout";
    case HttpError::IdleTimeout:
        return "IdleTimeout";
    case HttpError::Cancelled:
        return "Cancelled";
    case HttpError::Tls:
        return "Tls";
    case HttpError::Certificate:
        return "Certificate";
    case HttpError::ProxyTunnel:
        return "ProxyTunnel";
    case HttpError::Network:
        return "Network";
    case HttpError::BadResponse:
        return "BadResponse";
    case HttpError::Status:
        return "Status";
    case HttpError::BadRedirect:
        return "BadRedirect";
    case HttpError::TooManyRedirects:
        return "TooManyRedirects";
    case HttpError::BodyTooLarge:
        return "BodyTooLarge";
    case HttpError::Resource:
        return "Resource";
    }
    return "Unknown";
}

EHttpClient::EHttpClient(const EString& userAgent, const EString& proxy, int proxyPort)
    : proxyServerPort_(proxyPort), userAgent_(withoutLineBreaks(userAgent.utf8())) {
    const std::string proxyText = proxy.utf8();
    const auto at = proxyText.find('@');
    if (at == std::string::npos) {
        proxyServer_ = proxyText;
    } else {
        proxyCredentials_ = base64Encode(std::string_view(proxyText).substr(0, at));
        proxyServer_ = proxyText.substr(at + 1);
    }
    // A bracketed IPv6 proxy host is looked up without its brackets.
    if (proxyServer_.size() > 2 && proxyServer_.front() == '[' && proxyServer_.back() == ']') {
        proxyServer_ = proxyServer_.substr(1, proxyServer_.size() - 2);
    }
    cancelFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

EHttpClient::~EHttpClient() {
    // Waits for a cancel that runs on another thread right now.
    tokenCallback_.reset();
    close();
    if (cancelFd_ >= 0) {
        ::close(cancelFd_);
    }
}

void EHttpClient::close() {
    if (tlsContext_ != nullptr) {
        SSL_CTX_free(tlsContext_);
        tlsContext_ = nullptr;
    }
}

void EHttpClient::cancel() {
    cancelled_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(cancelFd_, &one, sizeof one);
}

void EHttpClient::resetCancel() {
    // Flag first: a cancel() racing with this stays visible through the flag.
    cancelled_.store(false, std::memory_order_release);
    std::uint64_t count = 0;
    [[maybe_unused]] const auto drained = ::read(cancelFd_, &count, sizeof count);
}

bool EHttpClient::isCancelled() const {
    return cancelled_.load(std::memory_order_acquire);
}

void EHttpClient::setCancelToken(const CancelToken& token) {
    tokenCallback_.reset();
    tokenCallback_.emplace(token.onCancel([this] { cancel(); }));
}

void EHttpClient::setCaFile(const EString& path) {
    caFile_ = path.utf8();
    close();
}

void EHttpClient::setCaDirectory(const EString& path) {
    caDirectory_ = path.utf8();
    close();
}

void EHttpClient::pinHostAddress(const EString& host, const EString& numericAddress) {
    pinnedHosts_[lowered(host.utf8())] = numericAddress.utf8();
}

EString EHttpClient::lastContentType() const {
    return EString::fromUtf8(lastContentType_);
}

EString EHttpClient::lastAddress() const {
    return EString::fromUtf8(lastAddress_);
}

std::string EHttpClient::pinnedOrSelf(const std::string& host) const {
    const auto pinned = pinnedHosts_.find(lowered(host));
    return pinned == pinnedHosts_.end() ? host : pinned->second;
}

ssl_ctx_st* EHttpClient::tlsContext(HttpError& error) {
    if (tlsContext_ != nullptr) {
        return tlsContext_;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        error = HttpError::Resource;
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // Many servers close without a TLS close notice; the Content-Length check
    // still catches a cut-off body where the server announced its length.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    int loaded = 0;
    if (caFile_.empty() && caDirectory_.empty()) {
        loaded = SSL_CTX_set_default_verify_paths(context);
    } else {
        loaded =
            SSL_CTX_load_verify_locations(context, caFile_.empty() ? nullptr : caFile_.c_str(),
                                          caDirectory_.empty() ? nullptr : caDirectory_.c_str());
    }
    if (loaded != 1) {
        SSL_CTX_free(context);
        error = HttpError::Certificate;
        return nullptr;
    }
    tlsContext_ = context;
    return tlsContext_;
}

bool EHttpClient::get(const EString& address, EByteBuffer& out, bool acceptCompressed) {
    lastAddress_ = address.utf8();
    lastError_ = HttpError::None;
    facts_ = {};
    if (!out.resize(0)) {
        lastError_ = HttpError::Resource;
        return false;
    }

    for (int redirects = 0;; ++redirects) {
        const auto parsed = parseHttpAddress(lastAddress_);
        if (!parsed) {
            lastError_ = redirects == 0 ? HttpError::BadAddress : HttpError::BadRedirect;
            return false;
        }
        HttpResponseHead head;
        lastError_ = fetchOnce(*parsed, out, acceptCompressed, head);
        if (lastError_ != HttpError::None) {
            return false;
        }
        if (head.status == 200) {
            out.eraseFront(head.bodyOffset);
            return true;
        }
        if (!isRedirectStatus(head.status)) {
            lastError_ = HttpError::Status;
            return false;
        }
        if (redirects == maxRedirects) {
            lastError_ = HttpError::TooManyRedirects;
            return false;
        }
        const auto location = head.header("Location");
        std::string next = location ? resolveLocation(lastAddress_, *location) : std::string();
        if (next.empty()) {
            lastError_ = HttpError::BadRedirect;
            return false;
        }
        lastAddress_ = std::move(next);
    }
}

bool EHttpClient::downloadToFile(const EString& address, const EString& path,
                                 bool acceptCompressed) {
    EByteBuffer body;
    return get(address, body, acceptCompressed) && body.saveFile(path);
}

HttpError EHttpClient::fetchOnce(const HttpAddress& address, EByteBuffer& out,
                                 bool acceptCompressed, HttpResponseHead& head) {
    lastStatus_ = 0;
    lastContentType_.clear();
    if (cancelFd_ < 0) {
        return HttpError::Resource;
    }
    const CancelSignal cancel{cancelFd_, &cancelled_};
    if (cancel.cancelled()) {
        return HttpError::Cancelled;
    }
    const bool viaProxy = !proxyServer_.empty();
    if (viaProxy && (proxyServerPort_ < 1 || proxyServerPort_ > 65535)) {
        return HttpError::BadProxy;
    }
    const HttpDeadline connectDeadline = HttpClock::now() + connectTimeout_;

    std::vector<SocketAddress> peers;
    const std::string peerHost = pinnedOrSelf(viaProxy ? proxyServer_ : address.host);
    const auto peerPort = viaProxy ? static_cast<std::uint16_t>(proxyServerPort_) : address.port;
    if (const HttpError error = lookupHost(peerHost, peerPort, cancel, connectDeadline, peers);
        error != HttpError::None) {
        facts_.host = viaProxy ? proxyServer_ : address.host;
        return error;
    }

    HttpConnection connection(cancel);
    connection.limitTo(connectDeadline, HttpError::ConnectTimeout);
    if (const HttpError error = connection.connect(peers); error != HttpError::None) {
        facts_.socketError = connection.socketError();
        return error;
    }
    if (address.secure) {
        std::string alreadyReceived;
        if (viaProxy) {
            if (const HttpError error = openTunnel(connection, address, alreadyReceived);
                error != HttpError::None) {
                return error;
            }
        }
        HttpError contextError = HttpError::None;
        ssl_ctx_st* context = tlsContext(contextError);
        if (context == nullptr) {
            return contextError;
        }
        const bool hostIsAddress = address.hostIsIpv6 || isIpv4Literal(address.host);
        if (const HttpError error =
                connection.startTls(context, address.host, hostIsAddress, alreadyReceived);
            error != HttpError::None) {
            facts_.certificate = connection.certificateProblem();
            return error;
        }
    }

    // Plain requests through a proxy name the whole address and carry the
    // proxy's credentials; inside a tunnel the server sees neither.
    const bool toProxy = viaProxy && !address.secure;
    std::string request =
        "GET " + (toProxy ? address.absoluteForm() : address.target) + " HTTP/1.0\r\n";
    request += "User-Agent: " + userAgent_ + "\r\n";
    request += "Host: " + address.hostHeader() + "\r\n";
    if (toProxy && !proxyCredentials_.empty()) {
        request += "Proxy-Authorization: Basic " + proxyCredentials_ + "\r\n";
    }
    if (acceptCompressed) {
        request += "Accept-Encoding: deflate,gzip\r\n";
    }
    request += "\r\n";

    connection.limitIdle(idleTimeout_);
    if (const HttpError error = connection.sendAll(request); error != HttpError::None) {
        return error;
    }
    return receiveResponse(connection, out, head);
}

HttpError EHttpClient::openTunnel(HttpConnection& connection, const HttpAddress& address,
                                  std::string& alreadyReceived) {
    const std::string destination = address.hostAndPort();
    std::string request = "CONNECT " + destination + " HTTP/1.0\r\n";
    request += "User-Agent: " + userAgent_ + "\r\n";
    request += "Host: " + destination + "\r\n";
    if (!proxyCredentials_.empty()) {
        request += "Proxy-Authorization: Basic " + proxyCredentials_ + "\r\n";
    }
    request += "\r\n";
    if (const HttpError error = connection.sendAll(request); error != HttpError::None) {
        return error;
    }
    std::string reply;
    char block[receiveBlockSize];
    for (;;) {
        std::size_t received = 0;
        if (const HttpError error = connection.receive(block, sizeof block, received);
            error != HttpError::None) {
            return error;
        }
        if (received == 0) {
            return HttpError::ProxyTunnel;
        }
        reply.append(block, received);
        const HttpResponseHead head = parseHttpResponse(reply);
        if (head.complete) {
            lastStatus_ = head.status;
            facts_.status = head.status;
            facts_.reason = head.reason;
            if (head.status < 200 || head.status > 299) {
                return HttpError::ProxyTunnel;
            }
            alreadyReceived = reply.substr(head.bodyOffset);
            return HttpError::None;
        }
        if (reply.size() > maxHeaderBytes) {
            return HttpError::ProxyTunnel;
        }
    }
}

HttpError EHttpClient::receiveResponse(HttpConnection& connection, EByteBuffer& out,
                                       HttpResponseHead& head) {
    lastStatus_ = 0;
    lastContentType_.clear();
    if (!out.resize(0)) {
        return HttpError::Resource;
    }
    std::optional<unsigned long long> announced;
    char block[receiveBlockSize];
    for (;;) {
        std::size_t received = 0;
        if (const HttpError error = connection.receive(block, sizeof block, received);
            error != HttpError::None) {
            return error;
        }
        if (received == 0) {
            break;
        }
        if (!out.append(block, received)) {
            return head.complete ? HttpError::BodyTooLarge : HttpError::Resource;
        }
        if (!head.complete) {
            head = parseHttpResponse(viewOf(out, maxHeaderBytes));
            if (!head.complete) {
                if (out.getSize() >= maxHeaderBytes) {
                    return HttpError::BadResponse;
                }
                continue;
            }
            lastStatus_ = head.status;
            facts_.status = head.status;
            facts_.reason = head.reason;
            if (head.status == 0) {
                return HttpError::BadResponse;
            }
            if (const auto type = head.header("Content-Type")) {
                lastContentType_ = std::string(*type);
            }
            announced = contentLength(head);
            if (announced && maxBodySize_ != 0 && *announced > maxBodySize_) {
                return HttpError::BodyTooLarge;
            }
        }
        const std::size_t body = out.getSize() - head.bodyOffset;
        if (announced && body >= *announced) {
            // Whatever follows the announced body is not ours.
            out.dropBack(body - *announced);
            return HttpError::None;
        }
        if (maxBodySize_ != 0 && body > maxBodySize_) {
            return HttpError::BodyTooLarge;
        }
    }
    if (!head.complete) {
        head = parseHttpResponse(viewOf(out, maxHeaderBytes));
        lastStatus_ = head.status;
        return HttpError::BadResponse;
    }
    if (announced && out.getSize() - head.bodyOffset < *announced) {
        return HttpError::BadResponse;
    }
    return HttpError::None;
}

} // namespace tessel
