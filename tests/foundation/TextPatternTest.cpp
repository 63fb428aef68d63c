#include "foundation/TextPattern.h"

#include "tests/foundation/EStringPrinting.h"

#include <gtest/gtest.h>

using Foundation::EString;

TEST(TextPattern, FillsOnePlaceholderAndRefusesOthers) {
    struct Case {
        const char16_t* pattern;
        const char16_t* expected;
    };
    const Case texts[] = {
        {u"Connecting to %s", u"Connecting to http://a/"},
        {u"100%% sure: %s", u"100% sure: http://a/"},
        {u"%-12s|", u"http://a/   |"},
        {u"No placeholder", u"No placeholder"},
        {u"Two %s and %s", u"Two %s and %s http://a/"},
        {u"Wrong %d", u"Wrong %d http://a/"},
        {u"Dangling %", u"Dangling % http://a/"},
    };
    for (const Case& c : texts) {
        EXPECT_EQ(Foundation::fillText(c.pattern, u"http://a/"), EString(c.expected))
            << EString(c.pattern).utf8();
    }
    EXPECT_EQ(Foundation::fillNumber(u"Retrying in %d seconds..", 5),
              EString(u"Retrying in 5 seconds.."));
    EXPECT_EQ(Foundation::fillNumber(u"Retrying in %s seconds..", 5),
              EString(u"Retrying in %s seconds.. 5"));
}

TEST(TextPattern, FillsTwoTextPlaceholdersAndRefusesOthers) {
    struct Case {
        const char16_t* pattern;
        const char16_t* expected;
    };
    const Case texts[] = {
        {u"Could not read %s, kept it as %s.", u"Could not read a, kept it as b."},
        {u"%s only", u"a only"},
        {u"Three %s %s %s", u"Three %s %s %s a b"},
        {u"Number %s %d", u"Number %s %d a b"},
    };
    for (const Case& c : texts) {
        EXPECT_EQ(Foundation::fillTexts(c.pattern, u"a", u"b"), EString(c.expected))
            << EString(c.pattern).utf8();
    }
}
