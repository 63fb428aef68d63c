// Output streams: one SDL audio device per output, fed by a pull callback.
#include "audio/module/Internal.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace KestrovaAudio {

namespace {

// About 93 ms at 44.1 kHz: volume and level still follow promptly, the
// device thread wakes about 11 times a second instead of 43 (waking is most
// of a player's CPU time), and a busy desktop has room before an underrun.
// The first sound is not delayed: playback starts with the first pull.
constexpr Uint16 kDeviceFrames = 4096;

class OutputChannel final : public Channel {
public:
    OutputChannel(int32_t device, uint32_t freq, uint32_t chans, uint32_t flags,
                  ka_stream_proc proc, void* user)
        : device_(device), freq_(freq), chans_(chans), flags_(flags), proc_(proc), user_(user) {}
    ~OutputChannel() override { close(); }

    [[nodiscard]] int32_t device() const override { return device_; }

    int32_t open() {
        std::string name;
        bool isDefault = false;
        if (!sdlDeviceName(device_, name, isDefault)) {
            return KA_ERROR_DEVICE;
        }
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(freq_);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(chans_);
        want.samples = kDeviceFrames;
        want.callback = &OutputChannel::audioCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts our rate and channels to the
        // device's, so the pull callback always sees the stream's format.
        std::lock_guard lock(deviceMutex_);
        sdlDevice_ = SDL_OpenAudioDevice(isDefault ? nullptr : name.c_str(), 0, &want, &have, 0);
        return sdlDevice_ == 0 ? KA_ERROR_DRIVER : KA_OK;
    }

    void close() override {
        std::lock_guard lock(deviceMutex_);
        if (sdlDevice_ != 0) {
            // Waits for a running callback to return and ends SDL's thread.
            SDL_CloseAudioDevice(sdlDevice_);
            sdlDevice_ = 0;
        }
    }

    uint32_t isActive() override {
        if (finished_.load() || !playing_.load()) {
            return KA_ACTIVE_STOPPED;
        }
        return stalled_.load() ? KA_ACTIVE_STALLED : KA_ACTIVE_PLAYING;
    }

    bool info(ka_channel_info& info) override {
        info = {freq_, chans_, flags_, KA_CTYPE_UNKNOWN, 0};
        return true;
    }

    int32_t play(bool) override {
        std::lock_guard lock(deviceMutex_);
        if (sdlDevice_ == 0 || finished_.load()) {
            return KA_ERROR_NOPLAY;
        }
        playing_ = true;
        SDL_PauseAudioDevice(sdlDevice_, 0);
        return KA_OK;
    }

    int32_t stop() override {
        std::lock_guard lock(deviceMutex_);
        if (sdlDevice_ != 0) {
            SDL_PauseAudioDevice(sdlDevice_, 1);
        }
        playing_ = false;
        return KA_OK;
    }

    int32_t setVolume(float volume) override {
        volume_ = std::clamp(volume, 0.0f, 1.0f);
        return KA_OK;
    }

    uint32_t level() override { return playing_.load() ? level_.load() : 0u; }
    uint64_t position() override { return position_.load(); }

    int32_t setLevelProc(uint32_t step, ka_level_proc proc, void* user) override {
        std::lock_guard lock(deviceMutex_);
        // The callback runs under SDL's device lock, so once it is taken no
        // callback is inside the old proc. It waits at most for one block.
        if (sdlDevice_ != 0) {
            SDL_LockAudioDevice(sdlDevice_);
        }
        levelStep_ = std::max<uint32_t>(step, 1);
        levelProc_ = proc;
        levelUser_ = user;
        if (sdlDevice_ != 0) {
            SDL_UnlockAudioDevice(sdlDevice_);
        }
        return KA_OK;
    }

private:
    static void SDLCALL audioCallback(void* self, Uint8* stream, int len) {
        static_cast<OutputChannel*>(self)->fill(stream, static_cast<uint32_t>(len));
    }

    // Runs on SDL's thread for this device, under SDL's device lock. Syncs
    // therefore never run here: they go to the sync thread.
    void fill(Uint8* stream, uint32_t length) {
        if (finished_.load()) {
            std::memset(stream, 0, length);
            return;
        }
        if (endPending_) {
            // The callback asks again once the last delivered block went to
            // the device, so the end is reported after it played.
            std::memset(stream, 0, length);
            finished_ = true;
            level_ = 0;
            tellLevel(0);
            endOutput();
            return;
        }
        const uint32_t answer = proc_(handle(), stream, length, user_);
        uint32_t delivered = std::min(answer & ~KA_STREAMPROC_END, length);
        delivered -= delivered % 2;
        tellLevel(applyVolumeAndLevel(reinterpret_cast<int16_t*>(stream), delivered / 2));
        std::memset(stream + delivered, 0, length - delivered);
        position_ += delivered;
        if ((answer & KA_STREAMPROC_END) != 0) {
            endPending_ = true;
        } else if (delivered < length) {
            if (!stalled_.exchange(true)) {
                fireSync(KA_SYNC_STALL, 0, false);
            }
        } else if (stalled_.exchange(false)) {
            fireSync(KA_SYNC_STALL, 1, false);
        }
    }

