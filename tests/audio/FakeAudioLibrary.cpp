#include "tests/audio/FakeAudioLibrary.h"

#include "tests/foundation/WaitSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace AudioTests {

namespace {

// The fake that exists at the moment; the entry points have no other way to
// find it. Set and cleared by the fake's constructor and destructor.
std::atomic<FakeAudioLibrary*> liveFake{nullptr};

// As in the real module, the error code belongs to the calling thread.
thread_local int32_t lastError = 0;
thread_local ka_error_detail lastDetail{KA_FAILURE_NONE, 0, ""};
thread_local std::string lastDetailText;

uint32_t fail(int32_t code) {
    lastError = code;
    lastDetail = {KA_FAILURE_NONE, 0, ""};
    return 0;
}

} // namespace

uint8_t rampByte(uint64_t offset) {
    const auto sample = static_cast<uint16_t>(offset / 2);
    return static_cast<uint8_t>(offset % 2 == 0 ? sample & 0xFF : sample >> 8);
}

std::vector<uint8_t> rampBytes(uint64_t offset, std::size_t count) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = rampByte(offset + i);
    }
    return bytes;
}

// The module's entry points, each working on the live fake.
struct FakeEntryPoints {
    // Locks the live fake and counts the call.
    struct Call {
        FakeAudioLibrary& fake;
        std::unique_lock<std::mutex> lock;
        Call() : fake(*liveFake.load()), lock(fake.mutex) { ++fake.callCount_; }
    };

    static FakeAudioLibrary::OutputStream* output(FakeAudioLibrary& fake, uint32_t handle) {
        for (FakeAudioLibrary::OutputStream& stream : fake.outputs_) {
            if (stream.handle == handle) {
                return &stream;
            }
        }
        return nullptr;
    }

    static uint32_t getVersion() {
        Call call;
        return KA_VERSION;
    }

    static int32_t errorGetCode() {
        Call call;
        return lastError;
    }

    static int errorGetDetail(ka_error_detail* detail) {
        Call call;
        if (detail == nullptr) {
            return 0;
        }
        *detail = lastDetail;
        detail->text = lastDetailText.c_str();
        return 1;
    }

    static int init(int32_t device, uint32_t, uint32_t) {
        Call call;
        FakeAudioLibrary& fake = call.fake;
        fake.initCalls_.push_back(device);
        if (device == 0 && fake.engineInitError != 0) {
            return static_cast<int>(fail(fake.engineInitError));
        }
        if (device < 0 || static_cast<std::size_t>(device) > fake.deviceNames.size()) {
            return static_cast<int>(fail(KA_ERROR_DEVICE));
        }
        if (const auto scripted = fake.initErrors.find(device); scripted != fake.initErrors.end()) {
            return static_cast<int>(fail(scripted->second));
        }
        auto& set = fake.initialised;
        if (std::find(set.begin(), set.end(), device) != set.end()) {
            return static_cast<int>(fail(KA_ERROR_ALREADY));
        }
        set.push_back(device);
        fake.currentDevice = device;
        lastError = KA_OK;
        return 1;
    }

    static int free() {
        Call call;
        FakeAudioLibrary& fake = call.fake;
        fake.freedDevices_.push_back(fake.currentDevice);
        auto& set = fake.initialised;
        const auto found = std::find(set.begin(), set.end(), fake.currentDevice);
        if (found == set.end()) {
            return static_cast<int>(fail(KA_ERROR_INIT));
        }
        set.erase(found);
        return 1;
    }

    static int setDevice(int32_t device) {
        Call call;
        call.fake.currentDevice = device;
        return 1;
    }

    static int getDeviceInfo(int32_t device, ka_device_info* info) {
        Call call;
        const auto& names = call.fake.deviceNames;
        if (device < 1 || static_cast<std::size_t>(device) > names.size()) {
            return static_cast<int>(fail(KA_ERROR_DEVICE));
        }
        info->name = names[static_cast<std::size_t>(device - 1)].c_str();
        info->driver = "fake";
        info->flags = 1;
        return 1;
    }

