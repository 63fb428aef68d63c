#pragma once

#include "foundation/CancelToken.h"
#include "foundation/EByteBuffer.h"
#include "foundation/EString.h"
#include "foundation/FailureDetail.h"
#include "foundation/HttpError.h"
#include "foundation/HttpRequest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Foundation {

// A small blocking HTTP/1.0 GET client for the documents the program fetches
// itself: playlists, the station directory and update checks, over the
// shared request layer (HttpRequest.h). Each get opens
// one connection, sends one request, reads the response until the server
// closes it (or its Content-Length is reached), follows up to ten
// redirections and hands back the body. It never decodes content: with
// acceptCompressed it only announces that it takes gzip or deflate. The
// request is HTTP/1.0 with User-Agent and Host lines; the Host line names the
// host without the address's port, whatever port the address gives.
//
// Addresses are "http://" or "https://" (TLS with certificate and host name
// checks against the system's trusted certificates, or the file SSL_CERT_FILE
// names, unless setCaFile or setCaDirectory names others). A proxy, when set, receives plain
// requests in absolute form and https requests through a CONNECT tunnel; its Basic credentials go
// only to the proxy, never to the server behind it.
//
// Threads: a client belongs to the thread that created it; every operation
// but cancel() must be called on that thread. cancel() may be called from any
// thread at any time while the client exists.
class EHttpClient {
public:
    static constexpr int maxRedirects = httpMaxRedirects;
    static constexpr std::chrono::milliseconds defaultConnectTimeout{10000};
    static constexpr std::chrono::milliseconds defaultIdleTimeout{15000};
    // The header block of a response must fit this; longer ones are refused.
    static constexpr std::size_t maxHeaderBytes = httpMaxHeadBytes;

    // proxy is empty for direct connections, else "host:port" or
    // "user:pass@host:port" as parseHttpProxy reads it; every request of a
    // client whose proxy cannot be read fails as BadProxy.
    explicit EHttpClient(const EString& userAgent, const EString& proxy = EString());
    ~EHttpClient();
    EHttpClient(const EHttpClient&) = delete;
    EHttpClient& operator=(const EHttpClient&) = delete;

    // Fetches the address. True when the final answer had status 200: out
    // then holds its body. On failure out holds what arrived of the last
    // response, headers included (nothing when none arrived), and lastError()
    // says why. A 200 answer whose header block never ends (no empty line)
    // fails as BadResponse: such a response was cut off, and its "body"
    // cannot be told from headers. Redirections may lead from https to http,
    // as in a browser.
    [[nodiscard]] bool get(const EString& address, EByteBuffer& out, bool acceptCompressed);

    // get into a buffer of its own, then saveFile (atomic). On failure the
    // file is left as it was.
    [[nodiscard]] bool downloadToFile(const EString& address, const EString& path,
                                      bool acceptCompressed);

    // Frees the TLS context. Each get closes its own connection before it
    // returns, so no socket outlives a request. The client stays usable.
    void close();

    // Makes the request in progress fail with HttpError::Cancelled as soon as
    // it next waits or loops (at once when it is waiting on the network or a
    // name lookup), and every later get fail at once, until resetCancel().
    // Thread-safe, idempotent, never blocks.
    void cancel();
    // Clears a cancel. Owner thread only, and not while a get runs.
    void resetCancel();
    [[nodiscard]] bool isCancelled() const;
    // Follows the request the fetch serves: once the token is cancelled (now
    // or later, from any thread), the client is cancelled as by cancel().
    // Owner thread only, before the get it should end.
    void setCancelToken(const CancelToken& token);

    // Time limits. The connect limit covers name lookup, connection, proxy
    // tunnel and TLS handshake together; the idle limit is the longest wait
    // without progress while sending the request or receiving the response.
    void setConnectTimeout(std::chrono::milliseconds limit) { connectTimeout_ = limit; }
    void setIdleTimeout(std::chrono::milliseconds limit) { idleTimeout_ = limit; }

    // A body longer than this fails the request as BodyTooLarge, and reading
    // stops as soon as the limit is passed (or at once when Content-Length
    // announces more). 0 means no limit besides the 4 GiB of a byte buffer.
    void setMaxBodySize(std::uint32_t bytes) { maxBodySize_ = bytes; }

    // Trusted certificates for https in place of the system's: a PEM file
    // and/or an OpenSSL hashed directory, as for private authorities. An empty
    // text for both returns to the system's store.
    void setCaFile(const EString& path);
    void setCaDirectory(const EString& path);

    // Connects to numericAddress whenever an address (or the proxy) names
    // host, without a lookup, while TLS still checks the certificate for the
    // name. For tests and for names that must bypass the name server.
    void pinHostAddress(const EString& host, const EString& numericAddress);

    // About the last get, valid until the next one.
    [[nodiscard]] HttpError lastError() const { return lastError_; }
    // The status code of the last response received (a proxy's answer to
    // CONNECT included), 0 when none arrived.
    [[nodiscard]] int lastStatus() const { return lastStatus_; }
    // The "Content-Type" value of the last response received (after
    // redirections, the final one's), e.g. "audio/x-scpls; charset=utf-8";
    // empty when it had none.
    [[nodiscard]] EString lastContentType() const;
    // What a listener should know about why the last get failed (the host
    // that did not resolve, the status and reason phrase, the certificate's
    // problem); Cause::None after a success or a cancel.
    [[nodiscard]] FailureDetail lastFailure() const {
        return httpFailureDetail(lastError_, facts_);
    }
    // Why the last get failed, in words for a message or the log
    // (httpFailureWords); empty after a success.
    [[nodiscard]] std::string lastFailureWords() const {
        return httpFailureWords(lastError_, facts_);
    }
    // The address the last response came from: the requested one or where
    // the redirections led. Relative links in a document resolve against it.
    [[nodiscard]] EString lastAddress() const;

private:
    // The body after the answer's head, appended to out behind the head.
    [[nodiscard]] HttpError receiveBody(HttpAnswer& answer, EByteBuffer& out);

    HttpRoute route_; // the proxy (Base64 credentials never logged) and pinned hosts
    bool proxyUnusable_ = false;
    std::string userAgent_; // UTF-8, line breaks removed

    // Written by cancel() on any thread; read by the owner's request. The
    // eventfd stays readable once signalled, which wakes every wait of the
    // request; the flag is what get checks before it starts.
    std::atomic<bool> cancelled_{false};
    int cancelFd_ = -1;
    // The followed token's call of cancel(); dropped before the eventfd
    // closes.
    std::optional<CancelToken::Callback> tokenCallback_;

    // The owner thread's settings and results; no lock.
    std::chrono::milliseconds connectTimeout_ = defaultConnectTimeout;
    std::chrono::milliseconds idleTimeout_ = defaultIdleTimeout;
    std::uint32_t maxBodySize_ = 0;
    HttpTls tls_;

    HttpError lastError_ = HttpError::None;
    HttpFailureFacts facts_;
    int lastStatus_ = 0;
    std::string lastContentType_;
    std::string lastAddress_;
};

} // namespace Foundation
