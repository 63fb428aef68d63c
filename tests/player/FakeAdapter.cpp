#include "tests/player/FakeAdapter.h"

#include "tests/foundation/WaitSupport.h"

#include <algorithm>
#include <cstdio>

namespace PlayerTests {

using Foundation::EString;
using Player::AdapterInterface;

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// FakeAudio

std::function<std::unique_ptr<AdapterInterface>()> FakeAudio::factory() {
    return [this] { return std::make_unique<FakeAdapter>(*this); };
}

void FakeAudio::setInitializeResult(bool succeeds) {
    std::lock_guard guard(mutex);
    initializeResult = succeeds;
}

void FakeAudio::script(const std::string& address, OpenScript openScript) {
    std::lock_guard guard(mutex);
    scripts[address] = std::move(openScript);
    openCounts[address] = 0;
}

void FakeAudio::setDefaultResult(Player::OpenResult result) {
    std::lock_guard guard(mutex);
    defaultResult = result;
}

void FakeAudio::holdOpens(bool held) {
    {
        std::lock_guard guard(mutex);
        hold = held;
    }
    changed.notify_all();
}

bool FakeAudio::waitForHeldOpen() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, WaitSupport::kPatience, [this] { return blocked > 0; });
}

void FakeAudio::releaseOpen() {
    {
        std::lock_guard guard(mutex);
        ++releases;
    }
    changed.notify_all();
}

void FakeAudio::setHonourStop(bool honour) {
    std::lock_guard guard(mutex);
    honourStop = honour;
}

void FakeAudio::record(std::string call) {
    {
        std::lock_guard guard(mutex);
        record_.push_back(std::move(call));
    }
    changed.notify_all();
}

Player::OpenResult FakeAudio::takeResult(const std::string& address, double& progress,
                                         Foundation::FailureDetail& detail) {
    std::lock_guard guard(mutex);
    openThreads_.push_back(std::this_thread::get_id());
    const auto found = scripts.find(address);
    if (found == scripts.end() || found->second.results.empty()) {
        progress = -1.0;
        detail = {};
        return defaultResult;
    }
    detail = found->second.detail;
    const std::vector<Player::OpenResult>& results = found->second.results;
    std::size_t& used = openCounts[address];
    const Player::OpenResult result = results[std::min(used, results.size() - 1)];
    ++used;
    progress = found->second.progress;
    return result;
}

void FakeAudio::blockIfHeld() {
    std::unique_lock lock(mutex);
    if (!hold) {
        return;
    }
    ++blocked;
    changed.notify_all();
    // Tests release every open they hold; the limit only turns a forgotten
    // release into a failure instead of a hang.
    changed.wait_for(lock, WaitSupport::kPatience,
                     [this] { return releases > 0 || (honourStop && stopRequested); });
    if (releases > 0) {
        --releases;
    }
    --blocked;
}

void FakeAudio::stopDuringOpen() {
    {
        std::lock_guard guard(mutex);
        stopRequested = true;
    }
    changed.notify_all();
}

void FakeAudio::attach(FakeAdapter* adapter) {
    std::lock_guard guard(mutex);
    live = adapter;
}

void FakeAudio::detach(FakeAdapter* adapter) {
    std::lock_guard guard(mutex);
    if (live == adapter) {
        live = nullptr;
    }
}

void FakeAudio::notify(Player::PlayerState from1, Player::PlayerState from2,
                       Player::PlayerState to) {
    FakeAdapter* adapter = nullptr;
    {
        std::lock_guard guard(mutex);
        adapter = live;
    }
    if (adapter == nullptr) {
        return;
    }
    std::lock_guard own(adapter->ownLock);
    const Player::PlayerState now = adapter->getState();
    if (now == from1 || now == from2) {
        adapter->setState(to);
    }
}

void FakeAudio::simulateStall() {
    notify(Player::StatePlaying, Player::StatePlaying, Player::StateBuffering);
}

void FakeAudio::simulateResume() {
    notify(Player::StateBuffering, Player::StateBuffering, Player::StatePlaying);
}

void FakeAudio::simulateEnd() {
    notify(Player::StatePlaying, Player::StateBuffering, Player::StateStopped);
}

std::vector<std::string> FakeAudio::calls() const {
    std::lock_guard guard(mutex);
    return record_;
}

std::vector<std::string> FakeAudio::opens() const {
    std::vector<std::string> addresses;
    for (const std::string& call : calls()) {
        if (call.starts_with("open ")) {
            addresses.push_back(call.substr(5));
        }
    }
    return addresses;
}

int FakeAudio::count(std::string_view call) const {
    std::lock_guard guard(mutex);
    return static_cast<int>(std::count(record_.begin(), record_.end(), call));
}

bool FakeAudio::waitForCount(std::string_view call, int n) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, WaitSupport::kPatience,
                            [&] { return std::count(record_.begin(), record_.end(), call) >= n; });
}

std::vector<std::thread::id> FakeAudio::openThreads() const {
    std::lock_guard guard(mutex);
    return openThreads_;
}

double FakeAudio::volume() const {
    std::lock_guard guard(mutex);
    return volume_;
}

