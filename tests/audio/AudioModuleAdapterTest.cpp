#include "audio/AudioModuleAdapter.h"

#include "core/MetaManager.h"
#include "foundation/EConfig.h"
#include "tests/audio/FakeAudioLibrary.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/foundation/WaitSupport.h"
#include "tests/player/PlayerPrinting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using AudioTests::FakeAudioLibrary;
using AudioTests::rampBytes;
using Foundation::EString;
using Player::AudioModuleAdapter;

namespace {

constexpr const char16_t* kAddress = u"http://radio.test/stream";

// Every state change and action of the adapter, in order. Notifications come
// from the test's thread and from threads it starts; `mutex` guards both lists.
class EventRecorder final : public Player::StateObserver, public Player::ActionObserver {
public:
    void stateChanged(Player::PlayerState newState) override {
        std::lock_guard guard(mutex);
        states_.push_back(newState);
    }
    void actionPerformed(Player::Action action) override {
        std::lock_guard guard(mutex);
        actions_.emplace_back(action.kind, action.message.utf8());
    }
    [[nodiscard]] std::vector<Player::PlayerState> states() const {
        std::lock_guard guard(mutex);
        return states_;
    }
    [[nodiscard]] std::vector<std::pair<Player::ActionKind, std::string>> actions() const {
        std::lock_guard guard(mutex);
        return actions_;
    }
    [[nodiscard]] std::vector<Player::ActionKind> actionKinds() const {
        std::vector<Player::ActionKind> kinds;
        for (const auto& action : actions()) {
            kinds.push_back(action.first);
        }
        return kinds;
    }
    void clear() {
        std::lock_guard guard(mutex);
        states_.clear();
        actions_.clear();
    }

private:
    mutable std::mutex mutex;
    std::vector<Player::PlayerState> states_;
    std::vector<std::pair<Player::ActionKind, std::string>> actions_;
};

// Keeps every decoded block and every downloaded block it is given.
class RecordingParser final : public Player::StreamParser {
public:
    void parseDecoded(const void* data, int bytes) override {
        const auto* begin = static_cast<const uint8_t*>(data);
        decodedBlocks.emplace_back(begin, begin + bytes);
    }
    void parseStream(const void* data, int bytes) override {
        const auto* begin = static_cast<const uint8_t*>(data);
        downloaded.insert(downloaded.end(), begin, begin + bytes);
        ++streamCalls;
    }
    [[nodiscard]] std::vector<uint8_t> decoded() const {
        std::vector<uint8_t> all;
        for (const auto& block : decodedBlocks) {
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    std::vector<std::vector<uint8_t>> decodedBlocks;
    std::vector<uint8_t> downloaded;
    int streamCalls = 0;
};

// Inverts every byte it is given, after keeping a copy of what it saw.
class InvertingDSP final : public Player::StreamDSP {
public:
    int process(void* samples, int bytes) override {
        auto* data = static_cast<uint8_t*>(samples);
        seen.emplace_back(data, data + bytes);
        for (int i = 0; i < bytes; ++i) {
            data[i] = static_cast<uint8_t>(~data[i]);
        }
        return bytes;
    }
    std::vector<std::vector<uint8_t>> seen;
};

// Keeps only the first half of every block, after keeping a copy of what it saw.
class HalvingDSP final : public Player::StreamDSP {
public:
    int process(void* samples, int bytes) override {
        const auto* data = static_cast<const uint8_t*>(samples);
        seen.emplace_back(data, data + bytes);
        return bytes / 2;
    }
    std::vector<std::vector<uint8_t>> seen;
};

std::vector<uint8_t> inverted(std::vector<uint8_t> bytes) {
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(~byte);
    }
    return bytes;
}

class AdapterTest : public ::testing::Test {
protected:
    AdapterTest() {
        settings.setBool(u"General/FadeOut", false);
        rebuild();
    }

    ~AdapterTest() override { dropAdapter(); }

    // A new adapter over a new fake, for cases that need a clean device table.
    void rebuild() {
        dropAdapter();
        events.clear();
        auto owned = std::make_unique<FakeAudioLibrary>();
        fake = owned.get();
        adapter = std::make_unique<AudioModuleAdapter>(std::move(owned), meta, &shared);
        adapter->addStateObserver(&events);
        adapter->addActionObserver(&events);
    }

    void dropAdapter() {
        if (adapter != nullptr) {
            adapter->removeStateObserver(&events);
            adapter->removeActionObserver(&events);
            adapter.reset();
            fake = nullptr;
        }
    }

    void initializeAndClear() {
        ASSERT_TRUE(adapter->initialize());
        events.clear();
    }

    // Opens kAddress on the devices in `devices`; the test fails unless it plays.
    void play(const char16_t* devices = u"1") {
        initializeAndClear();
        adapter->setPlayDevices(devices);
        ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    }

