// EString::format: printf with 16-bit format text. Numbers go through the C
// library's snprintf one conversion at a time, so every flag, width and length
// modifier means what it means there; strings are ours because %s and %ls
// take 16-bit text and %hs takes UTF-8.
#include "foundation/EString.h"
#include "foundation/TextCodec.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace Foundation {

namespace {

constexpr std::size_t kMaxChars = 1023;
// Widths and precisions beyond this change nothing that survives the cut
// (even a long double's exact decimal expansion is shorter) and keep
// snprintf away from its int overflow.
constexpr int kMaxWidth = 65536;

// va_list may be an array type; wrapping it lets the helpers below share one
// argument cursor by reference.
struct ArgCursor {
    va_list list;
};

enum class Length { None, Char, Short, Long, LongLong, IntMax, Size, PtrDiff, LongDouble };

struct Directive {
    std::string flags;
    bool leftAlign = false;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    const char* lengthText = "";
    char conversion = 0;
};

class Formatter {
public:
    explicit Formatter(ArgCursor& args) : args_(args) {}

    std::u16string run(std::u16string_view fmt);

private:
    // Parses the conversion that starts after the '%' at `pos`; returns the
    // position after it, or npos when the format ends inside it.
    std::size_t parseDirective(std::u16string_view fmt, std::size_t pos, Directive& directive);
    void convert(const Directive& directive, std::u16string_view directiveText);
    void putString(const Directive& directive, std::u16string_view text);
    void putCharacter(const Directive& directive, std::uint32_t cp);
    template <typename T> void putNumber(const Directive& directive, T value);
    void put(std::u16string_view text);
    void putPadding(std::size_t count);
    [[nodiscard]] bool full() const { return cut_ || out_.size() >= kMaxChars; }

    ArgCursor& args_;
    std::u16string out_;
    bool cut_ = false;
};

int readNumber(std::u16string_view fmt, std::size_t& pos) {
    int value = 0;
    while (pos < fmt.size() && fmt[pos] >= u'0' && fmt[pos] <= u'9') {
        value = value * 10 + (fmt[pos] - u'0');
        if (value > kMaxWidth) {
            value = kMaxWidth;
        }
        ++pos;
    }
    return value;
}

std::u16string widen(const char* bytes, std::size_t size) {
    std::u16string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            // A locale's grouping or decimal mark outside ASCII.
            return TextCodec::localeToUtf16(std::string_view(bytes, size));
        }
        out += static_cast<char16_t>(byte);
    }
    return out;
}

std::u16string Formatter::run(std::u16string_view fmt) {
    std::size_t pos = 0;
    while (pos < fmt.size() && !full()) {
        const std::size_t percent = fmt.find(u'%', pos);
        if (percent == std::u16string_view::npos) {
            put(fmt.substr(pos));
            break;
        }
        put(fmt.substr(pos, percent - pos));
        Directive directive;
        const std::size_t end = parseDirective(fmt, percent + 1, directive);
        if (end == std::u16string_view::npos) {
            put(fmt.substr(percent)); // A lone '%' at the end stays as written.
            break;
        }
        convert(directive, fmt.substr(percent, end - percent));
        pos = end;
    }
    return std::move(out_);
}

