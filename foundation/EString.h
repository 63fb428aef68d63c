#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

class EString;
using EStringList = std::vector<EString>;

// The one string type of the system: UTF-16 text in native byte order.
// Characters outside the 16-bit range are kept as surrogate pairs, so titles
// with emoji survive a round trip; lengths and positions count 16-bit units.
//
// toUtf8, toAnsi and fromAnsi return pointers into per-object caches that stay
// valid until the next such call on the same object or its destruction. Those
// calls write the caches, so even they must not run on one object from two
// threads at once. An EString has no lock.
class EString {
public:
    using size_type = std::size_t;
    static constexpr size_type npos = static_cast<size_type>(-1);

    EString() = default;
    EString(const char16_t* text);     // NOLINT: implicit on purpose, u"" literals are our keys
    EString(std::u16string text);      // NOLINT
    EString(std::u16string_view text); // NOLINT
    explicit EString(const std::wstring& text);
    // Narrow text in the system character set: UTF-8 on this platform,
    // whatever the locale says.
    explicit EString(const char* narrow);

    [[nodiscard]] static EString fromUtf8(const char* utf8);
    [[nodiscard]] static EString fromUtf8(std::string_view utf8);
    // Text that names no character set, as stations send titles: UTF-8 when
    // the bytes are valid UTF-8, else Windows-1252 (Latin-1 and its
    // superset), so accents of old servers survive instead of being dropped.
    [[nodiscard]] static EString fromUtf8OrWindows1252(std::string_view bytes);

    // The conversions never fail: invalid input is dropped and the rest
    // converts. The narrow forms are UTF-8 (see the narrow constructor).
    const char* toUtf8();
    const char* toAnsi();                     // this object's own text
    const char* toAnsi(const char16_t* text); // any text, cached here
    const char16_t* fromAnsi(const char* narrow);

    // Cache-free forms for code that wants an owned result.
    [[nodiscard]] std::string utf8() const;
    [[nodiscard]] std::string ansi() const;

    [[nodiscard]] const char16_t* c_str() const { return text_.c_str(); }
    [[nodiscard]] const std::u16string& str() const { return text_; }
    [[nodiscard]] size_type length() const { return text_.size(); }
    [[nodiscard]] bool isEmpty() const { return text_.empty(); }
    [[nodiscard]] char16_t operator[](size_type i) const { return text_[i]; }
    // Empty when pos is past the end (no exception, unlike std::u16string).
    [[nodiscard]] EString substr(size_type pos, size_type count = npos) const;
    void clear() { text_.clear(); }
    void append(const char16_t* text) { text_ += text; }
    void append(const EString& text) { text_ += text.text_; }
    void append(char16_t c) { text_ += c; }

    EString& operator+=(const EString& other) {
        text_ += other.text_;
        return *this;
    }
    EString& operator+=(const char16_t* other) {
        text_ += other;
        return *this;
    }
    EString& operator+=(char16_t c) {
        text_ += c;
        return *this;
    }

    // printf-style formatting into at most 1023 characters (longer output is
    // cut, never in the middle of a surrogate pair). %s and %ls take
    // const char16_t*, %hs takes UTF-8 const char*; width and precision count
    // 16-bit units. %c takes an int character and %lc a wint_t code point.
    // %n consumes its pointer and stores nothing. Every other conversion,
    // with its flags, width, precision and length modifier, behaves as printf.
    EString& format(const char16_t* fmt, ...);

    size_type replaceAll(const EString& find, const EString& replacement);
    size_type replaceChar(char16_t find, char16_t replacement);

    void trimLeft(const char16_t* set);
    void trimRight(const char16_t* set);
    void trim(const char16_t* set);

    // Maximal runs of characters not in the set; never empty tokens.
    [[nodiscard]] EStringList split(const char16_t* set) const;

    // towlower of the current locale on each unit; surrogates stay as they are.
    void toLower();

    // Searches return npos when nothing is found.
    [[nodiscard]] size_type find(const char16_t* needle, size_type start = 0) const;
    [[nodiscard]] size_type find(char16_t c, size_type start = 0) const;
    [[nodiscard]] size_type findLast(char16_t c) const;
    [[nodiscard]] size_type findNoCase(const char16_t* needle, size_type start = 0) const;

    [[nodiscard]] bool equals(const char16_t* other) const;
    // Case-insensitive comparison in the manner of wcscasecmp(other, *this),
    // unit by unit after towlower: negative when the ARGUMENT sorts first,
    // positive when this string does, 0 when they are equal ignoring case.
    [[nodiscard]] int compareNoCase(const char16_t* other) const;
    [[nodiscard]] int compareNoCase(const EString& other) const;
    [[nodiscard]] bool startsWith(const char16_t* prefix) const;
    [[nodiscard]] bool endsWith(const char16_t* suffix) const;

    // Plain comparison of the 16-bit units (upper case sorts before lower).
    friend bool operator==(const EString& a, const EString& b) { return a.text_ == b.text_; }
    friend auto operator<=>(const EString& a, const EString& b) { return a.text_ <=> b.text_; }

private:
    std::u16string text_;
    std::string narrowCache_;
    std::u16string wideCache_;
};

EString operator+(const EString& a, const EString& b);
EString operator+(const EString& a, const char16_t* b);
EString operator+(const char16_t* a, const EString& b);

} // namespace Foundation
