#include "foundation/TextCodec.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace Foundation::TextCodec {

namespace {

constexpr char16_t kHighSurrogateFirst = 0xD800;
constexpr char16_t kLowSurrogateFirst = 0xDC00;
constexpr char16_t kLowSurrogateLast = 0xDFFF;

bool isHighSurrogate(char16_t u) {
    return u >= kHighSurrogateFirst && u < kLowSurrogateFirst;
}
bool isLowSurrogate(char16_t u) {
    return u >= kLowSurrogateFirst && u <= kLowSurrogateLast;
}

// The iconv name of our 16-bit text: the host's byte order, no byte-order mark.
const char* utf16Name() {
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// Converts `size` bytes with a fresh converter. `unit` is the size of one
// input character, used to step over input that iconv refuses even though
// //IGNORE asked it to drop invalid sequences.
std::string iconvConvert(const std::string& to, const char* from, const char* in, std::size_t size,
                         std::size_t unit) {
    const std::string target = to + "//TRANSLIT//IGNORE";
    iconv_t cd = iconv_open(target.c_str(), from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    std::string out(size * 2 + 16, '\0');
    std::size_t used = 0;
    // iconv's prototype takes non-const input although it never writes it.
    char* inPtr = const_cast<char*>(in);
    std::size_t inLeft = size;
    bool flushing = false;
    for (;;) {
        char* outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        const char* inBefore = inPtr;
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                            : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const bool madeProgress = inPtr != inBefore || out.data() + used != outPtr;
        used = static_cast<std::size_t>(outPtr - out.data());
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing) {
                break;
            }
            flushing = true;
            continue;
        }
        const int error = errno;
        if (error == E2BIG) {
            out.resize(out.size() * 2);
        } else if (error == EILSEQ && !flushing && inLeft > 0) {
            // With //IGNORE glibc reports EILSEQ after skipping bad input;
            // judge by the bytes left, and step over input it got stuck on.
            if (!madeProgress) {
                const std::size_t skip = inLeft < unit ? inLeft : unit;
                inPtr += skip;
                inLeft -= skip;
            }
        } else if (error == EILSEQ && !flushing) {
            flushing = true; // Everything converted; only the report is left.
        } else if (error == EINVAL && !flushing) {
            flushing = true; // A sequence cut short at the end is dropped.
        } else {
            break;
        }
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

std::string localeCharset() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr ? codeset : "";
}

// Windows-1252 at 0x80-0x9F; 0 where the code page defines no character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// One step of UTF-8 decoding: the code point at `i` and the index after it,
// or, when no valid sequence starts there, the index to go on from. An
// invalid piece is dropped whole, and the byte that interrupted a sequence
// starts the next step.
struct Utf8Step {
    std::size_t next = 0;
    std::uint32_t codePoint = 0;
    bool valid = false;
};

Utf8Step decodeAt(const unsigned char* bytes, std::size_t size, std::size_t i) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
        return {i + 1, lead, true};
    }
    // The allowed range of the first continuation byte excludes overlong
    // forms, encoded surrogates and values past U+10FFFF.
    int need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // A stray continuation byte or a lead byte no valid sequence has.
        return {i + 1, 0, false};
    }
    std::uint32_t cp = lead & (0x3Fu >> need);
    std::size_t j = i + 1;
    int got = 0;
    for (; got < need; ++got, ++j) {
        if (j >= size || bytes[j] < low || bytes[j] > high) {
            break;
        }
        cp = (cp << 6) | (bytes[j] & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {j, cp, got == need};
}

} // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    // Never more units than bytes: written through a pointer, shrunk at the end.
    std::u16string out(utf8.size(), u'\0');
    char16_t* dest = out.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const Utf8Step step = decodeAt(bytes, utf8.size(), i);
        i = step.next;
        if (!step.valid) {
            continue;
        }
        std::uint32_t cp = step.codePoint;
        if (cp < 0x10000) {
            *dest++ = static_cast<char16_t>(cp);
        } else {
            cp -= 0x10000;
            *dest++ = static_cast<char16_t>(kHighSurrogateFirst + (cp >> 10));
            *dest++ = static_cast<char16_t>(kLowSurrogateFirst + (cp & 0x3FF));
        }
    }
    out.resize(static_cast<std::size_t>(dest - out.data()));
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decodeAt(data, bytes.size(), i);
        if (!step.valid) {
            return false;
        }
        i = step.next;
    }
    return true;
}

std::u16string windows1252ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 || byte > 0x9F) {
            out += static_cast<char16_t>(byte);
        } else if (const char16_t mapped = kWindows1252High[byte - 0x80]; mapped != 0) {
            out += mapped;
        }
    }
    return out;
}

std::u16string utf8OrWindows1252ToUtf16(std::string_view bytes) {
    return isValidUtf8(bytes) ? utf8ToUtf16(bytes) : windows1252ToUtf16(bytes);
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    // At most three bytes per unit (a pair of units makes four).
    std::string out(utf16.size() * 3, '\0');
    char* dest = out.data();
    const std::size_t size = utf16.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t unit = utf16[i];
        std::uint32_t cp = unit;
        if (unit < 0x80) {
            *dest++ = static_cast<char>(unit);
            continue;
        }
        if (isHighSurrogate(unit)) {
            if (i + 1 >= size || !isLowSurrogate(utf16[i + 1])) {
                continue;
            }
            cp = 0x10000 + ((cp - kHighSurrogateFirst) << 10) + (utf16[i + 1] - kLowSurrogateFirst);
            ++i;
        } else if (isLowSurrogate(unit)) {
            continue;
        }
        if (cp < 0x800) {
            *dest++ = static_cast<char>(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            *dest++ = static_cast<char>(0xE0 | (cp >> 12));
            *dest++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        } else {
            *dest++ = static_cast<char>(0xF0 | (cp >> 18));
            *dest++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *dest++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        *dest++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    out.resize(static_cast<std::size_t>(dest - out.data()));
    return out;
}

std::string utf16ToNarrow(std::u16string_view utf16) {
    return utf16ToUtf8(utf16);
}

std::u16string narrowToUtf16(std::string_view narrow) {
    return utf8ToUtf16(narrow);
}

std::u16string localeToUtf16(std::string_view text) {
    const std::string bytes =
        iconvConvert(utf16Name(), localeCharset().c_str(), text.data(), text.size(), 1);
    std::u16string out(bytes.size() / sizeof(char16_t), u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(char16_t));
    return out;
}

} // namespace Foundation::TextCodec
