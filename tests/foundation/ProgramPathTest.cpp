#include "foundation/ProgramPath.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using Foundation::EString;

namespace {

// A program folder in a fresh temporary directory that holds a "languages"
// folder and one file; the previous program folder comes back afterwards.
class ProgramPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestrova-path-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(fs::path(root_) / "languages");
        fs::create_directory(fs::path(root_) / "ü folder");
        std::FILE* file = std::fopen((fs::path(root_) / "kestrova.xml").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        Foundation::setProgramFolder(EString::fromUtf8(root_));
    }

    void TearDown() override {
        Foundation::setProgramFolder(previous_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string root_;

private:
    EString previous_ = Foundation::programFolder();
};

TEST_F(ProgramPathTest, ResolvesRelativePathsInsideTheProgramFolder) {
    struct Case {
        const char* path;
        std::string expected; // Appended to the program folder when relative.
        bool relative;
    };
    const Case cases[] = {
        {"kestrova.xml", "/kestrova.xml", true},
        {"languages", "/languages/", true},
        {"languages/", "/languages/", true},
        {"languages\\", "/languages/", true},
        {"languages\\lang.english.xml", "/languages/lang.english.xml", true},
        {"plugins", "/plugins", true}, // Missing folders get no separator.
        {"\xC3\xBC folder", "/\xC3\xBC folder/", true},
        {"", "/", true},
        {"/nonexistent-kestrova/a\\b", "/nonexistent-kestrova/a/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string expected = c.relative ? root_ + c.expected : c.expected;
        EXPECT_EQ(Foundation::resolveProgramPath(EString::fromUtf8(c.path)).utf8(), expected);
    }
    EXPECT_EQ(Foundation::resolveProgramPath(EString::fromUtf8(root_)).utf8(), root_ + "/");
}

TEST_F(ProgramPathTest, FolderWithTrailingSeparatorIsJoinedOnce) {
    Foundation::setProgramFolder(EString::fromUtf8(root_ + "/"));
    EXPECT_EQ(Foundation::resolveProgramPath(EString(u"kestrova.xml")).utf8(),
              root_ + "/kestrova.xml");
    EXPECT_EQ(Foundation::programFolder().utf8(), root_ + "/");
}

TEST(ProgramPathHelpers, NativePathTurnsBackslashesIntoSlashes) {
    EXPECT_EQ(Foundation::nativePath(EString(u"%title%\\%track%")).str(), u"%title%/%track%");
    EXPECT_EQ(Foundation::nativePath(EString(u"/already/native")).str(), u"/already/native");
    EXPECT_EQ(Foundation::nativePath(EString()).str(), u"");
}

// Until the core sets it, the program folder is the executable's folder. Run
// in a freshly started copy of this program so no other test has set it yet.
TEST(ProgramPathDeathTest, DefaultsToTheExecutablesFolder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EXIT(
        {
            const bool same = Foundation::programFolder().utf8() == expected;
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
