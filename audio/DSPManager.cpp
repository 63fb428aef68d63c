#include "audio/DSPManager.h"

#include "settings/SettingsKeys.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

using Foundation::EConfig;

namespace Audio {

namespace {

// The compressor maps each value through sin(s * kLimit * gain): the curve
// bends loud values down softly and never goes beyond sin(0.4 pi), about
// 31164 of 32768.
constexpr double kLimit = 1.2566370614359172; // 0.4 pi
// The gain creeps up by 2e-5 per value, a single-precision constant.
constexpr double kGainStep = static_cast<double>(2e-5F);
// A correction holds the gain for this long before it may grow again.
constexpr std::uint32_t kHoldMilliseconds = 50;
// More clipped values than this bring the gain down.
constexpr int kClipsBeforeCorrection = 10;
// Values whose angles are worked out before the curve is applied to them.
constexpr int kRun = 256;

// sin x for |x| <= kLimit: its Taylor series up to x^19, whose remainder
// there is below 3e-18. It stays within one unit in the last place of
// std::sin, so the truncated outputs match it, and unlike the library call
// it can be vectorised.
inline double sineWithinLimit(double x) {
    const double x2 = x * x;
    double p = -1.0 / 121645100408832000.0; // -1/19!
    p = p * x2 + 1.0 / 355687428096000.0;   // 1/17!
    p = p * x2 - 1.0 / 1307674368000.0;     // -1/15!
    p = p * x2 + 1.0 / 6227020800.0;        // 1/13!
    p = p * x2 - 1.0 / 39916800.0;          // -1/11!
    p = p * x2 + 1.0 / 362880.0;            // 1/9!
    p = p * x2 - 1.0 / 5040.0;              // -1/7!
    p = p * x2 + 1.0 / 120.0;               // 1/5!
    p = p * x2 - 1.0 / 6.0;                 // -1/3!
    return x + x * x2 * p;
}

// The compressor's state is one set per process, shared by every use of the
// effects, as the gain is a property of what the listener has been hearing.
// Output threads read it at the start of a block and write it back at the
// end; the fields are atomic so that two blocks on two devices, or a menu
// click, never make a data race, though two blocks processed at the same time
// each carry on from the same state.
struct CompressorState {
    std::atomic<double> gain{0.0};
    std::atomic<int> clipCount{0};
    std::atomic<std::uint32_t> lastAdjustment{0};
    // Set by setCompressor after it stored the unity-gain state. A block that
    // was running meanwhile writes its own state back over it; the next block
    // sees this flag and starts from unity gain after all.
    std::atomic<bool> restartPending{false};
};

CompressorState& compressorState() {
    static CompressorState state;
    return state;
}

std::uint32_t steadyMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

DSPManager::DSPManager(EConfig& settings, Clock clock)
    : settings_(settings), clock_(clock ? std::move(clock) : Clock(steadyMilliseconds)) {
    settings_.addConfigurable(this);
    readConfig(settings_);
}

DSPManager::~DSPManager() {
    writeConfig(settings_);
    settings_.removeConfigurable(this);
    chain_.clear();
}

void DSPManager::readConfig(EConfig& config) {
    compressor_.store(config.getBool(Keys::Compressor), std::memory_order_relaxed);
    swapChannels_.store(config.getBool(Keys::SwapChannels), std::memory_order_relaxed);
    const std::int32_t step = config.getInt(Keys::StereoSeparation);
    if (step >= 0 && step < static_cast<std::int32_t>(std::size(kSeparationSteps))) {
        separation_.store(kSeparationSteps[step], std::memory_order_relaxed);
    }
}

void DSPManager::writeConfig(EConfig& config) {
    config.setBool(Keys::Compressor, compressor());
    config.setBool(Keys::SwapChannels, swapChannels());
    // The first step the value reaches, so that any value in between is
    // stored as the nearest wider one.
    const double value = separation();
    std::int32_t step = 0;
    while (step + 1 < static_cast<std::int32_t>(std::size(kSeparationSteps)) &&
           value < kSeparationSteps[step]) {
        ++step;
    }
    config.setInt(Keys::StereoSeparation, step);
}

void DSPManager::setCompressor(bool on) {
    CompressorState& state = compressorState();
    state.gain.store(1.0, std::memory_order_relaxed);
    state.lastAdjustment.store(0, std::memory_order_relaxed);
    state.clipCount.store(0, std::memory_order_relaxed);
    state.restartPending.store(true, std::memory_order_release);
    compressor_.store(on, std::memory_order_relaxed);
}

void DSPManager::setSeparation(double separation) {
    separation_.store(std::clamp(separation, 0.0, 1.0), std::memory_order_relaxed);
}

void DSPManager::addPlugin(Player::StreamDSP* dsp) {
    chain_.append(dsp);
}

void DSPManager::removePlugin(Player::StreamDSP* dsp) {
    chain_.remove(dsp);
}

double DSPManager::compressorGain() {
    return compressorState().gain.load(std::memory_order_relaxed);
}

void DSPManager::resetCompressorState() {
    CompressorState& state = compressorState();
    state.restartPending.store(false, std::memory_order_relaxed);
    state.gain.store(0.0, std::memory_order_relaxed);
    state.clipCount.store(0, std::memory_order_relaxed);
    state.lastAdjustment.store(0, std::memory_order_relaxed);
}

int DSPManager::process(void* samples, int bytes) {
    if (samples == nullptr || bytes <= 0) {
        return 0;
    }
    auto* values = static_cast<std::int16_t*>(samples);
    const int count = bytes / 2;

    if (compressor()) {
        compress(values, count);
    }

    // Left/right pairs in every case, also for a mono stream. A lone value at
    // the end of an odd-length block has no partner and stays as it is.
    if (swapChannels()) {
        for (int i = 0; i + 1 < count; i += 2) {
            std::swap(values[i], values[i + 1]);
        }
    }

    const double own = separation();
    if (own < 1.0) {
        const double other = 1.0 - own;
        for (int i = 0; i + 1 < count; i += 2) {
            // The right value is mixed from the already narrowed left one.
            const auto left = static_cast<std::int16_t>(own * values[i] + other * values[i + 1]);
            values[i] = left;
            values[i + 1] = static_cast<std::int16_t>(other * left + own * values[i + 1]);
        }
    }

    return chain_.run(samples, bytes & ~1);
}

// Every value is treated alike, whatever its channel. Whether the gain may
// grow is decided once per block from the time of the last correction.
//
// The gain law runs value by value, as each correction depends on the values
// before it; it only produces the angles. The curve is then applied to a
// whole run of angles at once, which the compiler turns into vector code.
void DSPManager::compress(std::int16_t* values, int count) {
    CompressorState& state = compressorState();
    double gain = 1.0;
    int clipCount = 0;
    std::uint32_t lastAdjustment = 0;
    if (!state.restartPending.exchange(false, std::memory_order_acquire)) {
        gain = state.gain.load(std::memory_order_relaxed);
        clipCount = state.clipCount.load(std::memory_order_relaxed);
        lastAdjustment = state.lastAdjustment.load(std::memory_order_relaxed);
    }

    const std::uint32_t now = clock_();
    const bool growing = now - lastAdjustment > kHoldMilliseconds;

    double angles[kRun];
    for (int start = 0; start < count; start += kRun) {
        const int length = std::min(kRun, count - start);
        std::int16_t* run = values + start;
        for (int i = 0; i < length; ++i) {
            if (growing) {
                gain += kGainStep;
            }
            const double s = run[i] / 32768.0;
            double v = s * kLimit * gain;
            if (v > kLimit) {
                v = kLimit;
                if (++clipCount > kClipsBeforeCorrection) {
                    gain = 1.0 / s;
                    clipCount = 0;
                    lastAdjustment = now;
                }
            } else if (v < -kLimit) {
                v = -kLimit;
                if (++clipCount > kClipsBeforeCorrection) {
                    gain = 1.0 / -s;
                    clipCount = 0;
                    lastAdjustment = now;
                }
            }
            angles[i] = v;
        }
        // Truncated toward zero; |sin v| * 32768 stays below 31165.
        for (int i = 0; i < length; ++i) {
            run[i] = static_cast<std::int16_t>(sineWithinLimit(angles[i]) * 32768.0);
        }
    }

    state.gain.store(gain, std::memory_order_relaxed);
    state.clipCount.store(clipCount, std::memory_order_relaxed);
    state.lastAdjustment.store(lastAdjustment, std::memory_order_relaxed);
}

} // namespace Audio
