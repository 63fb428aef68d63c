#include "foundation/EConfig.h"

#include "foundation/AtomicFile.h"
#include "foundation/XmlTree.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

namespace Foundation {

namespace {

// A settings or language file is a few kilobytes; refusing anything huge keeps
// a wrong path (a device, a disk image) from eating memory.
constexpr long kMaxFileSize = 64L * 1024 * 1024;

// Leading white space as the C library's wide-text conversions skip it.
bool isConversionSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Base-10 conversion of the kind wcstol does: white space, an optional sign,
// then digits up to the first non-digit; out-of-range values clamp to the
// 32-bit limits. Text without digits gives 0.
std::int32_t parseInt(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isConversionSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Saturates just past the 32-bit range, which the clamp below maps to the
    // limit whatever further digits follow.
    constexpr std::int64_t kSaturated = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 2;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - u'0');
        if (magnitude > kSaturated) {
            magnitude = kSaturated;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::uint32_t hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return static_cast<std::uint32_t>(c - u'0');
    }
    if (c >= u'a' && c <= u'f') {
        return static_cast<std::uint32_t>(c - u'a' + 10);
    }
    if (c >= u'A' && c <= u'F') {
        return static_cast<std::uint32_t>(c - u'A' + 10);
    }
    return 0;
}

// "#rrggbb" after trimming; every character that is not a hexadecimal digit
// counts as 0, and so does every missing one, so "#fff" reads as "#fff000".
std::uint32_t parseColor(const EString& value) {
    EString text = value;
    text.trimLeft(u" #");
    text.trimRight(u" \t\n\r");
    auto digit = [&text](std::size_t i) { return i < text.length() ? hexDigit(text[i]) : 0U; };
    const std::uint32_t red = digit(0) * 16 + digit(1);
    const std::uint32_t green = digit(2) * 16 + digit(3);
    const std::uint32_t blue = digit(4) * 16 + digit(5);
    return red | (green << 8) | (blue << 16);
}

EString fromAscii(const char* text) {
    std::u16string out;
    for (const char* p = text; *p != '\0'; ++p) {
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    return EString(std::move(out));
}

bool readFile(const std::string& path, std::string& bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        return false;
    }
    char buffer[16384];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        if (bytes.size() > static_cast<std::size_t>(kMaxFileSize)) {
            return false;
        }
        if (n < sizeof buffer) {
            return std::ferror(file.get()) == 0;
        }
    }
}

} // namespace

EConfig::EConfig()
    : typeNames_{{u"int", TypeInt},     {u"uint", TypeInt},    {u"bool", TypeBool},
                 {u"color", TypeColor}, {u"point", TypePoint}, {u"string", TypeString}} {}

EConfig::EConfig(const EConfig& other)
    : typeNames_(other.typeNames_), entries_(other.entries_), rootName_(other.rootName_),
      target_(other.target_), version_(other.version_) {}

EConfig& EConfig::operator=(const EConfig& other) {
    if (this != &other) {
        entries_ = other.entries_;
        rootName_ = other.rootName_;
        target_ = other.target_;
        version_ = other.version_;
    }
    return *this;
}

EString EConfig::getValue(const EString& key, EConfigType type) const {
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.type != type) {
        return EString();
    }
    return it->second.value;
}

void EConfig::setValue(const EString& key, EConfigType type, const EString& value) {
    EConfigEntry& entry = entries_[key];
    entry.type = type;
    entry.value = value;
}

std::int32_t EConfig::getInt(const EString& key) const {
    return parseInt(getValue(key, TypeInt).str());
}

bool EConfig::getBool(const EString& key) const {
    EString text = getValue(key, TypeBool);
    text.trim(u" \t\n\r");
    return text.equals(u"true") || text.equals(u"1");
}

EString EConfig::getString(const EString& key) const {
    return getValue(key, TypeString);
}

std::uint32_t EConfig::getColor(const EString& key) const {
    return parseColor(getValue(key, TypeColor));
}

EPoint EConfig::getPoint(const EString& key) const {
    const EStringList tokens = getValue(key, TypePoint).split(u" (,)");
    if (tokens.size() < 2) {
        return EPoint{};
    }
    return EPoint{parseInt(tokens[0].str()), parseInt(tokens[1].str())};
}

void EConfig::setInt(const EString& key, std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    setValue(key, TypeInt, fromAscii(text));
}

void EConfig::setBool(const EString& key, bool value) {
    setValue(key, TypeBool, value ? u"true" : u"false");
}

void EConfig::setString(const EString& key, const EString& value) {
    setValue(key, TypeString, value);
}

void EConfig::setColor(const EString& key, std::uint32_t color) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color & 0xffU, (color >> 8) & 0xffU,
                  (color >> 16) & 0xffU);
    setValue(key, TypeColor, fromAscii(text));
}

void EConfig::setPoint(const EString& key, EPoint value) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d)", static_cast<int>(value.x),
                  static_cast<int>(value.y));
    setValue(key, TypePoint, fromAscii(text));
}

void EConfig::addConfigurable(EConfigurable* configurable) {
    configurables_.push_back(configurable);
}

