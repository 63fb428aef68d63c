// The codec libraries of the lean decoders (libvorbisfile, libopusfile,
// libfaad) are opened by their sonames when a stream first needs one, so that
// a process maps only the decoders it plays, and a missing library sends its
// streams to FFmpeg instead of keeping the module from loading.
#pragma once

#include <dlfcn.h>

namespace KestrovaAudio {

// The library, kept loaded for the life of the process (its decoders may
// run on threads that outlive any caller); null when it cannot be loaded.
[[nodiscard]] inline void* openCodecLibrary(const char* soname) {
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

// Looks up one function of a loaded library under its own name and type.
template <typename Function>
[[nodiscard]] bool bindFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace KestrovaAudio

// A table field named and typed after the library's own function.
#define KA_CODEC_FUNCTION(name) decltype(&::name) name = nullptr
#define KA_BIND_FUNCTION(library, table, name) bindFunction(library, #name, (table).name)
