#include "audio/DSPManager.h"

#include "foundation/EConfig.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

using Audio::DSPManager;

namespace {

using Samples = std::vector<std::int16_t>;

constexpr double kLimit = 1.2566370614359172;         // 0.4 pi
constexpr double kGainStep = 0.000019999999494757503; // 2e-5 as a float
constexpr int kLimitOutput = 31164;                   // sin(0.4 pi) * 32768, truncated

int processAll(DSPManager& dsp, Samples& samples) {
    return dsp.process(samples.data(), static_cast<int>(samples.size() * 2));
}

Samples noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    Samples samples(count);
    for (auto& s : samples) {
        s = static_cast<std::int16_t>(value(random));
    }
    return samples;
}

// The effects over a store of their own with a clock the test moves.
class DSPManagerTest : public ::testing::Test {
protected:
    void SetUp() override { DSPManager::resetCompressorState(); }
    void TearDown() override { DSPManager::resetCompressorState(); }

    Foundation::EConfig settings;
    std::atomic<std::uint32_t> now{1000};
    DSPManager dsp{settings, [this] { return now.load(); }};
};

// A plug-in stand-in that applies value * scale + offset and may keep fewer
// bytes than it was given.
class FakePlugin : public Player::StreamDSP {
public:
    static constexpr int kKeepAll = std::numeric_limits<int>::min();
    FakePlugin(int scaleBy, int add, int keep = kKeepAll)
        : scale(scaleBy), offset(add), kept(keep) {}
    int process(void* samples, int bytes) override {
        seenBytes = bytes;
        auto* values = static_cast<std::int16_t*>(samples);
        for (int i = 0; i < bytes / 2; ++i) {
            values[i] = static_cast<std::int16_t>(values[i] * scale + offset);
        }
        return kept == kKeepAll ? bytes : kept;
    }
    int scale;
    int offset;
    int kept;
    int seenBytes = -1;
};

TEST_F(DSPManagerTest, EveryStageOffLeavesTheBytesAndRoundsTheCountDownToEven) {
    struct Case {
        int bytes;
        int expected;
    };
    const Case cases[] = {{16, 16}, {15, 14}, {1, 0}, {0, 0}, {-4, 0}};
    dsp.setSeparation(1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<unsigned char> bytes(16);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(0x35 * i + 7);
        }
        const std::vector<unsigned char> before = bytes;
        EXPECT_EQ(dsp.process(bytes.data(), c.bytes), c.expected);
        EXPECT_EQ(bytes, before);
    }
}

TEST_F(DSPManagerTest, SwappingTwiceRestoresTheBlock) {
    const Samples original = noise(1024, 1);
    Samples block = original;
    dsp.setSwapChannels(true);
    ASSERT_EQ(processAll(dsp, block), 2048);
    for (std::size_t i = 0; i < block.size(); i += 2) {
        ASSERT_EQ(block[i], original[i + 1]);
        ASSERT_EQ(block[i + 1], original[i]);
    }
    processAll(dsp, block);
    EXPECT_EQ(block, original);
}

TEST_F(DSPManagerTest, OddValueCountsLeaveTheLoneLastValueAlone) {
    // A mono block of three values is still treated as pairs.
    dsp.setSwapChannels(true);
    dsp.setSeparation(0.0);
    Samples block = {10, 20, 30};
    EXPECT_EQ(dsp.process(block.data(), 6), 6);
    EXPECT_EQ(block, (Samples{10, 10, 30}));
}

