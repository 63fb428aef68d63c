#include "tests/support/FakeRadioBrowser.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace TestSupport {

namespace {

constexpr const char* kEmptyResult = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result></result>";

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The value of a query parameter, decoded; empty when absent.
std::string parameter(const std::string& target, std::string_view name) {
    const std::size_t query = target.find('?');
    if (query == std::string::npos) {
        return {};
    }
    std::istringstream pairs(target.substr(query + 1));
    for (std::string pair; std::getline(pairs, pair, '&');) {
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.compare(0, equals, name) == 0) {
            return decoded(pair.substr(equals + 1));
        }
    }
    return {};
}

} // namespace

std::string xmlAnswer(std::string_view body) {
    return LocalHttpServer::response(
        "200 OK", body,
        "Content-Type: application/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n");
}

FakeRadioBrowser::FakeRadioBrowser(std::string answersFolder) : folder_(std::move(answersFolder)) {}

FakeRadioBrowser::~FakeRadioBrowser() {
    http_.stop();
}

bool FakeRadioBrowser::start() {
    return http_.start([this](const RecordedRequest& request) { return answer(request); });
}

std::string FakeRadioBrowser::base() const {
    std::string url = http_.url("/");
    url.pop_back();
    return url;
}

void FakeRadioBrowser::setServers(const std::vector<std::string>& names) {
    const std::lock_guard<std::mutex> lock(mutex_);
    servers_ = names;
}

void FakeRadioBrowser::setStationAddress(std::string address) {
    const std::lock_guard<std::mutex> lock(mutex_);
    station_ = std::move(address);
}

void FakeRadioBrowser::override(std::string prefix, Reply reply) {
    const std::lock_guard<std::mutex> lock(mutex_);
    overrides_.emplace_back(std::move(prefix), std::move(reply));
}

std::vector<std::string> FakeRadioBrowser::targets() const {
    std::vector<std::string> result;
    for (const RecordedRequest& request : http_.requests()) {
        result.push_back(LocalHttpServer::targetOf(request));
    }
    return result;
}

int FakeRadioBrowser::clicks(const std::string& uuid) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = clicks_.find(uuid);
    return found == clicks_.end() ? 0 : found->second;
}

std::string FakeRadioBrowser::recorded(const std::string& name) const {
    std::FILE* file = std::fopen((folder_ + "/" + name + ".xml").c_str(), "rb");
    if (file == nullptr) {
        return {};
    }
    std::string text;
    char buffer[4096];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    std::fclose(file);
    replaceAll(text, "@SELF@", base());
    const std::lock_guard<std::mutex> lock(mutex_);
    replaceAll(text, "@STATION@", station_);
    return text;
}

std::string FakeRadioBrowser::answerFor(const std::string& target) const {
    const std::string path = target.substr(0, target.find('?'));
    if (path == "/xml/servers") {
        std::optional<std::vector<std::string>> servers;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            servers = servers_;
        }
        if (!servers) {
            return recorded("servers");
        }
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result>";
        for (const std::string& name : *servers) {
            xml += "<server ip=\"127.0.0.1\" name=\"" + name + "\"/>";
        }
        return xml + "</result>";
    }
    if (path.rfind("/xml/stations/topclick", 0) == 0) {
        return recorded("topclick");
    }
    if (path == "/xml/tags" || path.rfind("/xml/tags/", 0) == 0) {
        return recorded("tags");
    }
    if (path == "/xml/countries" || path.rfind("/xml/countries/", 0) == 0) {
        return recorded("countries");
    }
    std::string name;
    if (path.rfind("/xml/stations/bytag/", 0) == 0) {
        name = "tag-" + lowered(decoded(path.substr(20)));
    } else if (path == "/xml/stations/search") {
        if (const std::string tag = parameter(target, "tag"); !tag.empty()) {
            name = "tag-" + lowered(tag);
        } else if (const std::string code = parameter(target, "countrycode"); !code.empty()) {
            name = "country-" + lowered(code);
        } else {
            name = "search-" + lowered(parameter(target, "name"));
        }
    }
    const std::string text = name.empty() ? std::string() : recorded(name);
    return text.empty() ? std::string(kEmptyResult) : text;
}

Reply FakeRadioBrowser::answer(const RecordedRequest& request) {
    const std::string target = LocalHttpServer::targetOf(request);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [prefix, reply] : overrides_) {
            if (target.rfind(prefix, 0) == 0) {
                return reply;
            }
        }
        if (target.rfind("/json/url/", 0) == 0) {
            const std::string uuid = target.substr(10);
            ++clicks_[uuid];
            const std::string body = "{\"ok\":true,\"message\":\"retrieved station url\","
                                     "\"stationuuid\":\"" +
                                     uuid + "\",\"name\":\"\",\"url\":\"\"}";
            return Reply::send(LocalHttpServer::response(
                "200 OK", body,
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n"));
        }
    }
    if (target.rfind("/xml/", 0) != 0) {
        return Reply::send(LocalHttpServer::response("404 Not Found", "no such thing"));
    }
    return Reply::send(xmlAnswer(answerFor(target)));
}

} // namespace TestSupport