void EConfig::removeConfigurable(EConfigurable* configurable) {
    for (auto it = configurables_.begin(); it != configurables_.end(); ++it) {
        if (*it == configurable) {
            configurables_.erase(it);
            return;
        }
    }
}

// Indexing instead of iterators: a configurable may register or remove
// objects while it is being called.
void EConfig::readAll() {
    for (std::size_t i = 0; i < configurables_.size(); ++i) {
        configurables_[i]->readConfig(*this);
    }
}

void EConfig::writeAll() {
    for (std::size_t i = 0; i < configurables_.size(); ++i) {
        configurables_[i]->writeConfig(*this);
    }
}

const char16_t* EConfig::typeName(EConfigType type) {
    switch (type) {
    case TypeInt:
        return u"int";
    case TypeBool:
        return u"bool";
    case TypeColor:
        return u"color";
    case TypePoint:
        return u"point";
    case TypeUnknown:
    case TypeString:
        break;
    }
    return u"string";
}

bool EConfig::load(const EString& path) {
    std::string bytes;
    if (!readFile(path.utf8(), bytes)) {
        return false;
    }
    return loadFromMemory(bytes);
}

bool EConfig::loadFromMemory(std::string_view bytes) {
    // A file nesting deeper than the key limit is refused as a whole, like a
    // malformed one: the parser stops at the first element that is too deep.
    const std::unique_ptr<XmlElement> root = parseXmlDocument(bytes, kMaxGroupDepth + 1);
    if (!root) {
        return false;
    }
    rootName_ = EString::fromUtf8(root->name());
    if (const std::string* target = root->attribute("target")) {
        target_ = EString::fromUtf8(*target);
    }
    if (const std::string* version = root->attribute("version")) {
        version_ = EString::fromUtf8(*version);
    }

    // Depth first in document order. An element with children is a group
    // (its own text and attributes play no part); every other one is a leaf.
    struct Frame {
        const XmlElement* group;
        std::size_t nextChild;
    };
    std::vector<Frame> stack{{root.get(), 0}};
    EString prefix;                         // open groups below the root, each with a '/'
    std::vector<std::size_t> prefixLengths; // prefix length before each open group
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.nextChild == top.group->children().size()) {
            if (!prefixLengths.empty()) {
                prefix = prefix.substr(0, prefixLengths.back());
                prefixLengths.pop_back();
            }
            stack.pop_back();
            continue;
        }
        const XmlElement& element = *top.group->children()[top.nextChild++];
        const EString name = EString::fromUtf8(element.name());
        if (!element.children().empty()) {
            prefixLengths.push_back(prefix.length());
            prefix += name;
            prefix += u'/';
            stack.push_back({&element, 0});
            continue;
        }
        EConfigType type = TypeString;
        if (const std::string* typeText = element.attribute("type")) {
            const auto it = typeNames_.find(EString::fromUtf8(*typeText));
            type = it != typeNames_.end() ? it->second : TypeUnknown;
        }
        setValue(prefix + name, type,
                 element.hasContents() ? EString::fromUtf8(element.contents()) : EString());
    }
    readAll();
    return true;
}

bool EConfig::save(const EString& path, const EString& encoding, const EString& xmlVersion) {
    writeAll();
    return writeFileAtomically(path, toXml(encoding, xmlVersion), kFileModePrivate);
}

std::string EConfig::toXml(const EString& encoding, const EString& xmlVersion) const {
    XmlDeclaration declaration{xmlVersion.utf8(), encoding.utf8(), "yes"};
    XmlElement root(rootName_.utf8());
    // Escaped although the root texts are usually plain: a target or version
    // read from a file may hold '&' or '"', and written raw they would make
    // the file unreadable.
    root.setAttribute("target", escapeXmlText(target_).utf8());
    root.setAttribute("version", escapeXmlText(version_).utf8());

    // The first child of each name under each element, so that groups are
    // found without scanning long lists of siblings. Leaves are recorded too:
    // a key "A/B" after a key "A" puts B inside the leaf A, as it always has.
    std::map<std::pair<const XmlElement*, std::string>, XmlElement*> firstChild;
    auto append = [&firstChild](XmlElement& parent, std::string name) -> XmlElement& {
        XmlElement& child = parent.appendChild(name);
        firstChild.try_emplace({&parent, std::move(name)}, &child);
        return child;
    };

    for (const auto& [key, entry] : entries_) {
        const EStringList components = key.split(u"/");
        // A key the file could not hold is left out rather than making the
        // whole file unreadable: load refuses files nested that deep.
        if (components.empty() || components.size() > kMaxGroupDepth + 1) {
            continue;
        }
        XmlElement* parent = &root;
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            std::string name = components[i].utf8();
            const auto it = firstChild.find({parent, name});
            parent = it != firstChild.end() ? it->second : &append(*parent, std::move(name));
        }
        XmlElement& leaf = append(*parent, components.back().utf8());
        leaf.setAttribute("type", EString(typeName(entry.type)).utf8());
        leaf.setContents(escapeXmlText(entry.value).utf8());
    }
    return writeXmlDocument(declaration, root);
}

} // namespace Foundation
