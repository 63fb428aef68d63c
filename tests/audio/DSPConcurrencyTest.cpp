// The effects change while an output thread processes blocks in a loop. Run
// under the thread sanitizer these tests show the changes are race-free; under
// the address sanitizer, that nothing removed from the chain is used after.

#include "audio/DSPManager.h"
#include "foundation/EConfig.h"
#include "tests/foundation/WaitSupport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using Audio::DSPManager;

namespace {

// A plug-in that notices when it is entered after it was taken out of the
// chain, which the chain promises never happens.
class WatchedPlugin : public Player::StreamDSP {
public:
    int process(void* samples, int bytes) override {
        if (removed.load()) {
            enteredAfterRemoval.fetch_add(1);
        }
        static_cast<std::int16_t*>(samples)[0] ^= 1;
        calls.fetch_add(1);
        return bytes;
    }
    std::atomic<bool> removed{false};
    std::atomic<int> enteredAfterRemoval{0};
    std::atomic<int> calls{0};
};

// Runs dsp.process on its own thread until stopped, like an output callback.
class OutputThread {
public:
    explicit OutputThread(Player::StreamDSP& dsp)
        : thread_([this, &dsp] {
              std::vector<std::int16_t> block(2048, 1234);
              while (!stop_.load()) {
                  dsp.process(block.data(), static_cast<int>(block.size() * 2));
                  blocks_.fetch_add(1);
              }
          }) {}
    ~OutputThread() {
        stop_.store(true);
        thread_.join();
    }
    OutputThread(const OutputThread&) = delete;
    OutputThread& operator=(const OutputThread&) = delete;

    // True once `count` more blocks have gone through; false after the
    // patience of the wait support.
    bool waitForBlocks(long count) {
        const long target = blocks_.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + WaitSupport::kPatience;
        while (blocks_.load() < target) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> blocks_{0};
    std::thread thread_;
};

TEST(DSPConcurrency, ChainAndSwitchChangesWhileBlocksFlow) {
    DSPManager::resetCompressorState();
    Foundation::EConfig settings;
    DSPManager dsp(settings);
    WatchedPlugin resident;
    dsp.addPlugin(&resident);
    {
        OutputThread output(dsp);
        ASSERT_TRUE(output.waitForBlocks(1));
        for (int round = 0; round < 300; ++round) {
            // Each round's plug-in lives only until it has been removed, so
            // a block still inside it afterwards would touch freed memory.
            auto transient = std::make_unique<WatchedPlugin>();
            dsp.addPlugin(transient.get());
            dsp.setCompressor(round % 3 != 0);
            dsp.setSwapChannels(round % 2 == 0);
            dsp.setSeparation(DSPManager::kSeparationSteps[round % 5]);
            if (round % 50 == 0) {
                ASSERT_TRUE(output.waitForBlocks(2));
            }
            dsp.removePlugin(transient.get());
            transient->removed.store(true);
            EXPECT_EQ(transient->enteredAfterRemoval.load(), 0);
            if (round % 10 == 0) {
                dsp.writeConfig(settings);
                dsp.readConfig(settings);
            }
        }
        ASSERT_TRUE(output.waitForBlocks(2));
    }
    EXPECT_GT(resident.calls.load(), 0);
    EXPECT_EQ(dsp.plugins(), std::vector<Player::StreamDSP*>{&resident});
    dsp.removePlugin(&resident);
    DSPManager::resetCompressorState();
}

TEST(DSPConcurrency, SeveralOutputThreadsShareTheChain) {
    DSPManager::resetCompressorState();
    Foundation::EConfig settings;
    DSPManager dsp(settings);
    dsp.setCompressor(true);
    std::vector<std::unique_ptr<WatchedPlugin>> plugins;
    for (int i = 0; i < 4; ++i) {
        plugins.push_back(std::make_unique<WatchedPlugin>());
    }
    {
        OutputThread first(dsp);
        OutputThread second(dsp);
        for (int round = 0; round < 100; ++round) {
            WatchedPlugin& plugin = *plugins[static_cast<std::size_t>(round % 4)];
            plugin.removed.store(false);
            dsp.addPlugin(&plugin);
            if (round % 25 == 0) {
                ASSERT_TRUE(first.waitForBlocks(1));
                ASSERT_TRUE(second.waitForBlocks(1));
            }
            dsp.removePlugin(&plugin);
            plugin.removed.store(true);
            EXPECT_EQ(plugin.enteredAfterRemoval.load(), 0);
        }
    }
    EXPECT_TRUE(dsp.plugins().empty());
    DSPManager::resetCompressorState();
}

} // namespace
