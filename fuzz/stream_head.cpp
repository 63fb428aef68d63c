// A station's response head as the audio module reads it: the head parser,
// then what the MP3 path takes from it (chunked or not, the body length, the
// icy-* lines and their tag lists, icy-br, icy-metaint, the content type's
// judgement). Checks what the sources rely on: a length is a length or -1,
// every icy-* header is one entry of the ICY tag list and no more, and the
// content type is never both plain MPEG audio and something else.
#include "audio/module/SourceTags.h"
#include "audio/module/StreamHead.h"
#include "audio/module/UrlText.h"
#include "foundation/HttpResponse.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

std::size_t entriesOf(const char* list) {
    std::size_t count = 0;
    for (const char* entry = list; *entry != '\0'; entry += std::strlen(entry) + 1) {
        ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Foundation::HttpResponseHead head = Foundation::parseHttpResponse(bytes);
    const KestrovaAudio::StreamHead stream = KestrovaAudio::readStreamHead(head);

    FUZZ_CHECK(stream.contentLength >= -1);
    FUZZ_CHECK(!stream.chunked || stream.contentLength == -1);
    const auto length = Foundation::contentLength(head);
    FUZZ_CHECK(stream.chunked || stream.contentLength == -1 ||
               (length && static_cast<unsigned long long>(stream.contentLength) == *length));

    std::size_t icyCount = 0;
    for (const auto& [name, value] : head.headers) {
        icyCount += strncasecmp(name.c_str(), "icy-", 4) == 0 ? 1 : 0;
    }
    const std::string contentType(head.header("Content-Type").value_or(""));
    KestrovaAudio::SourceTags tags;
    tags.setHeaders(stream.icyHeaders, contentType);
    const char* icy = tags.get(KA_TAG_ICY);
    FUZZ_CHECK((icy == nullptr) == (icyCount == 0));
    if (icy != nullptr) {
        FUZZ_CHECK(entriesOf(icy) == icyCount);
    }
    const char* http = tags.get(KA_TAG_HTTP);
    if (http != nullptr) {
        FUZZ_CHECK(entriesOf(http) == icyCount + (contentType.empty() ? 0 : 1));
    }
    (void)tags.icyBitrate();
    (void)KestrovaAudio::icyMetaint(std::string(head.header("icy-metaint").value_or("")));

    const bool mpeg = KestrovaAudio::isMpegAudioMime(contentType);
    FUZZ_CHECK(!(mpeg && KestrovaAudio::isNotAudioMime(contentType)));
    FUZZ_CHECK(!(mpeg && KestrovaAudio::isPlaylistMime(contentType)));
    const std::string type = KestrovaAudio::mimeType(contentType);
    FUZZ_CHECK(type.find(';') == std::string::npos);
    FUZZ_CHECK(type.empty() || (type.front() != ' ' && type.back() != ' '));
    return 0;
}
