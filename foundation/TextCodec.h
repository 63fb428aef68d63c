#pragma once

#include <string>
#include <string_view>

namespace tessel::textcodec {

// Character-set conversions behind EString. None of them fails: invalid input
// is dropped and the rest converts, characters outside the 16-bit range travel
// as surrogate pairs, and a converter that cannot be opened gives "".

// UTF-8 to UTF-16. Bytes that do not form a valid UTF-8 sequence (stray
// continuation bytes, overlong forms, encoded surrogates, values past
// U+10FFFF, sequences cut short) are dropped one maximal invalid piece at a
// time, so the byte that interrupted a sequence is still decoded.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8. Unpaired surrogates are dropped.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view utf16);

// Between UTF-16 and the narrow character set of the current locale
// (nl_langinfo(CODESET)), through iconv with transliteration and dropping of
// invalid input. With the "C" locale the narrow set is ASCII.
[[nodiscard]] std::string utf16ToNarrow(std::u16string_view utf16);
[[nodiscard]] std::u16string narrowToUtf16(std::string_view narrow);

} // namespace tessel::textcodec
