// The HTTP side of an MP3 source: one GET with Icy-MetaData: 1 over the
// project's HTTP transport (foundation/HttpConnection: non-blocking socket,
// OpenSSL with certificate and host name checks, cancel event), following
// redirects, through an http proxy when one is set (CONNECT for https), and
// a plain or chunked body read as it arrives.
//
// Threads: the opening thread opens, then the network thread reads; any
// thread may call abandon.
#pragma once

#include "foundation/FailureDetail.h"
#include "foundation/HttpConnection.h"
#include "foundation/HttpError.h"
#include "foundation/HttpResponse.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kaudio {

struct HttpOptions {
    std::string agent;
    std::string proxy;  // "host:port" or "user:pass@host:port", empty = none
    std::string caFile; // replaces the system store when set
};

class HttpStream {
public:
    HttpStream();
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Ends every wait, now and later, at once. Any thread.
    void abandon();

    // Connects, sends the request, follows up to a few redirects and reads
    // the final response head; every wait ends at the deadline. None when a
    // response head arrived, whatever its status.
    [[nodiscard]] tessel::HttpError open(const std::string& url, const HttpOptions& options,
                                         tessel::HttpDeadline deadline);

    // What a listener should know about a failed open: error is what open
    // answered, or HttpError::Status for a final answer that is no success.
    [[nodiscard]] tessel::FailureDetail failure(tessel::HttpError error) const;

    [[nodiscard]] const tessel::HttpResponseHead& head() const { return head_; }
    // The first header of this name (any case), empty when absent.
    [[nodiscard]] std::string header(const std::string& name) const;
    // Content-Length of a plain body, -1 when unknown (live or chunked).
    [[nodiscard]] int64_t contentLength() const { return contentLength_; }

    // Bounds the body reads that follow by a deadline (a look at the first
    // bytes of an answer); without it they wait as long as the server does.
    void limitBody(tessel::HttpDeadline deadline);

    // Body bytes (chunked coding removed) as they come, without a time
    // limit unless limitBody set one: the count, 0 at the body's end, -1 on
    // a failure, abandon or the limit.
    [[nodiscard]] int64_t read(uint8_t* buffer, size_t size);

private:
    tessel::HttpError request(const std::string& url, const HttpOptions& options,
                              tessel::HttpDeadline deadline);
    tessel::HttpError readHead(tessel::HttpResponseHead& head);
    // Bytes of the connection, those read past the head first.
    int64_t readRaw(uint8_t* buffer, size_t size);
    bool readLine(std::string& line);

    std::atomic<bool> abandoned_{false};
    int cancelFd_ = -1; // eventfd, readable once abandoned
    std::unique_ptr<tessel::HttpConnection> connection_;
    std::string pending_; // received bytes not yet taken
    tessel::HttpResponseHead head_;
    int64_t contentLength_ = -1;
    int64_t bodyLeft_ = -1; // bytes left of a plain body with a length
    bool chunked_ = false;
    int64_t chunkLeft_ = 0; // bytes left of the current chunk
    bool bodyEnded_ = false;
    tessel::HttpFailureFacts facts_; // what the last request found out
};

} // namespace kaudio
