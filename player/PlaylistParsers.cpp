#include "player/PlaylistParsers.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

using Foundation::EString;
using Foundation::EStringList;

namespace Player {

namespace {

// What separates the words of PLS and M3U texts, quotes and angle brackets
// included, so that addresses written inside HTML-like markup or quotes come
// out bare.
constexpr const char16_t* wordSeparators = u" \t\r\n\"'<>";

bool isAsxSeparator(char16_t c) {
    switch (c) {
    case u' ':
    case u'\t':
    case u'\r':
    case u'\n':
    case u'<':
    case u'=':
    case u'>':
        return true;
    default:
        return false;
    }
}

// Splits ASX markup into bare words and double-quoted values. An attribute
// value keeps its spaces; a token still open at the end of the text is
// dropped, because a cut-off address is worse than none.
EStringList asxTokens(const EString& text) {
    enum class State { Between, Bare, Quoted };
    const std::u16string_view chars(text.str());
    EStringList tokens;
    State state = State::Between;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char16_t c = chars[i];
        switch (state) {
        case State::Between:
            if (isAsxSeparator(c)) {
                break;
            }
            if (c == u'"') {
                state = State::Quoted;
                start = i + 1;
            } else {
                state = State::Bare;
                start = i;
            }
            break;
        case State::Bare:
            if (isAsxSeparator(c)) {
                tokens.emplace_back(chars.substr(start, i - start));
                state = State::Between;
            }
            break;
        case State::Quoted:
            if (c == u'"') {
                if (i > start) {
                    tokens.emplace_back(chars.substr(start, i - start));
                }
                state = State::Between;
            }
            break;
        }
    }
    return tokens;
}

bool startsWithNoCase(const EString& text, const char16_t* prefix) {
    const std::size_t length = std::u16string_view(prefix).size();
    return text.length() >= length && text.substr(0, length).compareNoCase(prefix) == 0;
}

// Tokens that end like these name web pages, images, document types and
// downloads rather than streams. ".php" and ".asp" drop script addresses
// only when nothing follows them: with a query they may well be streams.
constexpr std::array<const char16_t*, 12> nonStreamSuffixes = {
    u".htm", u".html", u".gif", u".jpg", u".png", u".php",
    u".asp", u".aspx", u".dtd", u".zip", u".rar", u".exe",
};

bool hasNonStreamSuffix(const EString& address) {
    for (const char16_t* suffix : nonStreamSuffixes) {
        if (address.endsWith(suffix)) {
            return true;
        }
    }
    return false;
}

// The start of the first web address in the token, "http://" or "https://".
std::size_t findWebAddress(const EString& token) {
    const std::size_t plain = token.find(u"http://");
    const std::size_t secure = token.find(u"https://");
    return plain < secure ? plain : secure;
}

// The position just past an element's name when the tag at `at` names it
// exactly ("<track>" or "<track ..."), so that "<trackList>" is not taken
// for "<track>"; npos otherwise.
std::size_t pastElementName(std::u16string_view text, std::size_t at, std::size_t nameLength) {
    const std::size_t after = at + nameLength;
    if (after >= text.size()) {
        return std::u16string_view::npos;
    }
    const char16_t next = text[after];
    const bool ends = next == u'>' || next == u'/' || next == u' ' || next == u'\t' ||
                      next == u'\r' || next == u'\n';
    return ends ? after : std::u16string_view::npos;
}

// Appends the character a numeric XML reference names ("#38", "#x26"); false
// when it names none.
bool appendCharacterReference(std::u16string_view reference, std::u16string& out) {
    if (reference.size() < 2 || reference[0] != u'#') {
        return false;
    }
    const bool hex = reference[1] == u'x' || reference[1] == u'X';
    const std::u16string_view digits = reference.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 6) {
        return false;
    }
    char32_t code = 0;
    for (const char16_t c : digits) {
        int value = -1;
        if (c >= u'0' && c <= u'9') {
            value = c - u'0';
        } else if (hex && c >= u'a' && c <= u'f') {
            value = c - u'a' + 10;
        } else if (hex && c >= u'A' && c <= u'F') {
            value = c - u'A' + 10;
        }
        if (value < 0) {
            return false;
        }
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
    }
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
    } else {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
    return true;
}

