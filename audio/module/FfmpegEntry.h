// The one entry point of the FFmpeg companion module
// (libkestrova-audio-av.so), which the module loads only when an address
// needs FFmpeg: streams no lean decoder takes, HLS, mms, rtsp.
#pragma once

#include "audio/module/SourceCore.h"

#include <cstdint>

// Raised whenever the classes the two modules share (SourceCore.h with
// AnsweredStream, SourceTags.h, Internal.h's Config) change their layout, so
// that a stale companion is refused rather than misread.
#define KESTROVA_AV_ABI 4u

extern "C" {
// A new, unopened FFmpeg source, or null when abi differs from the
// companion's own. The caller owns the source and deletes it after close.
typedef KestrovaAudio::StreamSource* (*kestrova_av_create_source_fn)(
    uint32_t abi, const KestrovaAudio::SourceSetup* setup);
}

#define KESTROVA_AV_FACTORY "kestrova_av_create_source"
