#pragma once

#include "audio/AudioLibrary.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace AudioTests {

// The byte at `offset` of the decoded audio the fake source produces: a
// counting ramp of little-endian 16-bit samples, so any skipped, doubled or
// reordered byte shows.
[[nodiscard]] uint8_t rampByte(uint64_t offset);
[[nodiscard]] std::vector<uint8_t> rampBytes(uint64_t offset, std::size_t count);

// A stand-in for the audio module: every entry point is a plain function that
// works on the one live FakeAudioLibrary (a process-wide pointer, set while a
// fake exists), records what it was asked and answers what the test scripted.
// Output streams, the download callback and syncs are only recorded: the test
// pulls, feeds and fires them itself, at the sizes and moments it chooses.
//
// Every field is guarded by `mutex`, because the adapter calls in from the
// test's thread and from threads the test starts; the fake never holds it
// while it calls back into the adapter.
class FakeAudioLibrary final : public Audio::AudioLibrary {
public:
    // How the next ka_stream_create_url ends.
    struct OpenScript {
        enum Kind { Handle, Error, BlockUntilCancel };
        Kind kind = Handle;
        int32_t error = 0; // for Error, and for BlockUntilCancel when it fails afterwards
        // For BlockUntilCancel: succeed (true) or fail with `error` once cancelled.
        bool succeedAfterCancel = false;
    };
    struct OutputStream {
        uint32_t handle = 0;
        int32_t device = 0; // the device current when it was created
        uint32_t freq = 0;
        uint32_t chans = 0;
        uint32_t flags = 0;
        ka_stream_proc proc = nullptr;
        void* user = nullptr;
        int plays = 0;
        int stops = 0;
        bool freed = false;
        // The last ka_channel_set_level_proc on it.
        uint32_t levelStep = 0;
        ka_level_proc levelProc = nullptr;
        void* levelUser = nullptr;
    };
    struct Sync {
        uint32_t handle = 0; // the sync's own handle
        uint32_t channel = 0;
        uint32_t type = 0;
        ka_sync_proc proc = nullptr;
        void* user = nullptr;
        bool removed = false;
    };
    struct Attribute {
        uint32_t channel;
        uint32_t attrib;
        float value;
    };
    struct OpenCall {
        std::string url;
        uint32_t flags;
    };

    FakeAudioLibrary();
    ~FakeAudioLibrary() override;
    FakeAudioLibrary(const FakeAudioLibrary&) = delete;
    FakeAudioLibrary& operator=(const FakeAudioLibrary&) = delete;

    [[nodiscard]] bool load() override;
    void unload() override;

    // The fake that the entry points work on; null when none exists.
    [[nodiscard]] static FakeAudioLibrary* current();

    // ---- scripting (call before the adapter needs it)
    void setLoadResult(bool ok);
    void setEngineInitError(int32_t code); // ka_init(0) fails with it; 0 = succeeds
    void setDevices(std::vector<std::string> names);
    // ka_init of this device fails with `code` (other than the automatic 14 of
    // a device that is already set up).
    void setInitError(int32_t device, int32_t code);
    // Devices that count as set up already, as if by someone else.
    void markInitialised(int32_t device);
    void setOutputFails(int32_t device, bool fails);
    void scriptOpen(OpenScript script);
    // What ka_error_get_detail tells after a scripted Error open.
    void scriptOpenDetail(int32_t cause, int32_t status, std::string text);
    // Leaves ka_error_get_detail out of the table, as a module of an earlier
    // release does. Before load.
    void omitDetailCall();
    // Leaves ka_channel_set_level_proc out of the table likewise. Before load.
    void omitLevelCall();
    // The source produces `total` bytes of ramp at most, then it has ended;
    // each read hands out at most `perRead` bytes (0 = whatever is asked).
    void setSourceData(uint64_t total, uint32_t perRead = 0);
    void failNextReads(int count);
    void setInfo(ka_channel_info info);
    void setTags(uint32_t type, std::optional<std::string> block);
    void setLengthAndPosition(uint64_t length, uint64_t position);
    void setLevel(uint32_t level);
    // Outputs answer "stalled" when asked whether they are active, as ones
    // whose first pulls found the source still filling.
    void setOutputsStalled(bool stalled);
    // Freeing the source first runs its metadata sync on a thread of its own
    // and joins that thread, as the module joins a network thread that is
    // still delivering a new title. A join that has waited kPatience gives
    // up and is counted; finishSourceThread then waits for that thread
    // without a limit (the destructor does too).
    void setMetaSyncWhileSourceFreed(bool on);