    static int stop() {
        Call call;
        ++call.fake.stopCalls_;
        return 1;
    }

    static int setConfig(uint32_t option, uint32_t value) {
        Call call;
        call.fake.configs_[option] = value;
        return 1;
    }

    static int setConfigPtr(uint32_t option, const void* value) {
        Call call;
        call.fake.configTexts_[option] =
            value == nullptr ? std::nullopt
                             : std::optional<std::string>(static_cast<const char*>(value));
        return 1;
    }

    static uint32_t streamCreateUrl(const char* url, uint32_t, uint32_t flags,
                                    ka_download_proc proc, void* user) {
        Call call;
        FakeAudioLibrary& fake = call.fake;
        fake.opens_.push_back({url, flags});
        const FakeAudioLibrary::OpenScript script = fake.openScript;
        switch (script.kind) {
        case FakeAudioLibrary::OpenScript::Error:
            fail(script.error);
            lastDetail = {fake.openDetailCause, fake.openDetailStatus, ""};
            lastDetailText = fake.openDetailText;
            return 0;
        case FakeAudioLibrary::OpenScript::BlockUntilCancel: {
            fake.cancelled = false;
            fake.openBlocked = true;
            fake.changed.notify_all();
            const bool cancelled = fake.changed.wait_for(call.lock, WaitSupport::kPatience,
                                                         [&fake] { return fake.cancelled; });
            fake.openBlocked = false;
            if (!cancelled || !script.succeedAfterCancel) {
                return fail(cancelled ? script.error : KA_ERROR_TIMEOUT);
            }
            break;
        }
        case FakeAudioLibrary::OpenScript::Handle:
            break;
        }
        fake.source = fake.nextHandle++;
        fake.sourceOpen = true;
        fake.produced = 0;
        fake.downloadProc = proc;
        fake.downloadUser = user;
        lastError = KA_OK;
        lastDetail = {KA_FAILURE_NONE, 0, ""};
        return fake.source;
    }

    static void cancelOpens() {
        Call call;
        ++call.fake.cancelCount_;
        if (call.fake.openBlocked) {
            call.fake.cancelled = true;
            call.fake.changed.notify_all();
        }
    }

    static uint32_t streamCreate(uint32_t freq, uint32_t chans, uint32_t flags, ka_stream_proc proc,
                                 void* user) {
        Call call;
        FakeAudioLibrary& fake = call.fake;
        const auto& failing = fake.failingOutputs;
        if (std::find(failing.begin(), failing.end(), fake.currentDevice) != failing.end()) {
            return fail(KA_ERROR_DRIVER);
        }
        FakeAudioLibrary::OutputStream stream;
        stream.handle = fake.nextHandle++;
        stream.device = fake.currentDevice;
        stream.freq = freq;
        stream.chans = chans;
        stream.flags = flags;
        stream.proc = proc;
        stream.user = user;
        fake.outputs_.push_back(stream);
        return stream.handle;
    }

    static int streamFree(uint32_t handle) {
        FakeAudioLibrary& live = *liveFake.load();
        bool joinFirst = false;
        {
            std::lock_guard guard(live.mutex);
            joinFirst =
                live.metaSyncWhileFreed && handle != 0 && handle == live.source && live.sourceOpen;
        }
        if (joinFirst) {
            live.runSourceThreadAndJoin(handle);
        }
        Call call;
        FakeAudioLibrary& fake = call.fake;
        fake.freedStreams_.push_back(handle);
        if (handle != 0 && handle == fake.source) {
            fake.sourceOpen = false;
            return 1;
        }
        if (FakeAudioLibrary::OutputStream* stream = output(fake, handle)) {
            stream->freed = true;
            return 1;
        }
        return static_cast<int>(fail(KA_ERROR_HANDLE));
    }