    // The bytes `index` receives over `rounds` pulls of `size`.
    std::vector<uint8_t> pullRounds(std::size_t index, uint32_t size, int rounds) {
        std::vector<uint8_t> all;
        std::vector<uint8_t> block;
        for (int i = 0; i < rounds; ++i) {
            fake->pull(index, size, block);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    [[nodiscard]] const FakeAudioLibrary::Sync*
    findSync(const std::vector<FakeAudioLibrary::Sync>& syncs, uint32_t type) const {
        // The newest of that type.
        for (auto sync = syncs.rbegin(); sync != syncs.rend(); ++sync) {
            if (sync->type == type) {
                return &*sync;
            }
        }
        return nullptr;
    }

    MetaManager meta;
    Foundation::EConfig settings;
    std::recursive_mutex settingsLock;
    SharedSettings shared{settings, settingsLock};
    EventRecorder events;
    FakeAudioLibrary* fake = nullptr;
    std::unique_ptr<AudioModuleAdapter> adapter;
};

// ---------------------------------------------------------------- start and end

TEST_F(AdapterTest, InitializeStartsTheEngineAndFollowsPlaylists) {
    ASSERT_TRUE(adapter->initialize());
    EXPECT_EQ(fake->initCalls(), std::vector<int32_t>{0});
    EXPECT_EQ(fake->configs().at(KA_CONFIG_NET_PLAYLIST), 1u);
    EXPECT_EQ(events.actionKinds(), std::vector<Player::ActionKind>{Player::ActionInitialized});
    EXPECT_EQ(adapter->getErrorText(), EString(u"No error"));
}

TEST_F(AdapterTest, EngineInitFailureIsNoLibraryErrorButAlreadySetUpIsFine) {
    fake->setEngineInitError(KA_ERROR_DRIVER);
    EXPECT_FALSE(adapter->initialize());
    EXPECT_EQ(adapter->getErrorText(), EString(u"No error"));
    EXPECT_TRUE(events.actions().empty());

    fake->setEngineInitError(KA_ERROR_ALREADY);
    EXPECT_TRUE(adapter->initialize());
}

TEST_F(AdapterTest, MissingLibraryIsErrorKindOneAndShutdownCallsNothing) {
    fake->setLoadResult(false);
    EXPECT_FALSE(adapter->initialize());
    EXPECT_EQ(adapter->getErrorText(), EString(u"Could not load libkestrova-audio.so."));

    adapter->stop(); // kind 1 survives a stop
    EXPECT_EQ(adapter->getErrorText(), EString(u"Could not load libkestrova-audio.so."));
    adapter->shutdown();
    EXPECT_EQ(events.actionKinds(), std::vector<Player::ActionKind>{Player::ActionShutDown});
    EXPECT_EQ(fake->callCount(), 0);
}

TEST(AudioModuleTest, AnEmptyFolderLeavesTheAdapterWithoutLibrary) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    auto module = std::make_unique<Audio::AudioModule>(EString::fromUtf8(folder.file("")));
    const Audio::AudioModule& moduleView = *module;
    MetaManager meta;
    AudioModuleAdapter adapter(std::move(module), meta, nullptr);

    EXPECT_FALSE(adapter.initialize());
    EXPECT_FALSE(moduleView.loadError().empty());
    EXPECT_EQ(adapter.getErrorText(), EString(u"Could not load libkestrova-audio.so."));
    // Nothing below may reach the missing entry points.
    EXPECT_EQ(adapter.open(kAddress), Player::OpenCritical);
    EXPECT_TRUE(adapter.getDevices().empty());
    EXPECT_EQ(adapter.getProgress(), -1.0);
    EXPECT_EQ(adapter.getLevel(), 0);
    EXPECT_FALSE(adapter.isBlockStream());
    adapter.setVolume(0.5);
    adapter.stop();
    adapter.shutdown();
    EXPECT_EQ(adapter.getErrorText(), EString(u"Could not load libkestrova-audio.so."));
}

TEST_F(AdapterTest, ShutdownWhilePlayingStopsAndFreesTheEngine) {
    play(u"1,2");
    adapter->shutdown();
    EXPECT_EQ(adapter->getState(), Player::StateStopped);
    // The output devices in reverse order, then the engine's device 0.
    EXPECT_EQ(fake->freedDevices(), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(events.actionKinds(),
              (std::vector<Player::ActionKind>{Player::ActionConnecting, Player::ActionStopped,
                                               Player::ActionShutDown}));
}

// ---------------------------------------------------------------- devices

TEST_F(AdapterTest, GetDevicesLeavesOutBluetoothAndEmulatedInAnyCase) {
    fake->setDevices({"Speakers", "BLUETOOTH headset", "Headphones", "Emulated Output",
                      "Primary eMuLaTeD sink", "HDMI"});
    ASSERT_TRUE(adapter->initialize());
    // Each under its own number, which is not its position in the list.
    const Player::OutputDeviceList expected{{1, u"Speakers"}, {3, u"Headphones"}, {6, u"HDMI"}};
    EXPECT_EQ(adapter->getDevices(), expected);
    EXPECT_EQ(AudioModuleAdapter::listDevices(fake->api()), expected);
}

TEST_F(AdapterTest, DeviceListTextSelectsEachNamedDeviceOnce) {
    struct Case {
        const char16_t* text;
        std::vector<std::pair<int32_t, int32_t>> initErrors; // device, code
        std::vector<int32_t> outputs;                        // devices that get an output
    };
    const Case cases[] = {
        {u",2,3,", {}, {2, 3}},
        {u"2,2", {}, {2}},
        {u"2 (2) 2,", {}, {2}},
        {u"(2), (3)", {}, {2, 3}},
        {u"3 1", {}, {3, 1}},
        {u"speakers,2", {}, {2}},
        {u"1,2,3", {{2, KA_ERROR_DRIVER}}, {1, 3}},
        {u"1,2,3", {{1, KA_ERROR_MEM}, {3, KA_ERROR_UNKNOWN}}, {2}},
        {u"1,2", {{2, KA_ERROR_ILLPARAM}}, {1, 2}}, // an unlisted failure still counts
        {u"2", {{2, KA_ERROR_ALREADY}}, {2}},       // set up by someone else
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.text).utf8());
        rebuild();
        for (const auto& [device, code] : c.initErrors) {
            fake->setInitError(device, code);
        }
        ASSERT_TRUE(adapter->initialize());
        adapter->setPlayDevices(c.text);
        ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
        EXPECT_EQ(fake->outputDevices(), c.outputs);

        // Each output has its own reader: all of them get the same first bytes.
        std::vector<uint8_t> block;
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            fake->pull(i, 64, block);
            EXPECT_EQ(block, rampBytes(0, 64)) << "output " << i;
        }
        adapter->stop();
        EXPECT_EQ(adapter->getState(), Player::StateStopped);
    }
}

TEST_F(AdapterTest, DeviceListWithoutUsableDeviceIsNoSoundcard) {
    const char16_t* const texts[] = {u"0, 9", u"7", u"", u"none"};
    initializeAndClear();
    for (const char16_t* text : texts) {
        SCOPED_TRACE(EString(text).utf8());
        adapter->setPlayDevices(text);
        EXPECT_EQ(adapter->open(kAddress), Player::OpenCritical);
        EXPECT_EQ(adapter->getErrorText(), EString(u"No soundcard configured."));
        EXPECT_EQ(adapter->getState(), Player::StateStopped);
    }
    EXPECT_TRUE(fake->opens().empty());
    EXPECT_TRUE(events.states().empty());
    EXPECT_TRUE(events.actions().empty());
    EXPECT_EQ(meta.currentSource(), EString());
}

TEST_F(AdapterTest, TheSharedBufferKeepsSixteenReadersAndFurtherDevicesAreLeftOut) {
    std::vector<std::string> names;
    EString text;
    for (int i = 1; i <= 20; ++i) {
        names.push_back("Device " + std::to_string(i));
        text += EString::fromUtf8(std::to_string(i) + ",");
    }
    fake->setDevices(names);
    play(text.c_str());
    const auto devices = fake->outputDevices();
    ASSERT_EQ(devices.size(), static_cast<std::size_t>(Audio::PullBuffer::maxReaders));
    EXPECT_EQ(devices.back(), Audio::PullBuffer::maxReaders);
    std::vector<uint8_t> block;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        fake->pull(i, 100, block);
        EXPECT_EQ(block, rampBytes(0, 100)) << "output " << i;
    }
}

TEST_F(AdapterTest, DevicesStaySetUpAfterTheStreamEndsAndAreFoundAgain) {
    play(u"1,2");
    ASSERT_TRUE(fake->fireSync(KA_SYNC_END, 0));
    ASSERT_EQ(adapter->getState(), Player::StateStopped);

    // The next open finds both devices through "already set up".
    ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    EXPECT_TRUE(fake->freedDevices().empty());
    EXPECT_EQ(fake->outputDevices(), (std::vector<int32_t>{1, 2, 1, 2}));
    std::vector<uint8_t> block;
    fake->pull(2, 100, block);
    EXPECT_EQ(block, rampBytes(0, 100));
    fake->pull(3, 100, block);
    EXPECT_EQ(block, rampBytes(0, 100));

    adapter->stop();
    EXPECT_EQ(fake->freedDevices(), (std::vector<int32_t>{2, 1}));
}

