// Fuzzes the settings loader and the XML layer under it with arbitrary files.
//
// 1. The input is loaded as a settings file; when it loads, the table is
//    written out and read back, and must come back equal except for what the
//    file format cannot hold (see expectedAfterRoundTrip). A second round trip
//    must then change nothing at all, bytes included.
// 2. The input is parsed in stream mode, as the station trees are read; the
//    resulting tree is written with escaped values and parsed again, and must
//    come back equal.
//
// 3. The stream parser hands expat everything up to the last '>' at once
//    rather than piece by piece; expat is driven both ways here and must
//    report the same events and the same outcome.
//
// All of it works in memory: the file paths (load, save, writeFileAtomically) are
// covered by the unit tests, and a disk sync per input would slow the fuzzer
// down a hundredfold.

#include "foundation/EConfig.h"
#include "foundation/XmlTree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expat.h>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

using Foundation::EConfig;
using Foundation::EConfigEntry;
using Foundation::EString;
using Foundation::XmlElement;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "round trip broken: %s\n", what);
        std::abort();
    }
}

// What a table looks like after a save and a load. Unknown types are written
// as "string". A key that another key uses as a group (K and K/x) loses its
// value: K/x is written inside the leaf K, which then reads as a group.
std::map<EString, EConfigEntry>
expectedAfterRoundTrip(const std::map<EString, EConfigEntry>& entries) {
    std::map<EString, EConfigEntry> expected;
    for (const auto& [key, entry] : entries) {
        const EString prefix = key + u"/";
        const auto next = entries.lower_bound(prefix);
        if (next != entries.end() && next->first.startsWith(prefix.c_str())) {
            continue;
        }
        EConfigEntry written = entry;
        if (written.type == Foundation::TypeUnknown) {
            written.type = Foundation::TypeString;
        }
        expected.emplace(key, written);
    }
    return expected;
}

void checkSettingsRoundTrip(std::string_view bytes) {
    EConfig loaded;
    if (!loaded.loadFromMemory(bytes)) {
        require(loaded.entries().empty(), "a refused file changed the table");
        return;
    }
    const std::string saved = loaded.toXml();
    EConfig reloaded;
    require(reloaded.loadFromMemory(saved), "saved file does not load");
    require(reloaded.entries() == expectedAfterRoundTrip(loaded.entries()), "entries differ");
    require(reloaded.rootName() == loaded.rootName(), "root name differs");
    require(reloaded.target() == loaded.target(), "target differs");
    require(reloaded.version() == loaded.version(), "version differs");

    const std::string savedAgain = reloaded.toXml();
    EConfig third;
    require(third.loadFromMemory(savedAgain), "second save does not load");
    require(third.entries() == reloaded.entries(), "second round trip changed entries");
    require(third.toXml() == savedAgain, "second round trip changed bytes");
}

// A copy of the tree with every attribute value and every text escaped, ready
// for the writer. Trees from the parser are at most kXmlDefaultMaxDepth deep,
// so recursion is bounded here.
std::unique_ptr<XmlElement> escapedCopy(const XmlElement& source) {
    auto copy = std::make_unique<XmlElement>(source.name());
    for (const auto& a : source.attributes()) {
        copy->setAttribute(a.name, Foundation::escapeXmlText(EString::fromUtf8(a.value)).utf8());
    }
    if (source.hasContents()) {
        copy->setContents(Foundation::escapeXmlText(EString::fromUtf8(source.contents())).utf8());
    }
    for (const auto& child : source.children()) {
        copy->appendChild(escapedCopy(*child));
    }
    return copy;
}

bool sameTree(const XmlElement& a, const XmlElement& b) {
    if (a.name() != b.name() || a.hasContents() != b.hasContents() ||
        a.contents() != b.contents() || a.attributes().size() != b.attributes().size() ||
        a.children().size() != b.children().size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.attributes().size(); ++i) {
        if (a.attributes()[i].name != b.attributes()[i].name ||
            a.attributes()[i].value != b.attributes()[i].value) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.children().size(); ++i) {
        if (!sameTree(*a.children()[i], *b.children()[i])) {
            return false;
        }
    }
    return true;
}

