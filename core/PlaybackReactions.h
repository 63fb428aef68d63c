#pragma once

#include "foundation/EConfig.h"
#include "player/ControlInterface.h"
#include "recording/RecordingSwitch.h"

#include <functional>

class PlayerLog;

// What every front end must do when the player's state changes, kept in one
// place: recording that is switched on for a stream that cannot be recorded
// is switched off with the warning, and a stall and the return of sound are
// told. Both are told through the log, which each front end shows.
//
// Registers with the player for its lifetime. Build it after the log, so
// that at a stream's start the log's station and title lines come before the
// warning. stateChanged runs on the player's worker or a notification thread
// inside the player's state locks: it only switches the recorder and adds
// log lines, and never waits for another thread.
class PlaybackReactions : public Player::StateObserver {
public:
    // Called on the player's thread right after recording was switched off
    // at a stream's start, after the warning was logged. It must not block
    // or wait for another thread: a window posts itself an event from it.
    using RecordingSwitchedOff = std::function<void()>;

    // The texts are read from `language` now. Everything given must outlive
    // the reactions; `switchedOff` may be empty (a terminal only logs).
    PlaybackReactions(Player::ControlInterface& player, Recording::RecordingSwitch& recorder,
                      PlayerLog& log, const Foundation::EConfig& language,
                      RecordingSwitchedOff switchedOff = {});
    ~PlaybackReactions() override;
    PlaybackReactions(const PlaybackReactions&) = delete;
    PlaybackReactions& operator=(const PlaybackReactions&) = delete;

    void stateChanged(Player::PlayerState newState) override;

private:
    Player::ControlInterface& player;
    Recording::RecordingSwitch& recorder;
    PlayerLog& log;
    const RecordingSwitchedOff recordingSwitchedOff;
    const Foundation::EString recordingFailure;
    const Foundation::EString buffering;
    const Foundation::EString playing;
    // Set from a stall until playback goes on or ends. State changes come
    // one at a time, under the player's state lock, so it needs none of its own.
    bool stalled = false;
};
