#include "core/PlaybackReactions.h"

#include "core/PlayerLog.h"

#include <utility>

PlaybackReactions::PlaybackReactions(Player::ControlInterface& controlled,
                                     Recording::RecordingSwitch& recording, PlayerLog& playerLog,
                                     const Foundation::EConfig& language,
                                     RecordingSwitchedOff switchedOff)
    : player(controlled), recorder(recording), log(playerLog),
      recordingSwitchedOff(std::move(switchedOff)),
      recordingFailure(language.getString(u"Main/Message/RecordingFailure")),
      buffering(language.getString(u"Main/Status/Buffering")),
      playing(language.getString(u"Log/Message/Playing")) {
    player.addStateObserver(this);
}

PlaybackReactions::~PlaybackReactions() {
    player.removeStateObserver(this);
}

void PlaybackReactions::stateChanged(Player::PlayerState newState) {
    // The recorder has seen this state already (it observes the adapter), so
    // "switched on but not active" at the start of playback is its verdict.
    if (newState == Player::StatePlaying && recorder.isSwitchedOn() && !recorder.isActive()) {
        recorder.setRecording(false);
        log.addLine(PlayerLog::Alert, recordingFailure);
        if (recordingSwitchedOff) {
            recordingSwitchedOff();
        }
    }
    // A terminal has no status line, and a listener should learn why the
    // sound stopped: the stall and its end become log lines.
    if (newState == Player::StateBuffering) {
        stalled = true;
        log.addLine(PlayerLog::Normal, buffering);
    } else if (newState == Player::StatePlaying && stalled) {
        stalled = false;
        log.addLine(PlayerLog::Normal, playing);
    } else if (newState != Player::StatePlaying) {
        stalled = false;
    }
}
