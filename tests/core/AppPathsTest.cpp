#include "core/AppPaths.h"

#include "core/SettingDefaults.h"
#include "foundation/EConfig.h"
#include "foundation/ProgramPath.h"
#include "settings/SettingsKeys.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;
using Foundation::EString;

namespace {

// A program folder of the test's own; the install's data folder is the build
// tree's, which holds the shipped language files.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = Foundation::programFolder();
        char pattern[] = "/tmp/kestrova-datafile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        Foundation::setProgramFolder(EString::fromUtf8(root_));
    }

    void TearDown() override {
        Foundation::setProgramFolder(previous_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    EString previous_;
    std::string root_;
};

// Settings written before "/" became the separator keep working: both forms
// find the same file, in the program folder first, else in the install's.
TEST_F(DataFileTest, StoredPathsResolveWithEitherSeparator) {
    const std::string installed =
        AppPaths::installDataFolder().utf8() + "/languages/lang.english.xml";
    ASSERT_TRUE(fs::exists(installed)) << installed;
    const std::string own = root_ + "/languages/lang.english.xml";
    struct Case {
        const char16_t* stored;
        bool ownCopy;
        std::string expected;
    };
    const Case cases[] = {
        {u"languages/lang.english.xml", false, installed},
        {u"languages\\lang.english.xml", false, installed},
        {u"languages/lang.english.xml", true, own},
        {u"languages\\lang.english.xml", true, own},
        // Found nowhere: the program folder's path, for the caller to report.
        {u"languages\\lang.missing.xml", true, root_ + "/languages/lang.missing.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.stored).utf8());
        std::error_code ignored;
        fs::remove_all(root_ + "/languages", ignored);
        if (c.ownCopy) {
            fs::create_directory(root_ + "/languages");
            std::ofstream(own) << "<Kestrova/>";
        }
        EXPECT_EQ(AppPaths::findDataFile(c.stored).utf8(), c.expected);
    }
}

// Fresh settings store their relative paths with "/", the separator of every
// platform the program runs on.
TEST(SettingDefaults, RelativePathsAndPatternsUseSlashes) {
    Foundation::EConfig store;
    registerSettingDefaults(store, u"/tmp/recorded");
    EXPECT_EQ(store.getString(Keys::LanguageFile).utf8(), "languages/lang.english.xml");
    EXPECT_EQ(store.getString(Keys::RecFilePattern).utf8(), "%title%/%track%");
}

} // namespace
