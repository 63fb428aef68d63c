// The HTTP side of MP3 sources.
#include "audio/module/HttpStream.h"
#include "audio/module/UrlText.h"

#include "foundation/Base64.h"
#include "foundation/HttpAddress.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kaudio {

using tessel::HttpError;

namespace {

constexpr int kMaxRedirects = 8;
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kBlock = 16 * 1024;

bool isIpv4(const std::string& host) {
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// The Host line names a port other than the scheme's own.
std::string hostLine(const tessel::HttpAddress& address) {
    const bool defaultPort = address.port == (address.secure ? 443 : 80);
    return "Host: " + (defaultPort ? address.hostHeader() : address.hostAndPort()) + "\r\n";
}

struct SslContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// As with FFmpeg's TLS layer, a CA file replaces the system store, and
// SSL_CERT_FILE picks it when none is set.
std::unique_ptr<SSL_CTX, SslContextDeleter> tlsContext(const std::string& caFile) {
    std::unique_ptr<SSL_CTX, SslContextDeleter> context(SSL_CTX_new(TLS_client_method()));
    if (context == nullptr) {
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Many stream servers close without a TLS close notice.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    const char* environmentCaFile = std::getenv("SSL_CERT_FILE");
    const std::string file = !caFile.empty() ? caFile
                             : environmentCaFile != nullptr ? std::string(environmentCaFile)
                                                            : std::string();
    const int loaded = file.empty()
                           ? SSL_CTX_set_default_verify_paths(context.get())
                           : SSL_CTX_load_verify_locations(context.get(), file.c_str(), nullptr);
    return loaded == 1 ? std::move(context) : nullptr;
}

} // namespace

HttpStream::HttpStream() : cancelFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HttpStream::~HttpStream() {
    connection_.reset();
    if (cancelFd_ >= 0) {
        ::close(cancelFd_);
    }
}

void HttpStream::abandon() {
    abandoned_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(cancelFd_, &one, sizeof one);
}

std::string HttpStream::header(const std::string& name) const {
    const auto value = head_.header(name);
    return value ? std::string(*value) : std::string();
}

tessel::FailureDetail HttpStream::failure(HttpError error) const {
    tessel::HttpFailureFacts facts = facts_;
    facts.status = head_.status;
    facts.reason = head_.reason;
    return tessel::httpFailureDetail(error, facts);
}

HttpError HttpStream::open(const std::string& url, const HttpOptions& options,
                           tessel::HttpDeadline deadline) {
    if (cancelFd_ < 0) {
        return HttpError::Resource;
    }
    std::string address = url;
    for (int redirects = 0;; ++redirects) {
        if (const HttpError error = request(address, options, deadline); error != HttpError::None) {
            return error;
        }
        if (!tessel::isRedirectStatus(head_.status)) {
            break;
        }
        if (redirects == kMaxRedirects) {
            return HttpError::TooManyRedirects;
        }
        address = tessel::resolveLocation(address, header("Location"));
        if (address.empty()) {
            return HttpError::BadRedirect;
        }
    }
    // The body has no time limit: a stalled station may send again later.
    connection_->limitTo(tessel::HttpDeadline::max(), HttpError::IdleTimeout);
    const std::string encoding = lowered(header("Transfer-Encoding"));
    chunked_ = encoding.find("chunked") != std::string::npos;
    const auto length = tessel::contentLength(head_);
    contentLength_ = !chunked_ && length ? static_cast<int64_t>(*length) : -1;
    bodyLeft_ = contentLength_;
    return HttpError::None;
}

HttpError HttpStream::request(const std::string& url, const HttpOptions& options,
                              tessel::HttpDeadline deadline) {
    connection_.reset();
    pending_.clear();
    head_ = {};
    facts_ = {};
    const auto address = tessel::parseHttpAddress(url);
    if (!address) {
        return HttpError::BadAddress;
    }
    std::string credentials;
    std::optional<tessel::HttpAddress> proxy;
    if (!options.proxy.empty()) {
        std::string hostPort = options.proxy;
        if (const size_t at = hostPort.rfind('@'); at != std::string::npos) {
            credentials = tessel::base64Encode(std::string_view(hostPort).substr(0, at));
            hostPort.erase(0, at + 1);
        }
        proxy = tessel::parseHttpAddress("http://" + hostPort);
        if (!proxy) {
            return HttpError::BadProxy;
        }
    }
    const tessel::HttpAddress& peer = proxy ? *proxy : *address;
    const tessel::CancelSignal cancel{cancelFd_, &abandoned_};
    std::vector<tessel::SocketAddress> peers;
    if (const HttpError error = tessel::lookupHost(peer.host, peer.port, cancel, deadline, peers);
        error != HttpError::None) {
        facts_.host = peer.host;
        return error;
    }
    connection_ = std::make_unique<tessel::HttpConnection>(cancel);
    connection_->limitTo(deadline, HttpError::ConnectTimeout);
    if (const HttpError error = connection_->connect(peers); error != HttpError::None) {
        facts_.socketError = connection_->socketError();
        return error;
    }
    const std::string proxyAuthorization =
        credentials.empty() ? std::string() : "Proxy-Authorization: Basic " + credentials + "\r\n";
    if (address->secure) {
        if (proxy) {
            const std::string destination = address->hostAndPort();
            if (const HttpError error = connection_->sendAll(
                    "CONNECT " + destination + " HTTP/1.1\r\nHost: " + destination + "\r\n" +
                    proxyAuthorization + "\r\n");
                error != HttpError::None) {
                return error;
            }
            tessel::HttpResponseHead tunnel;
            if (const HttpError error = readHead(tunnel); error != HttpError::None) {
                return error;
            }
            if (tunnel.status / 100 != 2) {
                head_ = tunnel; // the proxy's answer tells why
                return HttpError::ProxyTunnel;
            }
        }
        const auto context = tlsContext(options.caFile);
        if (context == nullptr) {
            return HttpError::Certificate;
        }
        const bool hostIsAddress = address->hostIsIpv6 || isIpv4(address->host);
        if (const HttpError error =
                connection_->startTls(context.get(), address->host, hostIsAddress, pending_);
            error != HttpError::None) {
            facts_.certificate = connection_->certificateProblem();
            return error;
        }
        pending_.clear();
    }
    // Plain requests through a proxy name the whole address and carry the
    // proxy's credentials; inside a tunnel the server sees neither.
    const bool toProxy = proxy && !address->secure;
    std::string text = "GET " + (toProxy ? address->absoluteForm() : address->target) +
                       " HTTP/1.1\r\n" + hostLine(*address);
    text += "User-Agent: " + (options.agent.empty() ? std::string("KestrovaRadio") : options.agent) +
            "\r\n";
    text += "Accept: */*\r\nIcy-MetaData: 1\r\nConnection: close\r\n";
    if (toProxy) {
        text += proxyAuthorization;
    }
    text += "\r\n";
    if (const HttpError error = connection_->sendAll(text); error != HttpError::None) {
        return error;
    }
    return readHead(head_);
}

HttpError HttpStream::readHead(tessel::HttpResponseHead& head) {
    char block[4096];
    for (;;) {
        head = tessel::parseHttpResponse(pending_);
        if (head.complete) {
            pending_.erase(0, head.bodyOffset);
            return head.status > 0 ? HttpError::None : HttpError::BadResponse;
        }
        if (pending_.size() > kMaxHead) {
            return HttpError::BadResponse;
        }
        size_t received = 0;
        if (const HttpError error = connection_->receive(block, sizeof block, received);
            error != HttpError::None) {
            return error;
        }
        if (received == 0) {
            return HttpError::BadResponse;
        }
        pending_.append(block, received);
    }
}

void HttpStream::limitBody(tessel::HttpDeadline deadline) {
    if (connection_ != nullptr) {
        connection_->limitTo(deadline, HttpError::IdleTimeout);
    }
}

int64_t HttpStream::readRaw(uint8_t* buffer, size_t size) {
    if (!pending_.empty()) {
        const size_t n = std::min(size, pending_.size());
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(0, n);
        return static_cast<int64_t>(n);
    }
    size_t received = 0;
    if (connection_->receive(reinterpret_cast<char*>(buffer), size, received) != HttpError::None) {
        return -1;
    }
    return static_cast<int64_t>(received);
}

bool HttpStream::readLine(std::string& line) {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        if (pending_.size() > kMaxHead) {
            return false;
        }
        char block[4096];
        size_t received = 0;
        if (connection_->receive(block, sizeof block, received) != HttpError::None ||
            received == 0) {
            return false;
        }
        pending_.append(block, received);
    }
}

int64_t HttpStream::read(uint8_t* buffer, size_t size) {
    if (bodyEnded_) {
        return 0;
    }
    if (connection_ == nullptr || size == 0) {
        return -1;
    }
    size = std::min(size, kBlock);
    if (!chunked_) {
        if (bodyLeft_ == 0) {
            bodyEnded_ = true;
            return 0;
        }
        const size_t want = bodyLeft_ > 0 ? std::min(size, static_cast<size_t>(bodyLeft_)) : size;
        const int64_t got = readRaw(buffer, want);
        if (got > 0 && bodyLeft_ > 0) {
            bodyLeft_ -= got;
        }
        bodyEnded_ = got == 0;
        return got;
    }
    if (chunkLeft_ == 0) {
        // The size line of the next chunk; the one before ended with a line end.
        std::string line;
        do {
            if (!readLine(line)) {
                return -1;
            }
        } while (line.empty());
        chunkLeft_ = static_cast<int64_t>(std::strtoull(line.c_str(), nullptr, 16));
        if (chunkLeft_ == 0) {
            bodyEnded_ = true;
            return 0;
        }
    }
    const int64_t got = readRaw(buffer, std::min(size, static_cast<size_t>(chunkLeft_)));
    if (got > 0) {
        chunkLeft_ -= got;
    }
    return got == 0 ? -1 : got; // a chunked body ends with its last chunk, not a close
}

} // namespace kaudio
