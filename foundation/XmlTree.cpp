#include "foundation/XmlTree.h"

#include <utility>

namespace Foundation {

XmlElement::XmlElement(std::string name) : name_(std::move(name)) {}

XmlElement::~XmlElement() {
    // Children are detached into a flat list before they are destroyed, so
    // each destructor below finds no children of its own and never recurses.
    std::vector<std::unique_ptr<XmlElement>> pending = std::move(children_);
    while (!pending.empty()) {
        std::unique_ptr<XmlElement> element = std::move(pending.back());
        pending.pop_back();
        for (auto& child : element->children_) {
            pending.push_back(std::move(child));
        }
        element->children_.clear();
    }
}

const std::string* XmlElement::attribute(std::string_view name) const {
    for (const XmlAttribute& a : attributes_) {
        if (a.name == name) {
            return &a.value;
        }
    }
    return nullptr;
}

void XmlElement::setAttribute(std::string name, std::string value) {
    for (XmlAttribute& a : attributes_) {
        if (a.name == name) {
            a.value = std::move(value);
            return;
        }
    }
    attributes_.push_back({std::move(name), std::move(value)});
}

void XmlElement::setContents(std::string text) {
    contents_ = std::move(text);
    hasContents_ = true;
}

void XmlElement::clearContents() {
    contents_.clear();
    hasContents_ = false;
}

XmlElement& XmlElement::appendChild(std::string name) {
    return appendChild(std::make_unique<XmlElement>(std::move(name)));
}

XmlElement& XmlElement::appendChild(std::unique_ptr<XmlElement> child) {
    children_.push_back(std::move(child));
    return *children_.back();
}

XmlElement* XmlElement::findChild(std::string_view name) {
    for (auto& child : children_) {
        if (child->name_ == name) {
            return child.get();
        }
    }
    return nullptr;
}

const XmlElement* XmlElement::findChild(std::string_view name) const {
    for (const auto& child : children_) {
        if (child->name_ == name) {
            return child.get();
        }
    }
    return nullptr;
}

namespace {

// Appends text the way a text-mode file on the original platform stores it:
// every line feed becomes CR LF.
void put(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
}

void putIndent(std::string& out, std::size_t level) {
    out.append(level * 3, ' ');
}

// Writes the opening tag and, for an element with contents, nothing more: the
// contents follow the children on the closing line. Returns false when the
// element closed itself and needs no closing tag.
bool openElement(std::string& out, const XmlElement& element, std::size_t level, bool isRoot) {
    putIndent(out, level);
    out += '<';
    put(out, element.name());
    for (const XmlAttribute& a : element.attributes()) {
        out += ' ';
        put(out, a.name);
        out += "=\"";
        put(out, a.value);
        out += '"';
    }
    if (!element.hasContents() && element.children().empty() && !isRoot) {
        out += "/>\r\n";
        return false;
    }
    out += '>';
    if (!element.hasContents()) {
        out += "\r\n";
    }
    return true;
}

void closeElement(std::string& out, const XmlElement& element, std::size_t level) {
    if (element.hasContents()) {
        put(out, element.contents());
    } else {
        putIndent(out, level);
    }
    out += "</";
    put(out, element.name());
    out += ">\r\n";
}

} // namespace

std::string writeXmlDocument(const XmlDeclaration& declaration, const XmlElement& root) {
    std::string out;
    out += "<?xml version=\"";
    put(out, declaration.version);
    out += "\" encoding=\"";
    put(out, declaration.encoding);
    out += "\" standalone=\"";
    put(out, declaration.standalone);
    out += "\"?>\r\n\r\n";

    // An explicit stack instead of recursion: the depth of a tree built in
    // code is not bounded by any parser limit.
    struct Frame {
        const XmlElement* element;
        std::size_t level;
        std::size_t nextChild;
    };
    std::vector<Frame> stack;
    if (openElement(out, root, 0, true)) {
        stack.push_back({&root, 0, 0});
    }
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.nextChild < top.element->children().size()) {
            const XmlElement& child = *top.element->children()[top.nextChild++];
            const std::size_t level = top.level + 1;
            if (openElement(out, child, level, false)) {
                stack.push_back({&child, level, 0});
            }
        } else {
            closeElement(out, *top.element, top.level);
            stack.pop_back();
        }
    }
    return out;
}

EString escapeXmlText(const EString& text) {
    std::u16string out;
    out.reserve(text.length());
    for (char16_t c : text.str()) {
        switch (c) {
        case u'\t':
            out += u"&#9;";
            break;
        case u'\n':
            out += u"&#10;";
            break;
        case u'\r':
            out += u"&#13;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
    return EString(std::move(out));
}

} // namespace Foundation
