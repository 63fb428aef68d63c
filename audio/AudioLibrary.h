#pragma once

#include "audio/module/KestrovaAudio.h"
#include "foundation/EString.h"

namespace Audio {

// The entry points of our audio module the adapter and the tag reader call.
// A table rather than direct calls, so that the module is loaded at run time
// (the program still starts without it) and unit tests can stand in for it.
struct AudioFunctions {
    decltype(&ka_get_version) getVersion = nullptr;
    decltype(&ka_error_get_code) errorGetCode = nullptr;
    decltype(&ka_init) init = nullptr;
    decltype(&ka_free) free = nullptr;
    decltype(&ka_set_device) setDevice = nullptr;
    decltype(&ka_get_device_info) getDeviceInfo = nullptr;
    decltype(&ka_stop) stop = nullptr;
    decltype(&ka_set_config) setConfig = nullptr;
    decltype(&ka_set_config_ptr) setConfigPtr = nullptr;
    decltype(&ka_stream_create_url) streamCreateUrl = nullptr;
    decltype(&ka_cancel_opens) cancelOpens = nullptr;
    decltype(&ka_stream_create) streamCreate = nullptr;
    decltype(&ka_stream_free) streamFree = nullptr;
    decltype(&ka_channel_get_data) channelGetData = nullptr;
    decltype(&ka_channel_is_active) channelIsActive = nullptr;
    decltype(&ka_channel_get_info) channelGetInfo = nullptr;
    decltype(&ka_channel_get_tags) channelGetTags = nullptr;
    decltype(&ka_channel_set_sync) channelSetSync = nullptr;
    decltype(&ka_channel_remove_sync) channelRemoveSync = nullptr;
    decltype(&ka_channel_play) channelPlay = nullptr;
    decltype(&ka_channel_stop) channelStop = nullptr;
    decltype(&ka_channel_set_attribute) channelSetAttribute = nullptr;
    decltype(&ka_channel_get_level) channelGetLevel = nullptr;
    decltype(&ka_channel_get_length) channelGetLength = nullptr;
    decltype(&ka_channel_get_position) channelGetPosition = nullptr;
    // Optional: null with a module of an earlier release, which tells no
    // more than its error codes.
    decltype(&ka_error_get_detail) errorGetDetail = nullptr;
    // Optional as well (release 3): without it the level is only polled.
    decltype(&ka_channel_set_level_proc) channelSetLevelProc = nullptr;
};

// Where the adapter gets its entry points from.
class AudioLibrary {
public:
    virtual ~AudioLibrary() = default;
    // True when every required entry point is there and the interface
    // version fits.
    [[nodiscard]] virtual bool load() = 0;
    virtual void unload() = 0;
    [[nodiscard]] const AudioFunctions& api() const { return functions; }

protected:
    AudioFunctions functions;
};

// The module file "libkestrova-audio.so" in a folder, opened with dlopen.
class AudioModule final : public AudioLibrary {
public:
    static constexpr const char* fileName = "libkestrova-audio.so";
    static constexpr unsigned requiredInterface = 0x0204;

    explicit AudioModule(Foundation::EString moduleFolder);
    ~AudioModule() override;
    AudioModule(const AudioModule&) = delete;
    AudioModule& operator=(const AudioModule&) = delete;

    [[nodiscard]] bool load() override;
    void unload() override;
    // Why the last load failed (dlerror's text or the version found), for logs.
    [[nodiscard]] const std::string& loadError() const { return loadError_; }

private:
    Foundation::EString folder;
    void* handle = nullptr;
    std::string loadError_;
};

} // namespace Audio
