#pragma once

#include "foundation/EString.h"

namespace Player {

// Player states. The adapter sets all but StateRetrievingPlaylist, which only
// the PlayerManager enters while it fetches a playlist source.
enum PlayerState : int {
    StateStopped = 0,
    StateRetrievingPlaylist = 1,
    StateConnecting = 2,
    StateStopping = 3, // a stop arrived while a connection attempt is under way
    StateBuffering = 4,
    StatePlaying = 5,
};

enum ActionKind : int {
    ActionNone = 0,
    ActionStopped = 1,
    ActionConnecting = 2,       // message: the address being opened
    ActionConnectionLost = 3,
    ActionRetrievingPlaylist = 4, // message: the playlist address
    ActionMessage = 5,          // message: a complete, translated text for the user
    ActionGaveUp = 6,           // message: the translated "all sources failed" text
    ActionInitialized = 7,
    ActionShutDown = 8,
};

// One player action; copied for every observer.
struct Action {
    int kind = ActionNone;
    tessel::EString message;
};

// Result of AdapterInterface::open, and how the PlayerManager treats it.
enum OpenResult : int {
    OpenPlaying = 0,   // connected
    OpenStopped = 1,   // a stop arrived while opening: stop trying, quietly
    OpenCritical = 2,  // no other source can cure it (device, memory, library): give up
    OpenRetry = 3,     // may pass (time-out): retry this source
    OpenFailed = 4,    // other failure, also an empty address: next source
    OpenBadSource = 5, // unusable source (unreachable, wrong format, no audio): next source
    OpenPlaylist = 6,  // the address answered with a station playlist: resolve it in its place
};

} // namespace Player
