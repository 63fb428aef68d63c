#pragma once

#include <string>
#include <string_view>

namespace Foundation::TextCodec {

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

// Whether the bytes are well-formed UTF-8 by the rules utf8ToUtf16 decodes.
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// Windows-1252 to UTF-16: Latin-1 with printable characters (curly quotes,
// the euro sign, dashes) in place of the C1 controls at 0x80-0x9F. The five
// bytes that code page leaves undefined are dropped.
[[nodiscard]] std::u16string windows1252ToUtf16(std::string_view bytes);

// Text from the wire that names no character set (ICY titles and headers):
// UTF-8 when the bytes are valid UTF-8, else Windows-1252, the superset of
// Latin-1 that old servers send. Pure ASCII reads the same either way, and a
// Latin-1 text with accents is next to never valid UTF-8 by accident.
[[nodiscard]] std::u16string utf8OrWindows1252ToUtf16(std::string_view bytes);

// The system's narrow character set. File names are bytes on this platform
// and we write them as UTF-8, so the narrow set is UTF-8 whatever the locale
// says: under LANG=C (services, cron, small containers) titles keep every
// letter in file names and the log.
[[nodiscard]] std::string utf16ToNarrow(std::u16string_view utf16);
[[nodiscard]] std::u16string narrowToUtf16(std::string_view narrow);

// Text the C library made in the current locale's character set
// (nl_langinfo(CODESET)), such as a grouping or decimal mark of printf,
// through iconv with dropping of invalid input.
[[nodiscard]] std::u16string localeToUtf16(std::string_view text);

} // namespace Foundation::TextCodec
