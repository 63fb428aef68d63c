#include "player/StationSourceList.h"

#include "foundation/EHttpClient.h"
#include "player/PlaylistFetch.h"
#include "player/PlaylistParsers.h"
#include "version/KestrovaVersion.h"

#include <array>
#include <iterator>

using Foundation::EString;
using Foundation::EStringList;

namespace Player {

namespace {

constexpr const char16_t* defaultUserAgent = Version::kProductBanner;

// Protocols the audio library opens itself; their addresses may well contain
// ".asx" and are still streams.
constexpr std::array<const char16_t*, 3> streamingSchemes = {u"mms://", u"rtsp://", u"rtmp://"};

// Substrings that mark an address as a playlist or a script that produces
// one. Case matters: an upper-case extension is not recognised.
constexpr std::array<const char16_t*, 6> playlistMarks = {u".pls", u".m3u", u".asx",
                                                          u".wax", u".php", u".asp"};

bool isPlaylistAddress(const EString& address) {
    for (const char16_t* scheme : streamingSchemes) {
        if (address.startsWith(scheme)) {
            return false;
        }
    }
    // HLS is a stream for the audio library, though ".m3u8" contains ".m3u".
    if (PlaylistFetching::isHlsAddress(address)) {
        return false;
    }
    for (const char16_t* mark : playlistMarks) {
        if (address.find(mark) != EString::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

StationSourceList::StationSourceList() : userAgent(defaultUserAgent) {
    parsers.push_back(std::make_unique<ASXParser>());
    parsers.push_back(std::make_unique<XSPFParser>());
    parsers.push_back(std::make_unique<M3UParser>());
    parsers.push_back(std::make_unique<RawFileParser>());
}

StationSourceList::~StationSourceList() = default;

void StationSourceList::setSource(const EString& address) {
    setSources(EStringList{address});
}

void StationSourceList::setSources(const EStringList& addresses) {
    std::lock_guard<std::mutex> guard(lock);
    entriesLeft = 0;
    playlistAddress.clear();
    givenSources = addresses;
    sources = givenSources;
    current = 0;
    ++generation_;
}

EString StationSourceList::getCurrent() const {
    std::lock_guard<std::mutex> guard(lock);
    return current < sources.size() ? sources[current] : EString();
}

EString StationSourceList::getStationSource() const {
    std::lock_guard<std::mutex> guard(lock);
    if (!playlistAddress.isEmpty()) {
        return playlistAddress;
    }
    return current < sources.size() ? sources[current] : EString();
}

int StationSourceList::getEntriesLeft() const {
    std::lock_guard<std::mutex> guard(lock);
    return entriesLeft;
}

bool StationSourceList::isPlaylist() const {
    std::lock_guard<std::mutex> guard(lock);
    return current < sources.size() && isPlaylistAddress(sources[current]);
}

bool StationSourceList::hasNext() const {
    std::lock_guard<std::mutex> guard(lock);
    return current + 1 < sources.size();
}

void StationSourceList::next() {
    std::lock_guard<std::mutex> guard(lock);
    if (current + 1 >= sources.size()) {
        return;
    }
    ++current;
    --entriesLeft;
    if (entriesLeft <= 0) {
        playlistAddress.clear();
    }
}

bool StationSourceList::hasPrevious() const {
    std::lock_guard<std::mutex> guard(lock);
    return current > 0;
}

void StationSourceList::previous() {
    std::lock_guard<std::mutex> guard(lock);
    if (current > 0) {
        --current;
    }
}

void StationSourceList::restart() {
    std::lock_guard<std::mutex> guard(lock);
    sources = givenSources;
    current = 0;
}

bool StationSourceList::isEmpty() const {
    std::lock_guard<std::mutex> guard(lock);
    return sources.empty();
}

std::uint64_t StationSourceList::generation() const {
    std::lock_guard<std::mutex> guard(lock);
    return generation_;
}

ResolveResult StationSourceList::resolvePlaylist(const Foundation::CancelToken& cancel) {
    EString address;
    std::uint64_t startGeneration = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (current >= sources.size()) {
            return ResolveResult::Failed;
        }
        address = sources[current];
        startGeneration = generation_;
    }

    // The download runs without the lock, so that the user-interface thread
    // can replace the list meanwhile; what arrives is then stale.
    bool servesAudio = false;
    const EString text = fetchPlaylistText(address, &servesAudio, cancel);
    EStringList entries;
    if (!servesAudio) {
        entries = parsePlaylist(text);
    }

    std::lock_guard<std::mutex> guard(lock);
    if (generation_ != startGeneration || current >= sources.size() ||
        !(sources[current] == address)) {
        return ResolveResult::Replaced;
    }
    if (servesAudio) {
        return ResolveResult::IsStream;
    }
    if (entries.empty()) {
        return ResolveResult::Failed;
    }
    entriesLeft = static_cast<int>(entries.size());
    playlistAddress = address;
    const auto at = sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(current));
    sources.insert(at, std::make_move_iterator(entries.begin()),
                   std::make_move_iterator(entries.end()));
    // current now designates the first inserted entry.
    return ResolveResult::Resolved;
}

EString StationSourceList::fetchPlaylistText(const EString& address, bool* servesAudio,
                                             const Foundation::CancelToken& cancel) {
    EString where(address);
    where.trim(u" \t\n\r");
    bool audio = false;
    Foundation::FailureDetail failure;
    EString text = PlaylistFetching::isWebAddress(where)
                       ? download(where, audio, failure, cancel)
                       : PlaylistFetching::readLocalPlaylist(where, audio, &failure);
    {
        std::lock_guard<std::mutex> guard(lock);
        fetchFailure = std::move(failure);
    }
    // An HLS playlist lists media segments, not stations: the audio library
    // plays the address itself.
    if (!audio && isHlsText(text)) {
        audio = true;
    }
    if (servesAudio != nullptr) {
        *servesAudio = audio;
    }
    return text;
}

Foundation::FailureDetail StationSourceList::lastFetchFailure() const {
    std::lock_guard<std::mutex> guard(lock);
    return fetchFailure;
}

EString StationSourceList::download(const EString& address, bool& servesAudio,
                                    Foundation::FailureDetail& failure,
                                    const Foundation::CancelToken& cancel) {
    EString agent;
    EString trustedCa;
    ProxyReader readProxy;
    {
        std::lock_guard<std::mutex> guard(lock);
        agent = userAgent;
        trustedCa = caFile;
        readProxy = proxyReader;
    }
    // The reader may take the settings' lock: never call it under ours.
    const EString proxy = readProxy ? readProxy() : EString();

    Foundation::EHttpClient client(agent, proxy);
    if (!trustedCa.isEmpty()) {
        client.setCaFile(trustedCa);
    }
    // A cancel that came before this point is seen at once as well.
    client.setCancelToken(cancel);
    return PlaylistFetching::downloadPlaylist(client, address, servesAudio, &failure);
}

EStringList StationSourceList::parsePlaylist(const EString& text) const {
    for (const auto& parser : parsers) {
        if (parser->canParse(text)) {
            return parser->parse(text);
        }
    }
    return {};
}

void StationSourceList::setUserAgent(const EString& agent) {
    std::lock_guard<std::mutex> guard(lock);
    userAgent = agent;
}

void StationSourceList::setProxyReader(ProxyReader reader) {
    std::lock_guard<std::mutex> guard(lock);
    proxyReader = std::move(reader);
}

void StationSourceList::setCaFile(const EString& path) {
    std::lock_guard<std::mutex> guard(lock);
    caFile = path;
}

} // namespace Player
