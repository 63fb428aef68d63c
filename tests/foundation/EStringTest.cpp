#include "foundation/EString.h"

#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using Foundation::EString;
using Foundation::EStringList;

namespace {

// Runs a test under one locale and restores the process's locale after it:
// the narrow character set and the case mapping follow LC_CTYPE.
class LocaleFixture : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }
    static bool use(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

private:
    std::string saved_ = std::setlocale(LC_ALL, nullptr);
};

class EStringUtf8Test : public LocaleFixture {};
class EStringNarrowTest : public LocaleFixture {};
class EStringCaseTest : public LocaleFixture {
protected:
    void SetUp() override { ASSERT_TRUE(use("C.UTF-8")); }
};

std::u16string units(std::initializer_list<char16_t> list) {
    return std::u16string(list);
}

TEST_F(EStringUtf8Test, DecodesDropsInvalidBytesAndKeepsSurrogatePairs) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string expected;
        std::string roundTrip; // utf8() of the result
    };
    const Case cases[] = {
        {"ascii", "Radio 1", u"Radio 1", "Radio 1"},
        {"empty", "", u"", ""},
        {"umlaut and sharp s",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Grüße",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"invalid byte in the middle",
         "ab\xFF"
         "cd",
         u"abcd", "abcd"},
        {"stray continuation byte",
         "a\x80"
         "b",
         u"ab", "ab"},
        {"four-byte character",
         "a\xF0\x9F\x98\x80"
         "b",
         units({u'a', 0xD83D, 0xDE00, u'b'}),
         "a\xF0\x9F\x98\x80"
         "b"},
        {"highest code point", "\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
        {"overlong forms",
         "a\xC0\x80\xE0\x80\xAF"
         "b",
         u"ab", "ab"},
        {"encoded surrogate",
         "a\xED\xA0\x80"
         "b",
         u"ab", "ab"},
        {"past U+10FFFF",
         "a\xF4\x90\x80\x80\xF5\x80"
         "b",
         u"ab", "ab"},
        {"sequence cut by ascii",
         "a\xE2\x82"
         "b",
         u"ab", "ab"},
        {"sequence cut by a new lead", "a\xC3\xC3\xBC", u"aü", "a\xC3\xBC"},
        {"sequence cut at the end", "ab\xF0\x9F\x98", u"ab", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EString text = EString::fromUtf8(std::string_view(c.utf8));
        EXPECT_EQ(text.str(), c.expected);
        EXPECT_EQ(text.utf8(), c.roundTrip);
        EXPECT_EQ(EString::fromUtf8(c.utf8.c_str()).str(), c.expected);
    }
}

TEST_F(EStringUtf8Test, EncodingDropsUnpairedSurrogates) {
    EString text(units({u'a', 0xD800, u'b', 0xDC00, u'c', 0xD83D}));
    EXPECT_STREQ(text.toUtf8(), "abc");
    EXPECT_EQ(text.utf8(), "abc");
}

TEST_F(EStringUtf8Test, CachedPointerHoldsTheLastConversion) {
    EString text(u"Stra\u00DFe");
    const char* first = text.toUtf8();
    EXPECT_STREQ(first, "Stra\xC3\x9F"
                        "e");
    text.append(u"!");
    EXPECT_STREQ(text.toUtf8(), "Stra\xC3\x9F"
                                "e!");
    const EString copy = text; // Copies carry the cache along, but it is theirs.
    EXPECT_EQ(copy.str(), text.str());
    EXPECT_TRUE(EString::fromUtf8(static_cast<const char*>(nullptr)).isEmpty());
}

// The narrow set is UTF-8 whatever the locale says, so that a service run
// under LANG=C keeps every letter of a title in its log and file names.
TEST_F(EStringNarrowTest, NarrowIsUtf8UnderEveryLocale) {
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(use(locale));
        const EString fromNarrow("Gr\xC3\xBC\xC3\x9F"
                                 "e \xF0\x9F\x98\x80");
        EXPECT_EQ(fromNarrow.str(), u"Grüße \U0001F600");
        EString text(u"Grüße \U0001F600");
        EXPECT_STREQ(text.toAnsi(), "Gr\xC3\xBC\xC3\x9F"
                                    "e \xF0\x9F\x98\x80");
        EXPECT_EQ(text.ansi(), "Gr\xC3\xBC\xC3\x9F"
                               "e \xF0\x9F\x98\x80");
        EXPECT_STREQ(text.toAnsi(u"\u00E9t\u00E9 \u201Cquoted\u201D"),
                     "\xC3\xA9t\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D");
        EXPECT_EQ(std::u16string(text.fromAnsi("a\xFF"
                                               "b\xC3\xA9")),
                  u"abé");
        EXPECT_EQ(text.str(), u"Grüße \U0001F600"); // The caches never touch the text.
        EXPECT_EQ(EString(static_cast<const char*>(nullptr)).str(), u"");
    }
}

