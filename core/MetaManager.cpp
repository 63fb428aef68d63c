#include "core/MetaManager.h"

#include "foundation/TextPattern.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <chrono>

using Foundation::EString;

namespace {

constexpr const char16_t* kTrimSet = u" \t\n\r";

const auto kProcessStart = std::chrono::steady_clock::now();

} // namespace

MetaManager& MetaManager::instance() {
    static MetaManager manager;
    return manager;
}

// Counts from 1, so that a stream started in the first millisecond still
// differs from connectTime's "not playing yet" 0.
std::int64_t MetaManager::processClock() {
    return 1 + std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - kProcessStart)
                   .count();
}

MetaManager::MetaManager() {
    setStation(u"", u"", u"");
}

MetaManager::~MetaManager() = default;

void MetaManager::setHistoryHost(HistoryHost* host) {
    std::lock_guard guard(dataLock);
    historyHost = host;
}

bool MetaManager::storeIfChanged(EString& field, const EString& text) {
    if (field == text) {
        return false;
    }
    field = text;
    field.trim(kTrimSet);
    return true;
}

void MetaManager::setStation(const EString& source, const EString& title, const EString& url) {
    {
        std::lock_guard guard(dataLock);
        stationId_ = u"0";
        currentSource_ = source;
        stationTitle_ = title;
        stationUrl_ = url;
        trackTitle_.clear();
        bitrate_ = 0;
        streamType_ = 0;
        connectTime_ = 0;
        trackStartTime_ = processClock();
    }
    notify(Player::MetaField::Station);
    notify(Player::MetaField::Track);
    notify(Player::MetaField::Stream);
}

void MetaManager::setStationId(const EString& id) {
    std::lock_guard guard(dataLock);
    storeIfChanged(stationId_, id);
}

void MetaManager::setCurrentSource(const EString& source) {
    bool changed = false;
    bool trackCleared = false;
    {
        std::lock_guard guard(dataLock);
        changed = storeIfChanged(currentSource_, source);
        // A title belongs to the source that sent it. Cleared in the same step
        // as the address, so no observer reads the old title under the new
        // source; the same address again (a reconnect) keeps it.
        if (changed && !trackTitle_.isEmpty()) {
            trackTitle_.clear();
            trackStartTime_ = processClock();
            trackCleared = true;
        }
    }
    if (changed) {
        notify(Player::MetaField::Station);
    }
    if (trackCleared) {
        notify(Player::MetaField::Track);
    }
}

void MetaManager::setStationTitle(const EString& title) {
    bool changed = false;
    {
        std::lock_guard guard(dataLock);
        changed = storeIfChanged(stationTitle_, title);
    }
    if (changed) {
        notify(Player::MetaField::Station);
    }
}

void MetaManager::setStationUrl(const EString& url) {
    if (!url.startsWith(u"http") && !url.startsWith(u"www")) {
        return;
    }
    bool changed = false;
    {
        std::lock_guard guard(dataLock);
        changed = storeIfChanged(stationUrl_, url);
    }
    if (changed) {
        notify(Player::MetaField::Station);
    }
}

void MetaManager::setTrackTitle(const EString& title) {
    bool changed = false;
    {
        std::lock_guard guard(dataLock);
        changed = storeIfChanged(trackTitle_, title);
        if (changed) {
            trackStartTime_ = processClock();
        }
    }
    if (changed) {
        notify(Player::MetaField::Track);
    }
}

void MetaManager::setBitrate(int kbps) {
    {
        std::lock_guard guard(dataLock);
        if (bitrate_ == kbps) {
            return;
        }
        bitrate_ = kbps;
    }
    notify(Player::MetaField::Stream);
}

void MetaManager::setStreamType(int code) {
    {
        std::lock_guard guard(dataLock);
        if (streamType_ == code) {
            return;
        }
        streamType_ = code;
    }
    notify(Player::MetaField::Stream);
}

void MetaManager::streamStarted() {
    {
        std::lock_guard guard(dataLock);
        connectTime_ = processClock();
        trackStartTime_ = connectTime_;
    }
    addHistory();
}

EString MetaManager::stationId() const {
    std::lock_guard guard(dataLock);
    return stationId_;
}

EString MetaManager::currentSource() const {
    std::lock_guard guard(dataLock);
    return currentSource_;
}

EString MetaManager::stationTitle() const {
    std::lock_guard guard(dataLock);
    return stationTitle_;
}

EString MetaManager::stationUrl() const {
    std::lock_guard guard(dataLock);
    return stationUrl_;
}

EString MetaManager::trackTitle() const {
    std::lock_guard guard(dataLock);
    return trackTitle_;
}

int MetaManager::bitrate() const {
    std::lock_guard guard(dataLock);
    return bitrate_;
}

int MetaManager::streamType() const {
    std::lock_guard guard(dataLock);
    return streamType_;
}

std::int64_t MetaManager::connectTime() const {
    std::lock_guard guard(dataLock);
    return connectTime_;
}

