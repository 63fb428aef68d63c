#pragma once

#include "foundation/EConfig.h"
#include "foundation/ECriticalSection.h"
#include "foundation/ETimerTarget.h"
#include "player/Observers.h"
#include "player/StreamMeta.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct HistoryEntry {
    Foundation::EString stationId;
    Foundation::EString source; // the address that stands for the station
    Foundation::EString title;
    Foundation::EString url;
};

// What the MetaManager needs from its owner to keep the history: the station
// source list and the settings file. The core implements it; tests fake it.
class HistoryHost {
public:
    virtual ~HistoryHost() = default;
    // The address that stands for the current station (a playlist's address
    // when the playing source came from one).
    [[nodiscard]] virtual Foundation::EString stationSource() = 0;
    // Makes the restored last station the current source, without playing.
    virtual void restoreSource(const Foundation::EString& source) = 0;
    // Writes the history into the settings and saves the settings file.
    virtual void saveHistory() = 0;
    // "Session/MaxHistoryLength" as stored.
    [[nodiscard]] virtual int maxHistoryLength() = 0;
};

// The one place that knows what is playing: station, current address, track,
// stream type and bit rate, and the history of played stations.
//
// Setters run on the user-interface thread (setStation, setStationId), the
// player thread (setCurrentSource, streamStarted) and the audio library's
// threads (tags). Two locks, never held together by a setter:
// - dataLock guards every field below it and the history;
// - observerLock guards observers and is held while they are notified, on
//   the setter's thread. It is re-entrant, so an observer may read getters.
// Observers take their own locks inside a notification (the recorder takes
// the settings lock there), so a setter is never called with the settings
// lock or an observer's lock held. The history save (addHistory) asks the
// host outside both locks.
class MetaManager : public Foundation::ETimerTarget,
                    public Foundation::EConfigurable,
                    public Player::StreamMeta {
public:
    static MetaManager& instance();

    MetaManager(); // public for tests; the program uses instance()
    ~MetaManager() override;
    MetaManager(const MetaManager&) = delete;
    MetaManager& operator=(const MetaManager&) = delete;

    void setHistoryHost(HistoryHost* host);

    void setStation(const Foundation::EString& source, const Foundation::EString& title,
                    const Foundation::EString& url);
    void setStationId(const Foundation::EString& id);
    void setCurrentSource(const Foundation::EString& source) override;
    void setStationTitle(const Foundation::EString& title) override;
    void setStationUrl(const Foundation::EString& url) override;
    void setTrackTitle(const Foundation::EString& title) override;
    void setBitrate(int kbps) override;
    void setStreamType(int code) override;
    // A stream has begun playing: times start and the history gains the station.
    void streamStarted() override;

    [[nodiscard]] Foundation::EString stationId() const;
    [[nodiscard]] Foundation::EString currentSource() const override;
    [[nodiscard]] Foundation::EString stationTitle() const override;
    [[nodiscard]] Foundation::EString stationUrl() const override;
    [[nodiscard]] Foundation::EString trackTitle() const override;
    [[nodiscard]] int bitrate() const override;
    [[nodiscard]] int streamType() const override;
    [[nodiscard]] std::int64_t connectTime() const;    // process clock ms, 0 until playing
    [[nodiscard]] std::int64_t trackStartTime() const; // process clock ms
    // The stream's kind and bit rate in `language`'s words.
    [[nodiscard]] Foundation::EString streamDescription(const Foundation::EConfig& language) const;
    [[nodiscard]] std::vector<HistoryEntry> history() const;

    // Written by the audio adapter at each stream start, read by the recorder.
    void setFormat(int sampleRate, int channels) override;
    [[nodiscard]] int sampleRate() const override;
    [[nodiscard]] int channels() const override;

    void addObserver(Player::MetaObserver* observer) override;
    void removeObserver(Player::MetaObserver* observer) override;

    void addHistory();
    // The history the settings hold; touches nothing of the MetaManager, so
    // the caller may hold the settings lock.
    [[nodiscard]] static std::vector<HistoryEntry> readHistory(const Foundation::EConfig& store);
    // Takes `entries` as the history unless one is loaded already, and makes
    // the newest the current station, which notifies the observers: never
    // call it with the settings lock held.
    void restoreHistory(std::vector<HistoryEntry> entries);
    // restoreHistory(readHistory(store)), for a store no one else uses.
    void readConfig(Foundation::EConfig& store) override;
    void writeConfig(Foundation::EConfig& store) override;
    void onTimer(int id) override;

    // Milliseconds since the process started, counted from 1.
    [[nodiscard]] static std::int64_t processClock();

private:
    void notify(Player::MetaField what);
    // Stores `text` trimmed when it differs from the stored text; true if stored.
    bool storeIfChanged(Foundation::EString& field, const Foundation::EString& text);

    mutable std::mutex dataLock;
    HistoryHost* historyHost = nullptr;
    std::vector<HistoryEntry> history_;
    Foundation::EString stationId_;
    Foundation::EString currentSource_;
    Foundation::EString stationTitle_;
    Foundation::EString stationUrl_;
    int sampleRate_ = 0;
    int channels_ = 0;
    Foundation::EString trackTitle_;
    int bitrate_ = 0;
    int streamType_ = 0;
    std::int64_t connectTime_ = 0;
    std::int64_t trackStartTime_ = 0;

    Foundation::ECriticalSection observerLock;
    std::vector<Player::MetaObserver*> observers; // guarded by observerLock
};

// The one-line description of a stream type code and bit rate, in the
// words of "Main/StreamKind/..." of `language`; empty for an unknown type
// without a bit rate.
[[nodiscard]] Foundation::EString describeStream(int streamType, int bitrate,
                                                 const Foundation::EConfig& language);
