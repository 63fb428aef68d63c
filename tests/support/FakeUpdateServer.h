#pragma once

#include "tests/support/LocalHttpServer.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// A stand-in for the product's update server on 127.0.0.1, answering the
// three queries from a script the test sets: each query is answered with its
// text, with "404 Not Found", or not at all (the connection is held until the
// client gives up). Checks may also be made to wait at a gate, so that a test
// can act while a check is known to be in progress.
//
// Threads: the test configures and inspects; the server's thread answers.
// mutex_ guards everything below it.
class FakeUpdateServer {
public:
    enum class Answer { Text, NotFound, Never };
    struct Script {
        Answer check = Answer::Text;
        std::string stamp = "0"; // the "?check=presets" answer
        Answer fetch = Answer::Text;
        std::string presets; // the "?fetch=presets" answer, sent as it is
        Answer version = Answer::Text;
        std::string newest = "0.4.4.20101120"; // the "?check=kestrovaversion" answer
    };

    FakeUpdateServer() = default;
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    [[nodiscard]] bool start();
    void setScript(Script script);

    // Makes "?check=presets" wait until openGate() (or a minute) before it is
    // answered.
    void closeGate();
    void openGate();

    // The address to store in "AutoUpdate/Server".
    [[nodiscard]] std::string address() const { return http_.url("/"); }
    // The request targets received so far ("/?check=presets", ...).
    [[nodiscard]] std::vector<std::string> targets() const;
    [[nodiscard]] std::vector<RecordedRequest> requests() const { return http_.requests(); }
    [[nodiscard]] bool waitForRequests(std::size_t n) const { return http_.waitForRequests(n); }
    [[nodiscard]] std::uint16_t port() const { return http_.port(); }

private:
    Reply answer(const RecordedRequest& request);

    LocalHttpServer http_;
    mutable std::mutex mutex_;
    std::condition_variable gateChanged_;
    Script script_;
    bool gateClosed_ = false;
};

// The bytes of a gzip file holding bytes.
[[nodiscard]] std::string gzipped(std::string_view bytes);

// A presets document with one group "Group" holding one station per title.
[[nodiscard]] std::string presetsXml(const std::vector<std::string>& titles);

} // namespace TestSupport
