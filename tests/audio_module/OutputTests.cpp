// Output streams of the audio module on SDL's disk driver.
#include "audio/module/KestrovaAudio.h"
#include "tests/audio_module/TestMedia.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using AudioTests::Collector;

namespace {

constexpr int16_t kAmplitude = 8000;
constexpr uint32_t kTotalBytes = 44100 * 4 / 2; // half a second of stereo

// A square wave of kAmplitude, with one short answer after the third pull
// (the decoded buffer "ran out"), then the end.
struct Puller {
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> delivered{0};
};

uint32_t pull(uint32_t, void* buffer, uint32_t length, void* user) {
    auto* p = static_cast<Puller*>(user);
    const uint32_t call = ++p->calls;
    const uint32_t sent = p->delivered.load();
    uint32_t n = std::min(length, kTotalBytes - sent);
    if (call == 4) {
        n = std::min(n, length / 2);
    }
    n -= n % 4;
    auto* samples = static_cast<int16_t*>(buffer);
    for (uint32_t i = 0; i < n / 2; ++i) {
        samples[i] = ((sent / 2 + i) / 2 / 50) % 2 == 0 ? kAmplitude : -kAmplitude;
    }
    p->delivered = sent + n;
    return sent + n >= kTotalBytes ? (n | KA_STREAMPROC_END) : n;
}

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        diskFile_ = AudioTests::tempPath("disk-output.raw");
        // SDL reads these when its audio starts, inside ka_init.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", diskFile_.c_str(), 1);
        ASSERT_EQ(ka_init(1, 44100, 0), 1) << ka_error_get_code();
    }
    void TearDown() override {
        EXPECT_EQ(ka_free(), 1);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    std::vector<int16_t> diskSamples() const { return AudioTests::readSamples(diskFile_); }
    std::string diskFile_;
};

TEST_F(OutputTest, DevicesAreNumberedFromOneWithTheDefaultFirst) {
    ka_device_info info{};
    ASSERT_EQ(ka_get_device_info(1, &info), 1);
    EXPECT_STREQ(info.name, "Default");
    EXPECT_EQ(info.flags & 3u, 3u);
    EXPECT_EQ(ka_get_device_info(1000, &info), 0);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_DEVICE);
    EXPECT_EQ(ka_init(1, 44100, 0), 0);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_ALREADY);
}

TEST_F(OutputTest, PulledSamplesReachTheDeviceWithVolumeStallAndEnd) {
    struct Case {
        float volume;
        int16_t expected;
    };
    for (const Case c : {Case{1.0f, kAmplitude}, Case{0.5f, kAmplitude / 2}}) {
        SCOPED_TRACE(c.volume);
        Puller puller;
        const uint32_t output = ka_stream_create(44100, 2, 0, &pull, &puller);
        ASSERT_NE(output, 0u) << ka_error_get_code();
        Collector ends;
        Collector stalls;
        ASSERT_NE(ka_channel_set_sync(output, KA_SYNC_END, 0, &AudioTests::syncInto, &ends), 0u);
        ASSERT_NE(ka_channel_set_sync(output, KA_SYNC_STALL, 0, &AudioTests::syncInto, &stalls),
                  0u);
        ASSERT_EQ(ka_channel_set_attribute(output, KA_ATTRIB_VOL, c.volume), 1);
        ASSERT_EQ(ka_channel_play(output, 0), 1);

        EXPECT_TRUE(ends.waitFor([&] { return !ends.syncData.empty(); }));
        EXPECT_TRUE(AudioTests::waitUntil(
            [&] { return ka_channel_is_active(output) == KA_ACTIVE_STOPPED; }));
        {
            std::lock_guard lock(stalls.mutex);
            EXPECT_EQ(stalls.syncData, (std::vector<uint32_t>{0, 1}));
        }
        EXPECT_EQ(ka_channel_get_position(output, 0), kTotalBytes);
        // Closing the device flushes the disk driver's file.
        ASSERT_EQ(ka_stream_free(output), 1);

        size_t matching = 0;
        for (int16_t sample : diskSamples()) {
            matching += std::abs(sample) == c.expected ? 1 : 0;
        }
        EXPECT_EQ(matching, kTotalBytes / 2);
    }
}

