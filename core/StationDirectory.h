#pragma once

#include "foundation/CancelToken.h"
#include "foundation/EString.h"
#include "settings/SharedSettings.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The public radio-browser station directory: its mirrors, its XML answers
// and the queries the presets, the search and the click count are made of.
// Everything here blocks on the network: it runs on a check's or a
// command's own thread, never on the sound path or the user-interface thread.
namespace Directory {

// One station of an answer, as the directory describes it (UTF-8).
struct Station {
    std::string name;
    std::string url;         // what the station's owner entered (often a playlist)
    std::string urlResolved; // the stream the directory found behind it
    std::string homepage;
    std::string uuid; // "stationuuid": the directory's stable identifier
    std::string codec;
    std::string countryCode;
    std::string country;
    std::string tags; // comma-separated
    int bitrate = 0;  // kbit/s, 0 when unknown
    int votes = 0;
    int clickCount = 0;
};

// A tag or a country and how many stations carry it.
struct Category {
    std::string name; // the tag, or the country's name
    std::string code; // a country's ISO 3166-1 code ("iso_3166_1"); empty for a tag
    int stationCount = 0;
};

// Answers are read whole; no answer of the directory is bigger than this
// (a thousand stations take about 1 MiB), so anything bigger is refused.
inline constexpr std::uint32_t kMaxAnswerBytes = 8 * 1024 * 1024;
// Mirrors tried for one request before it fails; with the per-mirror time
// limit this bounds how long a request can take.
inline constexpr std::size_t kMaxMirrorsTried = 4;

// The answer parsers: false for bytes that are not a complete, well-formed
// document whose root is "result". Unknown elements and attributes are
// ignored; a number that is no number reads as 0.
[[nodiscard]] bool parseStations(std::string_view xml, std::vector<Station>& out);
// "/xml/servers": each server's "name" (a host name, or a base address with
// its scheme), in document order.
[[nodiscard]] bool parseServers(std::string_view xml, std::vector<std::string>& out);
// "/xml/tags" and "/xml/countries": "name", "iso_3166_1" and "stationcount".
[[nodiscard]] bool parseCategories(std::string_view xml, std::vector<Category>& out);

// A station's addresses as its sources, in the order they are tried: the
// stream the directory resolved, then the address the station entered (when
// it differs). Empty when it has neither.
[[nodiscard]] Foundation::EStringList sourcesOf(const Station& station);

// "https://" + name for a bare host name; a name with a scheme stays.
[[nodiscard]] std::string mirrorAddress(std::string_view serverName);
// Percent-encodes everything but unreserved characters, for query values
// and path segments.
[[nodiscard]] std::string encodeComponent(std::string_view text);

// What a directory client reads from the settings, taken once per use so
// that the network work runs without the settings lock.
struct Settings {
    Foundation::EString server;     // "Directory/Server": empty discovers the mirrors
    Foundation::EString serverList; // "Directory/ServerList"
    int timeoutSeconds = 8;         // "Directory/Timeout"
    Foundation::EString proxy;      // as proxyText gives it

    [[nodiscard]] static Settings read(const SharedSettings& shared);
};

// A station search. Empty fields do not narrow it.
struct SearchQuery {
    std::string name;
    std::string tag;
    std::string countryCode;
    int limit = 30;
};

// The mirrors a client discovered, kept for the program's later clients so
// that each search or click does not fetch the list again.
//
// Threads: any; lock guards the two fields and is held only to copy them.
class MirrorMemory {
public:
    // The mirrors last found at that list address, the one that answered
    // last first; empty when there are none.
    [[nodiscard]] std::vector<std::string> recall(const std::string& listAddress) const;
    void remember(const std::string& listAddress, std::vector<std::string> mirrors);
    void forget();

private:
    mutable std::mutex lock;
    std::string listAddress_;
    std::vector<std::string> mirrors_;
};

// Talks to one mirror of the directory at a time. The mirror list is fetched
// on first use (unless "Directory/Server" names one, or a shared memory holds
// it), put in random order, and each request goes to the mirror that answered
// last; a mirror that refuses, fails or misses the time limit is left for the
// next. The user agent is the product banner and the proxy the configured one.
//
// Threads: one thread uses a client; the cancel token may be cancelled from
// any thread and ends the request in progress at once.
class Client {
public:
    // Puts the discovered mirrors in the order they are tried.
    using MirrorOrder = std::function<void(std::vector<std::string>&)>;

    Client(Settings settings, Foundation::CancelToken cancel, MirrorOrder order = {});

    // Takes the mirrors from memory and leaves them there for the next
    // client; when every mirror fails they are forgotten, so the next client
    // asks for the list again. memory must outlive the client.
    void shareMirrors(MirrorMemory& memory) { memory_ = &memory; }

    // GETs path ("/xml/stations/topclick/10") from a mirror. True with the
    // whole 200 answer of at most maxBytes in body; else error() says why.
    [[nodiscard]] bool fetch(const std::string& path, std::string& body,
                             std::uint32_t maxBytes = kMaxAnswerBytes);
    // fetch followed by parseStations.
    [[nodiscard]] bool stations(const std::string& path, std::vector<Station>& out);
    // The most clicked stations first, working ones only.
    [[nodiscard]] bool search(const SearchQuery& query, std::vector<Station>& out);
    // Counts one listener for the station (the answer is not needed).
    [[nodiscard]] bool click(const std::string& uuid);

    // Why the last request failed, in English for the log and the terminal.
    [[nodiscard]] const std::string& error() const { return error_; }
    // The base addresses in the order they are tried; empty before the first
    // request.
    [[nodiscard]] const std::vector<std::string>& mirrors() const { return mirrors_; }

private:
    [[nodiscard]] bool discover();
    [[nodiscard]] std::string listAddress() const;
    // One GET of an absolute address; reason is set on failure.
    [[nodiscard]] bool get(const std::string& address, std::string& body, std::uint32_t maxBytes,
                           std::string& reason, bool& tryNext);

    const Settings settings_;
    const Foundation::CancelToken cancel_;
    const MirrorOrder order_;
    std::vector<std::string> mirrors_;
    std::size_t current_ = 0; // the mirror that answered last
    MirrorMemory* memory_ = nullptr;
    std::string error_;
};

// The search path for a query ("/xml/stations/search?...").
[[nodiscard]] std::string searchPath(const SearchQuery& query);

// The web page of the directory the presets come from, for people to browse:
// the public directory's, or the product's own when "AutoUpdate/
// PresetsProvider" names the update server.
[[nodiscard]] Foundation::EString webPage(const SharedSettings& settings);

} // namespace Directory
