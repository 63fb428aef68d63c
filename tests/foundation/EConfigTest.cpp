// The in-memory side of the settings store: text forms of the typed values,
// type checks, configurables, copying. The file side is EConfigFileTest.cpp.

#include "foundation/EConfig.h"

#include "EStringPrinting.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using Foundation::EConfig;
using Foundation::EConfigType;
using Foundation::EPoint;
using Foundation::EString;

namespace {

const EString kKey = u"Group/Key";

TEST(EConfigTest, IntegerTexts) {
    struct Case {
        const char16_t* text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {u"42", 42},
        {u"+7", 7},
        {u"-17", -17},
        {u" \t\n\v\f\r12", 12},
        {u"12abc", 12},
        {u"1 2", 1},
        {u"abc", 0},
        {u"", 0},
        {u"-", 0},
        {u"- 5", 0},
        {u"0x10", 0},
        {u"2147483647", 2147483647},
        {u"-2147483648", INT32_MIN},
        {u"2147483648", INT32_MAX},
        {u"-2147483649", INT32_MIN},
        {u"99999999999999999999999999", INT32_MAX},
        {u"-99999999999999999999999999", INT32_MIN},
        {u"\uff11", 0}, // only ASCII digits count
    };
    EConfig config;
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.text).utf8());
        config.setValue(kKey, Foundation::TypeInt, c.text);
        EXPECT_EQ(config.getInt(kKey), c.expected);
    }
}

TEST(EConfigTest, BoolTexts) {
    struct Case {
        const char16_t* text;
        bool expected;
    };
    const Case cases[] = {
        {u"true", true},   {u"1", true},     {u" 1 ", true},     {u"\t\r\ntrue\n ", true},
        {u"TRUE", false},  {u"True", false}, {u"yes", false},    {u"0", false},
        {u"false", false}, {u"", false},     {u"true x", false}, {u"\vtrue", false},
        {u"11", false},
    };
    EConfig config;
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.text).utf8());
        config.setValue(kKey, Foundation::TypeBool, c.text);
        EXPECT_EQ(config.getBool(kKey), c.expected);
    }
}

TEST(EConfigTest, ColorTexts) {
    struct Case {
        const char16_t* text;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {u"#102030", 3153936}, // red 0x10, green 0x20, blue 0x30
        {u"102030", 0x302010},
        {u"  #F6F4D8 \t\r\n", 0xd8f4f6},
        {u"f6f4d8", 0xd8f4f6},
        {u"##ffffff", 0xffffff},
        {u"#1g2030", 0x302010}, // "1g" reads as 0x10
        {u"#zzzzzz", 0},
        {u"", 0},
        // Shorter texts: a missing digit counts as 0 like any non-digit.
        {u"#fff", 0x00f0ff},
        {u"#1", 0x10},
        {u"#10203040", 0x302010}, // characters after the sixth are ignored
    };
    EConfig config;
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.text).utf8());
        config.setValue(kKey, Foundation::TypeColor, c.text);
        EXPECT_EQ(config.getColor(kKey), c.expected);
    }
}

TEST(EConfigTest, PointTexts) {
    struct Case {
        const char16_t* text;
        EPoint expected;
    };
    const Case cases[] = {
        {u"(1,2)", {1, 2}},
        {u"(1,2,3)", {1, 2}},
        {u"5", {0, 0}},
        {u"(5)", {0, 0}},
        {u"", {0, 0}},
        {u"-32000,-32000", {-32000, -32000}},
        {u"(-32000,-32000)", {-32000, -32000}},
        {u"( -32000 , -32000 )", {-32000, -32000}},
        {u"3 4", {3, 4}},
        {u"(x,y)", {0, 0}},
        {u"(7x,8y)", {7, 8}},
    };
    EConfig config;
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.text).utf8());
        config.setValue(kKey, Foundation::TypePoint, c.text);
        EXPECT_EQ(config.getPoint(kKey), c.expected);
    }
}

TEST(EConfigTest, SettersWriteTheTextForms) {
    EConfig config;
    config.setInt(u"i", -2147483647 - 1);
    config.setBool(u"t", true);
    config.setBool(u"f", false);
    config.setColor(u"c", 3153936);
    config.setColor(u"top", 0xff000000U | 0x0a0b0c); // the top byte is not part of a colour
    config.setPoint(u"p", {-32000, 17});
    config.setString(u"s", u" as is ");

    EXPECT_EQ(config.getValue(u"i", Foundation::TypeInt), EString(u"-2147483648"));
    EXPECT_EQ(config.getValue(u"t", Foundation::TypeBool), EString(u"true"));
    EXPECT_EQ(config.getValue(u"f", Foundation::TypeBool), EString(u"false"));
    EXPECT_EQ(config.getValue(u"c", Foundation::TypeColor), EString(u"#102030"));
    EXPECT_EQ(config.getValue(u"top", Foundation::TypeColor), EString(u"#0c0b0a"));
    EXPECT_EQ(config.getValue(u"p", Foundation::TypePoint), EString(u"(-32000,17)"));
    EXPECT_EQ(config.getString(u"s"), EString(u" as is "));

    EXPECT_EQ(config.getInt(u"i"), INT32_MIN);
    EXPECT_EQ(config.getColor(u"c"), 3153936U);
    EXPECT_EQ(config.getPoint(u"p"), (EPoint{-32000, 17}));
}

