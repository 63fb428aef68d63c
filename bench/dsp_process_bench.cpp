// The effects chain on one block of stereo 44.1 kHz sound with every stage
// on. The counter "audio_s_per_cpu_s" is how many seconds of sound one second
// of CPU time gets through; real-time playback needs 1.

#include "audio/DSPManager.h"
#include "audio/DspPluginHost.h"
#include "foundation/EConfig.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;
constexpr int kFrames = 1024; // one typical output block, about 23 ms
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kSampleRate;

// A passing plug-in, so that the chain walk is part of the figure.
class PassThrough : public Player::StreamDSP {
public:
    int process(void* samples, int bytes) override {
        benchmark::DoNotOptimize(samples);
        return bytes;
    }
};

// Music-like material: two tones and a little noise, loud enough that the
// compressor keeps correcting its gain.
std::vector<std::int16_t> makeBlock() {
    std::vector<std::int16_t> block(static_cast<std::size_t>(kFrames) * 2);
    std::uint32_t noise = 12345;
    for (int i = 0; i < kFrames; ++i) {
        noise = noise * 1664525U + 1013904223U;
        const double t = static_cast<double>(i) / kSampleRate;
        const double tone = 20000.0 * std::sin(2 * M_PI * 110 * t) +
                            9000.0 * std::sin(2 * M_PI * 1760 * t) +
                            static_cast<double>(noise >> 20) - 2048.0;
        block[2 * static_cast<std::size_t>(i)] = static_cast<std::int16_t>(tone);
        block[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::int16_t>(-0.7 * tone);
    }
    return block;
}

void runBlocks(benchmark::State& state, Audio::DSPManager& dsp) {
    const std::vector<std::int16_t> input = makeBlock();
    std::vector<std::int16_t> block(input.size());
    const int bytes = static_cast<int>(block.size() * sizeof(std::int16_t));
    for (auto _ : state) {
        std::memcpy(block.data(), input.data(), static_cast<std::size_t>(bytes));
        benchmark::DoNotOptimize(dsp.process(block.data(), bytes));
        benchmark::ClobberMemory();
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(
        kBlockSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void switchEverythingOn(Audio::DSPManager& dsp) {
    dsp.setCompressor(true);
    dsp.setSwapChannels(true);
    dsp.setSeparation(0.5);
}

void BM_ProcessEveryStage(benchmark::State& state) {
    Foundation::EConfig settings;
    Audio::DSPManager dsp(settings);
    switchEverythingOn(dsp);
    PassThrough plugin;
    dsp.addPlugin(&plugin);
    runBlocks(state, dsp);
    dsp.removePlugin(&plugin);
}
BENCHMARK(BM_ProcessEveryStage);

#ifdef KESTROVA_PLUGIN_DIR
// The same with the shipped equaliser plug-in as the chain.
void BM_ProcessEveryStageWithEqualiser(benchmark::State& state) {
    Foundation::EConfig settings;
    Audio::DSPManager dsp(settings);
    switchEverythingOn(dsp);
    Audio::DspPluginHost loader(settings, dsp,
                                {Foundation::EString::fromUtf8(KESTROVA_PLUGIN_DIR)});
    const std::vector<Audio::DspPlugin*> plugins = loader.getPlugins();
    if (plugins.empty()) {
        state.SkipWithError("no plug-in in " KESTROVA_PLUGIN_DIR);
        return;
    }
    for (Audio::DspPlugin* plugin : plugins) {
        plugin->setEnabled(true);
    }
    runBlocks(state, dsp);
}
BENCHMARK(BM_ProcessEveryStageWithEqualiser);
#endif

} // namespace