    static uint32_t channelGetData(uint32_t handle, void* buffer, uint32_t length) {
        Call call;
        FakeAudioLibrary& fake = call.fake;
        if (handle == 0 || handle != fake.source || !fake.sourceOpen) {
            fail(KA_ERROR_HANDLE);
            return 0xFFFFFFFFu;
        }
        if (fake.failingReads > 0) {
            --fake.failingReads;
            fail(KA_ERROR_NOTAVAIL);
            return 0xFFFFFFFFu;
        }
        uint64_t n = std::min<uint64_t>(length, fake.sourceTotal - fake.produced);
        if (fake.sourcePerRead != 0) {
            n = std::min<uint64_t>(n, fake.sourcePerRead);
        }
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (uint64_t i = 0; i < n; ++i) {
            bytes[i] = rampByte(fake.produced + i);
        }
        fake.produced += n;
        return static_cast<uint32_t>(n);
    }

    static uint32_t channelIsActive(uint32_t handle) {
        Call call;
        FakeAudioLibrary& fake = call.fake;
        if (handle != 0 && handle == fake.source && fake.sourceOpen) {
            return fake.produced >= fake.sourceTotal ? KA_ACTIVE_STOPPED : KA_ACTIVE_PLAYING;
        }
        const FakeAudioLibrary::OutputStream* stream = output(fake, handle);
        if (stream == nullptr || stream->freed) {
            return KA_ACTIVE_STOPPED;
        }
        return fake.outputsStalled ? KA_ACTIVE_STALLED : KA_ACTIVE_PLAYING;
    }

    // The fake has one set of stream facts, answered for any handle but 0,
    // so that the tag reader can be tried without opening anything.
    static int channelGetInfo(uint32_t handle, ka_channel_info* info) {
        Call call;
        if (handle == 0) {
            return static_cast<int>(fail(KA_ERROR_HANDLE));
        }
        *info = call.fake.info;
        return 1;
    }

    static const char* channelGetTags(uint32_t handle, uint32_t type) {
        Call call;
        FakeAudioLibrary& fake = call.fake;
        fake.tagRequests_.push_back(type);
        const auto found = fake.tags.find(type);
        if (handle == 0 || found == fake.tags.end()) {
            fail(KA_ERROR_NOTAVAIL);
            return nullptr;
        }
        return found->second.c_str();
    }

    static uint32_t channelSetSync(uint32_t handle, uint32_t type, uint64_t, ka_sync_proc proc,
                                   void* user) {
        Call call;
        FakeAudioLibrary::Sync sync;
        sync.handle = call.fake.nextHandle++;
        sync.channel = handle;
        sync.type = type;
        sync.proc = proc;
        sync.user = user;
        call.fake.syncs_.push_back(sync);
        return sync.handle;
    }

    static int channelRemoveSync(uint32_t handle, uint32_t syncHandle) {
        Call call;
        for (FakeAudioLibrary::Sync& sync : call.fake.syncs_) {
            if (sync.channel == handle && sync.handle == syncHandle && !sync.removed) {
                sync.removed = true;
                return 1;
            }
        }
        return static_cast<int>(fail(KA_ERROR_HANDLE));
    }

    static int channelPlay(uint32_t handle, int) {
        Call call;
        if (FakeAudioLibrary::OutputStream* stream = output(call.fake, handle)) {
            ++stream->plays;
            return 1;
        }
        return static_cast<int>(fail(KA_ERROR_HANDLE));
    }

    static int channelStop(uint32_t handle) {
        Call call;
        if (FakeAudioLibrary::OutputStream* stream = output(call.fake, handle)) {
            ++stream->stops;
        }
        return 1;
    }

    static int channelSetAttribute(uint32_t handle, uint32_t attrib, float value) {
        Call call;
        call.fake.attributes_.push_back({handle, attrib, value});
        return 1;
    }

    static uint32_t channelGetLevel(uint32_t) {
        Call call;
        return call.fake.level;
    }

