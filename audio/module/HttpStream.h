// The HTTP side of a network source: one GET with Icy-MetaData: 1 through
// the foundation's request layer (foundation/HttpRequest: proxy and CONNECT,
// TLS, redirects, cancel event), and a plain or chunked body read as it
// arrives. When the MP3 path hands a stream to FFmpeg, this connection goes
// with it (AnsweredStream).
//
// Threads: the opening thread opens, then the network thread reads; any
// thread may call abandon.
#pragma once

#include "audio/module/ChunkedBody.h"
#include "audio/module/SourceCore.h"
#include "audio/module/StreamHead.h"
#include "foundation/FailureDetail.h"
#include "foundation/HttpConnection.h"
#include "foundation/HttpError.h"
#include "foundation/HttpResponse.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace KestrovaAudio {

struct HttpOptions {
    std::string agent;
    std::string proxy;  // "host:port" or "user:pass@host:port", empty = none
    std::string caFile; // replaces the system store when set
};

class HttpStream final : public AnsweredStream, private ChunkedInput {
public:
    HttpStream();
    ~HttpStream() override;
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Ends every wait, now and later, at once. Any thread.
    void abandon() override;

    // Connects, sends the request, follows redirects and reads
    // the final response head; every wait ends at the deadline. None when a
    // response head arrived, whatever its status.
    [[nodiscard]] Foundation::HttpError open(const std::string& url, const HttpOptions& options,
                                             Foundation::HttpDeadline deadline);

    // What a listener should know about a failed open: error is what open
    // answered, or HttpError::Status for a final answer that is no success.
    [[nodiscard]] Foundation::FailureDetail failure(Foundation::HttpError error) const;

    [[nodiscard]] const Foundation::HttpResponseHead& head() const { return head_; }
    // The first header of this name (any case), empty when absent.
    [[nodiscard]] std::string header(const std::string& name) const override;
    // The icy-* headers as "name: value" lines, each ended by "\n".
    [[nodiscard]] std::string icyHeaders() const override;
    // Content-Length of a plain body, -1 when unknown (live or chunked).
    [[nodiscard]] int64_t contentLength() const override { return stream_.contentLength; }

    // Bounds the body reads that follow by a deadline (a look at the first
    // bytes of an answer); without it they wait as long as the server does.
    void limitBody(Foundation::HttpDeadline deadline);

    // Body bytes (chunked coding removed) as they come, without a time
    // limit unless limitBody set one: the count, 0 at the body's end, -1 on
    // a failure, abandon or the limit.
    [[nodiscard]] int64_t read(uint8_t* buffer, size_t size) override;

    // Body bytes already read are given back: the next reads return them
    // first, before anything more of the connection.
    void putBack(const uint8_t* data, size_t size);

private:
    // Bytes of the connection, those read past the head first.
    int64_t readRaw(uint8_t* buffer, size_t size) override;
    bool readLine(std::string& line) override;

    std::atomic<bool> abandoned_{false};
    int cancelFd_ = -1; // eventfd, readable once abandoned
    std::unique_ptr<Foundation::HttpConnection> connection_;
    std::string pending_;  // received bytes not yet taken
    std::string returned_; // body bytes put back, read before pending_
    Foundation::HttpResponseHead head_;
    StreamHead stream_;
    int64_t bodyLeft_ = -1; // bytes left of a plain body with a length
    ChunkedBody chunks_;
    bool bodyEnded_ = false;
    Foundation::HttpFailureFacts facts_; // what the request found out
};

} // namespace KestrovaAudio
