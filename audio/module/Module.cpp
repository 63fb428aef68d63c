// The module's C entry points: version, errors, devices, configuration, and
// the channel calls that dispatch to sources and outputs.
#include "audio/module/Internal.h"

#include <SDL.h>
#include <deque>
#include <set>

namespace KestrovaAudio {

namespace {

thread_local int32_t lastError = KA_OK;
// What the thread's last failing call found out (ka_error_get_detail); its
// text stays valid until the thread's next call.
thread_local Foundation::FailureDetail lastDetail;
// The device this thread made current with ka_set_device; -1 = the device
// initialised last by any thread.
thread_local int32_t threadDevice = -1;

// mutex guards every field. Callers of any thread take it for short
// look-ups; it is never held while SDL opens a stream or a callback runs.
struct ModuleState {
    std::mutex mutex;
    Config config;
    std::set<int32_t> devices; // initialised device numbers (0 = no sound)
    int32_t lastInitialised = -1;
    bool sdlAudio = false; // SDL's audio subsystem is initialised by us
    // Names handed out by ka_get_device_info; kept so that the pointers stay
    // valid until the module is unloaded.
    std::deque<std::string> names;

    ModuleState() { initHandleTable(); }
    ~ModuleState() {
        for (auto& channel : takeAllChannels()) {
            channel->close();
        }
        if (sdlAudio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
};

ModuleState& state() {
    static ModuleState instance;
    return instance;
}

// Caller holds the state lock.
bool ensureSdlAudio(ModuleState& s) {
    if (!s.sdlAudio) {
        // SDL would take SIGINT and SIGTERM for an event queue nobody reads,
        // and the program would no longer stop on them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        s.sdlAudio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return s.sdlAudio;
}

const char* keepName(ModuleState& s, const std::string& name) {
    for (const auto& kept : s.names) {
        if (kept == name) {
            return kept.c_str();
        }
    }
    s.names.push_back(name);
    return s.names.back().c_str();
}

int32_t currentDevice() {
    if (threadDevice >= 0) {
        return threadDevice;
    }
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.lastInitialised;
}

template <typename T> T fail(int32_t code, T value) {
    setError(code);
    return value;
}

int succeed() {
    setError(KA_OK);
    return 1;
}

int result(int32_t code) {
    return code == KA_OK ? succeed() : fail(code, 0);
}

} // namespace

void setError(int32_t code) {
    lastError = code;
    lastDetail = {};
}

void setError(int32_t code, Foundation::FailureDetail detail) {
    lastError = code;
    lastDetail = std::move(detail);
}

Config configSnapshot() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.config;
}

bool sdlDeviceName(int32_t device, std::string& name, bool& isDefault) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (device < 1 || !ensureSdlAudio(s)) {
        return false;
    }
    isDefault = device == 1;
    if (device == 1) {
        name.clear();
        return true;
    }
    const int count = SDL_GetNumAudioDevices(0);
    if (device - 2 >= count) {
        return false;
    }
    const char* sdlName = SDL_GetAudioDeviceName(device - 2, 0);
    if (sdlName == nullptr) {
        return false;
    }
    name = sdlName;
    return true;
}

} // namespace KestrovaAudio

using namespace KestrovaAudio;

extern "C" {

uint32_t ka_get_version(void) {
    return KA_VERSION;
}

int32_t ka_error_get_code(void) {
    return lastError;
}

int ka_error_get_detail(ka_error_detail* detail) {
    if (detail == nullptr) {
        return 0;
    }
    detail->cause = static_cast<int32_t>(lastDetail.cause);
    detail->status = lastDetail.status;
    detail->text = lastDetail.text.c_str();
    return 1;
}

int ka_init(int32_t device, uint32_t, uint32_t) {
    if (device < 0) {
        device = 1;
    }
    if (device > 0) {
        std::string name;
        bool isDefault = false;
        if (!sdlDeviceName(device, name, isDefault)) {
            return fail(KA_ERROR_DEVICE, 0);
        }
    }
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (!s.devices.insert(device).second) {
            return fail(KA_ERROR_ALREADY, 0);
        }
        s.lastInitialised = device;
    }
    threadDevice = device;
    return succeed();
}

int ka_free(void) {
    const int32_t device = currentDevice();
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (device < 0 || s.devices.count(device) == 0) {
            return fail(KA_ERROR_INIT, 0);
        }
    }
    for (uint32_t handle : outputsOnDevice(device)) {
        if (auto channel = takeChannel(handle)) {
            channel->close();
        }
    }
    std::lock_guard lock(s.mutex);
    s.devices.erase(device);
    if (s.lastInitialised == device) {
        s.lastInitialised = s.devices.empty() ? -1 : *s.devices.rbegin();
    }
    if (threadDevice == device) {
        threadDevice = -1;
    }
    const bool soundLeft = !s.devices.empty() && *s.devices.rbegin() > 0;
    if (!soundLeft && s.sdlAudio) {
        // SDL reads its driver choice when the subsystem starts, so a later
        // ka_init sees a changed environment.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.sdlAudio = false;
    }
    return succeed();
}