    static int channelSetLevelProc(uint32_t handle, uint32_t step, ka_level_proc proc, void* user) {
        Call call;
        FakeAudioLibrary::OutputStream* stream = output(call.fake, handle);
        if (stream == nullptr || stream->freed) {
            return static_cast<int>(fail(KA_ERROR_HANDLE));
        }
        stream->levelStep = step;
        stream->levelProc = proc;
        stream->levelUser = user;
        return 1;
    }

    static uint64_t channelGetLength(uint32_t, uint32_t) {
        Call call;
        return call.fake.length;
    }

    static uint64_t channelGetPosition(uint32_t, uint32_t) {
        Call call;
        return call.fake.position;
    }
};

FakeAudioLibrary::FakeAudioLibrary() {
    FakeAudioLibrary* expected = nullptr;
    // One fake at a time: the entry points could not tell two apart.
    if (!liveFake.compare_exchange_strong(expected, this)) {
        std::abort();
    }
    deviceNames = {"Speakers", "Headphones", "USB Audio"};
}

FakeAudioLibrary::~FakeAudioLibrary() {
    finishSourceThread();
    liveFake.store(nullptr);
}

FakeAudioLibrary* FakeAudioLibrary::current() {
    return liveFake.load();
}

bool FakeAudioLibrary::load() {
    std::lock_guard guard(mutex);
    if (!loadResult) {
        return false;
    }
    using E = FakeEntryPoints;
    Audio::AudioFunctions& f = functions;
    f.getVersion = &E::getVersion;
    f.errorGetCode = &E::errorGetCode;
    f.init = &E::init;
    f.free = &E::free;
    f.setDevice = &E::setDevice;
    f.getDeviceInfo = &E::getDeviceInfo;
    f.stop = &E::stop;
    f.setConfig = &E::setConfig;
    f.setConfigPtr = &E::setConfigPtr;
    f.streamCreateUrl = &E::streamCreateUrl;
    f.cancelOpens = &E::cancelOpens;
    f.streamCreate = &E::streamCreate;
    f.streamFree = &E::streamFree;
    f.channelGetData = &E::channelGetData;
    f.channelIsActive = &E::channelIsActive;
    f.channelGetInfo = &E::channelGetInfo;
    f.channelGetTags = &E::channelGetTags;
    f.channelSetSync = &E::channelSetSync;
    f.channelRemoveSync = &E::channelRemoveSync;
    f.channelPlay = &E::channelPlay;
    f.channelStop = &E::channelStop;
    f.channelSetAttribute = &E::channelSetAttribute;
    f.channelGetLevel = &E::channelGetLevel;
    f.channelGetLength = &E::channelGetLength;
    f.channelGetPosition = &E::channelGetPosition;
    f.errorGetDetail = detailCall ? &E::errorGetDetail : nullptr;
    f.channelSetLevelProc = levelCall ? &E::channelSetLevelProc : nullptr;
    return true;
}

void FakeAudioLibrary::unload() {
    std::lock_guard guard(mutex);
    functions = Audio::AudioFunctions{};
}

// ---------------------------------------------------------------- scripting

void FakeAudioLibrary::setLoadResult(bool ok) {
    std::lock_guard guard(mutex);
    loadResult = ok;
}

void FakeAudioLibrary::setEngineInitError(int32_t code) {
    std::lock_guard guard(mutex);
    engineInitError = code;
}

void FakeAudioLibrary::setDevices(std::vector<std::string> names) {
    std::lock_guard guard(mutex);
    deviceNames = std::move(names);
}

void FakeAudioLibrary::setInitError(int32_t device, int32_t code) {
    std::lock_guard guard(mutex);
    initErrors[device] = code;
}

void FakeAudioLibrary::markInitialised(int32_t device) {
    std::lock_guard guard(mutex);
    initialised.push_back(device);
}

void FakeAudioLibrary::setOutputFails(int32_t device, bool fails) {
    std::lock_guard guard(mutex);
    std::erase(failingOutputs, device);
    if (fails) {
        failingOutputs.push_back(device);
    }
}

