// Feeds arbitrary bytes through what a downloaded playlist meets: the
// stream-or-text test, the byte-to-text conversion with its 16-bit and narrow
// detection, the four parsers and the order in which the source list asks
// them, and the audio module's judgement of an answer's first bytes. Checks that every address a
// parser returns was really in the text and has the shape its parser promises.
#include "foundation/ContentSniff.h"
#include "foundation/EByteBuffer.h"
#include "fuzz/FuzzCheck.h"
#include "player/PlaylistFetch.h"
#include "player/PlaylistParsers.h"
#include "player/StationSourceList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using Foundation::EString;
using Foundation::EStringList;

namespace {

constexpr std::u16string_view wordSeparators = u" \t\r\n\"'<>";

bool inText(const EString& text, const EString& part) {
    return std::u16string_view(text.str()).find(part.str()) != std::u16string_view::npos;
}

bool hasSeparator(const EString& address) {
    return std::u16string_view(address.str()).find_first_of(wordSeparators) !=
           std::u16string_view::npos;
}

void checkAsx(const EString& text, const EStringList& addresses) {
    for (const EString& address : addresses) {
        FUZZ_CHECK(!address.isEmpty());
        FUZZ_CHECK(inText(text, address));
    }
}

void checkPls(const EString& text, const EStringList& addresses) {
    for (const EString& address : addresses) {
        FUZZ_CHECK(!hasSeparator(address));
        FUZZ_CHECK(address.isEmpty() || inText(text, address));
    }
}

void checkRaw(const EString& text, const EStringList& addresses) {
    for (const EString& address : addresses) {
        FUZZ_CHECK(inText(text, address));
        FUZZ_CHECK(!hasSeparator(address));
        const bool web = address.startsWith(u"http://") || address.startsWith(u"https://");
        FUZZ_CHECK(web || address.startsWith(u"icy://") || address.startsWith(u"mms://") ||
                   address.startsWith(u"rtsp://"));
        if (web) {
            FUZZ_CHECK(!address.endsWith(u".html") && !address.endsWith(u".php") &&
                       !address.endsWith(u".exe"));
        }
    }
}

void checkXspf(const EStringList& addresses) {
    // Entities and CDATA are resolved, so an address need not be in the
    // text as it stands; it is never empty and never starts or ends blank.
    for (const EString& address : addresses) {
        FUZZ_CHECK(!address.isEmpty());
        const char16_t first = address.str().front();
        const char16_t last = address.str().back();
        FUZZ_CHECK(first != u' ' && first != u'\n' && last != u' ' && last != u'\n');
    }
}

void fuzzText(const Player::StationSourceList& list, const EString& text) {
    const Player::ASXParser asx;
    const Player::XSPFParser xspf;
    const Player::M3UParser pls;
    const Player::RawFileParser raw;

    const EStringList fromAsx = asx.parse(text);
    const EStringList fromXspf = xspf.parse(text);
    const EStringList fromPls = pls.parse(text);
    const EStringList fromRaw = raw.parse(text);
    checkAsx(text, fromAsx);
    checkXspf(fromXspf);
    checkPls(text, fromPls);
    checkRaw(text, fromRaw);

    // The list asks the parsers in this order and stops at the first taker.
    const EStringList expected = asx.canParse(text)    ? fromAsx
                                 : xspf.canParse(text) ? fromXspf
                                 : pls.canParse(text)  ? fromPls
                                 : raw.canParse(text)  ? fromRaw
                                                       : EStringList();
    FUZZ_CHECK(list.parsePlaylist(text) == expected);

    [[maybe_unused]] const bool hls = Player::isHlsText(text);
    [[maybe_unused]] const bool web = Player::PlaylistFetching::isWebAddress(text);
    [[maybe_unused]] const bool hlsAddress = Player::PlaylistFetching::isHlsAddress(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Playlists are small; the probe of a download never passes on more.
    if (size > Player::PlaylistFetching::probeBytes) {
        return 0;
    }
    static const Player::StationSourceList list;

    // The first byte picks a Content-Type, the rest is the body.
    constexpr std::string_view types[] = {"", "audio/mpeg", "audio/x-scpls", "text/html"};
    const std::string_view type = size > 0 ? types[data[0] % 4] : types[0];
    const std::uint8_t* body = size > 0 ? data + 1 : data;
    const std::size_t bodySize = size > 0 ? size - 1 : 0;
    const bool audio = Player::PlaylistFetching::answerIsAudio(type, body, bodySize);
    if (bodySize > 0) {
        FUZZ_CHECK(audio == !Player::PlaylistFetching::looksLikeText(body, bodySize));
    }
    // A playlist or HLS is always text, and never both.
    const bool playlist = Foundation::looksLikePlaylistText(body, bodySize);
    const bool hls = Foundation::looksLikeHlsText(body, bodySize);
    FUZZ_CHECK(!(playlist && hls));
    FUZZ_CHECK(!(playlist || hls) || Foundation::looksLikeText(body, bodySize));

    // As a download becomes text: the bytes and an appended zero.
    Foundation::EByteBuffer bytes;
    const std::uint8_t zero = 0;
    FUZZ_CHECK(bytes.append(body, bodySize) && bytes.append(&zero, 1));
    fuzzText(list, bytes.toText());
    return 0;
}
