#include "core/StationDirectoryClicks.h"

#include "core/StationDirectory.h"
#include "player/StationSourceList.h"

DirectoryClicks::DirectoryClicks(const SharedSettings& sharedSettings,
                                 const Player::StationSourceList& sourceList,
                                 Directory::MirrorMemory& mirrorMemory)
    : settings(sharedSettings), sources(sourceList), mirrors(mirrorMemory) {}

DirectoryClicks::~DirectoryClicks() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    stopToken.cancel();
    wake.notify_all();
    if (sender.joinable()) {
        sender.join();
    }
}

void DirectoryClicks::stationChosen(const Foundation::EString& uuid) {
    std::lock_guard guard(lock);
    armed = uuid.utf8();
    armedList = sources.generation();
    if (!armed.empty() && !sender.joinable() && !stopping) {
        sender = std::thread([this] { send(); });
    }
}

void DirectoryClicks::stateChanged(Player::PlayerState newState) {
    if (newState != Player::StatePlaying) {
        return;
    }
    {
        std::lock_guard guard(lock);
        if (armed.empty()) {
            return;
        }
        // Another list given since (a favorite, an address) is not the
        // directory's station.
        if (sources.generation() == armedList) {
            queue.push_back(armed);
        }
        armed.clear();
    }
    wake.notify_all();
}

int DirectoryClicks::clicksSent() const {
    std::lock_guard guard(lock);
    return sent;
}

void DirectoryClicks::send() {
    std::unique_lock guard(lock);
    while (true) {
        wake.wait(guard, [this] { return stopping || !queue.empty(); });
        if (stopping) {
            return;
        }
        const std::string uuid = queue.front();
        queue.pop_front();
        guard.unlock();
        Directory::Client client(Directory::Settings::read(settings), stopToken);
        client.shareMirrors(mirrors);
        // The count is a courtesy to the directory: a failure is not worth a
        // word to the listener.
        (void)client.click(uuid);
        guard.lock();
        ++sent;
    }
}
