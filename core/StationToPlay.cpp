#include "core/StationToPlay.h"

#include "core/MetaManager.h"
#include "core/StationDirectoryClicks.h"
#include "player/ControlInterface.h"

void playStation(const StationToPlay& station, MetaManager& meta, Player::ControlInterface& player,
                 DirectoryClicks& clicks) {
    // setStation clears the station id, track title and stream details too.
    meta.setStation(station.sources.empty() ? Foundation::EString() : station.sources.front(),
                    station.title, station.website);
    if (!station.stationId.isEmpty()) {
        meta.setStationId(station.stationId);
    }
    player.setSources(station.sources);
    clicks.stationChosen(station.directoryUuid);
}
