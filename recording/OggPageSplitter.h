#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Recording {

// Ogg page header types as the recorder reads them: the flags byte compared
// as a whole, so a page with combined flags is none of these.
enum OggHeaderType : int {
    OggPlainPage = 0,
    OggContinuedPage = 1,
    OggBeginOfStream = 2,
    OggEndOfStream = 4,
};

// A page and the continuation pages that carry the rest of its last packet,
// with whatever stray bytes lie between them and the next page.
struct OggPageGroup {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    int headerType = 0; // of the group's first page
};

inline constexpr std::size_t kOggNotFound = static_cast<std::size_t>(-1);
// Bytes of a page header before its segment table.
inline constexpr std::size_t kOggHeaderSize = 27;

// Position of the next page start ("OggS" and version 0) at or after `from`,
// kOggNotFound when there is none.
[[nodiscard]] std::size_t findOggPage(const std::uint8_t* bytes, std::size_t size,
                                      std::size_t from);

// Length of the page at `pos` from its header and segment table; 0 while the
// header or the table is not complete.
[[nodiscard]] std::size_t oggPageLength(const std::uint8_t* bytes, std::size_t size,
                                        std::size_t pos);

// Length of the page group that starts at `pos`: up to the next page that is
// not a continuation. It is known only once that page's 27 header bytes are
// present; 0 until then.
[[nodiscard]] std::size_t oggPageGroupLength(const std::uint8_t* bytes, std::size_t size,
                                             std::size_t pos);

// Hands every complete page group in the bytes to `onGroup`, in order, and
// returns how many leading bytes are done with: the handed groups and any
// bytes before the first page. The rest waits for more data. Without any
// page start all but the last 4 bytes are done with, since they can never
// become part of a page.
std::size_t splitOggPageGroups(const std::uint8_t* bytes, std::size_t size,
                               const std::function<void(const OggPageGroup&)>& onGroup);

} // namespace Recording