int ka_set_device(int32_t device) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.devices.count(device) == 0) {
            return fail(KA_ERROR_INIT, 0);
        }
    }
    threadDevice = device;
    return succeed();
}

int ka_get_device_info(int32_t device, ka_device_info* info) {
    if (info == nullptr) {
        return fail(KA_ERROR_ILLPARAM, 0);
    }
    std::string name;
    bool isDefault = false;
    if (device == 0) {
        name = "No sound";
    } else if (!sdlDeviceName(device, name, isDefault)) {
        return fail(KA_ERROR_DEVICE, 0);
    } else if (isDefault) {
        name = "Default";
    }
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const char* driver = device == 0 ? nullptr : SDL_GetCurrentAudioDriver();
    info->name = keepName(s, name);
    info->driver = keepName(s, driver == nullptr ? "" : driver);
    info->flags = 1u | (isDefault ? 2u : 0u);
    return succeed();
}

int ka_stop(void) {
    const int32_t device = currentDevice();
    if (device < 0) {
        return fail(KA_ERROR_INIT, 0);
    }
    for (uint32_t handle : outputsOnDevice(device)) {
        if (auto channel = findChannel(handle)) {
            channel->stop();
        }
    }
    return succeed();
}

int ka_set_config(uint32_t option, uint32_t value) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    switch (option) {
    case KA_CONFIG_NET_TIMEOUT:
        s.config.netTimeoutMs = value;
        break;
    case KA_CONFIG_NET_BUFFER:
        s.config.netBufferMs = value;
        break;
    case KA_CONFIG_NET_PLAYLIST:
        s.config.playlist = value;
        break;
    default:
        return fail(KA_ERROR_ILLTYPE, 0);
    }
    return succeed();
}

uint32_t ka_get_config(uint32_t option) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    switch (option) {
    case KA_CONFIG_NET_TIMEOUT:
        setError(KA_OK);
        return s.config.netTimeoutMs;
    case KA_CONFIG_NET_BUFFER:
        setError(KA_OK);
        return s.config.netBufferMs;
    case KA_CONFIG_NET_PLAYLIST:
        setError(KA_OK);
        return s.config.playlist;
    default:
        return fail(KA_ERROR_ILLTYPE, 0xFFFFFFFFu);
    }
}

int ka_set_config_ptr(uint32_t option, const void* value) {
    const char* text = static_cast<const char*>(value);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::string* target = nullptr;
    switch (option) {
    case KA_CONFIG_NET_AGENT:
        target = &s.config.agent;
        break;
    case KA_CONFIG_NET_PROXY:
        target = &s.config.proxy;
        break;
    case KA_CONFIG_NET_CAFILE:
        target = &s.config.caFile;
        break;
    default:
        return fail(KA_ERROR_ILLTYPE, 0);
    }
    *target = text == nullptr ? std::string() : std::string(text);
    return succeed();
}

