#include "player/PlaylistParsers.h"

#include <array>
#include <string_view>

using tessel::EString;
using tessel::EStringList;

namespace Player {

namespace {

// What separates the words of PLS and M3U texts, quotes and angle brackets
// included, so that addresses written inside HTML-like markup or quotes come
// out bare.
constexpr const char16_t* wordSeparators = u" \t\r\n\"'<>";

bool isAsxSeparator(char16_t c)
{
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
EStringList asxTokens(const EString& text)
{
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

bool startsWithNoCase(const EString& text, const char16_t* prefix)
{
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

bool hasNonStreamSuffix(const EString& address)
{
    for (const char16_t* suffix : nonStreamSuffixes) {
        if (address.endsWith(suffix)) {
            return true;
        }
    }
    return false;
}

// The start of the first web address in the token, "http://" or "https://".
std::size_t findWebAddress(const EString& token)
{
    const std::size_t plain = token.find(u"http://");
    const std::size_t secure = token.find(u"https://");
    return plain < secure ? plain : secure;
}

} // namespace

bool ASXParser::canParse(EString text) const
{
    return text.findNoCase(u"<asx") != EString::npos;
}

EStringList ASXParser::parse(EString text) const
{
    const EStringList tokens = asxTokens(text);
    EStringList addresses;
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (i + 2 < tokens.size() && tokens[i].compareNoCase(u"ref") == 0
            && tokens[i + 1].compareNoCase(u"href") == 0) {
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

bool M3UParser::canParse(EString text) const
{
    return text.findNoCase(u"File1=") != EString::npos;
}

EStringList M3UParser::parse(EString text) const
{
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

bool RawFileParser::canParse(EString text) const
{
    return text.findNoCase(u"<html>") == EString::npos && text.findNoCase(u"<a href=") == EString::npos;
}

EStringList RawFileParser::parse(EString text) const
{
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

bool isHlsText(const EString& text)
{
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
