// Shared pieces of the audio module's inside: errors, configuration, the
// channel base class, the handle table and the thread that delivers syncs.
#pragma once

#include "audio/module/KestrovaAudio.h"
#include "foundation/FailureDetail.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KestrovaAudio {

// The calling thread's error code (ka_error_get_code); clears the detail.
void setError(int32_t code);
// The error code with what is known of its cause (ka_error_get_detail).
void setError(int32_t code, Foundation::FailureDetail detail);

// The detail's causes are the module's KA_FAILURE_* numbers.
static_assert(
    static_cast<int>(Foundation::FailureDetail::Cause::HttpStatus) == KA_FAILURE_HTTP_STATUS &&
    static_cast<int>(Foundation::FailureDetail::Cause::Certificate) == KA_FAILURE_CERTIFICATE &&
    static_cast<int>(Foundation::FailureDetail::Cause::NoPermission) == KA_FAILURE_NO_PERMISSION &&
    Foundation::FailureDetail::lastCause == KA_FAILURE_NO_PERMISSION);

// Network options, copied out whole by each open so that a change during an
// open does not tear it.
struct Config {
    uint32_t netTimeoutMs = 10000;
    uint32_t netBufferMs = 5000;
    uint32_t playlist = 0;
    std::string agent;
    std::string proxy;  // "host:port" or "user:pass@host:port", empty = none
    std::string caFile; // extra CA file for https, empty = system store only
};
[[nodiscard]] Config configSnapshot();

// A source (decode-only network stream) or an output stream. The handle
// table owns channels through shared pointers; callers on other threads keep
// a channel alive for the length of one call by holding such a pointer.
class Channel : public std::enable_shared_from_this<Channel> {
public:
    Channel() = default;
    virtual ~Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    [[nodiscard]] uint32_t handle() const { return handle_.load(); }
    void setHandle(uint32_t handle) { handle_.store(handle); }

    // Stops the channel's threads or device. Called once the channel left the
    // handle table, on any thread but the channel's own ones.
    virtual void close() = 0;

    // The device of an output; -1 for a source.
    [[nodiscard]] virtual int32_t device() const { return -1; }
    virtual uint32_t getData(void* buffer, uint32_t length);
    virtual uint32_t isActive() = 0;
    virtual bool info(ka_channel_info& info) = 0;
    virtual const char* tags(uint32_t type);
    virtual int32_t play(bool restart);
    virtual int32_t stop();
    virtual int32_t setVolume(float volume);
    virtual uint32_t level();
    virtual int32_t setLevelProc(uint32_t step, ka_level_proc proc, void* user);
    virtual uint64_t length();
    virtual uint64_t position();

    [[nodiscard]] uint32_t addSync(uint32_t type, ka_sync_proc proc, void* user);
    [[nodiscard]] bool removeSync(uint32_t id);
    [[nodiscard]] bool hasSync(uint32_t id);
    // Fires every sync of this type. Syncs set with KA_SYNC_MIXTIME run at
    // once on the calling library thread when allowDirect; all others run on
    // the sync thread, so that a handler may take its own locks and call the
    // module again.
    void fireSync(uint32_t type, uint32_t data, bool allowDirect);

private:
    struct Sync {
        uint32_t id;
        uint32_t type; // without the mix-time flag
        bool mixtime;
        ka_sync_proc proc;
        void* user;
    };
    std::atomic<uint32_t> handle_{0};
    // syncMutex_ guards syncs_: callers add and remove, library threads fire.
    std::mutex syncMutex_;
    std::vector<Sync> syncs_;
};

// Builds the handle table and the sync thread. The module state calls it
// first so that both outlive it when the process ends (statics are destroyed
// in reverse order of construction).
void initHandleTable();

// The handle table (HandleTables.cpp). Handles start at 1 and are never reused
// within a process.
[[nodiscard]] uint32_t addChannel(const std::shared_ptr<Channel>& channel);
[[nodiscard]] std::shared_ptr<Channel> findChannel(uint32_t handle);
// Removes the channel from the table; the caller closes it.
[[nodiscard]] std::shared_ptr<Channel> takeChannel(uint32_t handle);
[[nodiscard]] std::vector<std::shared_ptr<Channel>> takeAllChannels();
[[nodiscard]] std::vector<std::shared_ptr<Channel>> allChannels();

// Runs a task on the module's sync thread, in posting order. Never blocks
// beyond a short queue lock, so the SDL callback may post.
void postTask(std::function<void()> task);

// Sources (StreamSource.cpp).
[[nodiscard]] uint32_t createUrlSource(const char* url, uint32_t flags, ka_download_proc proc,
                                       void* user);
void cancelOpens();

// Outputs (Output.cpp). device is the module's number (1 = default).
[[nodiscard]] uint32_t createOutput(int32_t device, uint32_t freq, uint32_t chans, uint32_t flags,
                                    ka_stream_proc proc, void* user);
// Handles of the outputs on a device, for ka_stop and ka_free.
[[nodiscard]] std::vector<uint32_t> outputsOnDevice(int32_t device);

// Devices (Module.cpp): the SDL name of a device number, or false when there
// is no such output. Device 1 opens SDL's default (a null name).
[[nodiscard]] bool sdlDeviceName(int32_t device, std::string& name, bool& isDefault);

} // namespace KestrovaAudio
