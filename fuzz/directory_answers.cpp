// The station directory's answers come from whichever mirror was picked:
// reading any bytes as a station list, a server list or a category list must
// not crash, and the presets built from what was read must load back as the
// same stations.
#include "core/StationDirectory.h"
#include "core/StationDirectoryPresets.h"
#include "core/StationTree.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

std::string scratchFile() {
    static const std::string path = [] {
        char pattern[] = "/tmp/kestrova-fuzz-directory-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp") + "/presets.xml";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> servers;
    if (Directory::parseServers(bytes, servers)) {
        for (const std::string& name : servers) {
            const std::string address = Directory::mirrorAddress(name);
            const std::size_t scheme = address.find("://");
            if (scheme == std::string::npos || scheme + 3 >= address.size() ||
                address[scheme + 3] == '/') {
                std::abort(); // every mirror gets an address with a scheme and a host
            }
        }
    }
    std::vector<Directory::Category> categories;
    (void)Directory::parseCategories(bytes, categories);
    std::vector<Directory::Station> stations;
    if (!Directory::parseStations(bytes, stations)) {
        return 0;
    }
    std::size_t withSource = 0;
    for (const Directory::Station& station : stations) {
        if (!station.urlResolved.empty() || !station.url.empty()) {
            ++withSource;
        }
    }
    const std::string document = Directory::presetsDocument({{"Folder", stations}});
    if (std::FILE* file = std::fopen(scratchFile().c_str(), "wb")) {
        std::fwrite(document.data(), 1, document.size(), file);
        std::fclose(file);
    }
    StationTree tree;
    if (!tree.load(Foundation::EString::fromUtf8(scratchFile()))) {
        std::abort(); // what we write we must read
    }
    const std::size_t loaded =
        tree.root().children.empty() ? 0 : tree.root().children.front()->children.size();
    if (loaded != withSource) {
        std::abort(); // every station with an address, none more
    }
    return 0;
}
