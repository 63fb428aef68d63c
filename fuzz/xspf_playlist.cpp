// The XSPF scanner on its own (playlist_parsers reaches it only behind the
// other parsers' checks and the byte-to-text step). Besides the shape of
// every address, a document that the XML parser reads and that keeps to the
// plain form (no DTD, comments, CDATA or processing instructions after the
// declaration, no look-alike element names) must give exactly the trimmed
// texts of the location elements inside its tracks, in document order.
#include "foundation/EString.h"
#include "foundation/XmlTree.h"
#include "fuzz/FuzzCheck.h"
#include "player/PlaylistParsers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using Foundation::EString;
using Foundation::EStringList;
using Foundation::XmlElement;

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// False when the tree holds something the scanner is not meant to read as
// XML does: look-alike names, a track in a track, a location with elements
// in it, an attribute with '>' in it.
bool plainForm(const XmlElement& element, bool inTrack, bool inLocation) {
    const std::string name = lowerAscii(element.name());
    const bool track = name == "track";
    const bool location = name == "location";
    if ((name.starts_with("track") && !track && name != "tracklist") ||
        (name.starts_with("location") && !location) || (track && inTrack) || inLocation ||
        (name == "tracklist" && inTrack)) {
        return false;
    }
    for (const auto& attribute : element.attributes()) {
        if (attribute.value.find('>') != std::string::npos ||
            attribute.value.find('<') != std::string::npos) {
            return false;
        }
    }
    for (const auto& child : element.children()) {
        if (!plainForm(*child, inTrack || track, location)) {
            return false;
        }
    }
    return true;
}

void locations(const XmlElement& element, bool inTrack, EStringList& out) {
    const std::string name = lowerAscii(element.name());
    if (inTrack && name == "location" && element.hasContents()) {
        out.push_back(EString::fromUtf8(element.contents()));
    }
    for (const auto& child : element.children()) {
        locations(*child, inTrack || name == "track", out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const EString text = EString::fromUtf8(bytes);
    const Player::XSPFParser xspf;
    const bool taken = xspf.canParse(text);
    const EStringList addresses = xspf.parse(text);
    for (const EString& address : addresses) {
        FUZZ_CHECK(!address.isEmpty());
        const char16_t first = address.str().front();
        const char16_t last = address.str().back();
        FUZZ_CHECK(first != u' ' && first != u'\n' && last != u' ' && last != u'\n');
    }
    if (!taken) {
        return 0;
    }

    const std::size_t declarationEnd = bytes.starts_with("<?xml") ? bytes.find("?>") : 0;
    if (declarationEnd == std::string_view::npos ||
        bytes.find("<!", declarationEnd) != std::string_view::npos ||
        bytes.find("<?", declarationEnd) != std::string_view::npos ||
        bytes.find('\0') != std::string_view::npos) {
        return 0;
    }
    const auto root = Foundation::parseXmlDocument(bytes);
    if (!root || !plainForm(*root, false, false)) {
        return 0;
    }
    EStringList expected;
    locations(*root, false, expected);
    for (EString& address : expected) {
        address.trim(u" \t\n\r\v");
    }
    std::erase_if(expected, [](const EString& address) { return address.isEmpty(); });
    // The XML parser gives every line end inside a text as LF, as XML
    // wants; the scanner keeps the bytes. A line break inside an address is
    // no address either way, so only the line ends are made alike.
    EStringList found = addresses;
    for (EString& address : found) {
        address.replaceAll(u"\r\n", u"\n");
        address.replaceChar(u'\r', u'\n');
        address.trim(u" \t\n\r\v");
    }
    FUZZ_CHECK(found == expected);
    return 0;
}
