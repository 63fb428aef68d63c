// Feeds arbitrary bytes to every stream tag rule as a tag list (the bytes
// split at their NULs, ended by an empty string, as the audio module hands
// them over), and to the title rule also as one ICY metadata string, and
// checks what the rules promise about what reaches the stream facts.
#include "audio/TagReader.h"
#include "core/MetaManager.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using Foundation::EString;

namespace {

constexpr const char16_t* kStation = u"Station before";
constexpr const char16_t* kTrack = u"Track before";
constexpr const char16_t* kUrl = u"http://before.test/";

void prime(MetaManager& meta) {
    meta.setStation(u"http://source.test/", kStation, kUrl);
    meta.setTrackTitle(kTrack);
}

bool isWebAddress(const EString& url) {
    return url.startsWith(u"http") || url.startsWith(u"www");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // As a list: every NUL ends a string; two more NULs end the list even
    // when the input does not end with one.
    std::string list(reinterpret_cast<const char*>(data), size);
    list.append(2, '\0');
    // As one string: the module's ICY metadata, cut at its first NUL.
    const std::string single(reinterpret_cast<const char*>(data), size);

    uint32_t libraryType = 0;
    std::memcpy(&libraryType, data, std::min<std::size_t>(size, sizeof libraryType));
    const int code = Audio::TagRules::streamTypeOf(libraryType);
    FUZZ_CHECK(code >= Player::StreamTypeNone && code <= Player::StreamTypeMp4);

    MetaManager meta;
    // ICY metadata is one string; the title rule reads only the first anyway.
    for (const char* metadata : {single.c_str(), list.c_str()}) {
        prime(meta);
        Audio::TagRules::applyStreamTitle(metadata, meta);
        FUZZ_CHECK(meta.stationTitle() == EString(kStation));
        const EString track = meta.trackTitle();
        // A title longer than 255 characters is never taken.
        FUZZ_CHECK(track == EString(kTrack) || track.length() <= 255);
    }

    prime(meta);
    Audio::TagRules::applyHeaders(list.c_str(), meta);
    FUZZ_CHECK(meta.trackTitle() == EString(kTrack));
    FUZZ_CHECK(isWebAddress(meta.stationUrl()));

    prime(meta);
    Audio::TagRules::applyOggComments(list.c_str(), meta);
    FUZZ_CHECK(meta.stationTitle() == EString(kStation));

    prime(meta);
    meta.setBitrate(0);
    Audio::TagRules::applyWmaTags(list.c_str(), meta);
    FUZZ_CHECK(meta.trackTitle() == EString(kTrack));
    // A bit rate once known is kept.
    meta.setBitrate(96);
    Audio::TagRules::applyWmaTags(list.c_str(), meta);
    FUZZ_CHECK(meta.bitrate() == 96);
    return 0;
}
