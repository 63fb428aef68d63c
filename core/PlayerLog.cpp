#include "core/PlayerLog.h"

#include "core/MetaManager.h"
#include "foundation/TextPattern.h"

#include <ctime>

using Foundation::EString;

namespace {

constexpr std::size_t kMaxLineLength = 1023;

EString clockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%H:%M:%S :: ", &local);
    return EString::fromUtf8(buffer);
}

// The first kMaxLineLength units, without leaving half of a surrogate pair
// (an emoji) at the cut.
EString cutLine(const EString& text) {
    std::size_t length = kMaxLineLength;
    if (text.length() > length && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
        --length;
    }
    return text.substr(0, length);
}

} // namespace

PlayerLog::PlayerLog(Foundation::EConfig& languageStore, MetaManager& metaManager,
                     Player::ControlInterface* controller, LogSink& lineSink)
    : language(languageStore), meta(metaManager), player(controller), sink(lineSink) {
    meta.addObserver(this);
    if (player != nullptr) {
        player->addActionObserver(this);
        player->addStateObserver(this);
    }
}

PlayerLog::~PlayerLog() {
    if (player != nullptr) {
        player->removeStateObserver(this);
        player->removeActionObserver(this);
    }
    meta.removeObserver(this);
}

EString PlayerLog::colourCode(int kind) {
    static constexpr const char16_t* kCodes[] = {u"303030_ffffff", u"c03030_ffffff",
                                                 u"402020_f4e6b5", u"702020_efb537"};
    return (kind >= Normal && kind <= Station) ? kCodes[kind] : kCodes[Normal];
}

EString PlayerLog::text(const char16_t* key) const {
    return language.getString(key);
}

void PlayerLog::setColour(int kind) {
    if (kind < Normal || kind > Station) {
        return;
    }
    std::lock_guard guard(lock);
    colour = kind;
}

void PlayerLog::addLine(const EString& lineText) {
    std::lock_guard guard(lock);
    addLineLocked(lineText);
}

void PlayerLog::addLine(int kind, const EString& lineText) {
    std::lock_guard guard(lock);
    setColour(kind);
    addLineLocked(lineText);
}

LogLine PlayerLog::makeLine(int kind, const EString& lineText) {
    return LogLine{colourCode(kind), clockText(), cutLine(lineText)};
}

void PlayerLog::addLineLocked(const EString& lineText) {
    sink.logLine(makeLine(colour, lineText));
}

// The station name when it is new, else the plain "Playing" line.
void PlayerLog::writeStationLocked() {
    const EString station = meta.stationTitle();
    if (!station.isEmpty() && !(station == lastStation)) {
        setColour(Station);
        addLineLocked(station);
        lastStation = station;
    } else {
        addLineLocked(text(u"Log/Message/Playing"));
    }
}

void PlayerLog::writeTrackLocked() {
    const EString track = meta.trackTitle();
    if (track.isEmpty()) {
        // No line for a cleared title, but the title that follows is news
        // even when it is the one before.
        lastTrack.clear();
        return;
    }
    if (!(track == lastTrack)) {
        setColour(Track);
        addLineLocked(track);
        lastTrack = track;
    }
}

void PlayerLog::actionPerformed(Player::Action action) {
    std::lock_guard guard(lock);
    switch (action.kind) {
    case Player::ActionConnecting:
        setColour(Normal);
        addLineLocked(Foundation::fillText(text(u"Log/Message/Connecting"), action.message));
        justConnected = true;
        lastStation.clear();
        lastTrack.clear();
        break;
    case Player::ActionConnectionLost:
        setColour(Alert);
        addLineLocked(text(u"Log/Message/ConnectionLost"));
        break;
    case Player::ActionRetrievingPlaylist:
        setColour(Normal);
        addLineLocked(Foundation::fillText(text(u"Log/Message/DlPlaylist"), action.message));
        break;
    case Player::ActionMessage:
    case Player::ActionGaveUp:
        setColour(Alert);
        addLineLocked(action.message);
        break;
    default:
        break;
    }
}

void PlayerLog::stateChanged(Player::PlayerState newState) {
    std::lock_guard guard(lock);
    if (newState == Player::StateStopped) {
        setColour(Alert);
        addLineLocked(text(u"Log/Message/Stopped"));
    } else if (newState == Player::StatePlaying && justConnected) {
        writeStationLocked();
        writeTrackLocked();
        justConnected = false;
    }
}

void PlayerLog::metaChanged(Player::MetaField what) {
    if (player == nullptr || player->getState() != Player::StatePlaying) {
        return;
    }
    std::lock_guard guard(lock);
    if (what == Player::MetaField::Station && justConnected) {
        writeStationLocked();
        justConnected = false;
    }
    if (!justConnected) {
        writeTrackLocked();
    }
}

void PlayerLog::fileOpened(const EString& path) {
    addLine(Normal, Foundation::fillText(text(u"Log/Message/RecordingTo"), path));
}

void PlayerLog::recordingFailed(const EString& reason) {
    addLine(Alert, Foundation::fillText(text(u"Log/Message/RecordingError"), reason));
}

void PlayerLog::unfinishedFileFound(const EString& path) {
    addLine(Alert, Foundation::fillText(text(u"Log/Message/RecordingUnfinished"), path));
}

void PlayerLog::noticeRaised(const EString& noticeText) {
    addLine(Alert, noticeText);
}

void PlayerLog::sleepTimerEvent(SleepTimerObserver::Event event, std::chrono::seconds length) {
    switch (event) {
    case SleepTimerObserver::Event::Set:
        addLine(Normal, Foundation::fillText(text(u"Log/Message/SleepSet"), sleepTimeText(length)));
        break;
    case SleepTimerObserver::Event::Cancelled:
        addLine(Normal, text(u"Log/Message/SleepCancelled"));
        break;
    case SleepTimerObserver::Event::Stopped:
        addLine(Normal, text(u"Log/Message/SleepStopped"));
        break;
    }
}
