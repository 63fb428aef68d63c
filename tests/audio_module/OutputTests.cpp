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

// A stereo square wave whose two amplitudes the test moves while it plays.
struct MovingLevel {
    std::atomic<int16_t> left{0};
    std::atomic<int16_t> right{0};
    std::atomic<uint32_t> pulls{0};
    std::atomic<uint32_t> notices{0};
    std::atomic<uint32_t> noticedHandle{0};
};

uint32_t pullMoving(uint32_t, void* buffer, uint32_t length, void* user) {
    auto* m = static_cast<MovingLevel*>(user);
    const int16_t left = m->left.load();
    const int16_t right = m->right.load();
    auto* samples = static_cast<int16_t*>(buffer);
    const uint32_t frames = length / 4;
    for (uint32_t f = 0; f < frames; ++f) {
        const bool up = f % 2 == 0;
        samples[2 * f] = static_cast<int16_t>(up ? left : -left);
        samples[2 * f + 1] = static_cast<int16_t>(up ? right : -right);
    }
    ++m->pulls;
    return frames * 4;
}

void countNotice(uint32_t handle, void* user) {
    auto* m = static_cast<MovingLevel*>(user);
    m->noticedHandle = handle;
    ++m->notices;
}

TEST_F(OutputTest, LevelProcHearsOfEveryMoveByAtLeastTheStep) {
    constexpr uint32_t kStep = 1000;
    MovingLevel moving;
    const uint32_t output = ka_stream_create(44100, 2, 0, &pullMoving, &moving);
    ASSERT_NE(output, 0u) << ka_error_get_code();
    ASSERT_EQ(ka_channel_set_level_proc(output, kStep, &countNotice, &moving), 1);
    ASSERT_EQ(ka_channel_set_attribute(output, KA_ATTRIB_VOL, 0.25f), 1);
    ASSERT_EQ(ka_channel_play(output, 0), 1);

    // Two more pulls after the change: the block after the change is
    // measured, and told, before the second one starts.
    const auto settle = [&] {
        const uint32_t target = moving.pulls.load() + 2;
        return AudioTests::waitUntil([&] { return moving.pulls.load() >= target; });
    };
    ASSERT_TRUE(settle());
    EXPECT_EQ(moving.notices.load(), 0u) << "silence from the start is no move";

    struct Step {
        int16_t left;
        int16_t right;
        uint32_t notices; // new ones
        const char* what;
    };
    const Step steps[] = {
        {8000, 8000, 1, "a rise from silence"},
        {8000, 8000, 0, "a steady level"},
        {8500, 8000, 0, "less than the step"},
        {8999, 7001, 0, "less than the step since the last notice"},
        {8999, 7000, 1, "one channel by the step"},
        {-9500, 7200, 0, "a sign is no move"},
        {0, 0, 1, "a fall to silence"},
        {0, 999, 0, "a rise by less than the step"},
        {0, 1000, 1, "a rise from silence by the step"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const uint32_t before = moving.notices.load();
        moving.left = step.left;
        moving.right = step.right;
        ASSERT_TRUE(settle());
        ASSERT_TRUE(settle()) << "a second block told nothing more";
        EXPECT_EQ(moving.notices.load() - before, step.notices);
        const auto left = static_cast<uint32_t>(std::abs(int32_t{step.left}));
        const auto right = static_cast<uint32_t>(std::abs(int32_t{step.right}));
        EXPECT_EQ(ka_channel_get_level(output), left | (right << 16));
    }
    EXPECT_EQ(moving.noticedHandle.load(), output);

    // Once cleared, no move is told.
    ASSERT_EQ(ka_channel_set_level_proc(output, kStep, nullptr, nullptr), 1);
    const uint32_t cleared = moving.notices.load();
    moving.left = 20000;
    ASSERT_TRUE(settle());
    ASSERT_TRUE(settle());
    EXPECT_EQ(moving.notices.load(), cleared);
    ASSERT_EQ(ka_stream_free(output), 1);

    EXPECT_EQ(ka_channel_set_level_proc(output, kStep, &countNotice, &moving), 0);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_HANDLE);
}

TEST_F(OutputTest, OutputsNeedASoundDeviceAndSixteenBitSamples) {
    EXPECT_EQ(ka_stream_create(44100, 2, KA_SAMPLE_FLOAT, &pull, nullptr), 0u);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_FORMAT);
    EXPECT_EQ(ka_stream_create(44100, 0, 0, &pull, nullptr), 0u);
    EXPECT_EQ(ka_error_get_code(), KA_ERROR_ILLPARAM);
}

} // namespace
