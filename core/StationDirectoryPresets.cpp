#include "core/StationDirectoryPresets.h"

#include "core/StationTree.h"
#include "foundation/AtomicFile.h"
#include "foundation/Gzip.h"
#include "foundation/XmlTree.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <filesystem>

using Foundation::EString;

namespace Directory {

namespace {

std::string escaped(const std::string& text) {
    return Foundation::escapeXmlText(EString::fromUtf8(text)).utf8();
}

std::string limitQuery(int limit) {
    return "order=clickcount&reverse=true&hidebroken=true&limit=" +
           std::to_string(std::max(limit, 1));
}

bool hasSource(const Station& station) {
    return !station.urlResolved.empty() || !station.url.empty();
}

} // namespace

PresetsLimits PresetsLimits::read(const SharedSettings& shared) {
    return shared.read([](const Foundation::EConfig& store) {
        PresetsLimits limits;
        limits.perFolder = store.getInt(Keys::DirectoryFolderLimit);
        limits.tagFolders = store.getInt(Keys::DirectoryTagFolders);
        limits.countryFolders = store.getInt(Keys::DirectoryCountryFolders);
        return limits;
    });
}

bool collectFolders(Client& client, const PresetsLimits& limits, std::vector<Folder>& out) {
    out.clear();
    const std::string stationLimit = limitQuery(limits.perFolder);
    Folder top{"Top stations", {}};
    if (!client.stations("/xml/stations/topclick/" + std::to_string(std::max(limits.perFolder, 1)) +
                             "?hidebroken=true",
                         top.stations)) {
        return false;
    }
    out.push_back(std::move(top));

    std::string body;
    std::vector<Category> tags;
    if (limits.tagFolders > 0) {
        if (!client.fetch("/xml/tags?order=stationcount&reverse=true&hidebroken=true&limit=" +
                              std::to_string(limits.tagFolders),
                          body)) {
            return false;
        }
        if (!parseCategories(body, tags)) {
            return false;
        }
    }
    for (const Category& tag : tags) {
        Folder folder{tag.name, {}};
        if (!client.stations("/xml/stations/search?tag=" + encodeComponent(tag.name) +
                                 "&tagExact=true&" + stationLimit,
                             folder.stations)) {
            return false;
        }
        out.push_back(std::move(folder));
    }

    std::vector<Category> countries;
    if (limits.countryFolders > 0) {
        if (!client.fetch("/xml/countries?order=stationcount&reverse=true&hidebroken=true&limit=" +
                              std::to_string(limits.countryFolders),
                          body)) {
            return false;
        }
        if (!parseCategories(body, countries)) {
            return false;
        }
    }
    for (const Category& country : countries) {
        if (country.code.empty()) {
            continue;
        }
        Folder folder{country.name, {}};
        if (!client.stations("/xml/stations/search?countrycode=" + encodeComponent(country.code) +
                                 "&" + stationLimit,
                             folder.stations)) {
            return false;
        }
        out.push_back(std::move(folder));
    }
    return true;
}

std::string presetsDocument(const std::vector<Folder>& folders) {
    Foundation::XmlElement root("Presets");
    root.setAttribute("version", "Kestrova Radio Presets");
    for (const Folder& folder : folders) {
        // An empty Group would load as a station of that name.
        if (std::none_of(folder.stations.begin(), folder.stations.end(), hasSource)) {
            continue;
        }
        Foundation::XmlElement& group = root.appendChild("Group");
        group.setAttribute("title", escaped(folder.title));
        for (const Station& station : folder.stations) {
            if (!hasSource(station)) {
                continue;
            }
            Foundation::XmlElement& node = group.appendChild("Station");
            node.setAttribute("title", escaped(station.name));
            node.setAttribute("url", escaped(station.homepage));
            node.setAttribute("stationuuid", escaped(station.uuid));
            for (const Foundation::EString& source : sourcesOf(station)) {
                node.appendChild("Source").setContents(escaped(source.utf8()));
            }
        }
    }
    return Foundation::writeXmlDocument(Foundation::XmlDeclaration{}, root);
}

bool updatePresetsFile(Client& client, const PresetsLimits& limits, const EString& path,
                       std::string& error) {
    std::vector<Folder> folders;
    if (!collectFolders(client, limits, folders)) {
        error = client.error().empty() ? std::string("the directory's answer is not readable")
                                       : client.error();
        return false;
    }
    std::string compressed;
    if (!Foundation::gzipCompress(presetsDocument(folders), compressed)) {
        error = "the presets cannot be compressed";
        return false;
    }
    // Checked where it will live, then renamed over the old file.
    const EString staging = path + EString(u".download");
    if (!Foundation::writeFileAtomically(staging, compressed)) {
        error = "cannot write " + staging.utf8();
        return false;
    }
    StationTree probe;
    std::error_code ignored;
    if (!probe.load(staging) || probe.root().children.empty()) {
        std::filesystem::remove(staging.utf8(), ignored);
        error = "the directory holds no stations";
        return false;
    }
    std::error_code renameError;
    std::filesystem::rename(staging.utf8(), path.utf8(), renameError);
    if (renameError) {
        std::filesystem::remove(staging.utf8(), ignored);
        error = "cannot replace " + path.utf8();
        return false;
    }
    return true;
}

} // namespace Directory