TEST(EConfigTest, GettersReadOnlyTheirOwnType) {
    EConfig config;
    config.setString(u"General/Volume", u"80");
    config.setValue(u"Odd", Foundation::TypeUnknown, u"text");

    EXPECT_EQ(config.getInt(u"General/Volume"), 0);
    EXPECT_EQ(config.getValue(u"General/Volume", Foundation::TypeInt), EString());
    EXPECT_EQ(config.getString(u"General/Volume"), EString(u"80"));
    EXPECT_EQ(config.getString(u"Odd"), EString());
    EXPECT_EQ(config.getValue(u"Odd", Foundation::TypeUnknown), EString(u"text"));
    EXPECT_EQ(config.getString(u"Missing"), EString());
    EXPECT_EQ(config.getBool(u"Missing"), false);
    EXPECT_EQ(config.getPoint(u"Missing"), (EPoint{0, 0}));

    // A setter takes the key over with its own type.
    config.setInt(u"General/Volume", 80);
    EXPECT_EQ(config.getInt(u"General/Volume"), 80);
    EXPECT_EQ(config.getString(u"General/Volume"), EString());
    EXPECT_EQ(config.entries().size(), 2U);
}

TEST(EConfigTest, KeysOrderByTheirSixteenBitUnits) {
    EConfig config;
    for (const char16_t* key : {u"b", u"B", u"a/z", u"A", u"a", u"\u00e9", u"a/B"}) {
        config.setString(key, u"");
    }
    std::vector<std::u16string> keys;
    for (const auto& [key, entry] : config.entries()) {
        keys.push_back(key.str());
    }
    EXPECT_EQ(keys,
              (std::vector<std::u16string>{u"A", u"B", u"a", u"a/B", u"a/z", u"b", u"\u00e9"}));
    EXPECT_TRUE(config.contains(u"a/B"));
    EXPECT_FALSE(config.contains(u"a/b"));
}

// Records every call in one shared log as "<name>:read" or "<name>:write".
class RecordingConfigurable : public Foundation::EConfigurable {
public:
    RecordingConfigurable(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}
    void readConfig(EConfig& config) override {
        log_.push_back(name_ + ":read");
        lastRead_ = config.getInt(u"General/Volume");
    }
    void writeConfig(EConfig& config) override {
        log_.push_back(name_ + ":write");
        config.setInt(u"General/Volume", 55);
    }
    [[nodiscard]] std::int32_t lastRead() const { return lastRead_; }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::int32_t lastRead_ = -1;
};

TEST(EConfigTest, ConfigurablesAreCalledInRegistrationOrder) {
    std::vector<std::string> log;
    RecordingConfigurable a("a", log);
    RecordingConfigurable b("b", log);
    EConfig config;
    config.addConfigurable(&a);
    config.addConfigurable(&b);
    config.addConfigurable(&a); // registered twice, called twice
    config.removeConfigurable(&b);
    config.addConfigurable(&b);
    config.removeConfigurable(nullptr); // absent: no effect

    config.readAll();
    config.writeAll();
    EXPECT_EQ(log, (std::vector<std::string>{"a:read", "a:read", "b:read", "a:write", "a:write",
                                             "b:write"}));
    EXPECT_EQ(config.getInt(u"General/Volume"), 55);

    log.clear();
    config.removeConfigurable(&a); // only the first occurrence goes
    config.readAll();
    EXPECT_EQ(log, (std::vector<std::string>{"a:read", "b:read"}));
    EXPECT_EQ(a.lastRead(), 55);
}

TEST(EConfigTest, AssignmentReplacesTheTableAndKeepsTheConfigurables) {
    std::vector<std::string> log;
    RecordingConfigurable owner("owner", log);
    EConfig config;
    config.addConfigurable(&owner);
    config.setInt(u"General/Volume", 10);
    config.setString(u"OnlyHere", u"x");

    // The preferences dialog edits a copy, which calls no one, and assigns it back.
    EConfig copy = config;
    copy.setInt(u"General/Volume", 20);
    copy.removeConfigurable(&owner);
    copy.setRootName(u"Kestrova");
    copy.setTarget(u"Kestrova Radio");
    copy.setVersion(u"v0.4.4");
    copy.readAll();
    EXPECT_TRUE(log.empty());

    EConfig other;
    other.setInt(u"General/Volume", 30);
    copy = other;
    EXPECT_FALSE(copy.contains(u"OnlyHere"));
    EXPECT_EQ(copy.rootName(), EString(u"Settings"));

    copy.setInt(u"General/Volume", 20);
    copy.setRootName(u"Kestrova");
    config = copy;
    EXPECT_EQ(config.getInt(u"General/Volume"), 20);
    EXPECT_FALSE(config.contains(u"OnlyHere"));
    EXPECT_EQ(config.rootName(), EString(u"Kestrova"));
    config.readAll();
    EXPECT_EQ(log, std::vector<std::string>{"owner:read"});
    EXPECT_EQ(owner.lastRead(), 20);
}

TEST(EConfigTest, ConstructionDefaults) {
    const EConfig config;
    EXPECT_TRUE(config.entries().empty());
    EXPECT_EQ(config.rootName(), EString(u"Settings"));
    EXPECT_EQ(config.target(), EString(u"Tessel EConfig"));
    EXPECT_EQ(config.version(), EString(u"1.0"));
    const struct {
        EConfigType type;
        const char16_t* name;
    } names[] = {{Foundation::TypeUnknown, u"string"}, {Foundation::TypeInt, u"int"},
                 {Foundation::TypeBool, u"bool"},      {Foundation::TypeColor, u"color"},
                 {Foundation::TypePoint, u"point"},    {Foundation::TypeString, u"string"}};
    for (const auto& n : names) {
        EXPECT_EQ(EString(EConfig::typeName(n.type)), EString(n.name));
    }
}

} // namespace
