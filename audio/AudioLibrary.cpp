#include "audio/AudioLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace Audio {

AudioModule::AudioModule(Foundation::EString moduleFolder) : folder(std::move(moduleFolder)) {}

AudioModule::~AudioModule() {
    unload();
}

namespace {

template <typename Function> bool resolve(void* handle, const char* name, Function& target) {
    target = reinterpret_cast<Function>(dlsym(handle, name));
    return target != nullptr;
}

} // namespace

bool AudioModule::load() {
    if (handle != nullptr) {
        return true;
    }
    std::string path = folder.utf8();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += fileName;
    // Local binding keeps the module's FFmpeg and SDL symbols out of the
    // program's namespace. The code stays mapped after dlclose: threads the
    // sound system started inside it may outlive our last call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* reason = dlerror();
        loadError_ = reason != nullptr ? reason : path + ": cannot be loaded";
        return false;
    }
    AudioFunctions& f = functions;
    const bool complete =
        resolve(handle, "ka_get_version", f.getVersion) &&
        resolve(handle, "ka_error_get_code", f.errorGetCode) &&
        resolve(handle, "ka_init", f.init) && resolve(handle, "ka_free", f.free) &&
        resolve(handle, "ka_set_device", f.setDevice) &&
        resolve(handle, "ka_get_device_info", f.getDeviceInfo) &&
        resolve(handle, "ka_stop", f.stop) && resolve(handle, "ka_set_config", f.setConfig) &&
        resolve(handle, "ka_set_config_ptr", f.setConfigPtr) &&
        resolve(handle, "ka_stream_create_url", f.streamCreateUrl) &&
        resolve(handle, "ka_cancel_opens", f.cancelOpens) &&
        resolve(handle, "ka_stream_create", f.streamCreate) &&
        resolve(handle, "ka_stream_free", f.streamFree) &&
        resolve(handle, "ka_channel_get_data", f.channelGetData) &&
        resolve(handle, "ka_channel_is_active", f.channelIsActive) &&
        resolve(handle, "ka_channel_get_info", f.channelGetInfo) &&
        resolve(handle, "ka_channel_get_tags", f.channelGetTags) &&
        resolve(handle, "ka_channel_set_sync", f.channelSetSync) &&
        resolve(handle, "ka_channel_remove_sync", f.channelRemoveSync) &&
        resolve(handle, "ka_channel_play", f.channelPlay) &&
        resolve(handle, "ka_channel_stop", f.channelStop) &&
        resolve(handle, "ka_channel_set_attribute", f.channelSetAttribute) &&
        resolve(handle, "ka_channel_get_level", f.channelGetLevel) &&
        resolve(handle, "ka_channel_get_length", f.channelGetLength) &&
        resolve(handle, "ka_channel_get_position", f.channelGetPosition);
    if (!complete) {
        loadError_ = path + ": an entry point is missing";
        unload();
        return false;
    }
    // The detail and level calls came later within the same interface version.
    f.errorGetDetail =
        reinterpret_cast<decltype(f.errorGetDetail)>(dlsym(handle, "ka_error_get_detail"));
    f.channelSetLevelProc = reinterpret_cast<decltype(f.channelSetLevelProc)>(
        dlsym(handle, "ka_channel_set_level_proc"));
    const unsigned version = functions.getVersion();
    if ((version >> 16) != requiredInterface) {
        char text[64];
        std::snprintf(text, sizeof text, ": interface %04x, %04x needed", version >> 16,
                      requiredInterface);
        loadError_ = path + text;
        unload();
        return false;
    }
    return true;
}

void AudioModule::unload() {
    if (handle != nullptr) {
        dlclose(handle);
        handle = nullptr;
    }
    functions = AudioFunctions{};
}

} // namespace Audio