void FakeAudioLibrary::scriptOpen(OpenScript script) {
    std::lock_guard guard(mutex);
    openScript = script;
}

void FakeAudioLibrary::scriptOpenDetail(int32_t cause, int32_t status, std::string text) {
    std::lock_guard guard(mutex);
    openDetailCause = cause;
    openDetailStatus = status;
    openDetailText = std::move(text);
}

void FakeAudioLibrary::omitDetailCall() {
    std::lock_guard guard(mutex);
    detailCall = false;
}

void FakeAudioLibrary::omitLevelCall() {
    std::lock_guard guard(mutex);
    levelCall = false;
}

void FakeAudioLibrary::setSourceData(uint64_t total, uint32_t perRead) {
    std::lock_guard guard(mutex);
    sourceTotal = total;
    sourcePerRead = perRead;
}

void FakeAudioLibrary::failNextReads(int count) {
    std::lock_guard guard(mutex);
    failingReads = count;
}

void FakeAudioLibrary::setInfo(ka_channel_info newInfo) {
    std::lock_guard guard(mutex);
    info = newInfo;
}

void FakeAudioLibrary::setTags(uint32_t type, std::optional<std::string> block) {
    std::lock_guard guard(mutex);
    if (block) {
        tags[type] = std::move(*block);
    } else {
        tags.erase(type);
    }
}

void FakeAudioLibrary::setLengthAndPosition(uint64_t newLength, uint64_t newPosition) {
    std::lock_guard guard(mutex);
    length = newLength;
    position = newPosition;
}

void FakeAudioLibrary::setLevel(uint32_t newLevel) {
    std::lock_guard guard(mutex);
    level = newLevel;
}

void FakeAudioLibrary::setOutputsStalled(bool stalled) {
    std::lock_guard guard(mutex);
    outputsStalled = stalled;
}

void FakeAudioLibrary::setMetaSyncWhileSourceFreed(bool on) {
    std::lock_guard guard(mutex);
    metaSyncWhileFreed = on;
}

// ---------------------------------------------------------------- driving

void FakeAudioLibrary::runSourceThreadAndJoin(uint32_t handle) {
    auto finished = std::make_shared<WaitSupport::Gate>();
    std::thread network([this, handle, finished] {
        Sync sync;
        {
            std::lock_guard guard(mutex);
            for (const Sync& candidate : syncs_) {
                if (candidate.channel == handle && !candidate.removed &&
                    (candidate.type & KA_SYNC_MIXTIME) != 0) {
                    sync = candidate;
                }
            }
        }
        if (sync.proc != nullptr) {
            sync.proc(sync.handle, sync.channel, 0, sync.user);
        }
        finished->open();
    });
    if (finished->waitOpen()) {
        network.join();
        return;
    }
    // The join would hang for ever: the thread is left to end once whatever
    // it waits for is released, and the test learns of it.
    std::lock_guard guard(mutex);
    ++sourceJoinsTimedOut_;
    sourceThread = std::move(network);
}

void FakeAudioLibrary::finishSourceThread() {
    std::thread network;
    {
        std::lock_guard guard(mutex);
        network = std::move(sourceThread);
    }
    if (network.joinable()) {
        network.join();
    }
}

int FakeAudioLibrary::sourceJoinsTimedOut() const {
    std::lock_guard guard(mutex);
    return sourceJoinsTimedOut_;
}

bool FakeAudioLibrary::waitUntilOpenBlocks() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, WaitSupport::kPatience, [this] { return openBlocked; });
}

uint32_t FakeAudioLibrary::pull(std::size_t index, uint32_t bytes, std::vector<uint8_t>& out) {
    OutputStream stream;
    {
        std::lock_guard guard(mutex);
        if (index >= outputs_.size()) {
            out.clear();
            return 0;
        }
        stream = outputs_[index];
    }
    out.assign(bytes, 0);
    const uint32_t answer = stream.proc(stream.handle, out.data(), bytes, stream.user);
    out.resize(std::min(answer & ~KA_STREAMPROC_END, bytes));
    return answer;
}

