#pragma once

#include "foundation/EString.h"

#include <cstddef>
#include <cstdint>

namespace Recording {

// The comments of one logical Ogg stream, read from its header pages as
// received: the pages of its first packets, starting with its
// beginning-of-stream page. Vorbis and Opus are understood.
struct OggStreamComments {
    Foundation::EString artist; // ARTIST (key in any case), the first one
    Foundation::EString title;  // TITLE, the first one
    // The stream's comment packet was found whole in the bytes, so more bytes
    // cannot change the answer. It stays false while the packet is cut off,
    // and also for a stream that is neither Vorbis nor Opus, or whose pages
    // are broken (a page missing, a continuation where none was due): a
    // caller waiting for the comments bounds its wait by other means. Both
    // values are empty without it.
    bool complete = false;
};

// Reads the stream of the first beginning-of-stream page that carries a Vorbis
// or Opus identification header (a multiplexed stream puts all of them
// first), reassembling its second packet from the segment tables of that
// stream's pages and passing over pages of other streams. Page checksums are
// not checked. Values are taken as UTF-8, invalid sequences dropped. A
// comment packet that is whole but whose lengths or count run past its end
// counts as complete, with the comments read before that point.
[[nodiscard]] OggStreamComments readOggStreamComments(const std::uint8_t* pages, std::size_t size);

// The track's name from its comments by Player::joinArtistTitle: what the
// recording's file pattern uses for %track%.
[[nodiscard]] Foundation::EString oggTrackTitle(const OggStreamComments& comments);

} // namespace Recording
