#include "ui/CommandLine.h"

#include "ui/QtText.h"

#include <gtest/gtest.h>

namespace {

using Foundation::EString;
using Foundation::EStringList;

std::vector<std::string> utf8(const EStringList& tokens) {
    std::vector<std::string> out;
    for (const EString& token : tokens) {
        out.push_back(token.utf8());
    }
    return out;
}

struct SplitCase {
    const char* name;
    const char16_t* line;
    bool dropFirst;
    std::vector<std::string> expected;
};

const SplitCase kSplitCases[] = {
    {"quoted program path with spaces, one address",
     u"\"C:\\Program Files\\Kestrova\\kestrova.exe\" http://127.0.0.1:8000/live",
     true,
     {"http://127.0.0.1:8000/live"}},
    {"quoted argument keeps its spaces", u"prog \"a b  c\" next", true, {"a b  c", "next"}},
    {"empty quotes give an empty token", u"prog \"\" http://x/", true, {"", "http://x/"}},
    {"unquoted one-character word skipped", u"prog x http://x/ y", true, {"http://x/"}},
    {"quoted one-character word kept", u"prog \"x\"", true, {"x"}},
    {"two spaces give no empty token", u"prog  one  two", true, {"one", "two"}},
    {"dropFirst on an empty list", u"", true, {}},
    {"dropFirst when only skipped words", u"a b", true, {}},
    {"without dropFirst the program stays", u"prog one", false, {"prog", "one"}},
    {"last token of one character skipped", u"prog ab c", false, {"prog", "ab"}},
    {"characters kept unchanged", u"prog a\\b\tc", false, {"prog", "a\\b\tc"}},
    {"quote after a word drops the word", u"prog a\\\"b", false, {"prog"}},
    {"quote directly after a word opens a token", u"ab\"c d\"", false, {"c d"}},
    {"unclosed quote runs to the end", u"prog \"open end", false, {"prog", "open end"}},
};

TEST(CommandLineTest, SplitsAsTheProgramReadsItsArguments) {
    for (const SplitCase& c : kSplitCases) {
        EXPECT_EQ(utf8(UI::splitCommandLine(EString(c.line), c.dropFirst)), c.expected) << c.name;
    }
}

struct JoinCase {
    const char* name;
    QStringList arguments;
    std::string line;
    std::vector<std::string> addresses; // split again, program path dropped
};

TEST(CommandLineTest, JoinedArgumentsSplitBackIntoTheAddresses) {
    const JoinCase cases[] = {
        {"plain addresses",
         {"/usr/bin/kestrova", "http://127.0.0.1/a.pls", "mms://host/b"},
         "/usr/bin/kestrova http://127.0.0.1/a.pls mms://host/b",
         {"http://127.0.0.1/a.pls", "mms://host/b"}},
        {"program path with a space",
         {"/opt/my radio/kestrova", "http://x/"},
         "\"/opt/my radio/kestrova\" http://x/",
         {"http://x/"}},
        {"argument with spaces",
         {"/k", "/music/my list.m3u"},
         "/k \"/music/my list.m3u\"",
         {"/music/my list.m3u"}},
        {"empty argument", {"/k", "", "http://x/"}, "/k \"\" http://x/", {"", "http://x/"}},
        {"one-character argument still skipped",
         {"/k", "x", "http://x/"},
         "/k x http://x/",
         {"http://x/"}},
        {"only the program", {"/k"}, "/k", {}},
        {"non-ASCII kept",
         {"/k", "http://x/räd io"},
         "/k \"http://x/räd io\"",
         {"http://x/räd io"}},
    };
    for (const JoinCase& c : cases) {
        const EString line = UI::joinArguments(c.arguments);
        EXPECT_EQ(line.utf8(), c.line) << c.name;
        EXPECT_EQ(utf8(UI::splitCommandLine(line, true)), c.addresses) << c.name;
    }
}

// A double quote has no escape in this syntax: it is passed on as it is and
// closes or opens a quoted part there, so the argument comes back in pieces
// (and a word that a quote follows is lost).
TEST(CommandLineTest, DoubleQuoteInsideAnArgumentDoesNotRoundTrip) {
    const EString line = UI::joinArguments({"/k", "say\"hi there\"x"});
    EXPECT_EQ(line.utf8(), "/k \"say\"hi there\"x\"");
    EXPECT_EQ(utf8(UI::splitCommandLine(line, true)), (std::vector<std::string>{"say", "hi", "x"}));
}

} // namespace
