#include "player/PlayerTypes.h"

namespace Player {

const char* toString(PlayerState state) {
    switch (state) {
    case StateStopped:
        return "StateStopped";
    case StateRetrievingPlaylist:
        return "StateRetrievingPlaylist";
    case StateConnecting:
        return "StateConnecting";
    case StateStopping:
        return "StateStopping";
    case StateBuffering:
        return "StateBuffering";
    case StatePlaying:
        return "StatePlaying";
    }
    return "?";
}

const char* toString(ActionKind kind) {
    switch (kind) {
    case ActionNone:
        return "ActionNone";
    case ActionStopped:
        return "ActionStopped";
    case ActionConnecting:
        return "ActionConnecting";
    case ActionConnectionLost:
        return "ActionConnectionLost";
    case ActionRetrievingPlaylist:
        return "ActionRetrievingPlaylist";
    case ActionMessage:
        return "ActionMessage";
    case ActionGaveUp:
        return "ActionGaveUp";
    case ActionInitialized:
        return "ActionInitialized";
    case ActionShutDown:
        return "ActionShutDown";
    }
    return "?";
}

const char* toString(GiveUpReason reason) {
    switch (reason) {
    case GiveUpReason::None:
        return "None";
    case GiveUpReason::AllSourcesFailed:
        return "AllSourcesFailed";
    case GiveUpReason::CriticalFailure:
        return "CriticalFailure";
    case GiveUpReason::NoSource:
        return "NoSource";
    case GiveUpReason::NoAudioLibrary:
        return "NoAudioLibrary";
    }
    return "?";
}

const char* toString(OpenResult result) {
    switch (result) {
    case OpenPlaying:
        return "OpenPlaying";
    case OpenStopped:
        return "OpenStopped";
    case OpenCritical:
        return "OpenCritical";
    case OpenRetry:
        return "OpenRetry";
    case OpenFailed:
        return "OpenFailed";
    case OpenBadSource:
        return "OpenBadSource";
    case OpenPlaylist:
        return "OpenPlaylist";
    }
    return "?";
}

const char* toString(MetaField field) {
    switch (field) {
    case MetaField::Station:
        return "Station";
    case MetaField::Track:
        return "Track";
    case MetaField::Stream:
        return "Stream";
    }
    return "?";
}

const char* toString(RecorderStatus status) {
    switch (status) {
    case RecorderStatus::NoWriter:
        return "NoWriter";
    case RecorderStatus::WriterReady:
        return "WriterReady";
    case RecorderStatus::Writing:
        return "Writing";
    }
    return "?";
}

} // namespace Player
