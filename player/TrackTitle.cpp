#include "player/TrackTitle.h"

using Foundation::EString;

namespace Player {

namespace {

constexpr const char16_t* kBlanks = u" \t\n\r";
constexpr const char16_t* kSeparator = u" - ";
constexpr EString::size_type kSeparatorLength = 3;

EString trimmed(EString text) {
    text.trim(kBlanks);
    return text;
}

} // namespace

EString joinArtistTitle(const EString& artist, const EString& title) {
    if (!artist.isEmpty() && !title.isEmpty()) {
        return artist + kSeparator + title;
    }
    return artist.isEmpty() ? title : artist;
}

ArtistTitle splitStreamTitle(const EString& streamTitle) {
    EString whole = trimmed(streamTitle);
    const EString::size_type at = whole.find(kSeparator);
    if (at != EString::npos) {
        EString artist = trimmed(whole.substr(0, at));
        EString title = trimmed(whole.substr(at + kSeparatorLength));
        if (!artist.isEmpty() && !title.isEmpty()) {
            return {std::move(artist), std::move(title)};
        }
    }
    return {EString(), std::move(whole)};
}

} // namespace Player
