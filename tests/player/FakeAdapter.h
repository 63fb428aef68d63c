#pragma once

#include "foundation/ECriticalSection.h"
#include "player/AdapterInterface.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace PlayerTests {

class FakeAdapter;

// What a scripted address does when it is opened.
struct OpenScript {
    // Results of the successive opens; the last one repeats.
    std::vector<Player::OpenResult> results;
    // getProgress while it plays: -1.0 for a live stream, else a percentage.
    double progress = -1.0;
    // What getErrorDetail tells after a failed open.
    Foundation::FailureDetail detail{};
};

// The audio library as a test scripts it, and the record of what the player
// asked of it. It outlives the adapters it creates (the player destroys its
// adapter at shut-down), so a test can read the record afterwards.
//
// Threads: the test thread scripts it and simulates notifications (from a
// thread of its own, as the audio library would); the player calls the
// adapter from its worker thread and, for direct calls, from the test thread.
// `mutex` guards every member below it; it is never held while the adapter
// changes its state or emits, so observers may call back into the adapter.
class FakeAudio {
public:
    FakeAudio() = default;
    FakeAudio(const FakeAudio&) = delete;
    FakeAudio& operator=(const FakeAudio&) = delete;

    // For PlayerEnvironment::createAdapter.
    [[nodiscard]] std::function<std::unique_ptr<Player::AdapterInterface>()> factory();

    void setInitializeResult(bool succeeds);
    void script(const std::string& address, OpenScript script);
    // The result for addresses without a script.
    void setDefaultResult(Player::OpenResult result);

    // While held, every open blocks after setting StateConnecting until
    // releaseOpen lets it go on (or, when stops are honoured, a stop).
    void holdOpens(bool hold);
    // True once an open is blocked; false if none came for a long time.
    [[nodiscard]] bool waitForHeldOpen();
    void releaseOpen();
    // When false, a stop during an open is not noticed: the open goes on and
    // may succeed, as when a stop slips in just before the adapter is told.
    void setHonourStop(bool honour);

    // Notifications of the playing stream, on the calling thread. Each holds
    // the adapter's own lock while its state changes, as the real one does.
    void simulateStall();
    void simulateResume();
    void simulateEnd();

    // Every call the player made, in order: "initialize", "open <address>",
    // "stop", "setVolume 0.50", "setProxy host:8080" and so on.
    [[nodiscard]] std::vector<std::string> calls() const;
    // The addresses opened, in order.
    [[nodiscard]] std::vector<std::string> opens() const;
    [[nodiscard]] int count(std::string_view call) const;
    // Waits until `call` was made at least n times; false after a long time.
    [[nodiscard]] bool waitForCount(std::string_view call, int n) const;
    // The threads that ran each open, in order.
    [[nodiscard]] std::vector<std::thread::id> openThreads() const;
    [[nodiscard]] double volume() const;
    // The level watcher and step the player last gave an adapter.
    [[nodiscard]] Player::LevelWatcher* levelWatcher() const;
    [[nodiscard]] int levelStep() const;
    // The live adapter's state; StateStopped without adapter.
    [[nodiscard]] Player::PlayerState adapterState() const;
    // The stream parsers and DSPs the player gave the live adapter.
    [[nodiscard]] std::size_t parserCount() const;
    [[nodiscard]] std::size_t dspCount() const;

private:
    friend class FakeAdapter;

    void record(std::string call);
    // The next result for address; records the thread.
    Player::OpenResult takeResult(const std::string& address, double& progress,
                                  Foundation::FailureDetail& detail);
    // Blocks while opens are held; returns when released or, if stops are
    // honoured, when stopRequested is set.
    void blockIfHeld();
    void stopDuringOpen();
    void attach(FakeAdapter* adapter);
    void detach(FakeAdapter* adapter);
    void notify(Player::PlayerState from1, Player::PlayerState from2, Player::PlayerState to);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool initializeResult = true;
    std::map<std::string, OpenScript> scripts;
    std::map<std::string, std::size_t> openCounts;
    Player::OpenResult defaultResult = Player::OpenBadSource;
    bool hold = false;
    int blocked = 0;
    int releases = 0;
    bool honourStop = true;
    bool stopRequested = false;
    std::vector<std::string> record_;
    std::vector<std::thread::id> openThreads_;
    double volume_ = 0.0;
    Player::LevelWatcher* levelWatcher_ = nullptr;
    int levelStep_ = 0;
    FakeAdapter* live = nullptr;
};

// The adapter handed to the player; all it knows comes from its FakeAudio.
class FakeAdapter final : public Player::AdapterInterface {
public:
    explicit FakeAdapter(FakeAudio& audio);
    ~FakeAdapter() override;
    FakeAdapter(const FakeAdapter&) = delete;
    FakeAdapter& operator=(const FakeAdapter&) = delete;

    [[nodiscard]] bool initialize() override;
    void shutdown() override;
    using Player::AdapterInterface::open;
    // A cancel of the token while the open runs acts as a stop then.
    [[nodiscard]] Player::OpenResult open(const Foundation::EString& address,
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
    void setLevelWatcher(Player::LevelWatcher* watcher, int step) override;
    [[nodiscard]] double getProgress() override;
    [[nodiscard]] bool isBlockStream() override;
    [[nodiscard]] Player::OutputDeviceList getDevices() override;
    void setPlayDevices(const Foundation::EString& devices) override;

private:
    friend class FakeAudio;

    FakeAudio& audio;
    // The adapter's own lock, held around every state change as the real
    // adapter holds it around open, stop and its notifications. It also
    // guards errorText, errorDetail and progress.
    Foundation::ECriticalSection ownLock;
    Foundation::EString errorText;
    Foundation::FailureDetail errorDetail;
    double progress = -1.0;
};

} // namespace PlayerTests