Player::LevelWatcher* FakeAudio::levelWatcher() const {
    std::lock_guard guard(mutex);
    return levelWatcher_;
}

int FakeAudio::levelStep() const {
    std::lock_guard guard(mutex);
    return levelStep_;
}

Player::PlayerState FakeAudio::adapterState() const {
    std::lock_guard guard(mutex);
    return live != nullptr ? live->getState() : Player::StateStopped;
}

std::size_t FakeAudio::parserCount() const {
    std::lock_guard guard(mutex);
    return live != nullptr ? live->streamParsers.size() : 0;
}

std::size_t FakeAudio::dspCount() const {
    std::lock_guard guard(mutex);
    return live != nullptr ? live->streamDSPs.size() : 0;
}

// ---------------------------------------------------------------------------
// FakeAdapter

FakeAdapter::FakeAdapter(FakeAudio& owner) : audio(owner) {
    audio.attach(this);
}

FakeAdapter::~FakeAdapter() {
    audio.detach(this);
}

bool FakeAdapter::initialize() {
    audio.record("initialize");
    bool succeeds = false;
    {
        std::lock_guard guard(audio.mutex);
        succeeds = audio.initializeResult;
    }
    if (succeeds) {
        emitAction(Player::Action{Player::ActionInitialized, EString()});
    }
    return succeeds;
}

void FakeAdapter::shutdown() {
    audio.record("shutdown");
    emitAction(Player::Action{Player::ActionShutDown, EString()});
}

Player::OpenResult FakeAdapter::open(const EString& address,
                                     const Foundation::CancelToken& cancel) {
    const std::string name = address.utf8();
    audio.record("open " + name);
    if (address.isEmpty()) {
        return Player::OpenFailed;
    }
    // The real adapter announces the open too; the player drops this one.
    emitAction(Player::Action{Player::ActionConnecting, address});
    {
        std::lock_guard own(ownLock);
        std::lock_guard guard(audio.mutex);
        audio.stopRequested = false;
    }
    {
        std::lock_guard own(ownLock);
        setState(Player::StateConnecting);
    }
    {
        const auto onCancel = cancel.onCancel([this] { stop(); });
        audio.blockIfHeld();
    }

    double streamProgress = -1.0;
    Foundation::FailureDetail detail;
    const Player::OpenResult result = audio.takeResult(name, streamProgress, detail);
    std::lock_guard own(ownLock);
    if (getState() == Player::StateStopping) {
        setState(Player::StateStopped);
        return Player::OpenStopped;
    }
    if (result == Player::OpenPlaying) {
        progress = streamProgress;
        setState(Player::StatePlaying);
        return result;
    }
    errorText = EString::fromUtf8("cannot open " + name);
    errorDetail = std::move(detail);
    setState(Player::StateStopped);
    return result;
}

void FakeAdapter::stop() {
    audio.record("stop");
    std::lock_guard own(ownLock);
    const Player::PlayerState now = getState();
    if (now == Player::StateConnecting) {
        bool honour = false;
        {
            std::lock_guard guard(audio.mutex);
            honour = audio.honourStop;
        }
        if (honour) {
            setState(Player::StateStopping);
            audio.stopDuringOpen();
        }
    } else if (now == Player::StatePlaying || now == Player::StateBuffering) {
        emitAction(Player::Action{Player::ActionStopped, EString()});
        setState(Player::StateStopped);
    }
}

EString FakeAdapter::getErrorText() {
    std::lock_guard own(ownLock);
    return errorText;
}

Foundation::FailureDetail FakeAdapter::getErrorDetail() {
    std::lock_guard own(ownLock);
    return errorDetail;
}

void FakeAdapter::setUserAgent(const EString& userAgent) {
    audio.record("setUserAgent " + userAgent.utf8());
}

void FakeAdapter::setProxy(const EString& hostColonPort) {
    audio.record("setProxy " + hostColonPort.utf8());
}

void FakeAdapter::setNetBufferLength(int milliseconds) {
    audio.record("setNetBufferLength " + std::to_string(milliseconds));
}

void FakeAdapter::setVolume(double volume) {
    audio.record("setVolume " + number(volume));
    std::lock_guard guard(audio.mutex);
    audio.volume_ = volume;
}

double FakeAdapter::getVolume() {
    std::lock_guard guard(audio.mutex);
    return audio.volume_;
}

int FakeAdapter::getLevel() {
    return getState() == Player::StatePlaying ? 0x10002000 : 0;
}

void FakeAdapter::setLevelWatcher(Player::LevelWatcher* watcher, int step) {
    std::lock_guard guard(audio.mutex);
    audio.levelWatcher_ = watcher;
    audio.levelStep_ = step;
}

double FakeAdapter::getProgress() {
    std::lock_guard own(ownLock);
    return getState() == Player::StatePlaying || getState() == Player::StateBuffering ? progress
                                                                                      : -1.0;
}

bool FakeAdapter::isBlockStream() {
    return false;
}

Player::OutputDeviceList FakeAdapter::getDevices() {
    return {{1, u"Fake device"}};
}

void FakeAdapter::setPlayDevices(const EString& devices) {
    audio.record("setPlayDevices " + devices.utf8());
}

} // namespace PlayerTests
