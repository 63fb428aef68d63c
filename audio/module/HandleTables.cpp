// The handle table and the sync thread.
#include "audio/module/Internal.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

namespace KestrovaAudio {

namespace {

// mutex guards channels and nextHandle. Any thread looks up; the lock is
// never held while a channel is closed or a callback runs.
struct HandleTable {
    HandleTable();
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<Channel>> channels;
    uint32_t nextHandle = 1;
};

HandleTable& table() {
    static HandleTable instance;
    return instance;
}

// The one thread that delivers syncs and ends outputs. It starts with the
// module's state on a caller's thread (so that it inherits neither the
// priority nor the name of an SDL audio thread) and is joined when the
// module is unloaded or the process exits. mutex_ guards queue_ and
// stopping_; the worker waits on wake_.
class SyncThread {
public:
    SyncThread() : thread_([this] { run(); }) {}
    ~SyncThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        queue_.push_back(std::move(task));
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

SyncThread& syncThread() {
    static SyncThread instance;
    return instance;
}

std::atomic<uint32_t> nextSyncId{1};

HandleTable::HandleTable() {
    static_cast<void>(syncThread());
}

} // namespace

void initHandleTable() {
    static_cast<void>(table());
}

uint32_t addChannel(const std::shared_ptr<Channel>& channel) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const uint32_t handle = t.nextHandle++;
    channel->setHandle(handle);
    t.channels.emplace(handle, channel);
    return handle;
}

std::shared_ptr<Channel> findChannel(uint32_t handle) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.channels.find(handle);
    return it == t.channels.end() ? nullptr : it->second;
}

std::shared_ptr<Channel> takeChannel(uint32_t handle) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.channels.find(handle);
    if (it == t.channels.end()) {
        return nullptr;
    }
    auto channel = std::move(it->second);
    t.channels.erase(it);
    return channel;
}

std::vector<std::shared_ptr<Channel>> takeAllChannels() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::vector<std::shared_ptr<Channel>> all;
    for (auto& entry : t.channels) {
        all.push_back(std::move(entry.second));
    }
    t.channels.clear();
    return all;
}

std::vector<std::shared_ptr<Channel>> allChannels() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::vector<std::shared_ptr<Channel>> all;
    for (const auto& entry : t.channels) {
        all.push_back(entry.second);
    }
    return all;
}

void postTask(std::function<void()> task) {
    syncThread().post(std::move(task));
}

uint32_t Channel::getData(void*, uint32_t) {
    setError(KA_ERROR_NOTAVAIL);
    return 0xFFFFFFFFu;
}
const char* Channel::tags(uint32_t) {
    setError(KA_ERROR_NOTAVAIL);
    return nullptr;
}
int32_t Channel::play(bool) {
    return KA_ERROR_NOTAVAIL;
}
int32_t Channel::stop() {
    return KA_ERROR_NOTAVAIL;
}
int32_t Channel::setVolume(float) {
    return KA_ERROR_NOTAVAIL;
}
uint32_t Channel::level() {
    setError(KA_ERROR_NOTAVAIL);
    return 0xFFFFFFFFu;
}
int32_t Channel::setLevelProc(uint32_t, ka_level_proc, void*) {
    return KA_ERROR_NOTAVAIL;
}
uint64_t Channel::length() {
    return ~uint64_t{0};
}
uint64_t Channel::position() {
    return 0;
}

uint32_t Channel::addSync(uint32_t type, ka_sync_proc proc, void* user) {
    const uint32_t id = nextSyncId++;
    std::lock_guard lock(syncMutex_);
    syncs_.push_back({id, type & ~KA_SYNC_MIXTIME, (type & KA_SYNC_MIXTIME) != 0, proc, user});
    return id;
}

bool Channel::removeSync(uint32_t id) {
    std::lock_guard lock(syncMutex_);
    for (auto it = syncs_.begin(); it != syncs_.end(); ++it) {
        if (it->id == id) {
            syncs_.erase(it);
            return true;
        }
    }
    return false;
}

bool Channel::hasSync(uint32_t id) {
    std::lock_guard lock(syncMutex_);
    for (const auto& sync : syncs_) {
        if (sync.id == id) {
            return true;
        }
    }
    return false;
}

void Channel::fireSync(uint32_t type, uint32_t data, bool allowDirect) {
    std::vector<Sync> matching;
    {
        std::lock_guard lock(syncMutex_);
        for (const auto& sync : syncs_) {
            if (sync.type == type) {
                matching.push_back(sync);
            }
        }
    }
    const uint32_t channelHandle = handle();
    std::weak_ptr<Channel> weak = weak_from_this();
    for (const auto& sync : matching) {
        if (sync.mixtime && allowDirect) {
            sync.proc(sync.id, channelHandle, data, sync.user);
            continue;
        }
        // A sync removed after it was queued is not called any more.
        postTask([weak, sync, channelHandle, data] {
            auto channel = weak.lock();
            if (channel && channel->hasSync(sync.id)) {
                sync.proc(sync.id, channelHandle, data, sync.user);
            }
        });
    }
}

} // namespace KestrovaAudio
