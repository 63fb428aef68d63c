#pragma once

#include "foundation/EString.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

namespace Recording {

// What a recorded MP3 or AAC file says about itself in the ID3v2.4 tag in
// front of its frames.
struct RecordingTags {
    Foundation::EString title;     // TIT2
    Foundation::EString artist;    // TPE1, left out when empty
    Foundation::EString album;     // TALB: the station name, left out when empty
    Foundation::EString streamUrl; // WOAS, left out when empty
    std::time_t recorded = 0;      // TDRC in local time, left out when 0
};

// Longest text of one frame in UTF-8 bytes; longer text is cut at a character
// boundary, so a hostile stream title cannot make a file's tag huge. A longer
// stream address is left out instead, since a cut address leads nowhere.
inline constexpr std::size_t kId3MaxFrameText = 4096;

// A complete ID3v2.4 tag: header and frames, text in UTF-8, synchsafe sizes,
// no unsynchronisation, no padding. Control characters in text become spaces
// (a NUL would start a second value). The address is written in ISO-8859-1
// as URL frames must be: every byte outside printable ASCII, and the space,
// percent-encoded. Empty when every field is empty.
[[nodiscard]] std::vector<std::uint8_t> buildId3v24Tag(const RecordingTags& tags);

// The tags of a recorded track: artist and title from the stream title
// ("Artist - Title", split by Player::splitStreamTitle), the station name as
// the album, the stream's address and when the recording began.
[[nodiscard]] RecordingTags recordingTagsFor(const Foundation::EString& streamTitle,
                                             const Foundation::EString& station,
                                             const Foundation::EString& streamUrl,
                                             std::time_t recorded);

} // namespace Recording
