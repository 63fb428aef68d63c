#pragma once

#include "player/AdapterInterface.h"
#include "settings/ProxySettings.h"
#include "settings/SharedSettings.h"

#include <functional>
#include <memory>

namespace Player {

class StationSourceList;

// What the player needs from the program around it. The core fills it in;
// tests fill it with fakes. Pointers are not owned and outlive the player.
struct PlayerEnvironment {
    const SharedSettings* settings = nullptr;
    // Read under the settings lock: the user-interface thread changes both
    // stores together when settings are applied.
    Foundation::EConfig* language = nullptr;
    StationSourceList* sources = nullptr;
    // Creates the audio adapter on the worker thread; may return nullptr when
    // the audio library cannot be had.
    std::function<std::unique_ptr<AdapterInterface>()> createAdapter;
    // The recorder and the effects, each optional.
    StreamParser* recorderParser = nullptr;
    StateObserver* recorderObserver = nullptr;
    StreamDSP* dsp = nullptr;
    // The platform's proxy as "host:port", empty for none; null: none.
    SystemProxyReader systemProxy = nullptr;
};

} // namespace Player
