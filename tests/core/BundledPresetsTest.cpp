// The presets shipped with the program, which a fresh install shows until
// its first presets update.
#include "core/StationTree.h"

#include <gtest/gtest.h>
#include <string>

using Foundation::EString;

namespace {

TEST(BundledPresets, ADozenLongLivedStationsInGroups) {
    StationTree tree;
    ASSERT_TRUE(tree.load(
        EString::fromUtf8(std::string(KESTROVA_SOURCE_DIR) + "/data/presets.bundled.xml")));
    int stations = 0;
    for (const auto& group : tree.root().children) {
        ASSERT_TRUE(group->isGroup()) << group->title.utf8();
        for (const auto& station : group->children) {
            ASSERT_TRUE(station->isStation());
            ASSERT_FALSE(station->sources.empty()) << station->title.utf8();
            EXPECT_EQ(station->sources[0].utf8().rfind("http", 0), 0u);
            ++stations;
        }
    }
    EXPECT_GE(stations, 12);
}

} // namespace
