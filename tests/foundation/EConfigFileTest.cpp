// The settings store's file: exact layout, loading rules, failures.

#include "EStringPrinting.h"
#include "ScratchFolder.h"
#include "foundation/EConfig.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Foundation {
static inline void PrintTo(const EConfigEntry& entry, std::ostream* out) {
    *out << "{" << static_cast<int>(entry.type) << ", \"" << entry.value.utf8() << "\"}";
}
} // namespace Foundation

using Foundation::EConfig;
using Foundation::EConfigEntry;
using Foundation::EConfigType;
using Foundation::EString;

namespace {

// Counts the calls a store makes; writeConfig also stores a value so that a
// test can see it reach the file.
class CountingConfigurable : public Foundation::EConfigurable {
public:
    void readConfig(EConfig& /*config*/) override { ++reads; }
    void writeConfig(EConfig& config) override {
        ++writes;
        config.setInt(u"Written/ByConfigurable", writes);
    }
    int reads = 0;
    int writes = 0;
};

class EConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.valid()); }

    EString path(const std::string& name) const { return EString::fromUtf8(folder.file(name)); }

    ScratchFolder folder;
};

TEST_F(EConfigFileTest, EmptyTableIsThreeLines) {
    EConfig config;
    ASSERT_TRUE(config.save(path("empty.xml")));
    EXPECT_EQ(readWholeFile(folder.file("empty.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
              "\r\n"
              "<Settings target=\"Tessel EConfig\" version=\"1.0\">\r\n"
              "</Settings>\r\n");
}

TEST_F(EConfigFileTest, SavedFileIsByteExact) {
    EConfig config;
    config.setRootName(u"Kestrova");
    config.setTarget(u"Kestrova Radio");
    config.setVersion(u"v0.4.4");
    config.setBool(u"AutoUpdate/AskOnStartup", true);
    config.setInt(u"AutoUpdate/AutoUpdateDelay", 86400);
    config.setString(u"Session/History/H01_Title", u"Jazz & Blues\nLive");
    config.setInt(u"Session/Volume", 80);
    config.setString(u"Session/History/LastPresetCategory", u"");
    config.setColor(u"General/TextColor", 0x302010);
    config.setPoint(u"General/Position", {10, -20});
    config.setValue(u"Odd", Foundation::TypeUnknown, u"x");
    config.setString(u"Top", u"<it's \"quoted\">\t");
    ASSERT_TRUE(config.save(path("kestrova.xml")));

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "\r\n"
        "<Kestrova target=\"Kestrova Radio\" version=\"v0.4.4\">\r\n"
        "   <AutoUpdate>\r\n"
        "      <AskOnStartup type=\"bool\">true</AskOnStartup>\r\n"
        "      <AutoUpdateDelay type=\"int\">86400</AutoUpdateDelay>\r\n"
        "   </AutoUpdate>\r\n"
        "   <General>\r\n"
        "      <Position type=\"point\">(10,-20)</Position>\r\n"
        "      <TextColor type=\"color\">#102030</TextColor>\r\n"
        "   </General>\r\n"
        "   <Odd type=\"string\">x</Odd>\r\n"
        "   <Session>\r\n"
        "      <History>\r\n"
        "         <H01_Title type=\"string\">Jazz &amp; Blues&#10;Live</H01_Title>\r\n"
        "         <LastPresetCategory type=\"string\"></LastPresetCategory>\r\n"
        "      </History>\r\n"
        "      <Volume type=\"int\">80</Volume>\r\n"
        "   </Session>\r\n"
        "   <Top type=\"string\">&lt;it's &quot;quoted&quot;&gt;&#9;</Top>\r\n"
        "</Kestrova>\r\n";
    EXPECT_EQ(readWholeFile(folder.file("kestrova.xml")), expected);
    EXPECT_EQ(config.toXml(), expected);

    // Read back, the unknown type has become a string and the trailing tab,
    // white space once its reference is resolved, is gone.
    EConfig reloaded;
    ASSERT_TRUE(reloaded.load(path("kestrova.xml")));
    EXPECT_EQ(reloaded.rootName(), EString(u"Kestrova"));
    EXPECT_EQ(reloaded.target(), EString(u"Kestrova Radio"));
    EXPECT_EQ(reloaded.version(), EString(u"v0.4.4"));
    std::map<EString, EConfigEntry> expectedEntries = config.entries();
    expectedEntries[u"Odd"].type = Foundation::TypeString;
    expectedEntries[u"Top"].value = u"<it's \"quoted\">";
    EXPECT_EQ(reloaded.entries(), expectedEntries);
}

TEST_F(EConfigFileTest, LoadRules) {
    writeWholeFile(
        folder.file("in.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Kestrova target=\"Kestrova Radio\" version=\"v0.4.4\">\n"
        "  <General>\n"
        "    <Volume type=\"uint\">80</Volume>\n"
        "    <Name>  padded value\t</Name>\n"
        "    <Mode type=\"float\">1.5</Mode>\n"
        "    <Empty type=\"int\"/>\n"
        "    <Dup type=\"int\">1</Dup>\n"
        "    <Amp type=\"string\">a &amp; b&#10;c</Amp>\n"
        "  </General>\n"
        "  <Plain type=\"bool\"> 1 </Plain>\n"
        "  <Group type=\"int\">group text is ignored<Leaf type=\"color\">#102030</Leaf></Group>\n"
        "  <General><Dup type=\"string\">2</Dup></General>\n"
        "</Kestrova>\n");
    EConfig config;
    config.setInt(u"General/Volume", 50); // defaults, overridden by the file
    config.setInt(u"General/Dup", 0);
    config.setBool(u"General/NotInFile", true); // a default the file does not touch
    CountingConfigurable counter;
    config.addConfigurable(&counter);
    ASSERT_TRUE(config.load(path("in.xml")));
    EXPECT_EQ(counter.reads, 1);
    EXPECT_EQ(counter.writes, 0);
    EXPECT_EQ(config.rootName(), EString(u"Kestrova"));

    struct Expected {
        const char16_t* key;
        EConfigType type;
        const char16_t* value;
    };
    const Expected expected[] = {
        {u"General/Amp", Foundation::TypeString, u"a & b\nc"},
        {u"General/Dup", Foundation::TypeString, u"2"}, // the later occurrence wins
        {u"General/Empty", Foundation::TypeInt, u""},
        {u"General/Mode", Foundation::TypeUnknown, u"1.5"},         // unknown type name
        {u"General/Name", Foundation::TypeString, u"padded value"}, // no type attribute
        {u"General/NotInFile", Foundation::TypeBool, u"true"},
        {u"General/Volume", Foundation::TypeInt, u"80"}, // "uint" reads as int
        {u"Group/Leaf", Foundation::TypeColor, u"#102030"},
        {u"Plain", Foundation::TypeBool, u"1"},
    };
    std::map<EString, EConfigEntry> expectedEntries;
    for (const Expected& e : expected) {
        expectedEntries[e.key] = EConfigEntry{e.type, e.value};
    }
    EXPECT_EQ(config.entries(), expectedEntries);
    EXPECT_EQ(config.getInt(u"General/Volume"), 80);
    EXPECT_EQ(config.getInt(u"General/Dup"), 0); // a string now, until a setter stores an int
    EXPECT_TRUE(config.getBool(u"Plain"));
    EXPECT_EQ(config.getColor(u"Group/Leaf"), 3153936U);
    EXPECT_EQ(config.getString(u"General/Mode"), EString());

    // Written back, "uint" becomes "int" and the unknown type "string".
    const std::string saved = config.toXml();
    EXPECT_NE(saved.find("<Volume type=\"int\">80</Volume>"), std::string::npos);
    EXPECT_NE(saved.find("<Mode type=\"string\">1.5</Mode>"), std::string::npos);
    EXPECT_NE(saved.find("<Empty type=\"int\"></Empty>"), std::string::npos);
}

TEST_F(EConfigFileTest, ValuesSurviveSaveAndLoad) {
    struct Case {
        const char16_t* stored;
        const char16_t* loaded;
    };
    const Case cases[] = {
        {u"line\nbreak & ampersand", u"line\nbreak & ampersand"},
        {u"tab\tcr\rquote\" apostrophe' <tag>", u"tab\tcr\rquote\" apostrophe' <tag>"},
        {u"caf\u00e9 \u6771\u4eac \U0001F3B5", u"caf\u00e9 \u6771\u4eac \U0001F3B5"},
        {u"  leading and trailing  ", u"leading and trailing"},
        {u"\r\n\t", u""},
        {u"", u""},
        {u"]]>", u"]]>"},
    };
    EConfig config;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        config.setString(EString(u"Values/V") + EString::fromUtf8(std::to_string(i)),
                         cases[i].stored);
    }
    config.setTarget(u"a & \"b\""); // root texts are escaped too, or the file would not load
    ASSERT_TRUE(config.save(path("values.xml")));
    EConfig reloaded;
    ASSERT_TRUE(reloaded.load(path("values.xml")));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reloaded.getString(EString(u"Values/V") + EString::fromUtf8(std::to_string(i))),
                  EString(cases[i].loaded));
    }
    EXPECT_EQ(reloaded.target(), EString(u"a & \"b\""));
}

