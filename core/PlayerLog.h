#pragma once

#include "core/NoticeObserver.h"
#include "core/SleepTimer.h"
#include "foundation/EConfig.h"
#include "player/ControlInterface.h"
#include "recording/RecorderNotices.h"

#include <mutex>

class MetaManager;

// One finished log line. `colour` is the pair "tttttt_bbbbbb" (text and
// background, red-green-blue), `time` reads "HH:MM:SS :: ".
struct LogLine {
    Foundation::EString colour;
    Foundation::EString time;
    Foundation::EString text;
};

// Receives finished lines; called on whichever thread reported, in order,
// under the log's lock: it must not block or call back into the log.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void logLine(const LogLine& line) = 0;
};

// Turns what the player does into log lines: connections, playlists, errors,
// lost connections, station names and track titles, and the core's notices
// (once registered with it as a NoticeObserver) and the sleep timer's. The desktop log window and
// kestrova-cli both show what this produces.
//
// lock guards colour, justConnected, lastStation and lastTrack, and keeps a
// colour change and the line it colours together. Notices arrive on the
// player's worker thread, the audio library's threads and the UI thread.
class PlayerLog : public Player::ActionObserver,
                  public Player::StateObserver,
                  public Player::MetaObserver,
                  public Recording::RecorderNotices,
                  public NoticeObserver,
                  public SleepTimerObserver {
public:
    enum Colour : int { Normal = 0, Alert = 1, Track = 2, Station = 3 };

    // Registers with the MetaManager and, when given, the player.
    PlayerLog(Foundation::EConfig& language, MetaManager& meta, Player::ControlInterface* player,
              LogSink& sink);
    ~PlayerLog();
    PlayerLog(const PlayerLog&) = delete;
    PlayerLog& operator=(const PlayerLog&) = delete;

    void setColour(int kind);
    // Adds a line in the current colour; the text is taken as it is, cut at
    // 1023 characters.
    void addLine(const Foundation::EString& text);
    // setColour and addLine as one step, so no other thread's colour slips in.
    void addLine(int kind, const Foundation::EString& text);

    void actionPerformed(Player::Action action) override;
    void stateChanged(Player::PlayerState newState) override;
    void metaChanged(Player::MetaField what) override;
    void fileOpened(const Foundation::EString& path) override;
    void recordingFailed(const Foundation::EString& text) override;
    void unfinishedFileFound(const Foundation::EString& path) override;
    void noticeRaised(const Foundation::EString& text) override;
    void sleepTimerEvent(SleepTimerObserver::Event event, std::chrono::seconds length) override;

    [[nodiscard]] static Foundation::EString colourCode(int kind);
    // A line as the log writes it now, for a front end that must still tell
    // something when the log is gone (at shut-down).
    [[nodiscard]] static LogLine makeLine(int kind, const Foundation::EString& text);

private:
    void addLineLocked(const Foundation::EString& text);
    void writeStationLocked();
    void writeTrackLocked();
    Foundation::EString text(const char16_t* key) const;

    Foundation::EConfig& language;
    MetaManager& meta;
    Player::ControlInterface* player;
    LogSink& sink;

    std::recursive_mutex lock;
    int colour = Normal;
    bool justConnected = false;
    Foundation::EString lastStation;
    Foundation::EString lastTrack;
};
