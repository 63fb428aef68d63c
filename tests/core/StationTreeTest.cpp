#include "core/StationTree.h"

#include "tests/foundation/ScratchFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

using Foundation::EString;

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void writeGzip(const std::string& path, const std::string& bytes) {
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(file);
}

std::unique_ptr<StationNode> station(const char16_t* title, const char16_t* url,
                                     Foundation::EStringList sources) {
    auto node = std::make_unique<StationNode>();
    node->title = title;
    node->url = url;
    node->sources = std::move(sources);
    return node;
}

const char* const kPresets = R"(<?xml version="1.0" encoding="UTF-8"?>
<Presets>
  <Group title="Europe">
    <Group title="Jazz">
      <Station id="a1" title="One" url="http://one/"><Source>http://one/1.pls</Source></Station>
      <Station id="a2" title="Two" url="http://two/"><Source>http://two/a</Source><Mirror>http://two/b</Mirror></Station>
    </Group>
    <Separator/>
    <Unknown><Station title="Hidden"/></Unknown>
    <Station id="a3" title="Three"/>
  </Group>
  <Group title="Empty"></Group>
</Presets>
)";

TEST(StationTree, FavoritesSaveInTheExactLayout) {
    ScratchFolder folder;
    StationTree tree;
    EXPECT_FALSE(tree.load(EString::fromUtf8(folder.file("favorites.xml"))));
    auto group = std::make_unique<StationNode>();
    group->title = u"Jazz";
    StationNode* jazz = group.get();
    tree.root().children.push_back(std::move(group));
    ASSERT_TRUE(tree.addStation(
        station(u"Cool & \"Smooth\"", u"http://cool/", {u"http://cool/a.pls", u"http://cool/b"}),
        jazz));
    auto separator = std::make_unique<StationNode>();
    separator->title = u"-";
    jazz->children.push_back(std::move(separator));
    EXPECT_TRUE(tree.isModified());
    ASSERT_TRUE(tree.save());
    EXPECT_FALSE(tree.isModified());

    EXPECT_EQ(readWholeFile(folder.file("favorites.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
              "\r\n"
              "<Kestrova version=\"Kestrova Radio Favorites\">\r\n"
              "   <Group title=\"Jazz\">\r\n"
              "      <Station title=\"Cool &amp; &quot;Smooth&quot;\" url=\"http://cool/\">\r\n"
              "         <Source>http://cool/a.pls</Source>\r\n"
              "         <Source>http://cool/b</Source>\r\n"
              "      </Station>\r\n"
              "      <Separator/>\r\n"
              "   </Group>\r\n"
              "</Kestrova>\r\n");

    StationTree reloaded;
    ASSERT_TRUE(reloaded.load(EString::fromUtf8(folder.file("favorites.xml"))));
    const StationNode* found = reloaded.findById(1);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->title.equals(u"Cool & \"Smooth\""));
    EXPECT_EQ(found->sources.size(), 2u);
}

TEST(StationTree, PresetsNumberStationsInDocumentOrder) {
    ScratchFolder folder;
    writeGzip(folder.file("presets.xml.gz"), kPresets);
    StationTree tree;
    ASSERT_TRUE(tree.load(EString::fromUtf8(folder.file("presets.xml.gz"))));

    const StationNode* two = tree.findById(2);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->stationId.equals(u"a2"));
    EXPECT_EQ(two->sources, (Foundation::EStringList{u"http://two/a", u"http://two/b"}));
    EXPECT_TRUE(tree.findParentById(2)->title.equals(u"Jazz"));
    EXPECT_TRUE(tree.findParentById(3)->title.equals(u"Europe"));
    EXPECT_EQ(tree.findById(4), nullptr); // unknown elements are skipped whole
    EXPECT_NE(tree.findGroupByTitle(u"Jazz"), nullptr);
    EXPECT_EQ(tree.findGroupByTitle(u"Three"), nullptr); // stations are not groups

    // An empty group has no children, so it counts as a station.
    const StationNode& empty = *tree.root().children.back();
    EXPECT_TRUE(empty.isStation());
    // Reloading numbers from 1 again.
    ASSERT_TRUE(tree.load(u""));
    EXPECT_EQ(tree.findById(1)->title, EString(u"One"));
}

TEST(StationTree, CutShortAndBrokenFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
        std::size_t topLevel;
    };
    const std::string presets = kPresets;
    const Case cases[] = {
        {"cut after complete tags", presets.substr(0, presets.find("<Separator/>")), true, 1},
        {"malformed", "<Presets><Group title=\"x\"></Station></Presets>", false, 0},
        {"empty", "", false, 0},
        {"not xml", "just some text", false, 0},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeFile(folder.file("p.xml"), c.bytes);
        StationTree tree;
        EXPECT_EQ(tree.load(EString::fromUtf8(folder.file("p.xml"))), c.loads) << c.name;
        EXPECT_EQ(tree.root().children.size(), c.topLevel) << c.name;
    }
    StationTree missing;
    EXPECT_FALSE(missing.load(u"/nonexistent/favorites.xml"));
}

// A tree that could not read its file must not write over it: the user's
// stations are still in there. Once the file is gone (set aside), saving
// writes a new one.
TEST(StationTree, AFailedLoadNeverSavesOverTheFile) {
    struct Case {
        const char* name;
        const char* bytes; // null: no file
        bool savesOverIt;
    };
    const Case cases[] = {
        {"malformed", "<Kestrova><Station title=\"Mine\"></Group></Kestrova>", false},
        {"not xml", "just some text", false},
        {"empty", "", true},
        {"missing", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder.file("favorites.xml");
        if (c.bytes != nullptr) {
            writeFile(path, c.bytes);
        }
        StationTree tree;
        EXPECT_FALSE(tree.load(EString::fromUtf8(path)));
        ASSERT_TRUE(tree.addStation(station(u"New", u"", {u"http://127.0.0.1/new"}), nullptr));
        EXPECT_EQ(tree.save(), c.savesOverIt);
        if (!c.savesOverIt) {
            EXPECT_EQ(readWholeFile(path), c.bytes);
            EXPECT_TRUE(tree.isModified());
            std::filesystem::rename(path, path + ".bad");
            EXPECT_TRUE(tree.save());
        }
        EXPECT_NE(readWholeFile(path).find("title=\"New\""), std::string::npos);
    }
}

TEST(StationTree, FailedSaveKeepsTheTreeModified) {
    StationTree tree;
    EXPECT_FALSE(tree.load(u"/nonexistent/folder/favorites.xml"));
    ASSERT_TRUE(tree.addStation(station(u"S", u"", {}), nullptr));
    EXPECT_FALSE(tree.addStation(nullptr, nullptr));
    EXPECT_FALSE(tree.save());
    EXPECT_TRUE(tree.isModified());
}

} // namespace
