#pragma once

#include "foundation/EString.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// A small element tree over expat, shared by every XML file of the system
// (settings, language files, favorites, presets). Names, attribute values and
// contents are UTF-8 bytes exactly as they appear after parsing; callers
// convert them with EString::fromUtf8 and escape what they write with
// escapeXmlText. The tree has no lock.

struct XmlAttribute {
    std::string name;
    std::string value;
};

class XmlElement {
public:
    explicit XmlElement(std::string name);
    // Destroys the subtree without recursion, so a tree of any depth built in
    // code cannot overflow the stack on the way out.
    ~XmlElement();
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;

    [[nodiscard]] const std::string& name() const { return name_; }

    [[nodiscard]] const std::vector<XmlAttribute>& attributes() const { return attributes_; }
    // The value of the first attribute of that name, or nullptr.
    [[nodiscard]] const std::string* attribute(std::string_view name) const;
    // Replaces the value of an existing attribute, else appends a new one.
    void setAttribute(std::string name, std::string value);

    // Contents are the element's text. An element can have empty contents,
    // which the writer puts between an opening and a closing tag, as opposed
    // to no contents, which lets a childless element close itself.
    [[nodiscard]] bool hasContents() const { return hasContents_; }
    [[nodiscard]] const std::string& contents() const { return contents_; }
    void setContents(std::string text);
    void clearContents();

    [[nodiscard]] const std::vector<std::unique_ptr<XmlElement>>& children() const {
        return children_;
    }
    XmlElement& appendChild(std::string name);
    XmlElement& appendChild(std::unique_ptr<XmlElement> child);
    // The first child of that exact (case-sensitive) name, or nullptr.
    [[nodiscard]] XmlElement* findChild(std::string_view name);
    [[nodiscard]] const XmlElement* findChild(std::string_view name) const;

private:
    std::string name_;
    std::vector<XmlAttribute> attributes_;
    std::string contents_;
    bool hasContents_ = false;
    std::vector<std::unique_ptr<XmlElement>> children_;
};

// Nesting limit for documents whose depth plays no part in their meaning: deep
// enough for any station directory, shallow enough that recursive walks over
// the result stay cheap.
inline constexpr std::size_t kXmlDefaultMaxDepth = 256;

// Both parsers return the root element, or nullptr when the bytes are not
// acceptable. maxDepth counts levels below the root (the root is level 0); an
// element deeper than that fails the parse as soon as it is opened, so hostile
// nesting costs neither stack nor much memory.
//
// Text of an element is everything expat delivers for it, child elements
// aside, concatenated and then trimmed of space, tab, LF, CR and VT; character
// references are already resolved at that point. Text that trims to nothing
// leaves the element without contents.
//
// parseXmlDocument takes a complete document: anything not well-formed fails.
[[nodiscard]] std::unique_ptr<XmlElement>
parseXmlDocument(std::string_view bytes, std::size_t maxDepth = kXmlDefaultMaxDepth);

// parseXmlStream reads the bytes as if handed to expat in pieces that each end
// just after a '>', never announcing the end of the document; bytes after the
// last '>' are not parsed. A document cut short after complete tags therefore yields
// the elements read so far (open elements keep their children but get no
// text), while an XML error in what was parsed fails. No root element fails.
[[nodiscard]] std::unique_ptr<XmlElement>
parseXmlStream(std::string_view bytes, std::size_t maxDepth = kXmlDefaultMaxDepth);

struct XmlDeclaration {
    std::string version = "1.0";
    std::string encoding = "UTF-8";
    std::string standalone = "yes";
};

// The one layout every file of the system is written in: the declaration and
// an empty line, three spaces of indentation per level, a childless element
// without contents closes itself (except the root), contents stay on the line
// of their opening tag, and every line ends in CR LF. Names, attribute values
// and contents are written as given (every LF in them becomes CR LF, as a
// text-mode file would do): escape values with escapeXmlText first.
[[nodiscard]] std::string writeXmlDocument(const XmlDeclaration& declaration,
                                           const XmlElement& root);

// Escapes tab, LF, CR, '"', '&', '<' and '>' as character or entity references
// so that the text survives a write and a parse unchanged (apart from the
// parse's trimming). The apostrophe is left alone.
[[nodiscard]] EString escapeXmlText(const EString& text);

} // namespace Foundation
