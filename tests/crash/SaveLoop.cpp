// Saves the settings and the favorites the way the program does, over and
// over, alternating two versions, so that a test can kill it at any moment.
//
//   kestrova_save_loop FOLDER A|B   writes version A or B once and exits
//   kestrova_save_loop FOLDER loop  writes A, B, A, ... until killed

#include "core/StationTree.h"
#include "foundation/EConfig.h"
#include "foundation/EString.h"

#include <cstdio>
#include <memory>
#include <string>

using Foundation::EString;

namespace {

// Big enough (about 200 KiB each) that a write takes a while and a kill
// often lands in the middle of one.
constexpr int kEntries = 2000;

bool saveSettings(const std::string& folder, char version) {
    Foundation::EConfig settings;
    settings.setString(u"General/Version", EString::fromUtf8(std::string(1, version)));
    for (int i = 0; i < kEntries; ++i) {
        settings.setString(EString::fromUtf8("History/Entry" + std::to_string(i)),
                           EString::fromUtf8(std::string(1, version) + " http://127.0.0.1/" +
                                             std::to_string(i) + std::string(60, version)));
    }
    return settings.save(EString::fromUtf8(folder + "/kestrova.xml"));
}

bool saveFavorites(const std::string& folder, char version) {
    StationTree tree;
    static_cast<void>(tree.load(EString::fromUtf8(folder + "/favorites.xml")));
    tree.root().children.clear();
    for (int i = 0; i < kEntries / 4; ++i) {
        auto station = std::make_unique<StationNode>();
        station->title = EString::fromUtf8(std::string(1, version) + "-" + std::to_string(i));
        station->sources.push_back(
            EString::fromUtf8("http://127.0.0.1/" + std::string(1, version) + std::to_string(i)));
        tree.addStation(std::move(station), nullptr);
    }
    return tree.save();
}

bool saveBoth(const std::string& folder, char version) {
    return saveSettings(folder, version) && saveFavorites(folder, version);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: kestrova_save_loop FOLDER A|B|loop\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string mode = argv[2];
    if (mode == "A" || mode == "B") {
        return saveBoth(folder, mode[0]) ? 0 : 1;
    }
    for (char version = 'A';; version = version == 'A' ? 'B' : 'A') {
        if (!saveBoth(folder, version)) {
            return 1;
        }
    }
}