std::size_t Formatter::parseDirective(std::u16string_view fmt, std::size_t pos,
                                      Directive& directive) {
    while (pos < fmt.size() &&
           std::u16string_view(u"-+ #0'I").find(fmt[pos]) != std::u16string_view::npos) {
        if (fmt[pos] == u'-') {
            directive.leftAlign = true;
        }
        directive.flags += static_cast<char>(fmt[pos]);
        ++pos;
    }
    if (pos < fmt.size() && fmt[pos] == u'*') {
        const int width = va_arg(args_.list, int);
        if (width < 0) {
            directive.leftAlign = true;
            directive.flags += '-';
            directive.width = width < -kMaxWidth ? kMaxWidth : -width;
        } else {
            directive.width = width > kMaxWidth ? kMaxWidth : width;
        }
        ++pos;
    } else if (pos < fmt.size() && fmt[pos] >= u'1' && fmt[pos] <= u'9') {
        directive.width = readNumber(fmt, pos);
    }
    if (pos < fmt.size() && fmt[pos] == u'.') {
        ++pos;
        if (pos < fmt.size() && fmt[pos] == u'*') {
            const int precision = va_arg(args_.list, int);
            directive.precision =
                precision < 0 ? -1 : (precision > kMaxWidth ? kMaxWidth : precision);
            ++pos;
        } else {
            directive.precision = readNumber(fmt, pos);
        }
    }
    struct Modifier {
        std::u16string_view text;
        Length length;
        const char* narrow;
    };
    static constexpr std::array<Modifier, 9> kModifiers{{
        {u"hh", Length::Char, "hh"},
        {u"h", Length::Short, "h"},
        {u"ll", Length::LongLong, "ll"},
        {u"l", Length::Long, "l"},
        {u"q", Length::LongLong, "ll"},
        {u"j", Length::IntMax, "j"},
        {u"z", Length::Size, "z"},
        {u"t", Length::PtrDiff, "t"},
        {u"L", Length::LongDouble, "L"},
    }};
    for (const Modifier& modifier : kModifiers) {
        if (fmt.substr(pos).starts_with(modifier.text)) {
            directive.length = modifier.length;
            directive.lengthText = modifier.narrow;
            pos += modifier.text.size();
            break;
        }
    }
    if (pos >= fmt.size()) {
        return std::u16string_view::npos;
    }
    directive.conversion = fmt[pos] < 0x80 ? static_cast<char>(fmt[pos]) : '\x7f';
    return pos + 1;
}

void Formatter::convert(const Directive& directive, std::u16string_view directiveText) {
    using SignedSize = std::make_signed_t<std::size_t>;
    using UnsignedPtrDiff = std::make_unsigned_t<std::ptrdiff_t>;
    switch (directive.conversion) {
    case '%':
        put(u"%");
        return;
    case 's':
        if (directive.length == Length::Short) {
            const char* utf8 = va_arg(args_.list, const char*);
            putString(directive,
                      utf8 != nullptr ? TextCodec::utf8ToUtf16(utf8) : std::u16string(u"(null)"));
        } else {
            const char16_t* text = va_arg(args_.list, const char16_t*);
            if (text == nullptr) {
                putString(directive, u"(null)");
            } else {
                // With a precision the text need not be terminated, as in printf.
                std::size_t size = 0;
                const auto limit = directive.precision < 0
                                       ? static_cast<std::size_t>(-1)
                                       : static_cast<std::size_t>(directive.precision);
                while (size < limit && text[size] != u'\0') {
                    ++size;
                }
                putString(directive, std::u16string_view(text, size));
            }
        }
        return;
    case 'c':
        if (directive.length == Length::Long) {
            putCharacter(directive, static_cast<std::uint32_t>(va_arg(args_.list, std::wint_t)));
        } else {
            putCharacter(directive, static_cast<std::uint32_t>(va_arg(args_.list, int)));
        }
        return;
    case 'n':
        // Writing through an argument is a classic format-string hole; the
        // pointer is consumed and nothing is stored.
        static_cast<void>(va_arg(args_.list, void*));
        return;
    case 'd':
    case 'i':
        switch (directive.length) {
        case Length::Long:
            putNumber(directive, va_arg(args_.list, long));
            break;
        case Length::LongLong:
        case Length::LongDouble:
            putNumber(directive, va_arg(args_.list, long long));
            break;
        case Length::IntMax:
            putNumber(directive, va_arg(args_.list, std::intmax_t));
            break;
        case Length::Size:
            putNumber(directive, va_arg(args_.list, SignedSize));
            break;
        case Length::PtrDiff:
            putNumber(directive, va_arg(args_.list, std::ptrdiff_t));
            break;
        default:
            putNumber(directive, va_arg(args_.list, int));
            break;
        }
        return;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        switch (directive.length) {
        case Length::Long:
            putNumber(directive, va_arg(args_.list, unsigned long));
            break;
        case Length::LongLong:
        case Length::LongDouble:
            putNumber(directive, va_arg(args_.list, unsigned long long));
            break;
        case Length::IntMax:
            putNumber(directive, va_arg(args_.list, std::uintmax_t));
            break;
        case Length::Size:
            putNumber(directive, va_arg(args_.list, std::size_t));
            break;
        case Length::PtrDiff:
            putNumber(directive, va_arg(args_.list, UnsignedPtrDiff));
            break;
        default:
            putNumber(directive, va_arg(args_.list, unsigned int));
            break;
        }
        return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (directive.length == Length::LongDouble) {
            putNumber(directive, va_arg(args_.list, long double));
        } else {
            putNumber(directive, va_arg(args_.list, double));
        }
        return;
    case 'p':
        putNumber(directive, va_arg(args_.list, void*));
        return;
    default:
        put(directiveText); // Unknown conversions are shown as written, as glibc does.
        return;
    }
}