// Titles and headers of stations name no character set: valid UTF-8 is read
// as UTF-8, anything else as Windows-1252, under any locale.
TEST_F(EStringNarrowTest, StationTextIsUtf8ElseWindows1252) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {"ascii", "Artist - Song", u"Artist - Song"},
        {"empty", "", u""},
        {"utf-8 accents", "Beyonc\xC3\xA9 - D\xC3\xA9j\xC3\xA0 vu", u"Beyoncé - Déjà vu"},
        {"utf-8 emoji", "Sunrise \xF0\x9F\x8C\x85 Mix", u"Sunrise \U0001F305 Mix"},
        {"latin-1 accents", "Beyonc\xE9 - D\xE9j\xE0 vu", u"Beyoncé - Déjà vu"},
        {"latin-1 upper half", "\xA0\xA9\xBF\xC0\xD7\xDF\xF7\xFF", u"\u00A0©¿À×ß÷ÿ"},
        {"windows-1252 quotes, dash, euro", "\x93Live\x94 \x96 5\x80 \x85",
         u"\u201CLive\u201D \u2013 5\u20AC \u2026"},
        {"windows-1252 undefined bytes dropped",
         "a\x81"
         "b\x8D"
         "c\x8F"
         "d\x90"
         "e\x9D"
         "f",
         u"abcdef"},
        // Both readings are possible; UTF-8 wins, as it is what the bytes most
        // likely mean.
        {"valid utf-8 that is also latin-1", "Caf\xC3\xA9", u"Café"},
        // One byte that cannot be UTF-8 makes the whole text Windows-1252.
        {"utf-8 with one latin-1 byte", "Caf\xC3\xA9 \xE9", u"CafÃ© é"},
        {"sequence cut at the end", "Caf\xC3", u"CafÃ"},
        {"encoded surrogate", "a\xED\xA0\x80", u"aí\u00A0\u20AC"},
        {"overlong slash", "a\xC0\xAF", u"aÀ¯"},
    };
    for (const char* locale : {"C", "C.UTF-8"}) {
        ASSERT_TRUE(use(locale));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.name);
            EXPECT_EQ(EString::fromUtf8OrWindows1252(c.bytes).str(), c.expected);
        }
    }
}

TEST(EStringTest, WideStringBecomesUtf16) {
    EXPECT_EQ(EString(std::wstring(L"a\u00FC\U0001F600b")).str(),
              units({u'a', 0xFC, 0xD83D, 0xDE00, u'b'}));
    std::wstring invalid = L"a";
    invalid += static_cast<wchar_t>(0x110000);
    invalid += static_cast<wchar_t>(0xD800);
    invalid += L'b';
    EXPECT_EQ(EString(invalid).str(), u"ab");
}

