#pragma once

#include "foundation/EString.h"

class DirectoryClicks;
class MetaManager;
namespace Player {
class ControlInterface;
}

// A station as the listener chose it: from the favorites, the presets, the
// history, the directory, or an address typed, dropped or given on a
// command line.
struct StationToPlay {
    Foundation::EStringList sources; // tried in order; the first stands for the station
    Foundation::EString title;       // empty: the address stands for the name
    Foundation::EString website;
    // The directory's identifier of a favorite, preset or history entry that
    // has one; empty for none.
    Foundation::EString stationId;
    // Set only when the station was chosen from the station directory: its
    // click is counted once the station plays.
    Foundation::EString directoryUuid;
};

// Every way to play a station comes here, so that the new station's texts
// replace all of the old one's before the player starts: a station without
// a name must not keep the previous one's name in the window, the desktop's
// media controls or the history the stream start saves. Then the sources go
// to the player, then the directory is told of the choice (an empty uuid
// drops a click still waiting for an earlier directory station). Called on
// the user-interface thread (kestrova-cli's main); never blocks.
void playStation(const StationToPlay& station, MetaManager& meta, Player::ControlInterface& player,
                 DirectoryClicks& clicks);
