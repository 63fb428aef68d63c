// MP3 over http(s) without FFmpeg: our own HTTP client, ICY metadata
// stripped here, decoding by libmpg123.
#pragma once

#include "audio/module/SourceCore.h"

#include <memory>

namespace KestrovaAudio {

// A new, unopened source. Its open answers kHandOver when the response is
// not plain MPEG audio (or KESTROVA_FFMPEG_CODECS names mp3); takeAnswer
// then gives its connection on, so that the next source reads the same
// answer, and handOverCodec tells which decoder its first bytes call for.
[[nodiscard]] std::unique_ptr<StreamSource> createMpg123Source(const SourceSetup& setup);

} // namespace KestrovaAudio
