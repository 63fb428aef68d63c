// Outputs of the audio module on a private PulseAudio server with null
// sinks, whose monitors show what reached each sink.
#include "audio/module/KestrovaAudio.h"
#include "tests/audio_module/TestMedia.h"
#include "tests/support/PrivatePulse.h"
#include "tests/support/ToneCheck.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numbers>

// libpulse, which SDL's PulseAudio driver loads, keeps small allocations of
// its connection until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\n";
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kToneHz = 1000.0;

// An endless 1 kHz stereo tone, noting when the output pulled.
struct ToneFeed {
    std::atomic<uint64_t> frame{0};
    std::atomic<uint32_t> pulls{0};
    std::atomic<int64_t> firstPullNs{0};
    std::atomic<int64_t> secondPullNs{0};
};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

uint32_t pullTone(uint32_t, void* buffer, uint32_t length, void* user) {
    auto* feed = static_cast<ToneFeed*>(user);
    const uint32_t pull = ++feed->pulls;
    if (pull == 1) {
        feed->firstPullNs = nowNs();
    } else if (pull == 2) {
        feed->secondPullNs = nowNs();
    }
    auto* samples = static_cast<int16_t*>(buffer);
    const uint32_t frames = length / 4;
    const uint64_t start = feed->frame.fetch_add(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double phase =
            2.0 * std::numbers::pi * kToneHz * static_cast<double>(start + i) / 44100.0;
        const auto value = static_cast<int16_t>(8000.0 * std::sin(phase));
        samples[2 * i] = value;
        samples[2 * i + 1] = value;
    }
    return frames * 4;
}

class PulseOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pulse_.start(std::vector<std::string>{"KestrovaSinkA", "KestrovaSinkB"}))
            << pulse_.error();
        // SDL picks its driver when its audio starts, inside ka_init.
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }

    // The module's device number of a sink, or 0.
    static int32_t deviceNamed(const std::string& name) {
        ka_device_info info{};
        for (int32_t device = 2; ka_get_device_info(device, &info) == 1; ++device) {
            if (name == info.name) {
                return device;
            }
        }
        return 0;
    }

    TestSupport::PrivatePulse pulse_;
};

TEST_F(PulseOutputTest, TwoSinksAreListedAndEachOutputPlaysOnItsOwn) {
    struct Sink {
        std::string name;
        int32_t device = 0;
        uint32_t output = 0;
        ToneFeed feed;
        TestSupport::BackgroundProcess recorder;
        std::string file;
    };
    Sink sinks[2];
    sinks[0].name = "KestrovaSinkA";
    sinks[1].name = "KestrovaSinkB";
    for (Sink& sink : sinks) {
        sink.device = deviceNamed(sink.name);
        ASSERT_GE(sink.device, 2) << sink.name << " is not listed";
        ASSERT_EQ(ka_init(sink.device, 44100, 0), 1) << ka_error_get_code();
        sink.output = ka_stream_create(44100, 2, 0, &pullTone, &sink.feed);
        ASSERT_NE(sink.output, 0u) << ka_error_get_code();
        sink.file = AudioTests::tempPath(sink.name + ".raw");
        ASSERT_TRUE(pulse_.recordMonitor(sink.name, sink.file, sink.recorder));
    }
    // Only the first sink plays at first: the second's monitor stays silent.
    ASSERT_EQ(ka_channel_play(sinks[0].output, 0), 1);
    const bool firstHeard = AudioTests::waitUntil([&] {
        return TestSupport::carriesTone(AudioTests::readSamples(sinks[0].file), 2, 44100, kToneHz);
    });
    EXPECT_TRUE(firstHeard);
    // Read once: the recording keeps growing while we look.
    const auto secondSoFar = AudioTests::readSamples(sinks[1].file);
    EXPECT_EQ(TestSupport::firstLoudFrame(secondSoFar, 2), secondSoFar.size() / 2);
    ASSERT_EQ(ka_channel_play(sinks[1].output, 0), 1);
    const bool secondHeard = AudioTests::waitUntil([&] {
        return TestSupport::carriesTone(AudioTests::readSamples(sinks[1].file), 2, 44100, kToneHz);
    });
    EXPECT_TRUE(secondHeard);
    for (Sink& sink : sinks) {
        sink.recorder.stop();
        EXPECT_EQ(ka_set_device(sink.device), 1);
        EXPECT_EQ(ka_free(), 1); // frees the device's output too
    }
}

// The time from play to the first pulls and to the first sound at the sink
// is measured and reported (as test properties), not judged: speed belongs
// to the benchmarks. What is checked is that the tone arrives.
TEST_F(PulseOutputTest, FirstSoundReachesTheSink) {
    const int32_t device = deviceNamed("KestrovaSinkA");
    ASSERT_GE(device, 2);
    ASSERT_EQ(ka_init(device, 44100, 0), 1) << ka_error_get_code();
    const std::string file = AudioTests::tempPath("first-sound.raw");
    TestSupport::BackgroundProcess recorder;
    ASSERT_TRUE(pulse_.recordMonitor("KestrovaSinkA", file, recorder));
    // The monitor delivers silence while the sink is idle: once it does,
    // the recorder is running.
    ASSERT_TRUE(AudioTests::waitUntil([&] { return AudioTests::readSamples(file).size() > 4410; }));

    ToneFeed feed;
    const uint32_t output = ka_stream_create(44100, 2, 0, &pullTone, &feed);
    ASSERT_NE(output, 0u) << ka_error_get_code();
    const int64_t playNs = nowNs();
    ASSERT_EQ(ka_channel_play(output, 0), 1);
    int64_t heardNs = 0;
    const bool heard = AudioTests::waitUntil([&] {
        const auto samples = AudioTests::readSamples(file);
        if (TestSupport::firstLoudFrame(samples, 2) < samples.size() / 2) {
            heardNs = nowNs();
            return true;
        }
        return false;
    });
    EXPECT_TRUE(heard);
    EXPECT_TRUE(AudioTests::waitUntil([&] {
        return TestSupport::carriesTone(AudioTests::readSamples(file), 2, 44100, kToneHz);
    }));
    EXPECT_TRUE(AudioTests::waitUntil([&] { return feed.pulls.load() >= 2; }));
    const auto ms = [&](int64_t at) { return static_cast<int>((at - playNs) / 1000000); };
    RecordProperty("first_pull_ms", ms(feed.firstPullNs.load()));
    RecordProperty("second_pull_ms", ms(feed.secondPullNs.load()));
    RecordProperty("first_sound_ms", ms(heardNs));
    std::printf("play -> first pull %d ms, second pull %d ms, first sound at the sink %d ms\n",
                ms(feed.firstPullNs.load()), ms(feed.secondPullNs.load()), ms(heardNs));
    recorder.stop();
    EXPECT_EQ(ka_free(), 1);
}

} // namespace