TEST_F(OutputTest, AutofreeOutputLeavesTheHandleTableAfterItsEnd) {
    Puller puller;
    const uint32_t output = ka_stream_create(44100, 2, KA_STREAM_AUTOFREE, &pull, &puller);
    ASSERT_NE(output, 0u) << ka_error_get_code();
    Collector ends;
    ASSERT_NE(ka_channel_set_sync(output, KA_SYNC_END, 0, &AudioTests::syncInto, &ends), 0u);
    ASSERT_EQ(ka_channel_play(output, 0), 1);
    EXPECT_TRUE(ends.waitFor([&] { return !ends.syncData.empty(); }));
    EXPECT_TRUE(AudioTests::waitUntil([&] { return ka_channel_get_level(output) == 0xFFFFFFFFu; }));
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_HANDLE);
}

// Every frame the same: channel c holds values[c] (negated on odd frames, so
// that the level is taken from magnitudes).
struct ChannelValues {
    uint32_t chans;
    std::vector<int16_t> values;
};

uint32_t pullChannels(uint32_t, void* buffer, uint32_t length, void* user) {
    const auto* c = static_cast<const ChannelValues*>(user);
    auto* samples = static_cast<int16_t*>(buffer);
    const uint32_t frames = length / 2 / c->chans;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t ch = 0; ch < c->chans; ++ch) {
            const int16_t value = c->values[ch];
            samples[f * c->chans + ch] = static_cast<int16_t>(f % 2 == 0 ? value : -value);
        }
    }
    return frames * c->chans * 2;
}

TEST_F(OutputTest, LevelTakesEvenChannelsAsLeftAndOddOnesAsRight) {
    struct Case {
        ChannelValues input;
        uint32_t left;
        uint32_t right;
    };
    const Case cases[] = {
        {{1, {1200}}, 1200, 1200},
        {{2, {1000, 3000}}, 1000, 3000},
        {{2, {1000, -32768}}, 1000, 32768},
        {{3, {1000, 3000, 5000}}, 5000, 3000},
        {{6, {100, 200, 300, 400, 600, 500}}, 600, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input.chans << " channels");
        const uint32_t output = ka_stream_create(44100, c.input.chans, 0, &pullChannels,
                                                 const_cast<ChannelValues*>(&c.input));
        ASSERT_NE(output, 0u) << ka_error_get_code();
        ASSERT_EQ(ka_channel_play(output, 0), 1);
        EXPECT_TRUE(AudioTests::waitUntil([&] { return ka_channel_get_level(output) != 0; }));
        EXPECT_EQ(ka_channel_get_level(output), c.left | (c.right << 16));
        ASSERT_EQ(ka_stream_free(output), 1);
    }
}

// The meter shows the stream's own level; the volume only scales what is
// played (a meter that follows the volume scales the level itself).
TEST_F(OutputTest, LevelIsTakenBeforeTheVolume) {
    struct Case {
        ChannelValues input;
        uint32_t left;
        uint32_t right;
    };
    const Case cases[] = {
        {{2, {-32768, 16384}}, 32768, 16384},
        {{1, {16384}}, 16384, 16384},
        {{3, {100, 32767, 16384}}, 16384, 32767},
    };
    for (const Case& c : cases) {
        for (const float volume : {1.0f, 0.5f, 0.25f, 0.0f}) {
            SCOPED_TRACE(testing::Message() << c.input.chans << " channels, volume " << volume);
            const uint32_t output = ka_stream_create(44100, c.input.chans, 0, &pullChannels,
                                                     const_cast<ChannelValues*>(&c.input));
            ASSERT_NE(output, 0u) << ka_error_get_code();
            ASSERT_EQ(ka_channel_set_attribute(output, KA_ATTRIB_VOL, volume), 1);
            ASSERT_EQ(ka_channel_play(output, 0), 1);
            EXPECT_TRUE(AudioTests::waitUntil([&] { return ka_channel_get_level(output) != 0; }));
            EXPECT_EQ(ka_channel_get_level(output), c.left | (c.right << 16));
            ASSERT_EQ(ka_stream_free(output), 1);
        }
    }
}

TEST_F(OutputTest, OutputsNeedASoundDeviceAndSixteenBitSamples) {
    EXPECT_EQ(ka_stream_create(44100, 2, KA_SAMPLE_FLOAT, &pull, nullptr), 0u);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_FORMAT);
    EXPECT_EQ(ka_stream_create(44100, 0, 0, &pull, nullptr), 0u);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_ILLPARAM);
}

} // namespace
