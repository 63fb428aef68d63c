#pragma once

#include "foundation/EConfig.h"
#include "player/Observers.h"
#include "player/PlayerEnvironment.h"
#include "player/StationSourceList.h"
#include "tests/foundation/WaitSupport.h"
#include "tests/player/FakeAdapter.h"
#include "tests/player/PlayerPrinting.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace PlayerTests {

// The English texts of the player's language keys, as the language file
// would provide them.
inline void fillLanguage(Foundation::EConfig& language) {
    language.setString(u"Player/Error/InitError",
                       u"Critical error! Could not initialize the audio module, make sure "
                       u"libkestrova-audio.so exists..");
    language.setString(u"Player/Error/NoSource", u"No sources in list, giving up!");
    language.setString(u"Player/Error/AllFailed", u"All sources failed, giving up!");
    language.setString(u"Player/Error/PlaylistFailed", u"Could not retrieve playlist..");
    language.setString(u"Player/Error/Critical", u"Critical error, giving up: %s");
    language.setString(u"Player/Error/Connect", u"Connect error: %s");
    language.setString(u"Player/Message/WaitRetry", u"Retrying in %d seconds..");
    language.setString(u"Player/Message/WaitRestart", u"Reconnecting from scratch in %d seconds..");
}

// The settings the player reads, at their shipped defaults.
inline void fillSettings(Foundation::EConfig& settings) {
    settings.setInt(u"Sound/BufferSize", 5000);
    settings.setString(u"Sound/PlayOnDevices", u"1");
    settings.setBool(u"General/UseSystemProxy", false);
    settings.setString(u"General/Proxy", u"");
    settings.setInt(u"General/ProxyPort", 8080);
    settings.setInt(u"Session/Volume", 80);
    settings.setInt(u"General/ReconnectRetries", 3);
    settings.setInt(u"General/RestartRetries", 2);
}

// Records every state change and action of the view it observes as one line
// each, "state StateConnecting" or "action ActionMessage Connect error: ...",
// in the order they came; `giveUps` keeps the reason of each action that
// ended the trying.
// Notifications arrive on the player's threads; `mutex` guards `lines`.
class EventLog final : public Player::StateObserver, public Player::ActionObserver {
public:
    void stateChanged(Player::PlayerState newState) override {
        add(std::string("state ") + Player::toString(newState));
    }

    void actionPerformed(Player::Action action) override {
        std::string line = std::string("action ") + Player::toString(action.kind);
        if (action.endsTrying()) {
            std::lock_guard guard(mutex);
            giveUps_.push_back(action.giveUp);
        }
        if (!action.message.isEmpty()) {
            line += " " + action.message.utf8();
        }
        add(std::move(line));
    }

    [[nodiscard]] std::vector<std::string> lines() const {
        std::lock_guard guard(mutex);
        return lines_;
    }

    [[nodiscard]] std::vector<Player::GiveUpReason> giveUps() const {
        std::lock_guard guard(mutex);
        return giveUps_;
    }

    void clear() {
        std::lock_guard guard(mutex);
        lines_.clear();
        giveUps_.clear();
    }

    // Waits until `line` has been recorded at least n times; false after a
    // long time.
    [[nodiscard]] bool waitFor(const std::string& line, int n = 1) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, WaitSupport::kPatience, [&] {
            return std::count(lines_.begin(), lines_.end(), line) >= n;
        });
    }

    [[nodiscard]] int count(const std::string& line) const {
        std::lock_guard guard(mutex);
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }

private:
    void add(std::string line) {
        {
            std::lock_guard guard(mutex);
            lines_.push_back(std::move(line));
        }
        changed.notify_all();
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> lines_;
    std::vector<Player::GiveUpReason> giveUps_;
};

// The world around a player under test: settings, texts, a source list and
// a scripted audio library.
struct PlayerWorld {
    PlayerWorld() {
        fillSettings(settings);
        fillLanguage(language);
        environment.settings = &shared;
        environment.language = &language;
        environment.sources = &sources;
        environment.createAdapter = audio.factory();
    }

    Foundation::EConfig settings;
    std::recursive_mutex settingsLock;
    SharedSettings shared{settings, settingsLock};
    Foundation::EConfig language;
    Player::StationSourceList sources;
    FakeAudio audio;
    Player::PlayerEnvironment environment;
};

// The expected lines of an attempt to open `address` that fails with the
// fake's error text, and of one that plays.
inline std::vector<std::string> failedOpen(const std::string& address) {
    return {"action ActionConnecting " + address, "state StateConnecting", "state StateStopped",
            "action ActionMessage Connect error: cannot open " + address};
}

inline std::vector<std::string> playingOpen(const std::string& address) {
    return {"action ActionConnecting " + address, "state StateConnecting", "state StatePlaying"};
}

inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Test names from a case table's `name` field.
template <class Case> std::string nameOf(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Stream addresses that never reach a network.
inline const std::string A = "http://station.invalid/a";
inline const std::string B = "http://station.invalid/b";
inline const std::string C = "http://station.invalid/c";

inline Foundation::EStringList addresses(const std::vector<std::string>& list) {
    Foundation::EStringList result;
    for (const std::string& address : list) {
        result.push_back(Foundation::EString::fromUtf8(address));
    }
    return result;
}

// The addresses from the current one to the end. Moves the cursor to the end.
inline std::vector<std::string> walkToEnd(Player::StationSourceList& list) {
    std::vector<std::string> seen;
    if (list.isEmpty()) {
        return seen;
    }
    seen.push_back(list.getCurrent().utf8());
    while (list.hasNext()) {
        list.next();
        seen.push_back(list.getCurrent().utf8());
    }
    return seen;
}

} // namespace PlayerTests
