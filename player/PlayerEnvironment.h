#pragma once

#include "player/AdapterInterface.h"

#include <functional>
#include <memory>
#include <mutex>

namespace tessel {
class EConfig;
}

namespace Player {

class StationSourceList;

// What the player needs from the program around it. The core fills it in;
// tests fill it with fakes. Pointers are not owned and outlive the player.
struct PlayerEnvironment {
    tessel::EConfig* settings = nullptr;
    // Held around every use of `settings` (the store has no lock of its own).
    std::recursive_mutex* settingsLock = nullptr;
    tessel::EConfig* language = nullptr;
    StationSourceList* sources = nullptr;
    // Creates the audio adapter on the worker thread; may return nullptr when
    // the audio library cannot be had.
    std::function<std::unique_ptr<AdapterInterface>()> createAdapter;
    // The recorder and the effects, each optional.
    StreamParser* recorderParser = nullptr;
    StateObserver* recorderObserver = nullptr;
    StreamDSP* dsp = nullptr;
    // The platform's proxy as "host:port", empty for none.
    std::function<tessel::EString()> systemProxy;
};

} // namespace Player
