#include "tests/support/FakeUpdateServer.h"

#include <chrono>
#include <zlib.h>

namespace TestSupport {

FakeUpdateServer::~FakeUpdateServer() {
    openGate();
    http_.stop();
}

bool FakeUpdateServer::start() {
    return http_.start([this](const RecordedRequest& request) { return answer(request); });
}

void FakeUpdateServer::setScript(Script script) {
    const std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
}

void FakeUpdateServer::closeGate() {
    const std::lock_guard<std::mutex> lock(mutex_);
    gateClosed_ = true;
}

void FakeUpdateServer::openGate() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        gateClosed_ = false;
    }
    gateChanged_.notify_all();
}

std::vector<std::string> FakeUpdateServer::targets() const {
    std::vector<std::string> result;
    for (const RecordedRequest& request : http_.requests()) {
        result.push_back(LocalHttpServer::targetOf(request));
    }
    return result;
}

Reply FakeUpdateServer::answer(const RecordedRequest& request) {
    const std::string target = LocalHttpServer::targetOf(request);
    std::unique_lock<std::mutex> lock(mutex_);
    Answer kind = Answer::NotFound;
    std::string body;
    if (target == "/?check=presets") {
        gateChanged_.wait_for(lock, std::chrono::minutes(1), [this] { return !gateClosed_; });
        kind = script_.check;
        body = script_.stamp;
    } else if (target == "/?fetch=presets") {
        kind = script_.fetch;
        body = script_.presets;
    } else if (target == "/?check=kestrovaversion") {
        kind = script_.version;
        body = script_.newest;
    }
    switch (kind) {
    case Answer::Text:
        return Reply::send(LocalHttpServer::response(
            "200 OK", body, "Content-Length: " + std::to_string(body.size()) + "\r\n"));
    case Answer::NotFound:
        return Reply::send(LocalHttpServer::response("404 Not Found", "no such thing"));
    case Answer::Never:
        break;
    }
    return Reply::hold();
}

std::string gzipped(std::string_view bytes) {
    z_stream stream{};
    // 15 window bits plus 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

std::string presetsXml(const std::vector<std::string>& titles) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Presets>\n  <Group title=\"Group\">\n";
    int id = 1;
    for (const std::string& title : titles) {
        xml += "    <Station id=\"s" + std::to_string(id++) + "\" title=\"" + title +
               "\" url=\"http://example.invalid/\"><Source>http://127.0.0.1:9/" + title +
               "</Source></Station>\n";
    }
    xml += "  </Group>\n</Presets>\n";
    return xml;
}

} // namespace TestSupport
