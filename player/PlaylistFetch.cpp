#include "player/PlaylistFetch.h"

#include "foundation/EByteBuffer.h"
#include "foundation/EHttpClient.h"
#include "foundation/HttpResponse.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Player::playlistfetch {

namespace {

// How much of a body the text test looks at. Enough for several lines of a
// playlist and for hundreds of audio frame bytes.
constexpr std::size_t sniffBytes = 4096;

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The media type without parameters, lower case: "audio/mpeg" of
// "Audio/MPEG; charset=x".
std::string mediaType(std::string_view contentType)
{
    const std::size_t semicolon = contentType.find(';');
    std::string_view type = contentType.substr(0, semicolon);
    const std::size_t first = type.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    type = type.substr(first, type.find_last_not_of(" \t") - first + 1);
    return lowerAscii(type);
}

constexpr std::array<std::string_view, 14> audioTypes = {
    "audio/mpeg", "audio/mp3",  "audio/mpeg3", "audio/aac",   "audio/aacp", "audio/x-aac",    "audio/ogg",
    "application/ogg", "audio/opus", "audio/flac", "audio/x-flac", "audio/mp4", "audio/x-ms-wma", "audio/webm",
};

constexpr std::array<std::string_view, 11> playlistTypes = {
    "audio/x-scpls",   "audio/scpls",          "audio/x-mpegurl",    "audio/mpegurl",
    "application/vnd.apple.mpegurl", "application/x-mpegurl", "video/x-ms-asf", "video/x-ms-asx",
    "audio/x-ms-wax",  "video/x-ms-wvx",       "application/pls+xml",
};

bool startsWithBytes(const std::uint8_t* bytes, std::size_t size, std::string_view prefix, std::size_t at = 0)
{
    return size >= at + prefix.size() && std::memcmp(bytes + at, prefix.data(), prefix.size()) == 0;
}

// The first bytes of the audio formats and containers stations send.
bool hasAudioSignature(const std::uint8_t* b, std::size_t n)
{
    using namespace std::string_view_literals;
    if (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) {
        return true; // MPEG audio frame or ADTS (AAC) sync
    }
    if (n >= 2 && b[0] == 0x0B && b[1] == 0x77) {
        return true; // AC-3
    }
    return startsWithBytes(b, n, "ID3"sv) || startsWithBytes(b, n, "OggS"sv) || startsWithBytes(b, n, "fLaC"sv)
           || startsWithBytes(b, n, "RIFF"sv) || startsWithBytes(b, n, "FLV\x01"sv)
           || startsWithBytes(b, n, "\x30\x26\xB2\x75"sv)         // ASF (WMA)
           || startsWithBytes(b, n, "\x1A\x45\xDF\xA3"sv)         // Matroska, WebM
           || startsWithBytes(b, n, "ftyp"sv, 4);                 // MP4, M4A
}

// Characters that never occur in a playlist: C0 controls other than white
// space (and the old end-of-file mark), and DEL.
bool isControl(unsigned unit)
{
    if (unit == 0x7F) {
        return true;
    }
    if (unit >= 0x20) {
        return false;
    }
    return unit != '\t' && unit != '\n' && unit != '\r' && unit != '\v' && unit != '\f' && unit != 0x1A;
}

// Audio is full of control bytes (about one in nine of random bytes); a text
// may hold a stray one or two.
bool fewControls(std::size_t controls, std::size_t units)
{
    return controls <= units / 32 + 1;
}

bool looksLikeWideText(const std::uint8_t* b, std::size_t n, bool bigEndian)
{
    std::size_t controls = 0;
    const std::size_t units = n / 2;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const unsigned unit = bigEndian ? (b[i] << 8u) | b[i + 1] : (b[i + 1] << 8u) | b[i];
        controls += isControl(unit) || unit == 0 ? 1 : 0;
    }
    return fewControls(controls, units);
}

