#pragma once

#include "foundation/CancelToken.h"
#include "foundation/EString.h"
#include "foundation/FailureDetail.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Foundation {
class EHttpClient;
}

namespace Player {

class PlaylistParserInterface;

// How a playlist source turned out.
enum class ResolveResult {
    Resolved, // its entries replaced it; the first entry is now current
    Failed,   // nothing could be fetched or no address was found; list unchanged
    IsStream, // the address serves audio (or an HLS stream): open it as a stream
    Replaced, // the list was replaced from outside while fetching; nothing applied
};

// The proxy for the playlist download, read fresh for every fetch: the text
// Foundation::parseHttpProxy reads, empty for a direct connection.
using ProxyReader = std::function<Foundation::EString()>;

// The current station's source addresses with a cursor on the one being
// played, and the list as it was last given, to start again from scratch.
//
// The player's worker thread walks and changes the list (next, previous,
// restart, resolvePlaylist); the user-interface thread replaces it
// (setSource, setSources) and reads it. `lock` guards the members from
// entriesLeft to fetchFailure and is held for each operation, but never across
// a download: resolvePlaylist fetches without it and applies the entries
// only when the list was not replaced meanwhile (`generation` tells), so a
// replacement from the UI thread never waits for the network and never
// invalidates the worker's position. Whether the request behind a download
// is still wanted is not the list's business: the caller's token says so.
class StationSourceList {
public:
    StationSourceList();
    ~StationSourceList();
    StationSourceList(const StationSourceList&) = delete;
    StationSourceList& operator=(const StationSourceList&) = delete;

    void setSource(const Foundation::EString& address);
    void setSources(const Foundation::EStringList& addresses);
    [[nodiscard]] Foundation::EString getCurrent() const;
    // The address that stands for the station: the playlist's address while
    // the current entry came from one, else the current address.
    [[nodiscard]] Foundation::EString getStationSource() const;
    // Entries of the last resolved playlist not yet passed by next; 0 or
    // less once the cursor has left that playlist's entries.
    [[nodiscard]] int getEntriesLeft() const;
    [[nodiscard]] bool isPlaylist() const;
    [[nodiscard]] bool hasNext() const;
    void next();
    [[nodiscard]] bool hasPrevious() const;
    void previous();
    void restart();
    [[nodiscard]] bool isEmpty() const;
    // The version of the list's content: bumped by every replacement from
    // outside (setSource, setSources), so that work done for one list is not
    // applied to the next. It says nothing about whether a request is stale.
    [[nodiscard]] std::uint64_t generation() const;

    // Fetches the current playlist source and puts its entries in its place.
    // A cancel of the token ends the download at once (a stop must not wait
    // for a dead server); the fetch then fails.
    [[nodiscard]] ResolveResult resolvePlaylist(const Foundation::CancelToken& cancel = {});

    // The playlist's text, or empty when it could not be had: "http://" and
    // "https://" addresses are downloaded (bounded in size and time), anything
    // else is read as a local file. Sets `servesAudio` when the answer was a
    // stream rather than a playlist: audio (the text is then empty) or an HLS
    // playlist (its text is returned).
    [[nodiscard]] Foundation::EString fetchPlaylistText(const Foundation::EString& address,
                                                        bool* servesAudio = nullptr,
                                                        const Foundation::CancelToken& cancel = {});
    // Why the last fetch of a playlist's text failed (the HTTP status, the
    // host that did not resolve, a missing file); Cause::None after one that
    // brought a text or a stream.
    [[nodiscard]] Foundation::FailureDetail lastFetchFailure() const;
    [[nodiscard]] Foundation::EStringList parsePlaylist(const Foundation::EString& text) const;

    // Set by the owner: the user agent and a reader of the current proxy
    // setting; optional CA file for https (tests, private CAs).
    void setUserAgent(const Foundation::EString& userAgent);
    void setProxyReader(ProxyReader reader);
    void setCaFile(const Foundation::EString& path);

private:
    mutable std::mutex lock;
    int entriesLeft = 0;
    Foundation::EString playlistAddress;
    Foundation::EStringList sources;
    Foundation::EStringList givenSources;
    std::size_t current = 0; // == sources.size() when empty
    std::uint64_t generation_ = 0;
    Foundation::EString userAgent;
    ProxyReader proxyReader;
    Foundation::EString caFile;
    Foundation::FailureDetail fetchFailure;

    // Filled by the constructor and never changed: read without the lock.
    std::vector<std::unique_ptr<PlaylistParserInterface>> parsers;

    [[nodiscard]] Foundation::EString download(const Foundation::EString& address,
                                               bool& servesAudio,
                                               Foundation::FailureDetail& failure,
                                               const Foundation::CancelToken& cancel);
};

} // namespace Player