// ---------------------------------------------------------------- opening

TEST_F(AdapterTest, OpenStartsPlaybackOnEveryDevice) {
    fake->setInfo({22050, 1, 0, KA_CTYPE_MP3, 0});
    play(u"1,2");

    ASSERT_EQ(fake->opens().size(), 1u);
    EXPECT_EQ(fake->opens()[0].url, "http://radio.test/stream");
    EXPECT_NE(fake->opens()[0].flags & KA_STREAM_DECODE, 0u);
    EXPECT_EQ(events.states(),
              (std::vector<Player::PlayerState>{Player::StateConnecting, Player::StatePlaying}));
    EXPECT_EQ(events.actions(), (std::vector<std::pair<Player::ActionKind, std::string>>{
                                    {Player::ActionConnecting, "http://radio.test/stream"}}));
    EXPECT_EQ(meta.currentSource(), EString(kAddress));
    EXPECT_EQ(meta.sampleRate(), 22050);
    EXPECT_EQ(meta.channels(), 1);
    EXPECT_NE(meta.connectTime(), 0);
    EXPECT_EQ(meta.streamType(), Player::StreamTypeMp3);

    const auto outputs = fake->outputs();
    ASSERT_EQ(outputs.size(), 2u);
    for (const auto& output : outputs) {
        EXPECT_EQ(output.freq, 22050u);
        EXPECT_EQ(output.chans, 1u);
        EXPECT_NE(output.flags & KA_STREAM_AUTOFREE, 0u);
        EXPECT_EQ(output.plays, 1);
    }
    const auto attributes = fake->attributes();
    ASSERT_EQ(attributes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(attributes[i].channel, outputs[i].handle);
        EXPECT_EQ(attributes[i].attrib, KA_ATTRIB_VOL);
        EXPECT_EQ(attributes[i].value, 1.0f);
    }

    // End and stall are reported by the output created last, without the
    // mix-time bit; new metadata by the source, with it.
    const auto syncs = fake->syncs();
    const auto* end = findSync(syncs, KA_SYNC_END);
    const auto* stall = findSync(syncs, KA_SYNC_STALL);
    const auto* metaSync = findSync(syncs, KA_SYNC_MIXTIME | KA_SYNC_META);
    ASSERT_TRUE(end != nullptr && stall != nullptr && metaSync != nullptr);
    EXPECT_EQ(end->channel, outputs[1].handle);
    EXPECT_EQ(stall->channel, outputs[1].handle);
    EXPECT_EQ(metaSync->channel, fake->sourceHandle());
    EXPECT_EQ(syncs.size(), 3u);
}

TEST_F(AdapterTest, MetadataSyncTypeFollowsTheStreamType) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {KA_CTYPE_MP3, KA_SYNC_MIXTIME | KA_SYNC_META},
        {KA_CTYPE_AAC, KA_SYNC_MIXTIME | KA_SYNC_META},
        {KA_CTYPE_OGG, KA_SYNC_MIXTIME | KA_SYNC_OGG_CHANGE},
        {KA_CTYPE_WMA, KA_SYNC_MIXTIME | KA_SYNC_WMA_CHANGE},
    };
    initializeAndClear();
    for (const auto& [ctype, syncType] : cases) {
        SCOPED_TRACE(ctype);
        fake->setInfo({44100, 2, 0, ctype, 0});
        ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
        const auto syncs = fake->syncs();
        const auto* sync = findSync(syncs, syncType);
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(sync->channel, fake->sourceHandle());
        adapter->stop();
    }
}

TEST_F(AdapterTest, AnOutputThatCannotBeCreatedLeavesTheOthersPlaying) {
    fake->setOutputFails(2, true);
    play(u"1,2");
    const auto outputs = fake->outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].device, 1);
    EXPECT_EQ(adapter->getState(), Player::StatePlaying);
    // The sync channel is the last output that exists.
    const auto syncs = fake->syncs();
    const auto* end = findSync(syncs, KA_SYNC_END);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->channel, outputs[0].handle);
}

TEST_F(AdapterTest, OpenWithEmptyAddressChangesNothing) {
    initializeAndClear();
    const int callsBefore = fake->callCount();
    EXPECT_EQ(adapter->open(u""), Player::OpenFailed);
    EXPECT_EQ(fake->callCount(), callsBefore);
    EXPECT_EQ(adapter->getState(), Player::StateStopped);
    EXPECT_EQ(adapter->getErrorText(), EString(u"No error"));
    EXPECT_TRUE(events.states().empty());
    EXPECT_TRUE(events.actions().empty());
    EXPECT_EQ(meta.currentSource(), EString());
}

TEST_F(AdapterTest, OpenWhilePlayingIsCriticalAndKeepsStreamStateAndErrorKind) {
    initializeAndClear();
    ASSERT_EQ(adapter->open(u"ftp://radio.test/"), Player::OpenFailed); // error kind 3
    ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    events.clear();
    const auto outputsBefore = fake->outputs().size();

    EXPECT_EQ(adapter->open(u"http://other.test/"), Player::OpenCritical);
    EXPECT_EQ(adapter->getState(), Player::StatePlaying);
    EXPECT_EQ(adapter->getErrorText(), EString(u"Target is not recognized as a valid stream."));
    EXPECT_EQ(fake->opens().size(), 1u);
    EXPECT_EQ(fake->outputs().size(), outputsBefore);
    EXPECT_EQ(meta.currentSource(), EString(kAddress));
    EXPECT_TRUE(events.states().empty());
    EXPECT_TRUE(events.actions().empty());
    std::vector<uint8_t> block;
    fake->pull(0, 32, block);
    EXPECT_EQ(block, rampBytes(0, 32));
}

TEST_F(AdapterTest, AddressPrefixes) {
    struct Case {
        const char16_t* address;
        const char* opened; // null: refused before the library is asked
    };
    const Case cases[] = {
        {u"http://radio.test/a", "http://radio.test/a"},
        {u"https://radio.test/a", "https://radio.test/a"},
        {u"icy://radio.test:8000/a", "http://radio.test:8000/a"},
        {u"icyx://radio.test/a", "http://radio.test/a"},
        {u"mms://radio.test/a", "mms://radio.test/a"},
        {u"rtsp://radio.test/a", "rtsp://radio.test/a"},
        {u"http://radio.test/icy://a", "http://radio.test/icy://a"},
        {u"ICY://radio.test/a", nullptr},
        {u"HTTP://radio.test/a", nullptr},
        {u"ftp://radio.test/a", nullptr},
        {u"radio.test/a", nullptr},
    };
    initializeAndClear();
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.address).utf8());
        const std::size_t opensBefore = fake->opens().size();
        events.clear();
        const Player::OpenResult result = adapter->open(c.address);
        if (c.opened != nullptr) {
            EXPECT_EQ(result, Player::OpenPlaying);
            ASSERT_EQ(fake->opens().size(), opensBefore + 1);
            EXPECT_EQ(fake->opens().back().url, c.opened);
            adapter->stop();
        } else {
            EXPECT_EQ(result, Player::OpenFailed);
            EXPECT_EQ(fake->opens().size(), opensBefore);
            EXPECT_EQ(adapter->getErrorText(),
                      EString(u"Target is not recognized as a valid stream."));
            EXPECT_EQ(events.states(), (std::vector<Player::PlayerState>{Player::StateConnecting,
                                                                         Player::StateStopped}));
        }
        // The MetaManager hears of the address as given, not as opened.
        EXPECT_EQ(meta.currentSource(), EString(c.address));
    }
}

