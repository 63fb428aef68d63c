// The two parsers of XmlTree.h: expat callbacks that build an XmlElement tree.

#include "foundation/XmlTree.h"

#include <algorithm>
#include <expat.h>
#include <type_traits>
#include <utility>

namespace Foundation {

namespace {

static_assert(std::is_same_v<XML_Char, char>,
              "the tree holds UTF-8: expat must be built without XML_UNICODE");

// Space, tab, LF, CR and VT: what the tree strips from element text.
constexpr std::string_view kTextTrimSet = " \t\n\r\v";

// Expat's table for single-byte Latin-1 documents takes U+00AA, U+00B5 and
// U+00BA as letters in names, while in UTF-8 documents it refuses them. Every
// tree is written back as UTF-8, so such a name would turn a file that loads
// into one that does not; it is refused on reading instead.
bool nameWritableAsUtf8(std::string_view name) {
    for (std::size_t i = name.find('\xC2'); i != std::string_view::npos && i + 1 < name.size();
         i = name.find('\xC2', i + 1)) {
        const char next = name[i + 1];
        if (next == '\xAA' || next == '\xB5' || next == '\xBA') {
            return false;
        }
    }
    return true;
}

// Largest piece handed to XML_Parse at once; its length is an int.
constexpr std::size_t kMaxPiece = std::size_t{1} << 24;

// Builds the tree from expat's callbacks. One builder serves one parse.
class TreeBuilder {
public:
    explicit TreeBuilder(std::size_t maxDepth) : maxDepth_(maxDepth) {
        parser_ = XML_ParserCreate(nullptr);
        if (parser_ == nullptr) {
            return;
        }
#ifdef KESTROVA_HAVE_REPARSE_DEFERRAL
        // Deferred reparsing would hold back tokens of the stream mode's
        // pieces until more input arrives, which never happens at the end.
        XML_SetReparseDeferralEnabled(parser_, XML_FALSE);
#endif
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &TreeBuilder::onStart, &TreeBuilder::onEnd);
        XML_SetCharacterDataHandler(parser_, &TreeBuilder::onText);
    }

    ~TreeBuilder() {
        if (parser_ != nullptr) {
            XML_ParserFree(parser_);
        }
    }

    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    // Hands bytes to expat; false once the document is known to be bad.
    bool feed(std::string_view bytes, bool isFinal) {
        if (parser_ == nullptr || failed_) {
            return false;
        }
        do {
            const std::size_t n = std::min(bytes.size(), kMaxPiece);
            const bool last = isFinal && n == bytes.size();
            if (XML_Parse(parser_, bytes.data(), static_cast<int>(n),
                          last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
                failed_ = true;
            }
            bytes.remove_prefix(n);
        } while (!failed_ && !bytes.empty());
        return !failed_;
    }

    // The tree read so far, or nullptr after a failure or without a root.
    std::unique_ptr<XmlElement> takeRoot() {
        if (failed_) {
            return nullptr;
        }
        return std::move(root_);
    }

private:
    static void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
        static_cast<TreeBuilder*>(userData)->start(name, attributes);
    }

    static void XMLCALL onEnd(void* userData, const XML_Char* /*name*/) {
        static_cast<TreeBuilder*>(userData)->end();
    }

    static void XMLCALL onText(void* userData, const XML_Char* text, int length) {
        auto* self = static_cast<TreeBuilder*>(userData);
        if (self->failed_ || self->open_.empty() || length <= 0) {
            return;
        }
        self->open_.back().text.append(text, static_cast<std::size_t>(length));
    }

    void start(const char* name, const char** attributes) {
        if (failed_) {
            return;
        }
        if (open_.size() > maxDepth_ || !nameWritableAsUtf8(name)) {
            fail();
            return;
        }
        auto element = std::make_unique<XmlElement>(name);
        for (const char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
            if (!nameWritableAsUtf8(a[0])) {
                fail();
                return;
            }
            element->setAttribute(a[0], a[1]);
        }
        XmlElement* raw = element.get();
        if (open_.empty()) {
            root_ = std::move(element);
        } else {
            open_.back().element->appendChild(std::move(element));
        }
        open_.push_back({raw, {}});
    }

    // Expat may still deliver the rest of the current token after the stop;
    // failed_ makes every later callback a no-op.
    void fail() {
        failed_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    void end() {
        if (failed_ || open_.empty()) {
            return;
        }
        Open& top = open_.back();
        const std::string& text = top.text;
        const std::size_t first = text.find_first_not_of(kTextTrimSet);
        if (first != std::string::npos) {
            const std::size_t last = text.find_last_not_of(kTextTrimSet);
            top.element->setContents(text.substr(first, last - first + 1));
        }
        open_.pop_back();
    }

    struct Open {
        XmlElement* element;
        std::string text; // every piece of text delivered so far, untrimmed
    };

    XML_Parser parser_ = nullptr;
    std::size_t maxDepth_;
    bool failed_ = false;
    std::unique_ptr<XmlElement> root_;
    std::vector<Open> open_; // the chain of open elements, root first
};

} // namespace

std::unique_ptr<XmlElement> parseXmlDocument(std::string_view bytes, std::size_t maxDepth) {
    TreeBuilder builder(maxDepth);
    if (!builder.feed(bytes, true)) {
        return nullptr;
    }
    return builder.takeRoot();
}

std::unique_ptr<XmlElement> parseXmlStream(std::string_view bytes, std::size_t maxDepth) {
    // Handing expat one piece per '>' is what the format promises, but each
    // call rescans an unfinished token from its start, which is quadratic on
    // a long attribute or comment full of '>'. Expat's tokens do not depend
    // on where its input was split, so everything up to the last '>' in one
    // non-final call yields the same tree and the same errors.
    const std::size_t lastClose = bytes.rfind('>');
    if (lastClose == std::string_view::npos) {
        return nullptr;
    }
    TreeBuilder builder(maxDepth);
    if (!builder.feed(bytes.substr(0, lastClose + 1), false)) {
        return nullptr;
    }
    return builder.takeRoot();
}

} // namespace Foundation