    // The level is the stream's own, taken before the volume: a meter that
    // wants to follow the volume scales it itself. Measured and scaled in
    // the same pass, free of a division per sample: this runs for every
    // sample played.
    uint32_t applyVolumeAndLevel(int16_t* samples, uint32_t count) {
        const float volume = volume_.load();
        const bool scale = volume < 1.0f;
        const auto take = [&](int32_t& side, int16_t& sample) {
            side = std::max(side, std::abs(int32_t{sample}));
            if (scale) {
                sample = static_cast<int16_t>(static_cast<float>(sample) * volume);
            }
        };
        // Even channels count as left, odd ones as right.
        int32_t peak[2] = {0, 0};
        if (chans_ == 1) {
            for (uint32_t i = 0; i < count; ++i) {
                take(peak[0], samples[i]);
            }
            peak[1] = peak[0];
        } else if (chans_ % 2 == 0) {
            for (uint32_t i = 0; i + 1 < count; i += 2) {
                take(peak[0], samples[i]);
                take(peak[1], samples[i + 1]);
            }
            if (count % 2 != 0) {
                take(peak[0], samples[count - 1]);
            }
        } else {
            for (uint32_t i = 0; i < count; i += chans_) {
                for (uint32_t c = 0; c < chans_ && i + c < count; ++c) {
                    take(peak[c % 2], samples[i + c]);
                }
            }
        }
        const uint32_t level =
            static_cast<uint32_t>(peak[0]) | (static_cast<uint32_t>(peak[1]) << 16);
        level_ = level;
        return level;
    }

    // Callback thread, after level_ holds the new level.
    void tellLevel(uint32_t level) {
        if (levelProc_ == nullptr) {
            return;
        }
        const auto moved = [&](int shift) {
            const auto now = static_cast<int32_t>((level >> shift) & 0xFFFFu);
            const auto before = static_cast<int32_t>((toldLevel_ >> shift) & 0xFFFFu);
            return static_cast<uint32_t>(std::abs(now - before)) >= levelStep_;
        };
        if (moved(0) || moved(16)) {
            toldLevel_ = level;
            levelProc_(handle(), levelUser_);
        }
    }

    // Posted from the SDL callback: end syncs first, then the output stops
    // (and frees itself with KA_STREAM_AUTOFREE), both on the sync thread.
    void endOutput() {
        fireSync(KA_SYNC_END, 0, false);
        std::weak_ptr<Channel> weak = weak_from_this();
        const uint32_t ownHandle = handle();
        const bool autofree = (flags_ & KA_STREAM_AUTOFREE) != 0;
        postTask([weak, ownHandle, autofree] {
            if (autofree) {
                // Closed before it leaves the table, so that whoever sees the
                // handle gone (or ka_free) never races SDL's close.
                if (auto channel = findChannel(ownHandle)) {
                    channel->close();
                    static_cast<void>(takeChannel(ownHandle));
                }
            } else if (auto channel = weak.lock()) {
                channel->stop();
            }
        });
    }

    const int32_t device_;
    const uint32_t freq_;
    const uint32_t chans_;
    const uint32_t flags_;
    const ka_stream_proc proc_;
    void* const user_;

    // deviceMutex_ guards sdlDevice_: opened by the creating thread, paused,
    // resumed and closed by any caller or the sync thread.
    std::mutex deviceMutex_;
    SDL_AudioDeviceID sdlDevice_ = 0;

    // Written by the SDL callback thread, read by any caller.
    std::atomic<bool> playing_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint32_t> level_{0};
    std::atomic<uint64_t> position_{0};
    std::atomic<float> volume_{1.0f};
    bool endPending_ = false; // only touched by the SDL callback thread
    uint32_t toldLevel_ = 0;  // the level at the last level notice; callback thread only

    // Set by setLevelProc under SDL's device lock, read by the callback,
    // which runs under it.
    uint32_t levelStep_ = 1;
    ka_level_proc levelProc_ = nullptr;
    void* levelUser_ = nullptr;
};

} // namespace

uint32_t createOutput(int32_t device, uint32_t freq, uint32_t chans, uint32_t flags,
                      ka_stream_proc proc, void* user) {
    if (device == 0) {
        setError(KA_ERROR_DEVICE);
        return 0;
    }
    if ((flags & KA_SAMPLE_FLOAT) != 0) {
        setError(KA_ERROR_FORMAT);
        return 0;
    }
    if (proc == nullptr || freq < 1000 || freq > 384000 || chans < 1 || chans > 8) {
        setError(KA_ERROR_ILLPARAM);
        return 0;
    }
    auto output = std::make_shared<OutputChannel>(device, freq, chans, flags, proc, user);
    // The handle exists before SDL starts calling, since the callback passes it.
    const uint32_t handle = addChannel(output);
    const int32_t code = output->open();
    if (code != KA_OK) {
        static_cast<void>(takeChannel(handle));
        setError(code);
        return 0;
    }
    setError(KA_OK);
    return handle;
}

std::vector<uint32_t> outputsOnDevice(int32_t device) {
    std::vector<uint32_t> handles;
    for (const auto& channel : allChannels()) {
        if (channel->device() == device) {
            handles.push_back(channel->handle());
        }
    }
    return handles;
}

} // namespace KestrovaAudio