    // ---- driving callbacks
    // Waits until an open blocks in the fake; false after a long time.
    [[nodiscard]] bool waitUntilOpenBlocks();
    // Calls the pull callback of output `index` (creation order) for `length`
    // bytes; the answer is the callback's, the bytes land in `out`.
    uint32_t pull(std::size_t index, uint32_t length, std::vector<uint8_t>& out);
    // Calls the level proc of output `index`, as its device thread does after
    // a move; false if it has none.
    bool tellLevel(std::size_t index);
    // Calls the newest sync of `type` that was not removed; false if none.
    bool fireSync(uint32_t type, uint32_t data);
    // Hands `bytes` (or the null end-of-download block) to the download callback.
    void download(const std::vector<uint8_t>* bytes);

    // ---- what happened
    [[nodiscard]] std::vector<int32_t> initCalls() const;    // devices, in order
    [[nodiscard]] std::vector<int32_t> freedDevices() const; // device current at each ka_free
    [[nodiscard]] std::vector<OpenCall> opens() const;
    [[nodiscard]] int cancelCount() const;
    [[nodiscard]] std::vector<OutputStream> outputs() const;
    [[nodiscard]] std::vector<int32_t> outputDevices() const;
    [[nodiscard]] std::vector<Sync> syncs() const;
    [[nodiscard]] std::vector<Attribute> attributes() const;
    [[nodiscard]] std::vector<uint32_t> freedStreams() const;
    [[nodiscard]] std::vector<uint32_t> tagRequests() const;
    [[nodiscard]] std::map<uint32_t, uint32_t> configs() const;
    // The text (or null) last given for a pointer option.
    [[nodiscard]] std::optional<std::string> configText(uint32_t option) const;
    [[nodiscard]] uint64_t bytesRead() const;
    [[nodiscard]] int stopCalls() const; // ka_stop
    // Every call into the fake's entry points, for "nothing was called".
    [[nodiscard]] int callCount() const;
    // The handle of the source opened last (0 before the first open).
    [[nodiscard]] uint32_t sourceHandle() const;
    // Joins of the source's thread that would have hung (see
    // setMetaSyncWhileSourceFreed).
    [[nodiscard]] int sourceJoinsTimedOut() const;
    void finishSourceThread();

private:
    friend struct FakeEntryPoints;

    // Without mutex held.
    void runSourceThreadAndJoin(uint32_t handle);

    mutable std::mutex mutex;
    std::condition_variable changed;

    bool loadResult = true;
    bool detailCall = true;
    bool levelCall = true;
    int32_t engineInitError = 0;
    std::vector<std::string> deviceNames;
    std::map<int32_t, int32_t> initErrors;
    std::vector<int32_t> initialised;
    std::vector<int32_t> failingOutputs;
    int32_t currentDevice = 0;
    OpenScript openScript;
    int32_t openDetailCause = KA_FAILURE_NONE;
    int32_t openDetailStatus = 0;
    std::string openDetailText;
    bool openBlocked = false;
    bool cancelled = false;
    uint32_t source = 0;
    bool sourceOpen = false;
    uint64_t sourceTotal = UINT64_MAX;
    uint32_t sourcePerRead = 0;
    uint64_t produced = 0;
    int failingReads = 0;
    ka_channel_info info{44100, 2, 0, KA_CTYPE_MP3, 128};
    std::map<uint32_t, std::string> tags;
    uint64_t length = UINT64_MAX;
    uint64_t position = 0;
    uint32_t level = 0;
    bool outputsStalled = false;
    bool metaSyncWhileFreed = false;
    int sourceJoinsTimedOut_ = 0;
    std::thread sourceThread; // a source thread whose join timed out
    ka_download_proc downloadProc = nullptr;
    void* downloadUser = nullptr;

    std::vector<int32_t> initCalls_;
    std::vector<int32_t> freedDevices_;
    std::vector<OpenCall> opens_;
    int cancelCount_ = 0;
    std::vector<OutputStream> outputs_;
    std::vector<Sync> syncs_;
    std::vector<Attribute> attributes_;
    std::vector<uint32_t> freedStreams_;
    std::vector<uint32_t> tagRequests_;
    std::map<uint32_t, uint32_t> configs_;
    std::map<uint32_t, std::optional<std::string>> configTexts_;
    int stopCalls_ = 0;
    int callCount_ = 0;
    uint32_t nextHandle = 0x100;
};

} // namespace AudioTests
