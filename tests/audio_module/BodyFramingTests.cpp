// The pieces of a station's answer the module reads apart from the network:
// the chunked body, the response head and the tag lists made from it.
#include "audio/module/ChunkedBody.h"
#include "audio/module/SourceTags.h"
#include "audio/module/StreamHead.h"
#include "audio/module/UrlText.h"
#include "foundation/HttpResponse.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using KestrovaAudio::ChunkedBody;

namespace {

// A body as HttpStream reads it: lines end at "\n", a "\r" before it dropped.
class BytesInput final : public KestrovaAudio::ChunkedInput {
public:
    explicit BytesInput(std::string bytes) : bytes_(std::move(bytes)) {}
    bool readLine(std::string& line) override {
        const std::size_t end = bytes_.find('\n', at_);
        if (end == std::string::npos) {
            return false;
        }
        line = bytes_.substr(at_, end - at_);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        at_ = end + 1;
        return true;
    }
    int64_t readRaw(uint8_t* buffer, size_t size) override {
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<int64_t>(n);
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

struct Decoded {
    std::string body;
    int64_t last = 0; // what the final read answered
};

Decoded decode(const std::string& bytes) {
    BytesInput input(bytes);
    ChunkedBody chunks;
    Decoded out;
    uint8_t buffer[7];
    for (int reads = 0; reads < 1000; ++reads) {
        out.last = chunks.read(input, buffer, sizeof buffer);
        EXPECT_GE(chunks.chunkLeft(), 0);
        if (out.last <= 0) {
            break;
        }
        out.body.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(out.last));
    }
    return out;
}

TEST(ChunkedBody, DecodesBodiesAndRefusesSizeLinesThatAreNoSize) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string body;
        int64_t last;
    };
    const std::vector<Case> cases = {
        {"plain", "5\r\nhello\r\nb\r\n, the world\r\n0\r\n\r\n", "hello, the world", 0},
        {"extensions and upper case", "1A;x=y\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
         "abcdefghijklmnopqrstuvwxyz", 0},
        {"bare line ends", "3\nabc\n0\n\n", "abc", 0},
        {"cut off inside a chunk", "10\r\nabc", "abc", -1},
        // A size beyond 64 bits wrapped to a negative count, after which
        // the reader handed out every following byte, size lines included.
        {"size beyond 64 bits", "3\r\nabc\r\n3CCCCCCCCCCCCCCCCCCCCCCC\r\nxyz\r\n0\r\n\r\n", "abc",
         -1},
        {"negative size", "-5\r\nhello\r\n0\r\n\r\n", "", -1},
        // Garbage in place of a size line once read as the last chunk, a
        // quiet end of the stream.
        {"no size at all", "3\r\nabc\r\nMP3 frames\r\n0\r\n\r\n", "abc", -1},
        {"hex prefix", "0x5\r\nhello\r\n0\r\n\r\n", "", -1},
    };
    for (const Case& c : cases) {
        const Decoded decoded = decode(c.bytes);
        EXPECT_EQ(decoded.body, c.body) << c.name;
        EXPECT_EQ(decoded.last, c.last) << c.name;
    }
}

Foundation::HttpResponseHead head(const std::string& text) {
    return Foundation::parseHttpResponse(text);
}

TEST(StreamHead, LengthsBeyondWhatABodyCanHaveAreUnknown) {
    struct Case {
        const char* name;
        std::string head;
        int64_t length;
        bool chunked;
    };
    const std::vector<Case> cases = {
        {"file", "HTTP/1.1 200 OK\r\nContent-Length: 5433\r\n\r\n", 5433, false},
        {"live", "ICY 200 OK\r\nicy-metaint: 16000\r\n\r\n", -1, false},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 9\r\n\r\n",
         -1, true},
        {"largest", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n",
         9223372036854775807, false},
        // Past 63 bits the count turned negative: no length, and a file of
        // length -2 to the decoder.
        {"beyond 63 bits", "HTTP/1.1 200 OK\r\nContent-Length: 9999999999999999998\r\n\r\n", -1,
         false},
    };
    for (const Case& c : cases) {
        const KestrovaAudio::StreamHead stream = KestrovaAudio::readStreamHead(head(c.head));
        EXPECT_EQ(stream.contentLength, c.length) << c.name;
        EXPECT_EQ(stream.chunked, c.chunked) << c.name;
    }
}

// A header value with a NUL in it made two tag entries, the second one
// (here a forged icy-br) of the sender's choosing.
TEST(StreamHead, ANulInAHeaderValueEndsItsTagEntry) {
    const std::string text = std::string("ICY 200 OK\r\nicy-name: Jazz") + '\0' +
                             "icy-br: 999\r\nicy-br: 128\r\nContent-Type: audio/mpeg" + '\0' +
                             "x\r\n\r\n";
    const Foundation::HttpResponseHead parsed = head(text);
    const KestrovaAudio::StreamHead stream = KestrovaAudio::readStreamHead(parsed);
    KestrovaAudio::SourceTags tags;
    tags.setHeaders(stream.icyHeaders, std::string(*parsed.header("Content-Type")));
    const char* icy = tags.get(KA_TAG_ICY);
    ASSERT_NE(icy, nullptr);
    EXPECT_STREQ(icy, "icy-name: Jazz");
    EXPECT_STREQ(icy + std::strlen(icy) + 1, "icy-br: 128");
    EXPECT_EQ(tags.icyBitrate(), 128u);
    const char* http = tags.get(KA_TAG_HTTP);
    ASSERT_NE(http, nullptr);
    EXPECT_STREQ(http, "Content-Type: audio/mpeg");
}

// Every source judges a content type by its media type alone; "mpegurl" in
// a parameter made an MP3 answer a playlist to the FFmpeg path.
TEST(ContentType, PlaylistOrMpegAudioByTheMediaTypeAlone) {
    struct Case {
        const char* type;
        bool playlist;
        bool mpeg;
    };
    const std::vector<Case> cases = {
        {"application/vnd.apple.mpegurl", true, false},
        {"Audio/X-MpegURL; charset=utf-8", true, false},
        {"audio/mpeg", false, true},
        {"audio/mpeg; charset=mpegurl", false, true},
        {"audio/aac; name=list.mpegurl", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KestrovaAudio::isPlaylistMime(c.type), c.playlist) << c.type;
        EXPECT_EQ(KestrovaAudio::isMpegAudioMime(c.type), c.mpeg) << c.type;
    }
}

} // namespace