TEST(EStringTest, SplitGivesMaximalRunsWithoutEmptyTokens) {
    struct Case {
        const char16_t* text;
        const char16_t* set;
        std::vector<std::u16string> tokens;
    };
    const Case cases[] = {
        {u"(12,34)", u" (,)", {u"12", u"34"}},
        {u"-32000,-32000", u" (,)", {u"-32000", u"-32000"}},
        {u"", u" (,)", {}},
        {u" ,(,) ", u" (,)", {}},
        {u"a,,b, c ", u" ,", {u"a", u"b", u"c"}},
        {u"whole", u",", {u"whole"}},
        {u"no set", u"", {u"no set"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(EString(c.text).utf8()));
        const EStringList tokens = EString(c.text).split(c.set);
        ASSERT_EQ(tokens.size(), c.tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].str(), c.tokens[i]);
        }
    }
}

TEST(EStringTest, TrimRemovesSetCharactersAtTheEnds) {
    struct Case {
        const char16_t* text;
        const char16_t* set;
        const char16_t* left;
        const char16_t* right;
        const char16_t* both;
    };
    const Case cases[] = {
        {u"  true\r\n", u" \t\n\r", u"true\r\n", u"  true", u"true"},
        {u"    ", u" \t\n\r", u"", u"", u""},
        {u"", u" ", u"", u"", u""},
        {u" #ff00ff", u" #", u"ff00ff", u" #ff00ff", u"ff00ff"},
        {u"a b", u" ", u"a b", u"a b", u"a b"},
        {u" x ", u"", u" x ", u" x ", u" x "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.text).utf8());
        EString left(c.text);
        left.trimLeft(c.set);
        EXPECT_EQ(left.str(), c.left);
        EString right(c.text);
        right.trimRight(c.set);
        EXPECT_EQ(right.str(), c.right);
        EString both(c.text);
        both.trim(c.set);
        EXPECT_EQ(both.str(), c.both);
    }
}

TEST(EStringTest, ReplaceAllNeverRescansInsertedText) {
    struct Case {
        const char16_t* text;
        const char16_t* find;
        const char16_t* replacement;
        const char16_t* expected;
        std::size_t count;
    };
    const Case cases[] = {
        {u"aaa", u"a", u"aa", u"aaaaaa", 3},
        {u"aaaa", u"aa", u"a", u"aa", 2},
        {u"abcabc", u"bc", u"", u"aa", 2},
        {u"abc", u"x", u"y", u"abc", 0},
        {u"abc", u"", u"y", u"abc", 0},
        {u"", u"a", u"b", u"", 0},
        {u"%title%\\%track%", u"%title%", u"Station", u"Station\\%track%", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.text).utf8());
        EString text(c.text);
        EXPECT_EQ(text.replaceAll(c.find, c.replacement), c.count);
        EXPECT_EQ(text.str(), c.expected);
    }
    EString path(u"languages\\lang.english.xml\\");
    EXPECT_EQ(path.replaceChar(u'\\', u'/'), 2U);
    EXPECT_EQ(path.str(), u"languages/lang.english.xml/");
    EXPECT_EQ(path.replaceChar(u'\\', u'/'), 0U);
}

TEST(EStringTest, SearchesReturnPositionsOrNpos) {
    const EString text(u"Radio radio RADIO");
    struct Case {
        const char* name;
        std::size_t found;
        std::size_t expected;
    };
    const Case cases[] = {
        {"find text", text.find(u"radio"), 6},
        {"find text from start", text.find(u"radio", 7), EString::npos},
        {"find text past the end", text.find(u"R", 100), EString::npos},
        {"find char", text.find(u'R'), 0},
        {"find char from start", text.find(u'R', 1), 12},
        {"find missing char", text.find(u'x'), EString::npos},
        {"find last char", text.findLast(u'o'), 10},
        {"find last missing char", text.findLast(u'x'), EString::npos},
        {"find no case", text.findNoCase(u"rAdIo"), 0},
        {"find no case from start", text.findNoCase(u"RADIO", 1), 6},
        {"find no case missing", text.findNoCase(u"tv"), EString::npos},
        {"find last in empty", EString().findLast(u'a'), EString::npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.found, c.expected);
    }
}

