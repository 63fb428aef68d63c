#pragma once

#include "foundation/EString.h"
#include "player/Observers.h"

namespace Player {

// Stream type codes shared by the tag reader, the recorder and the display.
enum StreamType : int {
    StreamTypeNone = 0,
    StreamTypeMp3 = 1,
    StreamTypeOgg = 2,
    StreamTypeWma = 3,
    StreamTypeAac = 4,
    StreamTypeMp4 = 5,
    StreamTypeMpeg1Layer1 = 6,
    StreamTypeMpeg1Layer2 = 7,
    StreamTypeMpeg2Layer1 = 8,
    StreamTypeMpeg2Layer2 = 9,
    StreamTypeMpeg2Layer3 = 10,
};

// What the audio adapter, the tag reader and the recorder know of the playing
// stream, kept by the core's MetaManager. The layers below the core reach it
// only through this interface, so they never include the core. Every call is
// safe from any thread; observers are notified on the caller's thread.
class StreamMeta {
public:
    virtual ~StreamMeta() = default;

    // The address about to be opened. A title belongs to the source that sent
    // it: another address than the last clears the track title before the
    // new stream's tags are read; the same address (a reconnect) keeps it.
    virtual void setCurrentSource(const Foundation::EString& source) = 0;
    virtual void setStationTitle(const Foundation::EString& title) = 0;
    virtual void setStationUrl(const Foundation::EString& url) = 0;
    virtual void setTrackTitle(const Foundation::EString& title) = 0;
    virtual void setBitrate(int kbps) = 0;
    virtual void setStreamType(int code) = 0;
    // A stream has begun playing: times start and the history gains the station.
    virtual void streamStarted() = 0;
    // Written by the adapter at each stream start, read by the recorder.
    virtual void setFormat(int sampleRate, int channels) = 0;

    [[nodiscard]] virtual Foundation::EString currentSource() const = 0;
    [[nodiscard]] virtual Foundation::EString stationTitle() const = 0;
    [[nodiscard]] virtual Foundation::EString stationUrl() const = 0;
    [[nodiscard]] virtual Foundation::EString trackTitle() const = 0;
    [[nodiscard]] virtual int bitrate() const = 0;
    [[nodiscard]] virtual int streamType() const = 0;
    [[nodiscard]] virtual int sampleRate() const = 0;
    [[nodiscard]] virtual int channels() const = 0;

    virtual void addObserver(MetaObserver* observer) = 0;
    virtual void removeObserver(MetaObserver* observer) = 0;
};

} // namespace Player
