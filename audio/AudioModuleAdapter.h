#pragma once

#include "audio/AudioLibrary.h"
#include "audio/PullBuffer.h"
#include "audio/TagReader.h"
#include "foundation/ECriticalSection.h"
#include "player/AdapterInterface.h"
#include "player/StreamMeta.h"
#include "settings/SharedSettings.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Player {

// The audio adapter over our audio module: opens a stream address as one
// decode-only source, passes its raw bytes to the stream parsers, and plays
// its decoded audio on every chosen device through one shared PullBuffer
// (parsers first, then the effects, then each device).
//
// Threads: initialize, shutdown, open and stop run on the player's worker;
// setVolume and the getters may come from the user-interface thread; the
// module calls the pull callback on each device's output thread, the
// download callback on the source's network thread, and the end, stall and
// metadata handlers on its own threads.
//
// Locks, in the order they may nest:
// - adapterLock (re-entrant): held while open opens the address and by the
//   end, stall and metadata handlers; guards tagReader. Never held while a
//   source is freed: freeing joins the source's threads, which run the
//   metadata handler.
// - deviceLock: guards outputs, readerCount and volume; never held across a
//   module call that waits for an output thread.
// - the PullBuffer's own lock, inside pulls.
// - watcherLock: held across the module call that hands the level watcher
//   to an output, which waits at most for that output's running callback
//   (never for a lock of ours).
// errorDetailLock is a leaf: nothing else is taken while it is held.
// source and syncChannel are atomics: pulls read them without a lock.
class AudioModuleAdapter final : public AdapterInterface, private Audio::PullSource {
public:
    enum ErrorKind : int {
        ErrorNone = 0,
        ErrorLibrary = 1,
        ErrorNoDevice = 2,
        ErrorNotStream = 3,
        ErrorLibraryCode = 4,
    };

    // settings are read at stop for the fade-out; may be null.
    AudioModuleAdapter(std::unique_ptr<Audio::AudioLibrary> library, StreamMeta& meta,
                       const SharedSettings* settings);
    ~AudioModuleAdapter() override;
    AudioModuleAdapter(const AudioModuleAdapter&) = delete;
    AudioModuleAdapter& operator=(const AudioModuleAdapter&) = delete;

    [[nodiscard]] bool initialize() override;
    void shutdown() override;
    using AdapterInterface::open;
    [[nodiscard]] OpenResult open(const Foundation::EString& address,
                                  const Foundation::CancelToken& cancel) override;
    void stop() override;
    [[nodiscard]] Foundation::EString getErrorText() override;
    [[nodiscard]] Foundation::FailureDetail getErrorDetail() override;
    void setUserAgent(const Foundation::EString& userAgent) override;
    void setProxy(const Foundation::EString& hostColonPort) override;
    void setNetBufferLength(int milliseconds) override;
    void setVolume(double volume) override;
    [[nodiscard]] double getVolume() override;
    [[nodiscard]] int getLevel() override;
    void setLevelWatcher(LevelWatcher* watcher, int step) override;
    [[nodiscard]] double getProgress() override;
    [[nodiscard]] bool isBlockStream() override;
    [[nodiscard]] Player::OutputDeviceList getDevices() override;
    void setPlayDevices(const Foundation::EString& devices) override;

    // Why an address that is no stream address could not be opened: a local
    // file name that names nothing (or nothing readable) says so; anything
    // else gives no detail.
    [[nodiscard]] static Foundation::FailureDetail
    localFileDetail(const Foundation::EString& address);
    // The text for a library error code.
    [[nodiscard]] static Foundation::EString libraryErrorText(int code);
    // How the player should take a failed open with this library error code.
    [[nodiscard]] static OpenResult openResultOf(int code);
    // Device numbers of a "Sound/PlayOnDevices" text, in order, 0 for non-numbers.
    [[nodiscard]] static std::vector<int> parseDeviceList(const Foundation::EString& text);
    // The named output devices with their numbers, as "Sound/PlayOnDevices"
    // counts them; names with "Bluetooth" or "Emulated" are left out.
    [[nodiscard]] static Player::OutputDeviceList listDevices(const Audio::AudioFunctions& audio);

    // The shared buffer, for tests of what the devices were given.
    [[nodiscard]] Audio::PullBuffer& pullBuffer() { return buffer; }

private:
    struct OutputDevice {
        int device = 0;
        int reader = -1;
        bool enabled = false;
        bool started = false;
        uint32_t stream = 0;
    };

    // PullSource
    [[nodiscard]] bool hasSource() override;
    [[nodiscard]] uint32_t readDecoded(void* data, uint32_t bytes) override;
    [[nodiscard]] int deliverDecoded(void* data, int bytes) override;
    [[nodiscard]] bool sourceActive() override;

    void setErrorDetail(Foundation::FailureDetail detail);
    // A stop while connecting: marks StateStopping and cancels the module's
    // open. Any thread; takes the state lock.
    void cancelOpen();
    void setUpDevices();
    void releaseDevices();
    [[nodiscard]] bool openAddress(const Foundation::EString& address);
    void startPlayback();
    void createOutputs(uint32_t rate, uint32_t channels);
    void stopOutputs();
    void fadeOut();
    [[nodiscard]] bool fadeOutWanted();

    static uint32_t pullProc(uint32_t handle, void* out, uint32_t length, void* user);
    static void downloadProc(const void* data, uint32_t length, void* user);
    static void metaSync(uint32_t sync, uint32_t channel, uint32_t data, void* user);
    static void stallSync(uint32_t sync, uint32_t channel, uint32_t data, void* user);
    static void endSync(uint32_t sync, uint32_t channel, uint32_t data, void* user);
    static void levelProc(uint32_t handle, void* user);
    // Hands the watcher to the output levelChannel names. Caller holds watcherLock.
    void registerLevelWatcher();

    const std::unique_ptr<Audio::AudioLibrary> library;
    const Audio::AudioFunctions* audio = nullptr; // set by a successful initialize
    StreamMeta& meta;
    const SharedSettings* settings;

    Foundation::ECriticalSection adapterLock;
    std::unique_ptr<Audio::TagReader> tagReader; // guarded by adapterLock

    std::mutex deviceLock;
    std::vector<OutputDevice> outputs; // guarded by deviceLock
    int readerCount = 0;               // guarded by deviceLock
    double volume = 1.0;               // guarded by deviceLock

    // Player thread only.
    Foundation::EString deviceListText = u"1";
    std::string proxyText;
    std::string userAgentText;
    uint32_t endSyncHandle = 0;
    uint32_t stallSyncHandle = 0;

    // errorDetailLock guards errorDetail: the worker sets it in open and
    // clears it in stop, and reads it after a failed open.
    std::mutex errorDetailLock;
    Foundation::FailureDetail errorDetail;

    // watcherLock guards levelStep, levelChannel (the output that tells the
    // level, 0 when none), levelProcSet (levelChannel has our level proc)
    // and the writes of levelWatcher; the device thread reads levelWatcher
    // without a lock. Any thread sets the watcher; the worker creates and
    // stops the outputs.
    std::mutex watcherLock;
    std::atomic<LevelWatcher*> levelWatcher{nullptr};
    int levelStep = 0;
    uint32_t levelChannel = 0;
    bool levelProcSet = false;

    std::atomic<int> lastLibraryError{0};
    std::atomic<int> errorKind{ErrorNone};
    std::atomic<uint32_t> syncChannel{0};
    std::atomic<uint32_t> source{0};

    Audio::PullBuffer buffer;
};

} // namespace Player
