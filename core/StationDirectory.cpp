#include "core/StationDirectory.h"

#include "core/KestrovaCore.h"
#include "core/SettingDefaults.h"
#include "foundation/EByteBuffer.h"
#include "foundation/EHttpClient.h"
#include "foundation/HttpError.h"
#include "foundation/XmlTree.h"
#include "settings/ProxySettings.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <random>

using Foundation::EString;

namespace Directory {

namespace {

// The answers are flat: result, then one element per entry.
constexpr std::size_t kAnswerDepth = 4;

std::unique_ptr<Foundation::XmlElement> parseAnswer(std::string_view xml) {
    std::unique_ptr<Foundation::XmlElement> root = Foundation::parseXmlDocument(xml, kAnswerDepth);
    if (root == nullptr || root->name() != "result") {
        return nullptr;
    }
    return root;
}

std::string attributeOf(const Foundation::XmlElement& element, std::string_view name) {
    const std::string* value = element.attribute(name);
    return value != nullptr ? *value : std::string();
}

int numberOf(const Foundation::XmlElement& element, std::string_view name) {
    const std::string text = attributeOf(element, name);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? std::max(value, 0) : 0;
}

std::string trimmedBase(std::string address) {
    while (!address.empty() && (address.back() == '/' || address.back() == ' ')) {
        address.pop_back();
    }
    return address;
}

void shuffle(std::vector<std::string>& mirrors) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::shuffle(mirrors.begin(), mirrors.end(), random);
}

} // namespace

bool parseStations(std::string_view xml, std::vector<Station>& out) {
    const std::unique_ptr<Foundation::XmlElement> root = parseAnswer(xml);
    if (root == nullptr) {
        return false;
    }
    out.clear();
    for (const auto& element : root->children()) {
        if (element->name() != "station") {
            continue;
        }
        Station station;
        station.name = attributeOf(*element, "name");
        station.url = attributeOf(*element, "url");
        station.urlResolved = attributeOf(*element, "url_resolved");
        station.homepage = attributeOf(*element, "homepage");
        station.uuid = attributeOf(*element, "stationuuid");
        station.codec = attributeOf(*element, "codec");
        station.countryCode = attributeOf(*element, "countrycode");
        station.country = attributeOf(*element, "country");
        station.tags = attributeOf(*element, "tags");
        station.bitrate = numberOf(*element, "bitrate");
        station.votes = numberOf(*element, "votes");
        station.clickCount = numberOf(*element, "clickcount");
        out.push_back(std::move(station));
    }
    return true;
}

namespace {

// Whether a server name leaves a host in its address: "//" or "https://"
// would leave none, and requests would go to a path of no server.
bool namesAHost(std::string_view name) {
    const std::string address = mirrorAddress(name);
    const std::size_t scheme = address.find("://");
    return scheme != std::string::npos && scheme + 3 < address.size() && address[scheme + 3] != '/';
}

} // namespace

bool parseServers(std::string_view xml, std::vector<std::string>& out) {
    const std::unique_ptr<Foundation::XmlElement> root = parseAnswer(xml);
    if (root == nullptr) {
        return false;
    }
    out.clear();
    for (const auto& element : root->children()) {
        std::string name = attributeOf(*element, "name");
        if (element->name() == "server" && namesAHost(name) &&
            std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(std::move(name));
        }
    }
    return true;
}

bool parseCategories(std::string_view xml, std::vector<Category>& out) {
    const std::unique_ptr<Foundation::XmlElement> root = parseAnswer(xml);
    if (root == nullptr) {
        return false;
    }
    out.clear();
    for (const auto& element : root->children()) {
        std::string name = attributeOf(*element, "name");
        if (!name.empty()) {
            out.push_back(Category{std::move(name), attributeOf(*element, "iso_3166_1"),
                                   numberOf(*element, "stationcount")});
        }
    }
    return true;
}

Foundation::EStringList sourcesOf(const Station& station) {
    Foundation::EStringList sources;
    if (!station.urlResolved.empty()) {
        sources.push_back(Foundation::EString::fromUtf8(station.urlResolved));
    }
    if (!station.url.empty() && station.url != station.urlResolved) {
        sources.push_back(Foundation::EString::fromUtf8(station.url));
    }
    return sources;
}

std::string mirrorAddress(std::string_view serverName) {
    std::string name(serverName);
    if (name.find("://") == std::string::npos) {
        name = "https://" + name;
    }
    return trimmedBase(std::move(name));
}