void checkStreamTree(std::string_view bytes) {
    const std::unique_ptr<XmlElement> root = Foundation::parseXmlStream(bytes);
    if (!root) {
        return;
    }
    const std::string written =
        Foundation::writeXmlDocument(Foundation::XmlDeclaration{}, *escapedCopy(*root));
    const std::unique_ptr<XmlElement> reparsed = Foundation::parseXmlDocument(written);
    require(reparsed != nullptr, "written tree does not parse");
    require(sameTree(*root, *reparsed), "tree changed through write and parse");
}

// Records expat's events as text: "<name a=v" for a start, ">" for an end,
// "'text" for character data (adjacent pieces joined, since where expat
// breaks text depends on how the input was split).
struct EventLog {
    std::string events;
    bool lastWasText = false;

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* log = static_cast<EventLog*>(data);
        log->events += std::string("\n<") + name;
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
            log->events += std::string(" ") + a[0] + "=" + a[1];
        }
        log->lastWasText = false;
    }
    static void XMLCALL onEnd(void* data, const XML_Char* /*name*/) {
        auto* log = static_cast<EventLog*>(data);
        log->events += "\n>";
        log->lastWasText = false;
    }
    static void XMLCALL onText(void* data, const XML_Char* text, int length) {
        auto* log = static_cast<EventLog*>(data);
        if (!log->lastWasText) {
            log->events += "\n'";
        }
        log->events.append(text, static_cast<std::size_t>(length));
        log->lastWasText = true;
    }

    // Text after the last end event belongs to elements still open, which
    // get no text in the tree; where it stops depends on the split.
    [[nodiscard]] std::string settled() const {
        const std::size_t lastEnd = events.rfind("\n>");
        std::string out = events.substr(0, lastEnd == std::string::npos ? 0 : lastEnd + 2);
        const std::string rest = lastEnd == std::string::npos ? events : events.substr(lastEnd + 2);
        std::size_t begin = 0;
        while (begin < rest.size()) {
            std::size_t end = rest.find('\n', begin + 1);
            if (end == std::string::npos) {
                end = rest.size();
            }
            if (rest.compare(begin, 2, "\n<") == 0) {
                out += rest.substr(begin, end - begin);
            }
            begin = end;
        }
        return out;
    }
};

bool runExpat(std::string_view bytes, bool piecewise, EventLog& log) {
    XML_Parser parser = XML_ParserCreate(nullptr);
#ifdef KESTROVA_HAVE_REPARSE_DEFERRAL
    XML_SetReparseDeferralEnabled(parser, XML_FALSE);
#endif
    XML_SetUserData(parser, &log);
    XML_SetElementHandler(parser, &EventLog::onStart, &EventLog::onEnd);
    XML_SetCharacterDataHandler(parser, &EventLog::onText);
    bool ok = true;
    const std::size_t lastClose = bytes.rfind('>');
    if (lastClose != std::string_view::npos) {
        const std::string_view fed = bytes.substr(0, lastClose + 1);
        std::size_t begin = 0;
        while (ok && begin < fed.size()) {
            const std::size_t end = piecewise ? fed.find('>', begin) + 1 : fed.size();
            ok = XML_Parse(parser, fed.data() + begin, static_cast<int>(end - begin), XML_FALSE) ==
                 XML_STATUS_OK;
            begin = end;
        }
    }
    XML_ParserFree(parser);
    return ok;
}

void checkPiecewiseEquivalence(std::string_view bytes) {
    EventLog whole;
    EventLog pieces;
    const bool wholeOk = runExpat(bytes, false, whole);
    const bool piecesOk = runExpat(bytes, true, pieces);
    require(wholeOk == piecesOk, "piecewise feeding changes the outcome");
    if (wholeOk) {
        require(whole.settled() == pieces.settled(), "piecewise feeding changes the events");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkSettingsRoundTrip(bytes);
    checkStreamTree(bytes);
    checkPiecewiseEquivalence(bytes);
    return 0;
}
