// The companion module is looked for beside this one, so that the build
// tree and an installation behave alike, and is kept loaded for the life of
// the process (RTLD_NODELETE): its threads and objects may outlive any one
// caller.
#include "audio/module/FfmpegLoader.h"

#include "audio/module/FfmpegEntry.h"

#include <dlfcn.h>
#include <mutex>
#include <string>

namespace KestrovaAudio {

namespace {

// Any object of this module tells dladdr which file it came from.
const char kAnchor = 0;

kestrova_av_create_source_fn loadFactory() {
    Dl_info self{};
    if (dladdr(&kAnchor, &self) == 0 || self.dli_fname == nullptr) {
        return nullptr;
    }
    std::string path = self.dli_fname;
    const size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
           "libkestrova-audio-av.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<kestrova_av_create_source_fn>(dlsym(library, KESTROVA_AV_FACTORY));
}

} // namespace

std::unique_ptr<StreamSource> createFfmpegSource(const SourceSetup& setup) {
    // Loaded once; a module that failed to load is not tried again.
    static const kestrova_av_create_source_fn factory = loadFactory();
    if (factory == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<StreamSource>(factory(KESTROVA_AV_ABI, &setup));
}

} // namespace KestrovaAudio