std::string encodeComponent(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

std::string searchPath(const SearchQuery& query) {
    std::string path = "/xml/stations/search?";
    if (!query.name.empty()) {
        path += "name=" + encodeComponent(query.name) + "&";
    }
    if (!query.tag.empty()) {
        path += "tag=" + encodeComponent(query.tag) + "&tagExact=true&";
    }
    if (!query.countryCode.empty()) {
        path += "countrycode=" + encodeComponent(query.countryCode) + "&";
    }
    path += "order=clickcount&reverse=true&hidebroken=true&limit=" +
            std::to_string(std::max(query.limit, 1));
    return path;
}

Settings Settings::read(const SharedSettings& shared) {
    return shared.read([](const Foundation::EConfig& store) {
        Settings settings;
        settings.server = store.getString(Keys::DirectoryServer);
        settings.server.trim(u" \t\r\n");
        settings.serverList = store.getString(Keys::DirectoryServerList);
        settings.serverList.trim(u" \t\r\n");
        settings.timeoutSeconds = store.getInt(Keys::DirectoryTimeout);
        settings.proxy = proxyText(store);
        return settings;
    });
}

Client::Client(Settings settings, Foundation::CancelToken cancel, MirrorOrder order)
    : settings_(std::move(settings)), cancel_(std::move(cancel)),
      order_(order ? std::move(order) : MirrorOrder(shuffle)) {}

bool Client::get(const std::string& address, std::string& body, std::uint32_t maxBytes,
                 std::string& reason, bool& tryNext) {
    Foundation::EHttpClient http(KestrovaCore::kProductBanner, settings_.proxy);
    http.setMaxBodySize(maxBytes);
    if (settings_.timeoutSeconds > 0) {
        const std::chrono::milliseconds limit = std::chrono::seconds(settings_.timeoutSeconds);
        http.setConnectTimeout(limit);
        http.setIdleTimeout(limit);
    }
    http.setCancelToken(cancel_);
    Foundation::EByteBuffer answer;
    const bool ok = http.get(EString::fromUtf8(address), answer, true);
    http.close();
    if (ok) {
        body.assign(reinterpret_cast<const char*>(answer.getData()), answer.getSize());
        return true;
    }
    const Foundation::HttpError error = http.lastError();
    // Too big an answer is the directory's, not the mirror's: another mirror
    // would send the same.
    tryNext =
        error != Foundation::HttpError::Cancelled && error != Foundation::HttpError::BodyTooLarge;
    // The reason reaches the find-station dialog and the update message: in
    // words, never the error's code name.
    if (error == Foundation::HttpError::BodyTooLarge) {
        reason = address + ": the answer is larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        reason = address + ": " + http.lastFailureWords();
    }
    return false;
}

std::vector<std::string> MirrorMemory::recall(const std::string& listAddress) const {
    std::lock_guard guard(lock);
    return listAddress == listAddress_ ? mirrors_ : std::vector<std::string>{};
}

void MirrorMemory::remember(const std::string& listAddress, std::vector<std::string> mirrors) {
    std::lock_guard guard(lock);
    listAddress_ = listAddress;
    mirrors_ = std::move(mirrors);
}

void MirrorMemory::forget() {
    std::lock_guard guard(lock);
    listAddress_.clear();
    mirrors_.clear();
}

std::string Client::listAddress() const {
    return trimmedBase(settings_.serverList.utf8()) + "/xml/servers";
}

bool Client::discover() {
    if (!mirrors_.empty()) {
        return true;
    }
    if (!settings_.server.isEmpty()) {
        mirrors_.push_back(trimmedBase(settings_.server.utf8()));
        return true;
    }
    const std::string listAddress = this->listAddress();
    if (memory_ != nullptr) {
        mirrors_ = memory_->recall(listAddress);
        if (!mirrors_.empty()) {
            current_ = 0;
            return true;
        }
    }
    std::string body;
    std::string reason;
    bool tryNext = false;
    if (!get(listAddress, body, kMaxAnswerBytes, reason, tryNext)) {
        error_ = "the directory's mirror list cannot be had: " + reason;
        return false;
    }
    std::vector<std::string> names;
    if (!parseServers(body, names) || names.empty()) {
        error_ = "the directory's mirror list is not readable: " + listAddress;
        return false;
    }
    for (const std::string& name : names) {
        mirrors_.push_back(mirrorAddress(name));
    }
    order_(mirrors_);
    current_ = 0;
    return true;
}

bool Client::fetch(const std::string& path, std::string& body, std::uint32_t maxBytes) {
    error_.clear();
    if (cancel_.cancelled()) {
        error_ = "cancelled";
        return false;
    }
    if (!discover()) {
        return false;
    }
    const std::size_t count = mirrors_.size();
    std::string reasons;
    bool everyMirrorFailed = true;
    for (std::size_t tried = 0; tried < std::min(count, kMaxMirrorsTried); ++tried) {
        const std::size_t index = (current_ + tried) % count;
        std::string reason;
        bool tryNext = false;
        if (get(mirrors_[index] + path, body, maxBytes, reason, tryNext)) {
            current_ = index;
            if (memory_ != nullptr && settings_.server.isEmpty()) {
                std::vector<std::string> answeredFirst(mirrors_);
                std::rotate(answeredFirst.begin(),
                            answeredFirst.begin() + static_cast<std::ptrdiff_t>(index),
                            answeredFirst.end());
                memory_->remember(listAddress(), std::move(answeredFirst));
            }
            return true;
        }
        reasons += (reasons.empty() ? "" : "; ") + reason;
        if (!tryNext) {
            everyMirrorFailed = false;
            break;
        }
    }
    // A cancelled request or a bad answer says nothing of the mirrors.
    if (memory_ != nullptr && settings_.server.isEmpty() && everyMirrorFailed &&
        !cancel_.cancelled()) {
        memory_->forget();
    }
    error_ = cancel_.cancelled() ? std::string("cancelled") : reasons;
    return false;
}

bool Client::stations(const std::string& path, std::vector<Station>& out) {
    std::string body;
    if (!fetch(path, body)) {
        return false;
    }
    if (!parseStations(body, out)) {
        error_ = mirrors_[current_] + path + ": the answer is not a readable station list";
        return false;
    }
    return true;
}

bool Client::search(const SearchQuery& query, std::vector<Station>& out) {
    return stations(searchPath(query), out);
}

bool Client::click(const std::string& uuid) {
    std::string ignored;
    return fetch("/json/url/" + encodeComponent(uuid), ignored, 64 * 1024);
}

EString webPage(const SharedSettings& settings) {
    const bool fromServer =
        settings.getString(Keys::AutoUpdatePresetsProvider).compareNoCase(u"server") == 0;
    return fromServer ? Web::ServerDirectoryPage : Web::PublicDirectoryPage;
}

} // namespace Directory