// Calls onExpiry from a thread of its own when the limit passes before the
// object is destroyed; destruction waits for that thread. Used to cancel a
// download that makes progress too slowly for the client's idle limit.
class Deadline {
public:
    Deadline(std::chrono::milliseconds limit, std::function<void()> onExpiry)
        : onExpiry_(std::move(onExpiry)), thread_([this, limit] { watch(limit); })
    {
    }
    [[nodiscard]] bool expired() const { return expired_.load(); }

    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    void watch(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, limit, [this] { return finished_; })) {
            expired_.store(true);
            onExpiry_();
        }
    }

    std::function<void()> onExpiry_;
    // mutex_ guards finished_, which the owner's thread sets and the watcher
    // waits for.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::atomic<bool> expired_{false}; // set by the watcher before it cancels
    std::thread thread_; // last: starts once everything above exists
};

// The bytes as text; a zero byte ends a narrow text that has none.
tessel::EString textOf(tessel::EByteBuffer& bytes)
{
    const std::uint8_t zero = 0;
    if (!bytes.append(&zero, 1)) {
        return {};
    }
    return bytes.toText();
}

// The text of a complete answer, or nothing and servesAudio for a stream.
tessel::EString judgeBody(const tessel::EString& contentType, tessel::EByteBuffer& body, bool& servesAudio)
{
    if (answerIsAudio(contentType.utf8(), body.getData(), body.getSize())) {
        servesAudio = true;
        return {};
    }
    return textOf(body);
}

} // namespace

ContentKind classifyContentType(std::string_view contentType)
{
    const std::string type = mediaType(contentType);
    if (std::find(playlistTypes.begin(), playlistTypes.end(), type) != playlistTypes.end()) {
        return ContentKind::Playlist;
    }
    if (std::find(audioTypes.begin(), audioTypes.end(), type) != audioTypes.end()) {
        return ContentKind::Audio;
    }
    return ContentKind::Unknown;
}

bool looksLikeText(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t n = std::min(size, sniffBytes);
    if (n == 0) {
        return true;
    }
    if (startsWithBytes(bytes, n, "\xEF\xBB\xBF") || startsWithBytes(bytes, n, "\xFF\xFE")
        || startsWithBytes(bytes, n, "\xFE\xFF")) {
        return true;
    }
    if (hasAudioSignature(bytes, n)) {
        return false;
    }
    // Some servers end a text with a zero byte or unit; it says nothing.
    if (n == size) {
        while (n > 0 && bytes[n - 1] == 0) {
            --n;
        }
        if (n == 0) {
            return false; // nothing but zeros: silence, not a playlist
        }
    }
    std::size_t zerosFirst = 0;
    std::size_t zerosSecond = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == 0) {
            ++(i % 2 == 0 ? zerosFirst : zerosSecond);
        }
    }
    if (zerosFirst + zerosSecond == 0) {
        std::size_t controls = 0;
        for (std::size_t i = 0; i < n; ++i) {
            controls += isControl(bytes[i]) ? 1 : 0;
        }
        return fewControls(controls, n);
    }
    // 16-bit text without an order mark: the zeros of its Latin characters
    // sit on one side of the byte pairs. Zeros on both sides are binary data.
    const std::size_t major = std::max(zerosFirst, zerosSecond);
    const std::size_t minor = std::min(zerosFirst, zerosSecond);
    if (major < 4 * minor + 1 || 4 * major < n / 2) {
        return false;
    }
    return looksLikeWideText(bytes, n, zerosFirst > zerosSecond);
}

bool answerIsAudio(std::string_view contentType, const std::uint8_t* body, std::size_t size)
{
    if (size > 0) {
        return !looksLikeText(body, size);
    }
    return classifyContentType(contentType) == ContentKind::Audio;
}

