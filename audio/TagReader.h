#pragma once

#include "audio/AudioLibrary.h"
#include "foundation/EString.h"
#include "player/StreamMeta.h"

#include <cstdint>

namespace Audio {

// Reads what a stream says about itself (station name and web address from
// its response headers, the track from ICY titles, Ogg comments or WMA tags)
// and hands it to the stream facts. One reader per started stream: headers
// are read once per stream, tags at every refresh.
//
// refresh runs on the player thread at start and on the module's threads
// afterwards, always under the adapter's lock, so the reader has no lock.
class TagReader {
public:
    TagReader(const AudioFunctions& audio, Player::StreamMeta& meta);

    void refresh(uint32_t source);

private:
    void readHeaders(uint32_t source);

    const AudioFunctions& audio;
    Player::StreamMeta& meta;
    bool headersRead = false;
};

// The rules for each kind of tag, apart from the module so that they can be
// checked on their own. Each takes the module's tag block: NUL-terminated
// strings ended by an empty one (ICY metadata: one string).
namespace TagRules {

// The library's type code to ours.
[[nodiscard]] int streamTypeOf(uint32_t libraryType);
// Station name and web address from response header lines.
void applyHeaders(const char* lines, Player::StreamMeta& meta);
// The track title of an ICY metadata block "StreamTitle='...';..."; an empty
// title clears it.
void applyStreamTitle(const char* metadata, Player::StreamMeta& meta);
// "artist - title" from Ogg comments.
void applyOggComments(const char* comments, Player::StreamMeta& meta);
// Station name and bit rate from WMA tags.
void applyWmaTags(const char* tags, Player::StreamMeta& meta);

} // namespace TagRules

} // namespace Audio
