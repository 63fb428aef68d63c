// Feeds arbitrary bytes through the UTF-8 conversions and the text helpers and
// checks the invariants they promise: valid UTF-8 survives a round trip, our
// decoder drops exactly what glibc's iconv drops, station text that is not
// UTF-8 reads as glibc reads Windows-1252, tokens never hold delimiters, and
// format passes text through unchanged up to its cut.
#include "foundation/EString.h"
#include "fuzz/FuzzCheck.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <string_view>

using Foundation::EString;

namespace {

const char* utf16Name() {
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// glibc's reading of the same bytes in `charset`; `strict` refuses invalid
// input instead of dropping it. Returns false when the input was refused.
bool iconvDecode(std::string_view utf8, bool strict, std::u16string& out,
                 const char* charset = "UTF-8") {
    iconv_t cd =
        iconv_open(strict ? utf16Name() : (std::string(utf16Name()) + "//IGNORE").c_str(), charset);
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
    std::string buffer(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    bool ok = true;
    while (inLeft > 0) {
        const char* before = in;
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (strict || errno != EILSEQ || in == before) {
            ok = strict ? false : errno == EINVAL; // A sequence cut at the end.
            break;
        }
    }
    iconv_close(cd);
    buffer.resize(static_cast<std::size_t>(outPtr - buffer.data()));
    out.assign(buffer.size() / 2, u'\0');
    std::memcpy(out.data(), buffer.data(), out.size() * 2);
    return ok && inLeft == 0;
}

std::u16string lowered(EString text) {
    text.toLower();
    return text.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Conversions.
    const EString text = EString::fromUtf8(bytes);
    const std::string back = text.utf8();
    FUZZ_CHECK(EString::fromUtf8(back) == text);
    std::u16string reference;
    if (iconvDecode(bytes, true, reference)) {
        FUZZ_CHECK(back == bytes);
        FUZZ_CHECK(reference == text.str());
    }
    std::u16string ignoring;
    iconvDecode(bytes, false, ignoring);
    FUZZ_CHECK(ignoring == text.str());

    // The narrow set is UTF-8 under every locale; the fuzzer runs in "C".
    FUZZ_CHECK(text.ansi() == back);
    const std::string terminated(bytes.data(), std::strlen(std::string(bytes).c_str()));
    FUZZ_CHECK(EString(terminated.c_str()) == EString::fromUtf8(terminated));

    // Station text: UTF-8 when it is valid UTF-8, else Windows-1252 with the
    // bytes that code page leaves undefined dropped.
    const EString station = EString::fromUtf8OrWindows1252(bytes);
    std::u16string strictReading;
    if (iconvDecode(bytes, true, strictReading)) {
        FUZZ_CHECK(station == text);
    } else {
        std::u16string windows1252;
        iconvDecode(bytes, false, windows1252, "CP1252");
        FUZZ_CHECK(station.str() == windows1252);
    }

    // Helpers, on a text and a short set or needle taken from its front.
    const std::size_t cut = text.length() < 3 ? text.length() : 3;
    // The helpers take 0-terminated sets and needles: stop at an embedded 0.
    const EString set(std::u16string(text.substr(0, cut).c_str()));
    const EString body = text.substr(cut);

    for (const EString& token : body.split(set.c_str())) {
        FUZZ_CHECK(!token.isEmpty());
        for (std::size_t i = 0; i < token.length(); ++i) {
            FUZZ_CHECK(set.str().find(token[i]) == std::u16string::npos);
        }
    }

    EString trimmed = body;
    trimmed.trim(set.c_str());
    FUZZ_CHECK(body.find(trimmed.c_str()) != EString::npos || trimmed.isEmpty());
    if (!trimmed.isEmpty()) {
        FUZZ_CHECK(set.str().find(trimmed[0]) == std::u16string::npos);
        FUZZ_CHECK(set.str().find(trimmed[trimmed.length() - 1]) == std::u16string::npos);
    }

    EString replaced = body;
    const EString find = set.substr(0, 1);
    const std::size_t count = replaced.replaceAll(find, set);
    FUZZ_CHECK(replaced.length() == body.length() + count * (set.length() - find.length()));

    const std::size_t at = body.findNoCase(set.c_str());
    if (at != EString::npos) {
        FUZZ_CHECK(lowered(body.substr(at, set.length())) == lowered(set));
    }

    const int forward = body.compareNoCase(set);
    const int backward = set.compareNoCase(body);
    FUZZ_CHECK((forward > 0) == (backward < 0) && (forward == 0) == (backward == 0));
    FUZZ_CHECK(body.compareNoCase(body.c_str()) == 0 ||
               body.str().find(u'\0') != std::u16string::npos);

    // Text as an argument and, with '%' doubled, as the format itself.
    std::u16string plain = body.str();
    plain.resize(std::u16string(plain.c_str()).size()); // %s stops at a 0.
    EString escaped = EString(plain);
    escaped.replaceAll(EString(u"%"), EString(u"%%"));
    const EString viaArgument = EString().format(u"%s", plain.c_str());
    const EString viaFormat = EString().format(escaped.c_str());
    FUZZ_CHECK(viaArgument == viaFormat);
    FUZZ_CHECK(viaArgument.length() <= 1023);
    FUZZ_CHECK(plain.starts_with(viaArgument.str()));
    FUZZ_CHECK(viaArgument.length() >= 1022 || viaArgument.length() == plain.size());
    const EString padded = EString().format(u"%-8.5s|%8s", plain.c_str(), set.c_str());
    FUZZ_CHECK(padded.length() <= 1023);
    return 0;
}
