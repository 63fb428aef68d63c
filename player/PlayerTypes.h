#pragma once

#include "foundation/EString.h"

#include <type_traits>
#include <vector>

namespace Player {

// The player's events are scoped enums so that a state cannot be mixed up
// with an action kind or compared with a bare number. Their values are fixed:
// they are written to files and messages and become posted-event numbers.
// The enumerators of the four player enums are brought into the namespace
// (Player::StatePlaying), as the player has always spelt them.

// Player states. The adapter sets all but StateRetrievingPlaylist, which only
// the PlayerManager enters while it fetches a playlist source.
enum class PlayerState : int {
    StateStopped = 0,
    StateRetrievingPlaylist = 1,
    StateConnecting = 2,
    StateStopping = 3, // a stop arrived while a connection attempt is under way
    StateBuffering = 4,
    StatePlaying = 5,
};
using enum PlayerState;

enum class ActionKind : int {
    ActionNone = 0,
    ActionStopped = 1,
    ActionConnecting = 2, // message: the address being opened
    ActionConnectionLost = 3,
    ActionRetrievingPlaylist = 4, // message: the playlist address
    ActionMessage = 5,            // message: a complete, translated text for the user
    ActionGaveUp = 6,             // message: the translated "all sources failed" text
    ActionInitialized = 7,
    ActionShutDown = 8,
};
using enum ActionKind;

// Why the player stopped trying for good. Front ends decide on this, never on
// the translated message that comes with it.
enum class GiveUpReason : int {
    None = 0,             // the action does not end the attempt
    AllSourcesFailed = 1, // ActionGaveUp: every source and restart failed
    CriticalFailure = 2,  // ActionMessage: a failure no other source can cure
    NoSource = 3,         // ActionMessage: the source list is empty
    NoAudioLibrary = 4,   // ActionMessage: the audio library could not start
};

// One player action; copied for every observer.
struct Action {
    ActionKind kind = ActionNone;
    Foundation::EString message;
    GiveUpReason giveUp = GiveUpReason::None;

    [[nodiscard]] bool endsTrying() const { return giveUp != GiveUpReason::None; }
};

// Result of AdapterInterface::open, and how the PlayerManager treats it.
enum class OpenResult : int {
    OpenPlaying = 0,   // connected
    OpenStopped = 1,   // a stop arrived while opening: stop trying, quietly
    OpenCritical = 2,  // no other source can cure it (device, memory, library): give up
    OpenRetry = 3,     // may pass (time-out): retry this source
    OpenFailed = 4,    // other failure, also an empty address: next source
    OpenBadSource = 5, // unusable source (unreachable, wrong format, no audio): next source
    OpenPlaylist = 6,  // the address answered with a station playlist: resolve it in its place
};
using enum OpenResult;

// What changed, as MetaObserver::metaChanged tells it.
enum class MetaField : int {
    Station = 0, // station name, web address or current source
    Track = 1,   // track title
    Stream = 2,  // bit rate or stream type
};

// The recorder's status, as RecorderObserver::recorderChanged tells it.
enum class RecorderStatus : int {
    NoWriter = 0,    // no writer for the current stream: not recording
    WriterReady = 1, // a writer is set up, no file is being written
    Writing = 2,     // a file is being written
};

// The number a file, a message or a posted event carries for a value.
template <typename Enum>
requires std::is_enum_v<Enum>
[[nodiscard]] constexpr int numberOf(Enum value) {
    return static_cast<int>(value);
}

// The enumerator's name ("StatePlaying", "Track"), for traces and tests; "?"
// for a value outside the enum.
[[nodiscard]] const char* toString(PlayerState state);
[[nodiscard]] const char* toString(ActionKind kind);
[[nodiscard]] const char* toString(GiveUpReason reason);
[[nodiscard]] const char* toString(OpenResult result);
[[nodiscard]] const char* toString(MetaField field);
[[nodiscard]] const char* toString(RecorderStatus status);

// An output device under the player's own number for it, the number
// "Sound/PlayOnDevices" stores (1 is the system's default output). The list
// the player gives leaves some devices out, so a position in it is no number.
struct OutputDevice {
    int number = 0;
    Foundation::EString name;
    friend bool operator==(const OutputDevice&, const OutputDevice&) = default;
};
using OutputDeviceList = std::vector<OutputDevice>;

} // namespace Player
