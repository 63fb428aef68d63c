#pragma once

#include "core/StationDirectory.h"
#include "foundation/EString.h"

#include <string>
#include <string_view>
#include <vector>

namespace Directory {

// How big the built presets get: stations per folder and the number of
// genre and country folders ("Directory/FolderLimit", "Directory/TagFolders",
// "Directory/CountryFolders").
struct PresetsLimits {
    int perFolder = 40;
    int tagFolders = 12;
    int countryFolders = 12;

    [[nodiscard]] static PresetsLimits read(const SharedSettings& shared);
};

// One folder of the built presets.
struct Folder {
    std::string title;
    std::vector<Station> stations;
};

// The folders from the directory: "Top stations", then one per popular tag,
// then one per country with the most stations, each holding the most clicked
// working stations. False, with client.error() saying why, when any request
// fails: a half-built directory would replace a whole one.
[[nodiscard]] bool collectFolders(Client& client, const PresetsLimits& limits,
                                  std::vector<Folder>& out);

// The presets document (the format the station trees load): a Group per
// non-empty folder, a Station per station with the name as title, the home
// page as web address, the resolved stream address and then the entered one
// as sources, and "stationuuid" for the click count.
[[nodiscard]] std::string presetsDocument(const std::vector<Folder>& folders);

// Builds the presets from the directory and puts them, gzip-compressed, in
// place of the file at path, which readers see whole or not at all. The old
// file stays on any failure; error then says why.
[[nodiscard]] bool updatePresetsFile(Client& client, const PresetsLimits& limits,
                                     const Foundation::EString& path, std::string& error);

} // namespace Directory