TEST(AdapterErrorTableTest, EveryLibraryCodeHasItsResultAndText) {
    struct Case {
        int code;
        Player::OpenResult result;
        const char* text;
    };
    using namespace Player;
    const Case cases[] = {
        {0, OpenFailed, "No error"},
        {1, OpenCritical, "Memory error"},
        {2, OpenBadSource, "Can't open the file"},
        {3, OpenCritical, "Can't find a free/valid driver"},
        {4, OpenCritical, "The sample buffer was lost"},
        {5, OpenCritical, "Invalid handle"},
        {6, OpenBadSource, "Unsupported sample format"},
        {7, OpenCritical, "Invalid playback position"},
        {8, OpenCritical, "BASS_Init has not been successfully called"},
        {9, OpenCritical, "BASS_Start has not been successfully called"},
        {10, OpenFailed, "No error"},
        {14, OpenCritical, "Already initialized/paused/whatever"},
        {18, OpenCritical, "Can't get a free channel"},
        {19, OpenCritical, "An illegal type was specified"},
        {20, OpenCritical, "An illegal parameter was specified"},
        {21, OpenCritical, "No 3D support"},
        {22, OpenCritical, "No EAX support"},
        {23, OpenCritical, "Illegal device number"},
        {24, OpenCritical, "Not playing"},
        {25, OpenBadSource, "Illegal sample rate"},
        {26, OpenFailed, "No error"},
        {27, OpenBadSource, "The stream is not a file stream"},
        {29, OpenCritical, "No hardware voices available"},
        {31, OpenBadSource, "The MOD music has no sequence data"},
        {32, OpenCritical, "No internet connection could be opened"},
        {33, OpenBadSource, "Couldn't create the file"},
        {34, OpenCritical, "Effects are not available"},
        {37, OpenCritical, "Requested data is not available"},
        {38, OpenCritical, "The channel is a \"decoding channel\""},
        {39, OpenCritical, "A sufficient DirectX version is not installed"},
        {40, OpenRetry, "Connection timeout"},
        {41, OpenBadSource, "The answer is not audio (unsupported file format)"},
        {42, OpenCritical, "Unavailable speaker"},
        {43, OpenFailed, "No error"},
        {-1, OpenRetry, "Some other mystery error"},
        {-2, OpenFailed, "No error"},
        {KA_ERROR_PLAYLIST, OpenPlaylist, "The address serves a playlist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(AudioModuleAdapter::openResultOf(c.code), c.result);
        EXPECT_EQ(AudioModuleAdapter::libraryErrorText(c.code).utf8(), c.text);
    }
}

TEST_F(AdapterTest, RefusedAddressReportsTheLibraryErrorUntilTheNextStop) {
    const std::pair<int32_t, Player::OpenResult> cases[] = {
        {KA_ERROR_TIMEOUT, Player::OpenRetry},     {KA_ERROR_FILEOPEN, Player::OpenBadSource},
        {KA_ERROR_NONET, Player::OpenCritical},    {KA_ERROR_FILEFORM, Player::OpenBadSource},
        {KA_ERROR_PLAYLIST, Player::OpenPlaylist},
    };
    initializeAndClear();
    for (const auto& [code, result] : cases) {
        SCOPED_TRACE(code);
        events.clear();
        fake->scriptOpen({FakeAudioLibrary::OpenScript::Error, code, false});
        EXPECT_EQ(adapter->open(kAddress), result);
        EXPECT_EQ(adapter->getState(), Player::StateStopped);
        EXPECT_EQ(events.states(), (std::vector<Player::PlayerState>{Player::StateConnecting,
                                                                     Player::StateStopped}));
        EXPECT_EQ(adapter->getErrorText(), AudioModuleAdapter::libraryErrorText(code));
        EXPECT_TRUE(fake->outputs().empty());
        adapter->stop();
        EXPECT_EQ(adapter->getErrorText(), EString(u"No error"));
    }
}

TEST_F(AdapterTest, RefusedAddressCarriesTheModulesDetailUntilTheNextStop) {
    using Cause = Foundation::FailureDetail::Cause;
    initializeAndClear();
    fake->scriptOpen({FakeAudioLibrary::OpenScript::Error, KA_ERROR_FILEOPEN, false});
    fake->scriptOpenDetail(KA_FAILURE_HTTP_STATUS, 404, "Not Found");
    EXPECT_EQ(adapter->open(kAddress), Player::OpenBadSource);
    EXPECT_EQ(adapter->getErrorText(), EString(u"Can't open the file"));
    const Foundation::FailureDetail detail = adapter->getErrorDetail();
    EXPECT_EQ(detail.cause, Cause::HttpStatus);
    EXPECT_EQ(detail.status, 404);
    EXPECT_EQ(detail.text, "Not Found");
    adapter->stop();
    EXPECT_EQ(adapter->getErrorDetail().cause, Cause::None);

    // A later failure without a detail does not show the old one, nor does a
    // success.
    fake->scriptOpenDetail(KA_FAILURE_HOST_NOT_FOUND, 0, "nonexistent.invalid");
    EXPECT_EQ(adapter->open(kAddress), Player::OpenBadSource);
    EXPECT_EQ(adapter->getErrorDetail().text, "nonexistent.invalid");
    fake->scriptOpenDetail(KA_FAILURE_NONE, 0, "");
    EXPECT_EQ(adapter->open(kAddress), Player::OpenBadSource);
    EXPECT_EQ(adapter->getErrorDetail().cause, Cause::None);
    fake->scriptOpenDetail(KA_FAILURE_TIMED_OUT, 0, "");
    EXPECT_EQ(adapter->open(kAddress), Player::OpenBadSource);
    fake->scriptOpen({FakeAudioLibrary::OpenScript::Handle, 0, false});
    EXPECT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    EXPECT_EQ(adapter->getErrorDetail().cause, Cause::None);
}

// Causes this adapter does not know (a newer module) are left out rather than
// shown as something else.
TEST_F(AdapterTest, UnknownDetailCausesAreLeftOut) {
    initializeAndClear();
    fake->scriptOpen({FakeAudioLibrary::OpenScript::Error, KA_ERROR_FILEOPEN, false});
    fake->scriptOpenDetail(Foundation::FailureDetail::lastCause + 1, 0, "whatever");
    EXPECT_EQ(adapter->open(kAddress), Player::OpenBadSource);
    EXPECT_EQ(adapter->getErrorDetail().cause, Foundation::FailureDetail::Cause::None);
}

// A module of an earlier release of the same interface has no detail call:
// it still loads and its errors still read as before.
TEST_F(AdapterTest, ModuleWithoutTheDetailCallStillReportsItsErrors) {
    fake->omitDetailCall();
    initializeAndClear();
    fake->scriptOpen({FakeAudioLibrary::OpenScript::Error, KA_ERROR_FILEOPEN, false});
    fake->scriptOpenDetail(KA_FAILURE_HTTP_STATUS, 404, "Not Found");
    EXPECT_EQ(adapter->open(kAddress), Player::OpenBadSource);
    EXPECT_EQ(adapter->getErrorText(), EString(u"Can't open the file"));
    EXPECT_EQ(adapter->getErrorDetail().cause, Foundation::FailureDetail::Cause::None);
}

TEST_F(AdapterTest, LocalFileNamesTellWhetherTheFileIsThere) {
    using Cause = Foundation::FailureDetail::Cause;
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string present = folder.file("present.mp3");
    std::ofstream(present) << "ID3";
    struct Case {
        std::string address;
        Cause cause;
    };
    const Case cases[] = {
        {folder.file("missing.mp3"), Cause::NoSuchFile},
        {folder.file("no-folder/missing.mp3"), Cause::NoSuchFile},
        {"file://" + folder.file("missing.mp3"), Cause::NoSuchFile},
        {present, Cause::None},
        {"ftp://radio.test/a.mp3", Cause::None},
        {"missing-relative.mp3", Cause::NoSuchFile},
    };
    initializeAndClear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(adapter->open(EString::fromUtf8(c.address)), Player::OpenFailed);
        EXPECT_EQ(adapter->getErrorText(), EString(u"Target is not recognized as a valid stream."));
        EXPECT_EQ(adapter->getErrorDetail().cause, c.cause);
    }
    EXPECT_TRUE(fake->opens().empty());
}