// The text of an element's content: CDATA sections taken as they are,
// entity references resolved ("&amp;" is common in query strings). An
// unknown reference stays as written.
EString xmlContent(std::u16string_view content) {
    static constexpr std::pair<std::u16string_view, char16_t> named[] = {
        {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''},
    };
    std::u16string out;
    std::size_t i = 0;
    while (i < content.size()) {
        if (content.substr(i).starts_with(u"<![CDATA[")) {
            const std::size_t end = content.find(u"]]>", i + 9);
            const std::size_t stop = end == std::u16string_view::npos ? content.size() : end;
            out.append(content.substr(i + 9, stop - (i + 9)));
            i = end == std::u16string_view::npos ? content.size() : end + 3;
            continue;
        }
        const char16_t c = content[i];
        // References are short; looking further for the semicolon would make
        // a text of lone ampersands slow.
        const std::size_t semicolon =
            c == u'&' ? content.substr(i, 11).find(u';') : std::u16string_view::npos;
        if (semicolon != std::u16string_view::npos) {
            const std::u16string_view reference = content.substr(i + 1, semicolon - 1);
            bool resolved = appendCharacterReference(reference, out);
            for (const auto& [name, character] : named) {
                if (!resolved && reference == name) {
                    out.push_back(character);
                    resolved = true;
                }
            }
            if (resolved) {
                i += semicolon + 1;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    EString text(out);
    text.trim(u" \t\r\n");
    return text;
}

} // namespace

bool ASXParser::canParse(EString text) const {
    return text.findNoCase(u"<asx") != EString::npos;
}

EStringList ASXParser::parse(EString text) const {
    const EStringList tokens = asxTokens(text);
    EStringList addresses;
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (i + 2 < tokens.size() && tokens[i].compareNoCase(u"ref") == 0 &&
            tokens[i + 1].compareNoCase(u"href") == 0) {
            addresses.push_back(tokens[i + 2]);
            // Past "ref", "href", the address and what follows it, usually
            // the "/" that closes an empty element.
            i += 4;
        } else {
            ++i;
        }
    }
    return addresses;
}

bool XSPFParser::canParse(EString text) const {
    return text.findNoCase(u"<trackList") != EString::npos;
}

EStringList XSPFParser::parse(EString text) const {
    // A tolerant scanner like the others: it finds the track and location
    // elements by their tags in any case and does not check the document's
    // structure. The tags are searched in one lower-case copy (ASCII only,
    // so positions stay), not with a case-blind search per tag, which would
    // copy a large text once for every track.
    const std::u16string_view chars(text.str());
    std::u16string lower(chars);
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    const std::u16string_view tags(lower);
    constexpr std::u16string_view trackTag = u"<track";
    constexpr std::u16string_view locationTag = u"<location";
    constexpr auto npos = std::u16string_view::npos;
    EStringList addresses;
    std::size_t at = tags.find(trackTag);
    while (at != npos) {
        const std::size_t body = pastElementName(tags, at, trackTag.size());
        if (body == npos) {
            at = tags.find(trackTag, at + trackTag.size());
            continue;
        }
        const std::size_t trackEnd = tags.find(u"</track", body);
        // Every search below stays inside this track, so that the scan as a
        // whole reads the text once.
        const std::u16string_view track = tags.substr(0, trackEnd == npos ? tags.size() : trackEnd);
        for (std::size_t location = track.find(locationTag, body); location != npos;
             location = track.find(locationTag, location + locationTag.size())) {
            const std::size_t name = pastElementName(track, location, locationTag.size());
            if (name == npos) {
                continue; // another element, such as "<locationx>"
            }
            const std::size_t tagEnd = track.find(u'>', name);
            if (tagEnd == npos) {
                break; // cut off inside the tag
            }
            if (track[tagEnd - 1] == u'/') {
                continue; // an empty element
            }
            const std::size_t closingTag = track.find(u"</location", tagEnd);
            if (closingTag == npos) {
                break; // cut off: a partial address is worse than none
            }
            EString address = xmlContent(chars.substr(tagEnd + 1, closingTag - tagEnd - 1));
            if (!address.isEmpty()) {
                addresses.push_back(std::move(address));
            }
        }
        if (trackEnd == npos) {
            break;
        }
        at = tags.find(trackTag, trackEnd + trackTag.size() + 1);
    }
    return addresses;
}

bool M3UParser::canParse(EString text) const {
    return text.findNoCase(u"File1=") != EString::npos;
}

EStringList M3UParser::parse(EString text) const {
    EStringList addresses;
    for (const EString& token : text.split(wordSeparators)) {
        if (!startsWithNoCase(token, u"File")) {
            continue;
        }
        // The file's order counts, not the numbers in its keys.
        const std::size_t equals = token.find(u'=');
        addresses.push_back(equals == EString::npos ? token : token.substr(equals + 1));
    }
    return addresses;
}

bool RawFileParser::canParse(EString text) const {
    return text.findNoCase(u"<html>") == EString::npos &&
           text.findNoCase(u"<a href=") == EString::npos;
}

EStringList RawFileParser::parse(EString text) const {
    EStringList addresses;
    for (const EString& token : text.split(wordSeparators)) {
        const std::size_t web = findWebAddress(token);
        if (web != EString::npos) {
            EString candidate = token.substr(web);
            if (!hasNonStreamSuffix(candidate)) {
                addresses.push_back(std::move(candidate));
            }
            continue;
        }
        for (const char16_t* scheme : {u"icy://", u"mms://", u"rtsp://"}) {
            const std::size_t at = token.find(scheme);
            if (at != EString::npos) {
                addresses.push_back(token.substr(at));
                break;
            }
        }
    }
    return addresses;
}

bool isHlsText(const EString& text) {
    const std::u16string_view chars(text.str());
    const std::size_t start = chars.find_first_not_of(u"\xFEFF \t\r\n");
    if (start == std::u16string_view::npos || !chars.substr(start).starts_with(u"#EXTM3U")) {
        return false;
    }
    // Only a tag at the start of a line counts; a title may mention one.
    for (std::size_t at = chars.find(u"#EXT-X-", start); at != std::u16string_view::npos;
         at = chars.find(u"#EXT-X-", at + 1)) {
        if (chars[at - 1] == u'\n' || chars[at - 1] == u'\r') {
            return true;
        }
    }
    return false;
}

} // namespace Player
