#include "foundation/EString.h"

#include "foundation/TextCodec.h"

#include <cstdint>
#include <cwctype>
#include <utility>

namespace Foundation {

namespace {

std::u16string_view viewOf(const char16_t* text) {
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

bool inSet(char16_t c, std::u16string_view set) {
    return set.find(c) != std::u16string_view::npos;
}

bool isSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// towlower on one 16-bit unit; surrogate halves and mappings that would leave
// the 16-bit range keep the unit as it is.
char16_t lowerUnit(char16_t c) {
    if (isSurrogate(c)) {
        return c;
    }
    const std::wint_t lowered = std::towlower(static_cast<std::wint_t>(c));
    if (lowered > 0xFFFF || isSurrogate(static_cast<char16_t>(lowered))) {
        return c;
    }
    return static_cast<char16_t>(lowered);
}

std::u16string lowered(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        c = lowerUnit(c);
    }
    return out;
}

// wcscasecmp(a, b) over 16-bit units: the first differing lowered unit
// decides, and a text that is a prefix of the other sorts first.
int compareLowered(std::u16string_view a, std::u16string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t la = lowerUnit(a[i]);
        const char16_t lb = lowerUnit(b[i]);
        if (la != lb) {
            return la < lb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

EString::EString(const char16_t* text) : text_(viewOf(text)) {}

EString::EString(std::u16string text) : text_(std::move(text)) {}

EString::EString(std::u16string_view text) : text_(text) {}

EString::EString(const std::wstring& text) {
    text_.reserve(text.size());
    for (const wchar_t wc : text) {
        const auto cp = static_cast<std::uint32_t>(wc);
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue; // Not a character on its own: dropped like invalid UTF-8.
        }
        if (cp < 0x10000) {
            text_ += static_cast<char16_t>(cp);
        } else if (cp <= 0x10FFFF) {
            text_ += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            text_ += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
}

EString::EString(const char* narrow) {
    fromAnsi(narrow);
    text_ = wideCache_;
}

EString EString::fromUtf8(const char* utf8) {
    return fromUtf8(utf8 != nullptr ? std::string_view(utf8) : std::string_view());
}

EString EString::fromUtf8(std::string_view utf8) {
    return EString(TextCodec::utf8ToUtf16(utf8));
}

EString EString::fromUtf8OrWindows1252(std::string_view bytes) {
    return EString(TextCodec::utf8OrWindows1252ToUtf16(bytes));
}

const char* EString::toUtf8() {
    narrowCache_ = TextCodec::utf16ToUtf8(text_);
    return narrowCache_.c_str();
}

const char* EString::toAnsi() {
    narrowCache_ = TextCodec::utf16ToNarrow(text_);
    return narrowCache_.c_str();
}

const char* EString::toAnsi(const char16_t* text) {
    narrowCache_ = TextCodec::utf16ToNarrow(viewOf(text));
    return narrowCache_.c_str();
}

const char16_t* EString::fromAnsi(const char* narrow) {
    wideCache_ =
        TextCodec::narrowToUtf16(narrow != nullptr ? std::string_view(narrow) : std::string_view());
    return wideCache_.c_str();
}

std::string EString::utf8() const {
    return TextCodec::utf16ToUtf8(text_);
}

std::string EString::ansi() const {
    return TextCodec::utf16ToNarrow(text_);
}

EString EString::substr(size_type pos, size_type count) const {
    if (pos >= text_.size()) {
        return {};
    }
    return EString(text_.substr(pos, count));
}

EString::size_type EString::replaceAll(const EString& find, const EString& replacement) {
    if (find.text_.empty()) {
        return 0;
    }
    size_type count = 0;
    size_type pos = text_.find(find.text_);
    if (pos == std::u16string::npos) {
        return 0;
    }
    // Built into a new string so that many replacements stay linear.
    std::u16string result;
    result.reserve(text_.size());
    size_type copied = 0;
    while (pos != std::u16string::npos) {
        result.append(text_, copied, pos - copied);
        result += replacement.text_;
        copied = pos + find.text_.size();
        ++count;
        pos = text_.find(find.text_, copied);
    }
    result.append(text_, copied, std::u16string::npos);
    text_ = std::move(result);
    return count;
}

EString::size_type EString::replaceChar(char16_t find, char16_t replacement) {
    size_type count = 0;
    for (char16_t& c : text_) {
        if (c == find) {
            c = replacement;
            ++count;
        }
    }
    return count;
}

void EString::trimLeft(const char16_t* set) {
    const std::u16string_view chars = viewOf(set);
    size_type start = 0;
    while (start < text_.size() && inSet(text_[start], chars)) {
        ++start;
    }
    text_.erase(0, start);
}

void EString::trimRight(const char16_t* set) {
    const std::u16string_view chars = viewOf(set);
    size_type end = text_.size();
    while (end > 0 && inSet(text_[end - 1], chars)) {
        --end;
    }
    text_.erase(end);
}

void EString::trim(const char16_t* set) {
    trimLeft(set);
    trimRight(set);
}

EStringList EString::split(const char16_t* set) const {
    const std::u16string_view chars = viewOf(set);
    EStringList tokens;
    size_type pos = 0;
    const size_type size = text_.size();
    for (;;) {
        while (pos < size && inSet(text_[pos], chars)) {
            ++pos;
        }
        if (pos >= size) {
            break;
        }
        size_type end = pos;
        while (end < size && !inSet(text_[end], chars)) {
            ++end;
        }
        tokens.emplace_back(std::u16string_view(text_).substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

void EString::toLower() {
    for (char16_t& c : text_) {
        c = lowerUnit(c);
    }
}

EString::size_type EString::find(const char16_t* needle, size_type start) const {
    return text_.find(viewOf(needle), start);
}

EString::size_type EString::find(char16_t c, size_type start) const {
    return text_.find(c, start);
}

EString::size_type EString::findLast(char16_t c) const {
    return text_.rfind(c);
}

EString::size_type EString::findNoCase(const char16_t* needle, size_type start) const {
    return lowered(text_).find(lowered(viewOf(needle)), start);
}

bool EString::equals(const char16_t* other) const {
    return text_ == viewOf(other);
}

int EString::compareNoCase(const char16_t* other) const {
    return compareLowered(viewOf(other), text_);
}

int EString::compareNoCase(const EString& other) const {
    return compareLowered(other.text_, text_);
}

bool EString::startsWith(const char16_t* prefix) const {
    return std::u16string_view(text_).starts_with(viewOf(prefix));
}

bool EString::endsWith(const char16_t* suffix) const {
    return std::u16string_view(text_).ends_with(viewOf(suffix));
}

EString operator+(const EString& a, const EString& b) {
    return EString(a.str() + b.str());
}

EString operator+(const EString& a, const char16_t* b) {
    EString result(a.str());
    if (b != nullptr) {
        result.append(b);
    }
    return result;
}

EString operator+(const char16_t* a, const EString& b) {
    EString result(a);
    result.append(b);
    return result;
}

} // namespace Foundation
