#include "tests/support/FakeUpdateServer.h"

#include "foundation/Gzip.h"

#include <chrono>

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
    std::string out;
    return Foundation::gzipCompress(bytes, out) ? out : std::string();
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