TEST_F(DSPManagerTest, SeparationMixesEachPairWithTheNewLeftValue) {
    // Left := x L + (1-x) R, then right := (1-x) left' + x R, each truncated
    // toward zero.
    struct Case {
        double separation;
        Samples expected;
    };
    const Samples input = {1000, -3000, -7, 4, 32767, -32768};
    const Case cases[] = {
        {1.0, {1000, -3000, -7, 4, 32767, -32768}},  {0.75, {0, -2250, -4, 2, 16383, -20480}},
        {0.5, {-1000, -2000, -1, 1, 0, -16384}},     {0.25, {-2000, -2250, 1, 1, -16384, -20480}},
        {0.0, {-3000, -3000, 4, 4, -32768, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separation);
        dsp.setSeparation(c.separation);
        Samples block = input;
        processAll(dsp, block);
        EXPECT_EQ(block, c.expected);
    }
}

TEST_F(DSPManagerTest, MonoMakesBothChannelsTheRightChannel) {
    const Samples original = noise(2000, 2);
    Samples block = original;
    dsp.setSeparation(0.0);
    processAll(dsp, block);
    for (std::size_t i = 0; i < block.size(); i += 2) {
        ASSERT_EQ(block[i], original[i + 1]) << i;
        ASSERT_EQ(block[i + 1], original[i + 1]) << i;
    }
}

TEST_F(DSPManagerTest, SeparationStepsRoundTripThroughTheSettings) {
    struct Case {
        double separation;
        int stored;
    };
    const Case cases[] = {{1.0, 0}, {0.75, 1}, {0.5, 2}, {0.25, 3}, {0.0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        dsp.setSeparation(c.separation);
        dsp.writeConfig(settings);
        EXPECT_EQ(settings.getInt(u"Sound/StereoSeparation"), c.stored);

        dsp.setSeparation(0.6);
        dsp.readConfig(settings);
        EXPECT_EQ(dsp.separation(), c.separation);
    }
}

TEST_F(DSPManagerTest, ValuesBetweenStepsAreStoredAsTheNextWiderStep) {
    dsp.setSeparation(0.6);
    dsp.writeConfig(settings);
    EXPECT_EQ(settings.getInt(u"Sound/StereoSeparation"), 2);
}

TEST_F(DSPManagerTest, AStoredStepOutsideTheMenuLeavesTheSeparationAsItWas) {
    for (const int stored : {5, -1, 100}) {
        SCOPED_TRACE(stored);
        dsp.setSeparation(0.25);
        settings.setInt(u"Sound/StereoSeparation", stored);
        dsp.readConfig(settings);
        EXPECT_EQ(dsp.separation(), 0.25);
    }
}

TEST(DSPManagerSettings, SwitchesComeFromTheStoreAndGoBackAtTheEnd) {
    Foundation::EConfig settings;
    settings.setBool(u"Sound/Compressor", true);
    settings.setBool(u"Sound/SwapChannels", true);
    settings.setInt(u"Sound/StereoSeparation", 3);
    {
        DSPManager dsp(settings);
        EXPECT_TRUE(dsp.compressor());
        EXPECT_TRUE(dsp.swapChannels());
        EXPECT_EQ(dsp.separation(), 0.25);
        dsp.setSwapChannels(false);
        dsp.setSeparation(0.0);
        dsp.setCompressor(false);
    }
    EXPECT_FALSE(settings.getBool(u"Sound/Compressor"));
    EXPECT_FALSE(settings.getBool(u"Sound/SwapChannels"));
    EXPECT_EQ(settings.getInt(u"Sound/StereoSeparation"), 4);

    // Unregistered at the end: loading the store again calls nobody.
    settings.readAll();
    DSPManager::resetCompressorState();
}

TEST_F(DSPManagerTest, ACompressorOnAtStartFadesTheSoundInFromSilence) {
    settings.setBool(u"Sound/Compressor", true);
    dsp.readConfig(settings);
    ASSERT_EQ(DSPManager::compressorGain(), 0.0);

    Samples block(3000, 16384); // s = 0.5
    processAll(dsp, block);
    EXPECT_EQ(block.front(), 0);
    for (std::size_t k = 0; k < block.size(); ++k) {
        // The gain has grown by one step per value, this one included.
        const double expected = std::sin(0.5 * kLimit * static_cast<double>(k + 1) * kGainStep);
        ASSERT_NEAR(block[k], expected * 32768, 1.0) << k;
        if (k > 0) {
            ASSERT_GE(block[k], block[k - 1]) << k;
        }
    }
    EXPECT_NEAR(DSPManager::compressorGain(), 3000 * kGainStep, 1e-9);
}

TEST_F(DSPManagerTest, TheCompressorStateIsSharedByEveryManager) {
    dsp.setCompressor(true);
    Samples block(600, 16384);
    processAll(dsp, block);
    const double grown = DSPManager::compressorGain();
    EXPECT_NEAR(grown, 1.0 + 600 * kGainStep, 1e-12);

    // A second manager with the compressor on carries on from that gain
    // instead of fading in from silence.
    settings.setBool(u"Sound/Compressor", true);
    DSPManager other(settings, [this] { return now.load(); });
    Samples more(100, 16384);
    processAll(other, more);
    EXPECT_NEAR(DSPManager::compressorGain(), grown + 100 * kGainStep, 1e-12);
    EXPECT_GT(more.front(), block.front());
}

// Drives the compressor from the menu's unity gain up until loud values clip,
// then feeds ten clipped values of `loud`: one short of a correction.
void growAndClipTenTimes(DSPManager& dsp, std::int16_t loud) {
    dsp.setCompressor(true);
    Samples quiet(600, 16384); // gain 1.0 -> 1.012, nothing clips
    processAll(dsp, quiet);
    for (const std::int16_t value : quiet) {
        ASSERT_LT(value, kLimitOutput);
    }
    Samples clipped(10, loud);
    processAll(dsp, clipped);
    for (const std::int16_t value : clipped) {
        ASSERT_EQ(value, loud > 0 ? kLimitOutput : -kLimitOutput);
    }
}

TEST_F(DSPManagerTest, TheEleventhClippedValueSetsTheGainThatJustReachesTheLimit) {
    for (const std::int16_t loud :
         {std::int16_t{32767}, std::int16_t{32500}, std::int16_t{-32768}, std::int16_t{-32600}}) {
        SCOPED_TRACE(loud);
        growAndClipTenTimes(dsp, loud);
        const double s = loud / 32768.0;
        EXPECT_NE(DSPManager::compressorGain(), 1.0 / std::fabs(s));

        Samples eleventh(1, loud);
        processAll(dsp, eleventh);
        EXPECT_EQ(eleventh[0], loud > 0 ? kLimitOutput : -kLimitOutput);
        EXPECT_EQ(DSPManager::compressorGain(), loud > 0 ? 1.0 / s : 1.0 / -s);
    }
}

TEST_F(DSPManagerTest, ACorrectionHoldsTheGainForFiftyMilliseconds) {
    // Clock readings are compared modulo 2^32, so a correction just before
    // the counter wraps holds just as long.
    struct Case {
        std::uint32_t correctedAt;
        std::uint32_t later;
        bool grows;
    };
    const Case cases[] = {
        {1000, 1000, false},        {1000, 1050, false},       {1000, 1051, true},
        {0xFFFFFFF0U, 0x20, false}, {0xFFFFFFF0U, 0x23, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        now = c.correctedAt;
        growAndClipTenTimes(dsp, 32767);
        Samples eleventh(1, 32767);
        processAll(dsp, eleventh);
        const double corrected = DSPManager::compressorGain();

        now = c.later;
        Samples quiet(100, 20000);
        processAll(dsp, quiet);
        if (c.grows) {
            EXPECT_NEAR(DSPManager::compressorGain(), corrected + 100 * kGainStep, 1e-12);
            EXPECT_GT(quiet.back(), quiet.front());
        } else {
            EXPECT_EQ(DSPManager::compressorGain(), corrected);
            EXPECT_EQ(quiet.back(), quiet.front());
        }
    }
}

TEST_F(DSPManagerTest, PluginsRunInTheOrderTheyWereAdded) {
    FakePlugin twice(2, 0);
    FakePlugin plusOne(1, 1);
    struct Case {
        std::vector<FakePlugin*> added;
        std::int16_t expected; // from 10
    };
    const Case cases[] = {
        {{}, 10}, {{&twice, &plusOne}, 21}, {{&plusOne, &twice}, 22}, {{&twice, &twice}, 40}};
    for (const Case& c : cases) {
        for (FakePlugin* plugin : c.added) {
            dsp.addPlugin(plugin);
        }
        dsp.addPlugin(nullptr);
        Samples block(4, 10);
        EXPECT_EQ(processAll(dsp, block), 8);
        EXPECT_EQ(block, Samples(4, c.expected));
        dsp.removePlugin(&twice);
        dsp.removePlugin(&plusOne);
        EXPECT_TRUE(dsp.plugins().empty());
    }
}

TEST_F(DSPManagerTest, EachPluginGetsTheCountThePreviousOneLeft) {
    FakePlugin half(1, 0, 4);
    FakePlugin after(1, 0);
    dsp.addPlugin(&half);
    dsp.addPlugin(&after);
    Samples block(8, 5);
    EXPECT_EQ(dsp.process(block.data(), 15), 4);
    EXPECT_EQ(half.seenBytes, 14);
    EXPECT_EQ(after.seenBytes, 4);

    // A plug-in cannot claim more bytes than the buffer holds.
    half.kept = 1000;
    EXPECT_EQ(dsp.process(block.data(), 16), 16);
    half.kept = -5;
    EXPECT_EQ(dsp.process(block.data(), 16), 0);
    dsp.removePlugin(&half);
    dsp.removePlugin(&after);
}

TEST_F(DSPManagerTest, TheStagesRunInTheirOrderBeforeThePlugins) {
    // Compressor, swap, mono, then the plug-in adding 1: {16384, 0} becomes
    // {c, 0}, {0, c}, {c, c}, {c + 1, c + 1}. Any other order gives another
    // block.
    FakePlugin plusOne(1, 1);
    dsp.addPlugin(&plusOne);
    dsp.setCompressor(true);
    dsp.setSwapChannels(true);
    dsp.setSeparation(0.0);
    Samples block = {16384, 0};
    processAll(dsp, block);
    const double c = std::sin(0.5 * kLimit * (1.0 + kGainStep)) * 32768;
    EXPECT_EQ(block[0], block[1]);
    EXPECT_NEAR(block[0], c + 1, 1.0);
    dsp.removePlugin(&plusOne);
}

} // namespace
