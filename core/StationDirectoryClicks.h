#pragma once

#include "foundation/CancelToken.h"
#include "foundation/EString.h"
#include "player/Observers.h"
#include "settings/SharedSettings.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace Directory {
class MirrorMemory;
}
namespace Player {
class StationSourceList;
}

// Tells the station directory that a listener is playing one of its
// stations: one click for each choice of a directory station, sent once it
// actually plays. The click goes out on a thread of its own, so neither the
// player nor the user interface ever waits for the directory.
//
// Threads: stationChosen on the thread that replaced the source list (the
// user-interface thread, kestrova-cli's main); stateChanged on the player's
// thread; the clicks on the sender thread, started on first need and joined
// by the destructor, which also cancels a click in progress.
class DirectoryClicks : public Player::StateObserver {
public:
    // mirrors is shared with the program's other directory clients and
    // outlives this.
    DirectoryClicks(const SharedSettings& settings, const Player::StationSourceList& sources,
                    Directory::MirrorMemory& mirrors);
    ~DirectoryClicks() override;
    DirectoryClicks(const DirectoryClicks&) = delete;
    DirectoryClicks& operator=(const DirectoryClicks&) = delete;

    // Called right after the station's sources were given to the player:
    // the directory's identifier of that station, or empty for a station
    // from elsewhere (which cancels a click still waiting for its play).
    void stationChosen(const Foundation::EString& uuid);

    void stateChanged(Player::PlayerState newState) override;

    // Clicks sent so far (successful or not); for tests and the log.
    [[nodiscard]] int clicksSent() const;

private:
    void send();

    const SharedSettings settings;
    const Player::StationSourceList& sources;
    Directory::MirrorMemory& mirrors;
    const Foundation::CancelToken stopToken;

    // lock guards every member below; held briefly by all three threads,
    // never across a request.
    mutable std::mutex lock;
    std::condition_variable wake;
    std::string armed;             // the chosen station's uuid, until it plays
    std::uint64_t armedList = 0;   // the source list generation it was chosen with
    std::deque<std::string> queue; // clicks to send
    bool stopping = false;
    int sent = 0;
    std::thread sender; // started by the first stationChosen with a uuid
};