uint32_t ka_stream_create_url(const char* url, uint32_t, uint32_t flags, ka_download_proc proc,
                              void* user) {
    return createUrlSource(url, flags, proc, user);
}

void ka_cancel_opens(void) {
    cancelOpens();
}

uint32_t ka_stream_create(uint32_t freq, uint32_t chans, uint32_t flags, ka_stream_proc proc,
                          void* user) {
    const int32_t device = currentDevice();
    if (device < 0) {
        return fail(KA_ERROR_INIT, 0u);
    }
    return createOutput(device, freq, chans, flags, proc, user);
}

int ka_stream_free(uint32_t handle) {
    auto channel = takeChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, 0);
    }
    channel->close();
    return succeed();
}

uint32_t ka_channel_get_data(uint32_t handle, void* buffer, uint32_t length) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, 0xFFFFFFFFu);
    }
    if (buffer == nullptr && length != 0) {
        return fail(KA_ERROR_ILLPARAM, 0xFFFFFFFFu);
    }
    setError(KA_OK);
    return channel->getData(buffer, length);
}

uint32_t ka_channel_is_active(uint32_t handle) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, KA_ACTIVE_STOPPED);
    }
    setError(KA_OK);
    return channel->isActive();
}

int ka_channel_get_info(uint32_t handle, ka_channel_info* info) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, 0);
    }
    if (info == nullptr) {
        return fail(KA_ERROR_ILLPARAM, 0);
    }
    channel->info(*info);
    return succeed();
}

const char* ka_channel_get_tags(uint32_t handle, uint32_t tags) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail<const char*>(KA_ERROR_HANDLE, nullptr);
    }
    setError(KA_OK);
    return channel->tags(tags);
}

uint32_t ka_channel_set_sync(uint32_t handle, uint32_t type, uint64_t, ka_sync_proc proc,
                             void* user) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, 0u);
    }
    if (proc == nullptr) {
        return fail(KA_ERROR_ILLPARAM, 0u);
    }
    setError(KA_OK);
    return channel->addSync(type, proc, user);
}

int ka_channel_remove_sync(uint32_t handle, uint32_t sync) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, 0);
    }
    return channel->removeSync(sync) ? succeed() : fail(KA_ERROR_HANDLE, 0);
}

int ka_channel_play(uint32_t handle, int restart) {
    auto channel = findChannel(handle);
    return channel ? result(channel->play(restart != 0)) : fail(KA_ERROR_HANDLE, 0);
}

int ka_channel_stop(uint32_t handle) {
    auto channel = findChannel(handle);
    return channel ? result(channel->stop()) : fail(KA_ERROR_HANDLE, 0);
}

int ka_channel_set_attribute(uint32_t handle, uint32_t attrib, float value) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, 0);
    }
    if (attrib != KA_ATTRIB_VOL) {
        return fail(KA_ERROR_ILLTYPE, 0);
    }
    return result(channel->setVolume(value));
}

uint32_t ka_channel_get_level(uint32_t handle) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, 0xFFFFFFFFu);
    }
    setError(KA_OK);
    return channel->level();
}

int ka_channel_set_level_proc(uint32_t handle, uint32_t step, ka_level_proc proc, void* user) {
    auto channel = findChannel(handle);
    return channel ? result(channel->setLevelProc(step, proc, user)) : fail(KA_ERROR_HANDLE, 0);
}

uint64_t ka_channel_get_length(uint32_t handle, uint32_t mode) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, ~uint64_t{0});
    }
    if (mode != 0) {
        return fail(KA_ERROR_NOTAVAIL, ~uint64_t{0});
    }
    setError(KA_OK);
    return channel->length();
}

uint64_t ka_channel_get_position(uint32_t handle, uint32_t mode) {
    auto channel = findChannel(handle);
    if (!channel) {
        return fail(KA_ERROR_HANDLE, ~uint64_t{0});
    }
    if (mode != 0) {
        return fail(KA_ERROR_NOTAVAIL, ~uint64_t{0});
    }
    setError(KA_OK);
    return channel->position();
}

} // extern "C"
