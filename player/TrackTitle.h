#pragma once

#include "foundation/EString.h"

namespace Player {

// One rule for a track's name from its artist and title, shared by the tag
// reader (what the window shows) and the recorder (what files are named), so
// both always agree: "Artist - Title" when both are known, else whichever is.
[[nodiscard]] Foundation::EString joinArtistTitle(const Foundation::EString& artist,
                                                  const Foundation::EString& title);

struct ArtistTitle {
    Foundation::EString artist;
    Foundation::EString title;
};

// The reverse for a stream title as stations send it: split at the first
// " - " when both sides are non-empty after trimming blanks, else no artist
// and the whole trimmed text as the title. A title that itself holds " - "
// after the artist ("A - B - C") keeps it ("A", "B - C").
[[nodiscard]] ArtistTitle splitStreamTitle(const Foundation::EString& streamTitle);

} // namespace Player
