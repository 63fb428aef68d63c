// Loads the FFmpeg companion module on first use.
#pragma once

#include "audio/module/SourceCore.h"

#include <memory>

namespace KestrovaAudio {

// A new, unopened FFmpeg source; null when the companion module
// (libkestrova-audio-av.so beside this module) cannot be loaded.
[[nodiscard]] std::unique_ptr<StreamSource> createFfmpegSource(const SourceSetup& setup);

} // namespace KestrovaAudio
