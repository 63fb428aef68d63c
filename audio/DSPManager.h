#pragma once

#include "audio/DSPChain.h"
#include "foundation/EConfig.h"
#include "player/Observers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace Audio {

// The one StreamDSP the player registers with the audio adapter. Every block
// of decoded audio passes, in this order, the automatic-volume compressor, the
// channel swap, the stereo width reduction (each switched on by the user) and
// then the enabled DSP plug-ins in the order they were enabled.
//
// Threads: `process` runs on the output threads (several may run it at once
// when the sound plays on several devices). Everything else runs on the
// user-interface thread, readConfig and writeConfig also on whichever thread
// loads or saves the settings store. The switches are single atomic values
// that `process` reads once per block; the plug-in list is a DSPChain, so no
// change ever makes an output thread wait.
class DSPManager : public Foundation::EConfigurable, public Player::StreamDSP {
public:
    // Milliseconds of a monotonic clock; only differences count, and they are
    // taken modulo 2^32 like every tick counter.
    using Clock = std::function<std::uint32_t()>;

    // The five steps of the stereo width menu, as stored in
    // "Sound/StereoSeparation" (0 to 4).
    static constexpr double kSeparationSteps[] = {1.0, 0.75, 0.5, 0.25, 0.0};

    // Registers with the settings store and reads the switches from it. The
    // caller holds whatever lock guards the store. An empty clock uses the
    // steady clock.
    explicit DSPManager(Foundation::EConfig& settings, Clock clock = {});
    // Writes the switches to the store, unregisters and drops the plug-in list.
    ~DSPManager() override;
    DSPManager(const DSPManager&) = delete;
    DSPManager& operator=(const DSPManager&) = delete;

    // Works in place and allocates nothing. Returns the byte count left after
    // the plug-ins: bytes rounded down to even when there is none.
    int process(void* samples, int bytes) override;

    void readConfig(Foundation::EConfig& config) override;
    void writeConfig(Foundation::EConfig& config) override;

    // The menu's compressor switch. Either way the process-wide compressor
    // starts over from unity gain: gain 1.0, no clipped values counted, no
    // recent correction.
    void setCompressor(bool on);
    [[nodiscard]] bool compressor() const { return compressor_.load(std::memory_order_relaxed); }
    void setSwapChannels(bool on) { swapChannels_.store(on, std::memory_order_relaxed); }
    [[nodiscard]] bool swapChannels() const {
        return swapChannels_.load(std::memory_order_relaxed);
    }
    // The weight of each channel's own signal: 1.0 is full stereo (the stage
    // is off), 0.0 makes both channels the right channel. The menu offers the
    // kSeparationSteps; other values are held to 0 .. 1.
    void setSeparation(double separation);
    [[nodiscard]] double separation() const { return separation_.load(std::memory_order_relaxed); }

    // The plug-in chain, changed by the plug-in host on the user-interface
    // thread. addPlugin ignores null; removePlugin removes every entry equal
    // to dsp and returns once no output thread can still be inside it
    // through this manager. Neither may be called from inside `process`.
    void addPlugin(Player::StreamDSP* dsp);
    void removePlugin(Player::StreamDSP* dsp);
    [[nodiscard]] std::vector<Player::StreamDSP*> plugins() const { return chain_.members(); }

    // The process-wide compressor gain. The compressor state is shared by
    // every DSPManager of the process and starts at gain 0.0, so a compressor
    // switched on in the settings fades the sound in at program start.
    [[nodiscard]] static double compressorGain();
    // Puts the process-wide compressor state back to how the program starts
    // (gain 0.0). For tests, which share one process.
    static void resetCompressorState();

private:
    void compress(std::int16_t* values, int count);

    Foundation::EConfig& settings_;
    const Clock clock_;
    // The switches: written by the user-interface thread, read by `process`.
    std::atomic<double> separation_{1.0};
    std::atomic<bool> compressor_{false};
    std::atomic<bool> swapChannels_{false};
    // The enabled plug-ins, not owned.
    DSPChain chain_;
};

} // namespace Audio