TEST(EStringTest, PrefixSuffixAndEquality) {
    const EString text(u"x.pls.pls");
    EXPECT_TRUE(text.endsWith(u".pls"));
    EXPECT_FALSE(EString(u"pls").endsWith(u".pls"));
    EXPECT_TRUE(text.endsWith(u""));
    EXPECT_TRUE(text.startsWith(u"x.p"));
    EXPECT_FALSE(text.startsWith(u"x.pls.pls.pls"));
    EXPECT_TRUE(text.equals(u"x.pls.pls"));
    EXPECT_FALSE(text.equals(u"X.pls.pls"));
    EXPECT_FALSE(text.equals(u"x.pls"));
    EXPECT_TRUE(EString(u"B") < EString(u"a")); // Plain units: upper case first.
    EXPECT_EQ(EString(u"ab") + u"c" + EString(u"d"), EString(u"abcd"));
    EXPECT_EQ((u"x" + EString(u"y")).str(), u"xy");
    EXPECT_EQ(EString(u"abc").substr(1).str(), u"bc");
    EXPECT_EQ(EString(u"abc").substr(1, 1).str(), u"b");
    EXPECT_TRUE(EString(u"abc").substr(5).isEmpty());
}

TEST_F(EStringCaseTest, CompareNoCaseSignComparesTheArgumentWithThisString) {
    struct Case {
        const char16_t* self;
        const char16_t* argument;
        int sign;
    };
    const Case cases[] = {
        {u"Radio", u"rADIO", 0}, {u"b", u"A", -1}, // "a" sorts before "b": negative.
        {u"A", u"b", 1},         {u"abc", u"ABCD", 1}, {u"abcd", u"ABC", -1}, {u"", u"", 0},
        {u"Ärger", u"ärger", 0}, {u"[", u"a", 1}, // Lowered first: 'a' (0x61) is after '[' (0x5B).
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.self).utf8() + " vs " + EString(c.argument).utf8());
        const int result = EString(c.self).compareNoCase(c.argument);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        const int viaString = EString(c.self).compareNoCase(EString(c.argument));
        EXPECT_EQ((viaString > 0) - (viaString < 0), c.sign);
    }
}

TEST_F(EStringCaseTest, ToLowerMapsEachUnitAndLeavesSurrogates) {
    EString text(u"ÄÖÜ ABC Ω \U0001D400");
    text.toLower();
    EXPECT_EQ(text.str(), u"äöü abc ω \U0001D400");
    EXPECT_EQ(EString(u"STRASSE Grüße").findNoCase(u"grÜsse"), EString::npos);
    EXPECT_EQ(EString(u"STRASSE GRÜSSE").findNoCase(u"grüsse"), 8U);
}

