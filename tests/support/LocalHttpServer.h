#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace TestSupport {

// What a test server saw of one connection.
struct RecordedRequest {
    std::string bytes;      // the request head as received, up to and including its empty line
    std::string serverName; // the TLS server name the client sent, if any
};

// What the server does with a connection once it has read the request.
struct Reply {
    enum class Kind {
        Send,   // send bytes, then close
        Hold,   // answer nothing; keep the connection until the client leaves
        Stream, // send bytes, then filler again and again (or, without filler,
                // nothing more) until the client leaves
        Tunnel, // answer a CONNECT with 200 and relay to 127.0.0.1:tunnelPort
    };
    Kind kind = Kind::Send;
    std::string bytes;
    std::string filler;
    std::uint16_t tunnelPort = 0;

    static Reply send(std::string raw) { return {Kind::Send, std::move(raw), {}, 0}; }
    static Reply hold() { return {Kind::Hold, {}, {}, 0}; }
    static Reply stream(std::string head, std::string filler) {
        return {Kind::Stream, std::move(head), std::move(filler), 0};
    }
    static Reply tunnel(std::uint16_t port) { return {Kind::Tunnel, {}, {}, port}; }
};

// A scriptable HTTP server for tests, on 127.0.0.1 and a port the system
// picks. One thread accepts and serves connections one after the other; each
// request head is recorded, then handed to the handler, whose Reply says what
// to send. Optionally speaks TLS with a given certificate.
//
// Threads: the test thread configures, starts, queries and stops; the
// server's own thread serves. Destruction stops and joins it.
class LocalHttpServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    LocalHttpServer() = default;
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Serves TLS with this PEM certificate (chain) and key. Before start().
    [[nodiscard]] bool useTls(const std::string& certificateFile, const std::string& keyFile);

    // Listens and starts serving; false when no socket could be had.
    [[nodiscard]] bool start(Handler handler);
    void stop();

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (https with TLS) followed by path.
    [[nodiscard]] std::string url(std::string_view path = "/") const;

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    // Waits until n connections have been accepted (a request may still be
    // on its way); false after a long time.
    [[nodiscard]] bool waitForConnections(std::size_t n) const;
    // Waits until n requests have been recorded; false after a long time.
    [[nodiscard]] bool waitForRequests(std::size_t n) const;

    // The target of a request line ("/x.pls" in "GET /x.pls HTTP/1.0").
    [[nodiscard]] static std::string targetOf(const RecordedRequest& request);
    // A handler answering fixed raw responses by request target, and a
    // "404 Not Found" for every other target.
    [[nodiscard]] static Handler routes(std::map<std::string, std::string> responses);
    // "HTTP/1.0 <status>\r\n<headers>\r\n<body>" with a Content-Type.
    [[nodiscard]] static std::string response(std::string_view status, std::string_view body,
                                              std::string_view extraHeaders = {});

private:
    void serve();
    void serveConnection(int fd);

    Handler handler_;
    ssl_ctx_st* tls_ = nullptr;
    int listenFd_ = -1;
    int stopFd_ = -1; // eventfd: readable once stop() wants the thread to end
    std::uint16_t port_ = 0;
    std::thread thread_;

    // mutex_ guards connections_ and requests_: the server thread adds to
    // them, tests read them. recorded_ is notified after every change.
    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::size_t connections_ = 0;
    std::vector<RecordedRequest> requests_;
};

} // namespace TestSupport