// ---------------------------------------------------------------- stopping

TEST_F(AdapterTest, StopWhileConnectingEndsTheOpenAsStopped) {
    // The module makes a cancelled open fail; one that completes at the same
    // moment must be undone all the same.
    for (const bool succeeds : {false, true}) {
        SCOPED_TRACE(succeeds ? "open completes" : "open is cancelled");
        rebuild();
        fake->scriptOpen(
            {FakeAudioLibrary::OpenScript::BlockUntilCancel, KA_ERROR_NOPLAY, succeeds});
        ASSERT_TRUE(adapter->initialize());
        adapter->setPlayDevices(u"1,2");
        events.clear();

        Player::OpenResult result = Player::OpenFailed;
        std::thread opener([&] { result = adapter->open(kAddress); });
        const bool blocked = fake->waitUntilOpenBlocks();
        adapter->stop();
        opener.join();
        ASSERT_TRUE(blocked);

        EXPECT_EQ(result, Player::OpenStopped);
        EXPECT_EQ(fake->cancelCount(), 1);
        EXPECT_EQ(adapter->getState(), Player::StateStopped);
        EXPECT_EQ(events.states(),
                  (std::vector<Player::PlayerState>{Player::StateConnecting, Player::StateStopping,
                                                    Player::StateStopped}));
        EXPECT_TRUE(fake->outputs().empty());
        EXPECT_EQ(fake->freedDevices(), (std::vector<int32_t>{2, 1}));
        if (succeeds) {
            EXPECT_EQ(fake->freedStreams(), std::vector<uint32_t>{fake->sourceHandle()});
        }
        // Stopped means stopped: a pull finds no source.
        uint8_t byte = 0;
        EXPECT_EQ(adapter->pullBuffer().pull(0, &byte, 1), 0u);
    }
}

TEST_F(AdapterTest, StopWithNothingPlayingOnlyClearsTheErrorKind) {
    initializeAndClear();
    ASSERT_EQ(adapter->open(u"ICY://radio.test/"), Player::OpenFailed);
    events.clear();
    const int callsBefore = fake->callCount();
    adapter->stop();
    EXPECT_EQ(adapter->getErrorText(), EString(u"No error"));
    EXPECT_EQ(fake->callCount(), callsBefore);
    EXPECT_TRUE(events.states().empty());
    EXPECT_TRUE(events.actions().empty());
}

TEST_F(AdapterTest, StopWhilePlayingFreesEverythingInOrder) {
    play(u"1,2");
    const auto outputs = fake->outputs();
    const uint32_t source = fake->sourceHandle();
    events.clear();

    adapter->stop();
    EXPECT_EQ(events.actionKinds(), std::vector<Player::ActionKind>{Player::ActionStopped});
    EXPECT_EQ(events.states(), std::vector<Player::PlayerState>{Player::StateStopped});
    for (const auto& sync : fake->syncs()) {
        if (sync.type == KA_SYNC_END || sync.type == KA_SYNC_STALL) {
            EXPECT_TRUE(sync.removed) << sync.type;
        }
    }
    EXPECT_GE(fake->stopCalls(), 1);
    for (const auto& output : fake->outputs()) {
        EXPECT_GE(output.stops, 1);
        EXPECT_TRUE(output.freed);
    }
    EXPECT_EQ(fake->freedStreams(),
              (std::vector<uint32_t>{outputs[0].handle, outputs[1].handle, source}));
    EXPECT_EQ(fake->freedDevices(), (std::vector<int32_t>{2, 1}));
    std::vector<uint8_t> block;
    EXPECT_EQ(fake->pull(0, 100, block), 0u);
}

TEST_F(AdapterTest, FadeOutSteps) {
    struct Case {
        bool fadeOut;
        double volume;
        int steps; // per output
    };
    const Case cases[] = {
        {true, 1.0, 59}, {true, 0.5, 45}, {true, 0.05, 0}, {true, 0.01, 0}, {false, 1.0, 0},
    };
    initializeAndClear();
    adapter->setPlayDevices(u"1,2");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fadeOut << " " << c.volume);
        {
            std::lock_guard guard(settingsLock);
            settings.setBool(u"General/FadeOut", c.fadeOut);
        }
        adapter->setVolume(c.volume);
        ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
        const std::size_t before = fake->attributes().size();
        const auto outputs = fake->outputs();
        adapter->stop();

        const auto attributes = fake->attributes();
        for (std::size_t o = outputs.size() - 2; o < outputs.size(); ++o) {
            std::vector<float> levels;
            for (std::size_t i = before; i < attributes.size(); ++i) {
                if (attributes[i].channel == outputs[o].handle) {
                    EXPECT_EQ(attributes[i].attrib, KA_ATTRIB_VOL);
                    levels.push_back(attributes[i].value);
                }
            }
            ASSERT_EQ(levels.size(), static_cast<std::size_t>(c.steps));
            float expected = static_cast<float>(c.volume);
            for (const float level : levels) {
                EXPECT_EQ(level, expected);
                EXPECT_GT(level, 0.05f);
                expected *= 0.95f;
            }
        }
        EXPECT_EQ(adapter->getVolume(), c.volume);
    }
}

