// Reads an Ogg stream's artist and title from arbitrary received bytes, as
// the recorder does with the header pages of every logical stream. The first
// byte chooses where the bytes are cut, as a reader that has only part of
// the headers sees them. Checks that a complete answer from the cut bytes is
// the answer of all of them (more bytes never change a final answer), and
// that the track title is the two values joined.
#include "fuzz/FuzzCheck.h"
#include "recording/OggStreamTags.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

bool same(const Recording::OggStreamComments& a, const Recording::OggStreamComments& b) {
    return a.artist == b.artist && a.title == b.title && a.complete == b.complete;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t cutAt = (size - 1) * data[0] / 255;
    ++data;
    --size;

    const Recording::OggStreamComments whole = Recording::readOggStreamComments(data, size);
    // A copy of its own size, so that a read past the cut is seen by the
    // address sanitizer instead of landing in the rest of the input.
    const std::vector<std::uint8_t> cut(data, data + cutAt);
    const Recording::OggStreamComments part =
        Recording::readOggStreamComments(cut.data(), cut.size());
    if (part.complete) {
        FUZZ_CHECK(same(part, whole));
    }
    if (!whole.complete) {
        FUZZ_CHECK(whole.artist.isEmpty() && whole.title.isEmpty());
    }

    const Foundation::EString track = Recording::oggTrackTitle(whole);
    const std::size_t separator = !whole.artist.isEmpty() && !whole.title.isEmpty() ? 3 : 0;
    FUZZ_CHECK(track.length() == whole.artist.length() + whole.title.length() + separator);
    return 0;
}