std::int64_t MetaManager::trackStartTime() const {
    std::lock_guard guard(dataLock);
    return trackStartTime_;
}

EString MetaManager::streamDescription(const Foundation::EConfig& language) const {
    std::lock_guard guard(dataLock);
    return describeStream(streamType_, bitrate_, language);
}

std::vector<HistoryEntry> MetaManager::history() const {
    std::lock_guard guard(dataLock);
    return history_;
}

void MetaManager::setFormat(int sampleRate, int channels) {
    std::lock_guard guard(dataLock);
    sampleRate_ = sampleRate;
    channels_ = channels;
}

int MetaManager::sampleRate() const {
    std::lock_guard guard(dataLock);
    return sampleRate_;
}

int MetaManager::channels() const {
    std::lock_guard guard(dataLock);
    return channels_;
}

void MetaManager::addObserver(Player::MetaObserver* observer) {
    std::lock_guard guard(observerLock);
    observers.push_back(observer);
}

void MetaManager::removeObserver(Player::MetaObserver* observer) {
    std::lock_guard guard(observerLock);
    std::erase(observers, observer);
}

void MetaManager::notify(Player::MetaField what) {
    std::lock_guard guard(observerLock);
    for (Player::MetaObserver* observer : observers) {
        observer->metaChanged(what);
    }
}

void MetaManager::onTimer(int /*id*/) {
    notify(Player::MetaField::Track);
}

void MetaManager::addHistory() {
    HistoryHost* host = nullptr;
    {
        std::lock_guard guard(dataLock);
        if (connectTime_ == 0 || historyHost == nullptr) {
            return;
        }
        host = historyHost;
    }
    // Asked outside dataLock: the host takes its own locks.
    const EString key = host->stationSource();
    // A negative setting means no limit, as an unsigned reading of it would.
    const auto limit = static_cast<unsigned>(host->maxHistoryLength());
    {
        std::lock_guard guard(dataLock);
        std::erase_if(history_, [&](const HistoryEntry& entry) { return entry.source == key; });
        history_.insert(history_.begin(),
                        HistoryEntry{stationId_, key, stationTitle_, stationUrl_});
        if (history_.size() > limit) {
            history_.resize(limit);
        }
    }
    host->saveHistory();
}

void MetaManager::writeConfig(Foundation::EConfig& store) {
    const std::vector<HistoryEntry> entries = history();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int index = static_cast<int>(i);
        store.setString(EString().format(Keys::HistoryStationId, index), entries[i].stationId);
        store.setString(EString().format(Keys::HistorySource, index), entries[i].source);
        store.setString(EString().format(Keys::HistoryTitle, index), entries[i].title);
        store.setString(EString().format(Keys::HistoryUrl, index), entries[i].url);
    }
}

std::vector<HistoryEntry> MetaManager::readHistory(const Foundation::EConfig& store) {
    std::vector<HistoryEntry> entries;
    for (int i = 0;; ++i) {
        HistoryEntry entry{store.getString(EString().format(Keys::HistoryStationId, i)),
                           store.getString(EString().format(Keys::HistorySource, i)),
                           store.getString(EString().format(Keys::HistoryTitle, i)),
                           store.getString(EString().format(Keys::HistoryUrl, i))};
        if (entry.source.isEmpty()) {
            break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void MetaManager::restoreHistory(std::vector<HistoryEntry> entries) {
    if (entries.empty()) {
        return;
    }
    const HistoryEntry last = entries.front();
    HistoryHost* host = nullptr;
    {
        std::lock_guard guard(dataLock);
        if (!history_.empty()) {
            return;
        }
        history_ = std::move(entries);
        host = historyHost;
    }
    setStation(last.source, last.title, last.url);
    setStationId(last.stationId);
    if (host != nullptr) {
        host->restoreSource(last.source);
    }
}

void MetaManager::readConfig(Foundation::EConfig& store) {
    restoreHistory(readHistory(store));
}

EString describeStream(int streamType, int bitrate, const Foundation::EConfig& language) {
    // By the audio library's stream type code, 1 to 10.
    static constexpr const char16_t* kKinds[] = {
        u"Main/StreamKind/Mp3",         u"Main/StreamKind/OggVorbis",
        u"Main/StreamKind/Wma",         u"Main/StreamKind/Aac",
        u"Main/StreamKind/Mp4",         u"Main/StreamKind/Mpeg1Layer1",
        u"Main/StreamKind/Mpeg1Layer2", u"Main/StreamKind/Mpeg2Layer1",
        u"Main/StreamKind/Mpeg2Layer2", u"Main/StreamKind/Mpeg2Layer3",
    };
    const EString name =
        (streamType >= 1 && streamType <= 10) ? language.getString(kKinds[streamType - 1]) : u"";
    if (bitrate == 0) {
        return name;
    }
    // A translation that lost its "%d" still shows the number.
    EString rate = language.getString(u"Main/StreamKind/Bitrate");
    if (rate.find(u"%d") == EString::npos) {
        rate += u" %d";
    }
    return Foundation::fillNumber(rate, bitrate) + u", " + name;
}