// Numeric conversions are handed to the C library: ours must match snprintf
// for the same narrow format.
TEST(EStringFormatTest, NumbersMatchPrintf) {
    const char* const intFormats[] = {"%d",  "%i", "%+05d", "%-6d|", "% d", "%x",   "%#X",
                                      "%#o", "%u", "%.3d",  "%hhd",  "%hd", "%8.4x"};
    const char* const doubleFormats[] = {"%f",  "%.2f", "%10.3e", "%-10g|",
                                         "%+G", "%a",   "%#.0f",  "%08.3f"};
    auto widen = [](const char* narrow) { return EString::fromUtf8(narrow); };
#if defined(__GNUC__)
#pragma GCC diagnostic push
// The formats come from the tables above, each compared with printf.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    for (const char* f : intFormats) {
        SCOPED_TRACE(f);
        for (const int value : {0, 7, -42, 300, 2147483647}) {
            char expected[128];
            std::snprintf(expected, sizeof expected, f, value);
            EXPECT_EQ(EString().format(widen(f).c_str(), value).utf8(), expected);
        }
    }
    for (const char* f : doubleFormats) {
        SCOPED_TRACE(f);
        for (const double value : {0.0, 3.14159, -2.5e-7, 1e300}) {
            char expected[512];
            std::snprintf(expected, sizeof expected, f, value);
            EXPECT_EQ(EString().format(widen(f).c_str(), value).utf8(), expected);
        }
    }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    int dummy = 0;
    char pointer[64];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(&dummy));
    EXPECT_EQ(EString().format(u"%p", static_cast<void*>(&dummy)).utf8(), pointer);
    EXPECT_EQ(EString()
                  .format(u"%lld %llu %zu %zd %ld %jd %td %Lf", -1234567890123LL,
                          18446744073709551615ULL, std::size_t{42}, std::ptrdiff_t{-3}, -5L,
                          std::intmax_t{9}, std::ptrdiff_t{-8}, 1.5L)
                  .str(),
              u"-1234567890123 18446744073709551615 42 -3 -5 9 -8 1.500000");
    EXPECT_EQ(EString().format(u"[%*d|%-*d|%.*f|%*s]", 5, 42, 4, 7, 2, 3.14159, -4, u"ab").str(),
              u"[   42|7   |3.14|ab  ]");
}

TEST(EStringFormatTest, StringsAndCharacters) {
    struct Case {
        EString result;
        const char16_t* expected;
    };
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    const Case cases[] = {
        {EString().format(u"%s and %ls", u"Grüße", u"\U0001F600"), u"Grüße and \U0001F600"},
        {EString().format(u"[%6s|%-6s|%.2s|%8.3s]", u"abc", u"abc", u"abc", u"abcdef"),
         u"[   abc|abc   |ab|     abc]"},
        {EString().format(u"%.3s", unterminated), u"abc"},
        {EString().format(u"%hs|%5hs",
                          "Gr\xC3\xBC\xC3\x9F"
                          "e",
                          "\xC3\xBC"),
         u"Grüße|    ü"},
        {EString().format(u"%c%c%3c%-3c|%lc", 'a', 0xFC, 'b', 'c',
                          static_cast<std::wint_t>(0x1F600)),
         u"aü  bc  |\U0001F600"},
        {EString().format(u"100%% %s", static_cast<const char16_t*>(nullptr)), u"100% (null)"},
        {EString().format(u"%y %"), u"%y %"},
        {EString().format(u"ünïcode %d", 1), u"ünïcode 1"},
        {EString().format(u"%s", u""), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.expected).utf8());
        EXPECT_EQ(c.result.str(), c.expected);
    }
}

TEST(EStringFormatTest, OutputIsCutAt1023Characters) {
    const std::u16string longText(2000, u'x');
    EXPECT_EQ(EString().format(u"%s", longText.c_str()).length(), 1023U);
    EXPECT_EQ(EString().format(u"%2000d", 5).length(), 1023U);
    EXPECT_EQ(EString().format(u"%-2000d|", 5).str(), u"5" + std::u16string(1022, u' '));
    EXPECT_EQ(EString().format(u"%1500s%1500s", u"a", u"b").length(), 1023U);
    EXPECT_EQ(EString().format(u"%.5000f", 1.0).length(), 1023U);
    // A surrogate pair that would straddle the cut is left out whole.
    const std::u16string filler(1022, u'y');
    const EString cut = EString().format(u"%s\U0001F600", filler.c_str());
    EXPECT_EQ(cut.str(), filler);
    const std::u16string exact(1021, u'y');
    EXPECT_EQ(EString().format(u"%s\U0001F600z", exact.c_str()).str(), exact + u"\U0001F600");
}

TEST(EStringFormatTest, FormatReplacesTheTextAndReturnsTheString) {
    EString text(u"old");
    EString& same = text.format(u"%d-%s", 7, u"new");
    EXPECT_EQ(&same, &text);
    EXPECT_EQ(text.str(), u"7-new");
}

} // namespace