bool isWebAddress(const tessel::EString& address)
{
    const auto hasScheme = [&address](const char16_t* scheme) {
        const std::size_t length = std::u16string_view(scheme).size();
        return address.length() >= length && address.substr(0, length).compareNoCase(scheme) == 0;
    };
    return hasScheme(u"http://") || hasScheme(u"https://");
}

bool isHlsAddress(const tessel::EString& address)
{
    const std::u16string_view text(address.str());
    const std::u16string_view path = text.substr(0, text.find_first_of(u"?#"));
    return path.ends_with(u".m3u8");
}

namespace {

// One download within the client's limits; see downloadPlaylist.
tessel::EString fetchPlaylist(tessel::EHttpClient& client, const tessel::EString& address, bool& servesAudio)
{
    // The first request stops early: a stream never ends, and its first
    // bytes show what it is.
    client.setMaxBodySize(probeBytes);
    tessel::EByteBuffer body;
    if (client.get(address, body, false)) {
        return judgeBody(client.lastContentType(), body, servesAudio);
    }
    if (client.lastError() != tessel::HttpError::BodyTooLarge || client.lastStatus() != 200) {
        return {};
    }
    // The buffer holds the whole answer so far, headers included. With a
    // Content-Length above the limit no body byte has arrived, and the type
    // has to decide.
    const std::string_view raw(reinterpret_cast<const char*>(body.getData()), body.getSize());
    const tessel::HttpResponseHead head = tessel::parseHttpResponse(raw);
    const std::size_t offset = head.complete ? std::min<std::size_t>(head.bodyOffset, raw.size()) : raw.size();
    if (answerIsAudio(client.lastContentType().utf8(), body.getData() + offset, raw.size() - offset)) {
        servesAudio = true;
        return {};
    }

    // A long text: a large playlist, or a page that will yield nothing.
    client.setMaxBodySize(maxPlaylistBytes);
    tessel::EByteBuffer whole;
    if (!client.get(address, whole, false)) {
        return {};
    }
    return judgeBody(client.lastContentType(), whole, servesAudio);
}

} // namespace

tessel::EString downloadPlaylist(tessel::EHttpClient& client, const tessel::EString& address, bool& servesAudio,
                                 tessel::FailureDetail* failure)
{
    servesAudio = false;
    client.setConnectTimeout(connectTimeout);
    client.setIdleTimeout(idleTimeout);
    tessel::EString text;
    bool expired = false;
    {
        // Declared after the client, so it is gone before the client is.
        const Deadline deadline(totalTimeout, [&client] { client.cancel(); });
        text = fetchPlaylist(client, address, servesAudio);
        expired = deadline.expired();
    }
    if (failure != nullptr) {
        *failure = {};
        if (text.isEmpty() && !servesAudio) {
            *failure = expired ? tessel::FailureDetail{tessel::FailureDetail::Cause::TimedOut, 0, {}}
                               : client.lastFailure();
        }
    }
    return text;
}

tessel::EString readLocalPlaylist(const tessel::EString& path, bool& servesAudio, tessel::FailureDetail* failure)
{
    servesAudio = false;
    if (failure != nullptr) {
        *failure = {};
    }
    // File names are UTF-8 on this platform whatever the locale says.
    errno = 0;
    std::ifstream in(path.utf8(), std::ios::binary);
    if (!in) {
        if (failure != nullptr) {
            *failure = tessel::systemFailureDetail(errno);
        }
        return {};
    }
    tessel::EByteBuffer bytes;
    if (!bytes.resize(maxPlaylistBytes + 1)) {
        return {};
    }
    in.read(reinterpret_cast<char*>(bytes.getData()), maxPlaylistBytes + 1);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (!bytes.resize(got) || got == 0) {
        return {};
    }
    if (!looksLikeText(bytes.getData(), got)) {
        servesAudio = true;
        return {};
    }
    if (got > maxPlaylistBytes) {
        return {};
    }
    return textOf(bytes);
}

} // namespace Player::playlistfetch
