#pragma once

#include "player/PlayerTypes.h"

// Notification interfaces. Every notifier calls its observers on its own
// thread; an observer must not block there or wait for another thread that
// might itself be waiting on the notifier (see StateView).
namespace Player {

class StateObserver {
public:
    virtual ~StateObserver() = default;
    virtual void stateChanged(PlayerState newState) = 0;
};

class ActionObserver {
public:
    virtual ~ActionObserver() = default;
    virtual void actionPerformed(Action action) = 0;
};

// what: the station data, the track title or the stream facts (MetaField).
class MetaObserver {
public:
    virtual ~MetaObserver() = default;
    virtual void metaChanged(MetaField what) = 0;
};

// status: the recorder's new recording status (NoWriter: not recording).
class RecorderObserver {
public:
    virtual ~RecorderObserver() = default;
    virtual void recorderChanged(RecorderStatus status) = 0;
};

// Fed by the adapter on the audio library's threads: parseStream with the bytes
// as downloaded (before decoding), parseDecoded with each block of decoded
// 16-bit interleaved samples before any StreamDSP changed them.
class StreamParser {
public:
    virtual ~StreamParser() = default;
    virtual void parseDecoded(const void* data, int bytes) = 0;
    virtual void parseStream(const void* data, int bytes) = 0;
};

// Changes decoded 16-bit interleaved samples in place on an output thread and
// returns how many bytes remain valid.
class StreamDSP {
public:
    virtual ~StreamDSP() = default;
    virtual int process(void* samples, int bytes) = 0;
};

} // namespace Player