// ---------------------------------------------------------------- getters and settings

TEST_F(AdapterTest, ProgressIsMinusOneForLiveStreams) {
    struct Case {
        uint64_t length;
        uint64_t position;
        double progress;
    };
    const Case cases[] = {
        {UINT64_MAX, 0, -1},
        {UINT64_MAX, 123456, -1},
        {0, 0, -1},
        {1000, 500, 50},
        {1000, 0, 0},
        {1000, 1000, 100},
        {3, 1, 33}, // whole percents
        {uint64_t{1} << 40, uint64_t{1} << 39, 50},
    };
    initializeAndClear();
    EXPECT_EQ(adapter->getProgress(), -1.0); // no source
    ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.position);
        fake->setLengthAndPosition(c.length, c.position);
        EXPECT_EQ(adapter->getProgress(), c.progress);
    }
}

TEST_F(AdapterTest, BlockStreamLevelAndVolume) {
    initializeAndClear();
    EXPECT_FALSE(adapter->isBlockStream()); // no source
    adapter->setVolume(0.25);
    EXPECT_TRUE(fake->attributes().empty()); // only stored while nothing plays

    fake->setInfo({44100, 2, KA_STREAM_BLOCK, KA_CTYPE_MP3, 0});
    adapter->setPlayDevices(u"1,2");
    ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    EXPECT_TRUE(adapter->isBlockStream());
    for (const auto& attribute : fake->attributes()) {
        EXPECT_EQ(attribute.value, 0.25f);
    }

    adapter->setVolume(0.75);
    EXPECT_EQ(adapter->getVolume(), 0.75);
    const auto attributes = fake->attributes();
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[2].value, 0.75f);
    EXPECT_EQ(attributes[3].value, 0.75f);

    fake->setLevel(0x40002000u);
    EXPECT_EQ(adapter->getLevel(), 0x40002000);
    fake->setLevel(0xFFFFFFFFu);
    EXPECT_EQ(adapter->getLevel(), 0);
    adapter->stop();

    fake->setInfo({44100, 2, 0, KA_CTYPE_MP3, 0});
    ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    EXPECT_FALSE(adapter->isBlockStream());
}

// Counts what it hears, as a level meter would wake up.
class CountingWatcher final : public Player::LevelWatcher {
public:
    void levelMoved() noexcept override { ++heard; }
    std::atomic<int> heard{0};
};

TEST_F(AdapterTest, LevelWatcherFollowsTheOutputGetLevelReads) {
    CountingWatcher first;
    CountingWatcher second;
    initializeAndClear();
    // Set before anything plays: kept for the outputs open creates.
    adapter->setLevelWatcher(&first, 500);
    adapter->setPlayDevices(u"1,2");
    ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    auto outputs = fake->outputs();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].levelProc, nullptr) << "only the output getLevel reads";
    ASSERT_NE(outputs[1].levelProc, nullptr);
    EXPECT_EQ(outputs[1].levelStep, 500u);
    fake->setLevel(0x20001000u);
    ASSERT_TRUE(fake->tellLevel(1));
    EXPECT_EQ(first.heard, 1);
    EXPECT_EQ(adapter->getLevel(), 0x20001000);

    adapter->setLevelWatcher(&second, 800);
    EXPECT_EQ(fake->outputs()[1].levelStep, 800u);
    ASSERT_TRUE(fake->tellLevel(1));
    EXPECT_EQ(first.heard, 1) << "a replaced watcher hears nothing more";
    EXPECT_EQ(second.heard, 1);

    adapter->setLevelWatcher(nullptr, 800);
    EXPECT_FALSE(fake->tellLevel(1)) << "cleared on the output";

    // A stop takes it off the output before freeing it; the next stream's
    // output gets it again.
    adapter->setLevelWatcher(&first, 300);
    adapter->stop();
    outputs = fake->outputs();
    EXPECT_TRUE(outputs[1].freed);
    EXPECT_EQ(outputs[1].levelProc, nullptr);
    ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    outputs = fake->outputs();
    ASSERT_EQ(outputs.size(), 4u);
    EXPECT_EQ(outputs[3].levelStep, 300u);
    ASSERT_TRUE(fake->tellLevel(3));
    EXPECT_EQ(first.heard, 2);
    EXPECT_EQ(second.heard, 1);
}

TEST_F(AdapterTest, ModuleWithoutTheLevelCallStillPlays) {
    CountingWatcher watcher;
    fake->omitLevelCall();
    initializeAndClear();
    adapter->setLevelWatcher(&watcher, 500);
    ASSERT_EQ(adapter->open(kAddress), Player::OpenPlaying);
    adapter->setLevelWatcher(nullptr, 500);
    EXPECT_FALSE(fake->tellLevel(0));
    adapter->stop();
    EXPECT_EQ(watcher.heard, 0);
}

TEST_F(AdapterTest, NetworkOptionsReachTheLibrary) {
    initializeAndClear();
    adapter->setUserAgent(u"Kestrova Radio v0.4.4");
    EXPECT_EQ(fake->configText(KA_CONFIG_NET_AGENT), "Kestrova Radio v0.4.4");
    adapter->setUserAgent(EString(std::u16string(200, u'a').c_str()));
    EXPECT_EQ(fake->configText(KA_CONFIG_NET_AGENT), std::string(127, 'a'));

    adapter->setProxy(u"proxy.test:8080");
    EXPECT_EQ(fake->configText(KA_CONFIG_NET_PROXY), "proxy.test:8080");
    adapter->setProxy(u"");
    EXPECT_EQ(fake->configText(KA_CONFIG_NET_PROXY), std::nullopt);
    adapter->setProxy(EString(std::u16string(2000, u'p').c_str()));
    EXPECT_EQ(fake->configText(KA_CONFIG_NET_PROXY), std::string(1023, 'p'));

    adapter->setNetBufferLength(5000);
    EXPECT_EQ(fake->configs().at(KA_CONFIG_NET_BUFFER), 5000u);
}

// ---------------------------------------------------------------- data path

