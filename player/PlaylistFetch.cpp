#include "player/PlaylistFetch.h"

#include "foundation/EByteBuffer.h"
#include "foundation/EHttpClient.h"
#include "foundation/HttpResponse.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Player::PlaylistFetching {

namespace {

// Calls onExpiry from a thread of its own when the limit passes before the
// object is destroyed; destruction waits for that thread. Used to cancel a
// download that makes progress too slowly for the client's idle limit.
class Deadline {
public:
    Deadline(std::chrono::milliseconds limit, std::function<void()> onExpiry)
        : onExpiry_(std::move(onExpiry)), thread_([this, limit] { watch(limit); }) {}
    [[nodiscard]] bool expired() const { return expired_.load(); }

    ~Deadline() {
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
    void watch(std::chrono::milliseconds limit) {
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
    std::thread thread_;               // last: starts once everything above exists
};

// The bytes as text; a zero byte ends a narrow text that has none.
Foundation::EString textOf(Foundation::EByteBuffer& bytes) {
    const std::uint8_t zero = 0;
    if (!bytes.append(&zero, 1)) {
        return {};
    }
    return bytes.toText();
}

// The text of a complete answer, or nothing and servesAudio for a stream.
Foundation::EString judgeBody(const Foundation::EString& contentType, Foundation::EByteBuffer& body,
                              bool& servesAudio) {
    if (answerIsAudio(contentType.utf8(), body.getData(), body.getSize())) {
        servesAudio = true;
        return {};
    }
    return textOf(body);
}

} // namespace

bool answerIsAudio(std::string_view contentType, const std::uint8_t* body, std::size_t size) {
    if (size > 0) {
        return !looksLikeText(body, size);
    }
    return classifyContentType(contentType) == ContentKind::Audio;
}

bool isWebAddress(const Foundation::EString& address) {
    const auto hasScheme = [&address](const char16_t* scheme) {
        const std::size_t length = std::u16string_view(scheme).size();
        return address.length() >= length && address.substr(0, length).compareNoCase(scheme) == 0;
    };
    return hasScheme(u"http://") || hasScheme(u"https://");
}

bool isHlsAddress(const Foundation::EString& address) {
    const std::u16string_view text(address.str());
    const std::u16string_view path = text.substr(0, text.find_first_of(u"?#"));
    return path.ends_with(u".m3u8");
}

namespace {

// One download within the client's limits; see downloadPlaylist.
Foundation::EString fetchPlaylist(Foundation::EHttpClient& client,
                                  const Foundation::EString& address, bool& servesAudio) {
    // The first request stops early: a stream never ends, and its first
    // bytes show what it is.
    client.setMaxBodySize(probeBytes);
    Foundation::EByteBuffer body;
    if (client.get(address, body, false)) {
        return judgeBody(client.lastContentType(), body, servesAudio);
    }
    if (client.lastError() != Foundation::HttpError::BodyTooLarge || client.lastStatus() != 200) {
        return {};
    }
    // The buffer holds the whole answer so far, headers included. With a
    // Content-Length above the limit no body byte has arrived, and the type
    // has to decide.
    const std::string_view raw(reinterpret_cast<const char*>(body.getData()), body.getSize());
    const Foundation::HttpResponseHead head = Foundation::parseHttpResponse(raw);
    const std::size_t offset =
        head.complete ? std::min<std::size_t>(head.bodyOffset, raw.size()) : raw.size();
    if (answerIsAudio(client.lastContentType().utf8(), body.getData() + offset,
                      raw.size() - offset)) {
        servesAudio = true;
        return {};
    }

    // A long text: a large playlist, or a page that will yield nothing.
    client.setMaxBodySize(maxPlaylistBytes);
    Foundation::EByteBuffer whole;
    if (!client.get(address, whole, false)) {
        return {};
    }
    return judgeBody(client.lastContentType(), whole, servesAudio);
}

} // namespace

Foundation::EString downloadPlaylist(Foundation::EHttpClient& client,
                                     const Foundation::EString& address, bool& servesAudio,
                                     Foundation::FailureDetail* failure) {
    servesAudio = false;
    client.setConnectTimeout(connectTimeout);
    client.setIdleTimeout(idleTimeout);
    Foundation::EString text;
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
            *failure =
                expired
                    ? Foundation::FailureDetail{Foundation::FailureDetail::Cause::TimedOut, 0, {}}
                    : client.lastFailure();
        }
    }
    return text;
}

Foundation::EString readLocalPlaylist(const Foundation::EString& path, bool& servesAudio,
                                      Foundation::FailureDetail* failure) {
    servesAudio = false;
    if (failure != nullptr) {
        *failure = {};
    }
    // File names are UTF-8 on this platform whatever the locale says.
    errno = 0;
    std::ifstream in(path.utf8(), std::ios::binary);
    if (!in) {
        if (failure != nullptr) {
            *failure = Foundation::systemFailureDetail(errno);
        }
        return {};
    }
    Foundation::EByteBuffer bytes;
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

} // namespace Player::PlaylistFetching
