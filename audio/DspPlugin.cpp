#include "audio/DspPlugin.h"

#include "audio/DSPManager.h"
#include "plugins/include/kestrova_dsp_plugin.h"

#include <cstddef>
#include <dlfcn.h>

namespace Audio {

namespace {

// The records must keep the interface's layout: one int or pointer per slot,
// in the published order, each slot pointer-aligned.
constexpr std::size_t kSlot = sizeof(void*);
static_assert(offsetof(KestrovaDspModule, description) == 0 * kSlot);
static_assert(offsetof(KestrovaDspModule, parentWindow) == 1 * kSlot);
static_assert(offsetof(KestrovaDspModule, libraryInstance) == 2 * kSlot);
static_assert(offsetof(KestrovaDspModule, configure) == 3 * kSlot);
static_assert(offsetof(KestrovaDspModule, init) == 4 * kSlot);
static_assert(offsetof(KestrovaDspModule, modifySamples) == 5 * kSlot);
static_assert(offsetof(KestrovaDspModule, quit) == 6 * kSlot);
static_assert(offsetof(KestrovaDspModule, userData) == 7 * kSlot);
static_assert(offsetof(KestrovaDspHeader, description) == kSlot);
static_assert(offsetof(KestrovaDspHeader, getModule) == 2 * kSlot);

// The block as the interface describes it to every plug-in.
constexpr int kBytesPerFrame = 4;
constexpr int kBitsPerSample = 16;
constexpr int kChannels = 2;
constexpr int kSampleRate = 44100;

} // namespace

DspPlugin::DspPlugin(DSPManager& dsp) : dsp_(dsp) {}

DspPlugin::~DspPlugin() {
    waitForThread();
    joinThread();
    unload();
}

bool DspPlugin::load(const Foundation::EString& path) {
    void* library = dlopen(path.utf8().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return false;
    }
    // dlsym gives an object pointer; POSIX guarantees it converts to a
    // function pointer.
    auto getHeader =
        reinterpret_cast<KestrovaDspGetHeader>(dlsym(library, KESTROVA_DSP_ENTRY_POINT));
    KestrovaDspHeader* header = getHeader != nullptr ? getHeader() : nullptr;
    KestrovaDspModule* module =
        header != nullptr && header->getModule != nullptr ? header->getModule(0) : nullptr;
    if (module == nullptr) {
        dlclose(library);
        return false;
    }
    module->libraryInstance = library;
    module->parentWindow = nullptr;
    library_ = library;
    path_ = path;
    module_ = module;
    return true;
}

int DspPlugin::process(void* samples, int bytes) {
    if (module_ == nullptr || module_->modifySamples == nullptr) {
        return bytes;
    }
    const int frames = bytes / kBytesPerFrame;
    const int kept = module_->modifySamples(module_, static_cast<short*>(samples), frames,
                                            kBitsPerSample, kChannels, kSampleRate);
    // The buffer holds no more than it was given.
    if (kept <= 0) {
        return 0;
    }
    return (kept < frames ? kept : frames) * kBytesPerFrame;
}

void DspPlugin::run() {
    if (module_ != nullptr && module_->configure != nullptr) {
        module_->configure(module_);
    }
}

void DspPlugin::initializeOnce() {
    if (initialized_) {
        return;
    }
    if (module_ != nullptr && module_->init != nullptr) {
        module_->init(module_);
    }
    initialized_ = true;
}

bool DspPlugin::hasSettings() const {
    return module_ != nullptr && module_->configure != nullptr;
}

void DspPlugin::configure() {
    initializeOnce();
    // Refused while the previous configuration call is still running.
    (void)Foundation::startThread(this);
}

void DspPlugin::setEnabled(bool on) {
    if (on == enabled_) {
        return;
    }
    if (on) {
        initializeOnce();
        dsp_.addPlugin(this);
    } else {
        dsp_.removePlugin(this);
    }
    enabled_ = on;
}

Foundation::EString DspPlugin::displayName() const {
    if (module_ == nullptr || module_->description == nullptr) {
        return {};
    }
    return Foundation::EString(module_->description);
}

void DspPlugin::quit() {
    if (module_ != nullptr && module_->quit != nullptr) {
        module_->quit(module_);
    }
}

void DspPlugin::unload() {
    if (library_ != nullptr) {
        module_ = nullptr;
        dlclose(library_);
        library_ = nullptr;
    }
}

} // namespace Audio