TEST_F(AdapterTest, TwoDevicesPlayTheSameProcessedAudioAndEveryBlockIsSeenOnce) {
    RecordingParser parser;
    InvertingDSP invert;
    HalvingDSP halve;
    adapter->streamParsers.push_back(&parser);
    adapter->streamDSPs.push_back(&invert);
    adapter->streamDSPs.push_back(&halve);
    play(u"1,2");

    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    std::vector<uint8_t> block;
    for (int round = 0; round < 60; ++round) {
        fake->pull(0, 1000, block);
        first.insert(first.end(), block.begin(), block.end());
        fake->pull(1, 333, block);
        second.insert(second.end(), block.begin(), block.end());
    }

    // Parsers get the audio as decoded, every byte once; so does the first effect.
    const std::vector<uint8_t> decoded = parser.decoded();
    EXPECT_EQ(decoded.size(), fake->bytesRead());
    EXPECT_EQ(decoded, rampBytes(0, decoded.size()));
    ASSERT_EQ(invert.seen, parser.decodedBlocks);
    // The second effect gets the first one's result.
    ASSERT_EQ(halve.seen.size(), parser.decodedBlocks.size());
    std::vector<uint8_t> played;
    for (std::size_t i = 0; i < halve.seen.size(); ++i) {
        EXPECT_EQ(halve.seen[i], inverted(parser.decodedBlocks[i]));
        played.insert(played.end(), halve.seen[i].begin(),
                      halve.seen[i].begin() +
                          static_cast<std::ptrdiff_t>(halve.seen[i].size() / 2));
    }
    // Both devices play the same processed audio, each at its own pace.
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(second.empty());
    ASSERT_LE(first.size(), played.size());
    ASSERT_LE(second.size(), played.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), played.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), played.begin()));
    adapter->streamParsers.clear();
    adapter->streamDSPs.clear();
    adapter->stop();
}

TEST_F(AdapterTest, ASlowDeviceMakesTheBlockGrowInsteadOfTheOtherSkipping) {
    play(u"1,2");
    const std::vector<uint8_t> fast = pullRounds(0, 4000, 10);
    EXPECT_EQ(fast, rampBytes(0, 40000));
    EXPECT_EQ(adapter->pullBuffer().capacity(), 40000u);

    const std::vector<uint8_t> slow = pullRounds(1, 40000, 1);
    EXPECT_EQ(slow, fast);
    EXPECT_EQ(fake->bytesRead(), 40000u); // read once for both
}