// Sixteen components: fifteen groups below the root and the leaf.
std::string nestedSettings(std::size_t components) {
    std::string doc = "<Settings>";
    for (std::size_t i = 0; i < components; ++i) {
        doc += "<G" + std::to_string(i) + ">";
    }
    doc += "v";
    for (std::size_t i = components; i-- > 0;) {
        doc += "</G" + std::to_string(i) + ">";
    }
    return doc + "</Settings>";
}

TEST_F(EConfigFileTest, SixteenComponentsLoad) {
    EConfig config;
    ASSERT_TRUE(config.loadFromMemory(nestedSettings(16)));
    ASSERT_EQ(config.entries().size(), 1U);
    EXPECT_EQ(config.entries().begin()->first,
              EString(u"G0/G1/G2/G3/G4/G5/G6/G7/G8/G9/G10/G11/G12/G13/G14/G15"));
}

// A hostile file: elements opened far deeper than any key, never closed.
std::string openTags(std::size_t count) {
    std::string doc;
    for (std::size_t i = 0; i < count; ++i) {
        doc += "<a>";
    }
    return doc;
}

TEST_F(EConfigFileTest, RefusedFilesChangeNothingAndCallNoOne) {
    std::filesystem::create_directory(folder.file("folder.xml"));
    struct Case {
        const char* name;
        const char* file; // written under this name unless null
        std::string content;
    };
    const Case cases[] = {
        {"missing.xml", nullptr, ""},
        {"folder.xml", nullptr, ""},
        {"empty.xml", "empty.xml", ""},
        {"text.xml", "text.xml", "not xml at all"},
        {"unclosed.xml", "unclosed.xml", "<Settings><A type=\"int\">1</A>"},
        {"mismatched.xml", "mismatched.xml", "<Settings><A type=\"int\">1</B></Settings>"},
        {"entity.xml", "entity.xml", "<Settings><A>&undefined;</A></Settings>"},
        {"deep.xml", "deep.xml", nestedSettings(17)},
        {"hostile.xml", "hostile.xml", openTags(100000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file != nullptr) {
            writeWholeFile(folder.file(c.file), c.content);
        }
        EConfig config;
        config.setInt(u"A", 7);
        config.setRootName(u"Kestrova");
        CountingConfigurable counter;
        config.addConfigurable(&counter);
        const EConfig before = config;

        EXPECT_FALSE(config.load(path(c.name)));
        EXPECT_EQ(config.entries(), before.entries());
        EXPECT_EQ(config.rootName(), before.rootName());
        EXPECT_EQ(config.target(), before.target());
        EXPECT_EQ(config.version(), before.version());
        EXPECT_EQ(counter.reads, 0);
        EXPECT_EQ(counter.writes, 0);
    }
}

TEST_F(EConfigFileTest, SaveCallsWriteAllAndKeepsTheFilePrivate) {
    EConfig config;
    CountingConfigurable counter;
    config.addConfigurable(&counter);
    ASSERT_TRUE(config.save(path("kestrova.xml")));
    EXPECT_EQ(counter.writes, 1);
    EXPECT_EQ(counter.reads, 0);
    EXPECT_NE(readWholeFile(folder.file("kestrova.xml"))
                  .find("<ByConfigurable type=\"int\">1</ByConfigurable>"),
              std::string::npos);

    struct stat info {};
    ASSERT_EQ(stat(folder.file("kestrova.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777U, 0600U);
}

TEST_F(EConfigFileTest, SaveFailuresKeepTheOldFile) {
    EConfig config;
    config.setString(u"Key", u"new");
    EXPECT_FALSE(config.save(path("missing/kestrova.xml")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));

    // A folder where the file should go cannot be replaced; nothing is left behind.
    std::filesystem::create_directory(folder.file("kestrova.xml"));
    writeWholeFile(folder.file("kestrova.xml/old"), "old");
    EXPECT_FALSE(config.save(path("kestrova.xml")));
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"kestrova.xml"});
    EXPECT_EQ(readWholeFile(folder.file("kestrova.xml/old")), "old");
    EXPECT_EQ(config.getString(u"Key"), EString(u"new"));
}

TEST_F(EConfigFileTest, KeysTooDeepForTheFileAreLeftOut) {
    EConfig config;
    config.setString(u"A/B", u"kept");
    config.setString(u"K1/K2/K3/K4/K5/K6/K7/K8/K9/K10/K11/K12/K13/K14/K15/K16", u"deepest allowed");
    config.setString(u"K1/K2/K3/K4/K5/K6/K7/K8/K9/K10/K11/K12/K13/K14/K15/K16/K17", u"too deep");
    config.setString(u"/", u"no components");
    ASSERT_TRUE(config.save(path("kestrova.xml")));

    EConfig reloaded;
    ASSERT_TRUE(reloaded.load(path("kestrova.xml")));
    EXPECT_EQ(reloaded.entries().size(), 2U);
    EXPECT_EQ(reloaded.getString(u"A/B"), EString(u"kept"));
    EXPECT_EQ(reloaded.getString(u"K1/K2/K3/K4/K5/K6/K7/K8/K9/K10/K11/K12/K13/K14/K15/K16"),
              EString(u"deepest allowed"));
}

} // namespace