bool FakeAudioLibrary::tellLevel(std::size_t index) {
    OutputStream stream;
    {
        std::lock_guard guard(mutex);
        if (index >= outputs_.size() || outputs_[index].levelProc == nullptr) {
            return false;
        }
        stream = outputs_[index];
    }
    stream.levelProc(stream.handle, stream.levelUser);
    return true;
}

bool FakeAudioLibrary::fireSync(uint32_t type, uint32_t data) {
    Sync sync;
    {
        std::lock_guard guard(mutex);
        const auto found = std::find_if(syncs_.rbegin(), syncs_.rend(), [type](const Sync& s) {
            return s.type == type && !s.removed;
        });
        if (found == syncs_.rend()) {
            return false;
        }
        sync = *found;
    }
    sync.proc(sync.handle, sync.channel, data, sync.user);
    return true;
}

void FakeAudioLibrary::download(const std::vector<uint8_t>* bytes) {
    ka_download_proc proc = nullptr;
    void* user = nullptr;
    {
        std::lock_guard guard(mutex);
        proc = downloadProc;
        user = downloadUser;
    }
    if (proc != nullptr) {
        proc(bytes != nullptr ? bytes->data() : nullptr,
             bytes != nullptr ? static_cast<uint32_t>(bytes->size()) : 0, user);
    }
}

// ---------------------------------------------------------------- records

std::vector<int32_t> FakeAudioLibrary::initCalls() const {
    std::lock_guard guard(mutex);
    return initCalls_;
}

std::vector<int32_t> FakeAudioLibrary::freedDevices() const {
    std::lock_guard guard(mutex);
    return freedDevices_;
}

std::vector<FakeAudioLibrary::OpenCall> FakeAudioLibrary::opens() const {
    std::lock_guard guard(mutex);
    return opens_;
}

int FakeAudioLibrary::cancelCount() const {
    std::lock_guard guard(mutex);
    return cancelCount_;
}

std::vector<FakeAudioLibrary::OutputStream> FakeAudioLibrary::outputs() const {
    std::lock_guard guard(mutex);
    return outputs_;
}

std::vector<int32_t> FakeAudioLibrary::outputDevices() const {
    std::lock_guard guard(mutex);
    std::vector<int32_t> devices;
    for (const OutputStream& stream : outputs_) {
        devices.push_back(stream.device);
    }
    return devices;
}

std::vector<FakeAudioLibrary::Sync> FakeAudioLibrary::syncs() const {
    std::lock_guard guard(mutex);
    return syncs_;
}

std::vector<FakeAudioLibrary::Attribute> FakeAudioLibrary::attributes() const {
    std::lock_guard guard(mutex);
    return attributes_;
}

std::vector<uint32_t> FakeAudioLibrary::freedStreams() const {
    std::lock_guard guard(mutex);
    return freedStreams_;
}

std::vector<uint32_t> FakeAudioLibrary::tagRequests() const {
    std::lock_guard guard(mutex);
    return tagRequests_;
}

std::map<uint32_t, uint32_t> FakeAudioLibrary::configs() const {
    std::lock_guard guard(mutex);
    return configs_;
}

std::optional<std::string> FakeAudioLibrary::configText(uint32_t option) const {
    std::lock_guard guard(mutex);
    const auto found = configTexts_.find(option);
    return found == configTexts_.end() ? std::nullopt : found->second;
}

uint64_t FakeAudioLibrary::bytesRead() const {
    std::lock_guard guard(mutex);
    return produced;
}

int FakeAudioLibrary::stopCalls() const {
    std::lock_guard guard(mutex);
    return stopCalls_;
}

int FakeAudioLibrary::callCount() const {
    std::lock_guard guard(mutex);
    return callCount_;
}

uint32_t FakeAudioLibrary::sourceHandle() const {
    std::lock_guard guard(mutex);
    return source;
}

} // namespace AudioTests