void Formatter::putString(const Directive& directive, std::u16string_view text) {
    if (directive.precision >= 0 && text.size() > static_cast<std::size_t>(directive.precision)) {
        text = text.substr(0, static_cast<std::size_t>(directive.precision));
    }
    const std::size_t padding =
        directive.width > 0 && text.size() < static_cast<std::size_t>(directive.width)
            ? directive.width - text.size()
            : 0;
    if (!directive.leftAlign) {
        putPadding(padding);
    }
    put(text);
    if (directive.leftAlign) {
        putPadding(padding);
    }
}

void Formatter::putCharacter(const Directive& directive, std::uint32_t cp) {
    std::u16string text;
    if (cp < 0x10000) {
        text += static_cast<char16_t>(cp);
    } else if (cp <= 0x10FFFF) {
        text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    Directive plain = directive;
    plain.precision = -1;
    putString(plain, text);
}

template <typename T> void Formatter::putNumber(const Directive& directive, T value) {
    std::string conversion = "%" + directive.flags;
    if (directive.width >= 0) {
        conversion += std::to_string(directive.width);
    }
    if (directive.precision >= 0) {
        // Appended in two steps: g++ 12 at -O3 warns falsely (-Wrestrict) on "." + string.
        conversion += '.';
        conversion += std::to_string(directive.precision);
    }
    conversion += directive.lengthText;
    conversion += directive.conversion;
    // Room for what is left of the output even if every character took four
    // bytes in the locale's character set; snprintf cuts the rest.
    std::array<char, 4 * (kMaxChars + 1)> buffer{};
#if defined(__GNUC__)
#pragma GCC diagnostic push
// The conversion is rebuilt from the caller's format one directive at a time.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    const int written = std::snprintf(buffer.data(), buffer.size(), conversion.c_str(), value);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    if (written <= 0) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(written) < buffer.size()
                                 ? static_cast<std::size_t>(written)
                                 : buffer.size() - 1;
    put(widen(buffer.data(), size));
}

void Formatter::put(std::u16string_view text) {
    if (cut_) {
        return;
    }
    const std::size_t room = kMaxChars - out_.size();
    if (text.size() <= room) {
        out_ += text;
        return;
    }
    std::size_t keep = room;
    // Never leave the first half of a surrogate pair at the cut.
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) {
        --keep;
    }
    out_ += text.substr(0, keep);
    cut_ = true;
}

void Formatter::putPadding(std::size_t count) {
    const std::size_t room = kMaxChars - out_.size();
    if (cut_) {
        return;
    }
    if (count > room) {
        out_.append(room, u' ');
        cut_ = true;
        return;
    }
    out_.append(count, u' ');
}

} // namespace

EString& EString::format(const char16_t* fmt, ...) {
    ArgCursor args;
    va_start(args.list, fmt);
    Formatter formatter(args);
    text_ = formatter.run(fmt != nullptr ? std::u16string_view(fmt) : std::u16string_view());
    va_end(args.list);
    return *this;
}

} // namespace Foundation