// The module's threads at once: two devices pulling, the download feeding the
// parsers, stall and metadata notifications, and a stop from the player thread.
TEST_F(AdapterTest, LibraryThreadsRunAtOnceWithAStop) {
    using namespace std::string_literals;
    RecordingParser parser;
    adapter->streamParsers.push_back(&parser);
    fake->setTags(KA_TAG_META, "StreamTitle='Song';"s);
    play(u"1,2");

    std::atomic<bool> finish{false};
    std::atomic<std::size_t> pulled[2] = {0, 0};
    std::vector<uint8_t> received[2];
    auto device = [&](std::size_t index, uint32_t size) {
        std::vector<uint8_t> block;
        while (!finish.load()) {
            // A device that gets far ahead makes the other skip, by design (an
            // unplugged device); a busy machine must not make this test one.
            if (pulled[index].load() > pulled[1 - index].load() + 65536) {
                std::this_thread::yield();
                continue;
            }
            fake->pull(index, size, block);
            received[index].insert(received[index].end(), block.begin(), block.end());
            pulled[index].store(received[index].size());
        }
    };
    std::thread first(device, 0, 512);
    std::thread second(device, 1, 300);
    std::thread network([&] {
        const std::vector<uint8_t> bytes(100, 0x55);
        while (!finish.load()) {
            fake->download(&bytes);
        }
    });
    std::thread notifications([&] {
        uint32_t data = 0;
        while (!finish.load()) {
            fake->fireSync(KA_SYNC_STALL, data);
            fake->fireSync(KA_SYNC_MIXTIME | KA_SYNC_META, 0);
            data ^= 1;
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + WaitSupport::kPatience;
    while ((pulled[0].load() < 100000 || pulled[1].load() < 100000) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    adapter->stop();
    finish.store(true);
    for (std::thread* thread : {&first, &second, &network, &notifications}) {
        thread->join();
    }

    EXPECT_EQ(adapter->getState(), Player::StateStopped);
    ASSERT_GE(received[0].size(), 100000u);
    ASSERT_GE(received[1].size(), 100000u);
    EXPECT_EQ(received[0], rampBytes(0, received[0].size()));
    EXPECT_EQ(received[1], rampBytes(0, received[1].size()));
    EXPECT_EQ(parser.decoded(), rampBytes(0, parser.decoded().size()));
    EXPECT_EQ(parser.downloaded.size() % 100, 0u);
    EXPECT_EQ(meta.trackTitle(), EString(u"Song"));
    adapter->streamParsers.clear();
}

TEST_F(AdapterTest, DownloadedBytesGoToEveryParserAndTheEndMarkIsIgnored) {
    RecordingParser first;
    RecordingParser second;
    adapter->streamParsers = {&first, &second};
    play();
    const std::vector<uint8_t> bytes{0xFF, 0xFB, 0x90, 0x00, 0x01};
    fake->download(&bytes);
    fake->download(&bytes);
    fake->download(nullptr);
    for (const RecordingParser* parser : {&first, &second}) {
        EXPECT_EQ(parser->streamCalls, 2);
        EXPECT_EQ(parser->downloaded, (std::vector<uint8_t>{0xFF, 0xFB, 0x90, 0x00, 0x01, 0xFF,
                                                            0xFB, 0x90, 0x00, 0x01}));
    }
    adapter->streamParsers.clear();
}

TEST_F(AdapterTest, EachOutputPlaysOutWhatItHasThenEnds) {
    fake->setSourceData(10000);
    play(u"1,2");
    std::vector<uint8_t> block;

    // The fast output takes everything; it ends with its last bytes.
    EXPECT_EQ(fake->pull(0, 6000, block), 6000u);
    EXPECT_EQ(fake->pull(0, 6000, block), 4000u | KA_STREAMPROC_END);
    EXPECT_EQ(block, rampBytes(6000, 4000));
    EXPECT_EQ(fake->pull(0, 6000, block), 0u | KA_STREAMPROC_END);

    // The slow one still gets all it has not played.
    EXPECT_EQ(fake->pull(1, 3000, block), 3000u);
    EXPECT_EQ(block, rampBytes(0, 3000));
    EXPECT_EQ(fake->pull(1, 8000, block), 7000u | KA_STREAMPROC_END);
    EXPECT_EQ(block, rampBytes(3000, 7000));

    events.clear();
    ASSERT_TRUE(fake->fireSync(KA_SYNC_END, 0));
    EXPECT_EQ(events.states(), std::vector<Player::PlayerState>{Player::StateStopped});
    // Without a source every pull is empty.
    EXPECT_EQ(fake->pull(1, 100, block), 0u);
    // A stall reported after the end changes nothing.
    ASSERT_TRUE(fake->fireSync(KA_SYNC_STALL, 0));
    EXPECT_EQ(adapter->getState(), Player::StateStopped);

    adapter->stop();
    EXPECT_EQ(adapter->getState(), Player::StateStopped);
    EXPECT_EQ(events.states(), std::vector<Player::PlayerState>{Player::StateStopped});
    EXPECT_TRUE(fake->freedDevices().empty()); // the devices stay set up
}

// The stream ends (decoding failed) while its network thread delivers a new
// title: freeing the source joins that thread, which needs the adapter lock
// for the title, so the end handler must not hold it while freeing.
TEST_F(AdapterTest, EndWhileTheSourceDeliversATitleFreesOutsideTheLock) {
    using namespace std::string_literals;
    fake->setTags(KA_TAG_META, "StreamTitle='First';"s);
    play();
    const uint32_t source = fake->sourceHandle();
    fake->setTags(KA_TAG_META, "StreamTitle='Last';"s);
    fake->setMetaSyncWhileSourceFreed(true);
    events.clear();

    ASSERT_TRUE(fake->fireSync(KA_SYNC_END, 0));
    EXPECT_EQ(fake->sourceJoinsTimedOut(), 0);
    fake->finishSourceThread();
    EXPECT_EQ(meta.trackTitle(), EString(u"Last"));
    EXPECT_EQ(events.states(), std::vector<Player::PlayerState>{Player::StateStopped});
    const std::vector<uint32_t> freed = fake->freedStreams();
    EXPECT_EQ(std::count(freed.begin(), freed.end(), source), 1);
}

TEST_F(AdapterTest, FailedReadAddsNothing) {
    play();
    fake->failNextReads(1);
    std::vector<uint8_t> block;
    EXPECT_EQ(fake->pull(0, 100, block), 0u);
    EXPECT_EQ(fake->pull(0, 100, block), 100u);
    EXPECT_EQ(block, rampBytes(0, 100));
}

TEST_F(AdapterTest, StallReportsBufferingAndObserversHearOnlyChanges) {
    play();
    events.clear();
    for (const uint32_t data : {0u, 0u, 1u, 1u, 0u, 1u}) {
        ASSERT_TRUE(fake->fireSync(KA_SYNC_STALL, data));
    }
    EXPECT_EQ(events.states(),
              (std::vector<Player::PlayerState>{Player::StateBuffering, Player::StatePlaying,
                                                Player::StateBuffering, Player::StatePlaying}));
    ASSERT_TRUE(fake->fireSync(KA_SYNC_STALL, 0));
    EXPECT_EQ(adapter->getState(), Player::StateBuffering);
    // A stop while buffering stops as from playing.
    adapter->stop();
    EXPECT_EQ(adapter->getState(), Player::StateStopped);
}

// Outputs that stalled at their first pulls, before the stall sync could
// reach the adapter, show as buffering once playback starts; the resume sync
// brings back playing.
TEST_F(AdapterTest, StallAtTheFirstPullsIsToldAfterTheStart) {
    fake->setOutputsStalled(true);
    play();
    EXPECT_EQ(events.states(),
              (std::vector<Player::PlayerState>{Player::StateConnecting, Player::StatePlaying,
                                                Player::StateBuffering}));
    fake->setOutputsStalled(false);
    events.clear();
    ASSERT_TRUE(fake->fireSync(KA_SYNC_STALL, 1));
    EXPECT_EQ(events.states(), std::vector<Player::PlayerState>{Player::StatePlaying});
}

// What observers of the stream facts read at each notification: the
// address beside the track title.
class TitleWatch final : public Player::MetaObserver {
public:
    explicit TitleWatch(MetaManager& watched) : meta(watched) { meta.addObserver(this); }
    ~TitleWatch() override { meta.removeObserver(this); }
    TitleWatch(const TitleWatch&) = delete;
    TitleWatch& operator=(const TitleWatch&) = delete;
    void metaChanged(Player::MetaField what) override {
        if (what != Player::MetaField::Stream) {
            std::lock_guard guard(mutex);
            seen.emplace_back(meta.currentSource().utf8(), meta.trackTitle().utf8());
        }
    }
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> sourcesAndTitles() const {
        std::lock_guard guard(mutex);
        return seen;
    }

private:
    MetaManager& meta;
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> seen;
};

// An Ogg stream with a title in its comments ends (dropped, or the user moved
// on); the next stream's tags decide the title. Another address starts
// untitled, and nobody reads the Ogg title beside it; the same address again
// keeps the title until the stream names another.
TEST_F(AdapterTest, ATitleBelongsToTheSourceThatSentIt) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        bool stoppedByUser; // else the stream ended by itself
        const char16_t* next;
        std::optional<std::string> icyTitle; // the next stream's ICY metadata
        const char* expected;
    };
    const Case cases[] = {
        {"next source sends an empty title", true, u"http://second.test/aac", "StreamTitle='';"s,
         ""},
        {"fail-over to a source without titles", false, u"http://second.test/aac", std::nullopt,
         ""},
        {"fail-over to a source with its own", false, u"http://second.test/aac",
         "StreamTitle='AAC Song';"s, "AAC Song"},
        {"reconnect to the same address", false, kAddress, std::nullopt, "Ogg Artist - Ogg Song"},
        {"same address, empty title", false, kAddress, "StreamTitle='';"s, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        meta.setStation(kAddress, u"", u"");
        fake->setInfo({44100, 2, 0, KA_CTYPE_OGG, 0});
        fake->setTags(KA_TAG_OGG, "ARTIST=Ogg Artist\0TITLE=Ogg Song\0"s);
        play();
        ASSERT_EQ(meta.trackTitle(), EString(u"Ogg Artist - Ogg Song"));
        if (c.stoppedByUser) {
            adapter->stop();
        } else {
            ASSERT_TRUE(fake->fireSync(KA_SYNC_END, 0));
        }
        ASSERT_EQ(adapter->getState(), Player::StateStopped);

        fake->setInfo({44100, 2, 0, KA_CTYPE_AAC, 0});
        fake->setTags(KA_TAG_OGG, std::nullopt);
        fake->setTags(KA_TAG_META, c.icyTitle);
        const TitleWatch watch(meta);
        ASSERT_EQ(adapter->open(c.next), Player::OpenPlaying);
        EXPECT_EQ(meta.trackTitle().utf8(), c.expected);
        const std::string next = EString(c.next).utf8();
        for (const auto& [source, title] : watch.sourcesAndTitles()) {
            EXPECT_EQ(source, next);
            if (next != EString(kAddress).utf8()) {
                EXPECT_NE(title, "Ogg Artist - Ogg Song");
            }
        }
        adapter->stop();
    }
}

TEST_F(AdapterTest, MetadataSyncRereadsTheTags) {
    using namespace std::string_literals;
    fake->setTags(KA_TAG_ICY, "icy-name:Test FM\0"s);
    fake->setTags(KA_TAG_META, "StreamTitle='First';StreamUrl='';"s);
    play();
    EXPECT_EQ(meta.stationTitle(), EString(u"Test FM"));
    EXPECT_EQ(meta.trackTitle(), EString(u"First"));

    fake->setTags(KA_TAG_META, "StreamTitle='Second';"s);
    ASSERT_TRUE(fake->fireSync(KA_SYNC_MIXTIME | KA_SYNC_META, 0));
    EXPECT_EQ(meta.trackTitle(), EString(u"Second"));
}

} // namespace
