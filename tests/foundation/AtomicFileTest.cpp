#include "foundation/AtomicFile.h"

#include "ScratchFolder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Foundation::EString;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.valid()); }

    static unsigned modeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0);
        return info.st_mode & 07777U;
    }

    ScratchFolder folder;
};

TEST_F(AtomicFileTest, CreatesAndReplacesWithTheGivenMode) {
    struct Case {
        std::string bytes;
        unsigned mode;
    };
    const Case cases[] = {
        {"first", Foundation::kFileModePrivate},
        {std::string("second\0with nul\r\n", 17), Foundation::kFileModeShared},
        {"", Foundation::kFileModePrivate},
        {std::string(3 << 20, 'x'), Foundation::kFileModePrivate},
    };
    const std::string target = folder.file("kestrova.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        ASSERT_TRUE(Foundation::writeFileAtomically(EString::fromUtf8(target), c.bytes, c.mode));
        EXPECT_EQ(readWholeFile(target), c.bytes);
        EXPECT_EQ(modeOf(target), c.mode);
        EXPECT_EQ(folder.listing(), std::vector<std::string>{"kestrova.xml"});
    }
}

TEST_F(AtomicFileTest, RawBufferForm) {
    const std::string target = folder.file("b.bin");
    const unsigned char bytes[] = {0, 1, 2, 255};
    ASSERT_TRUE(Foundation::writeFileAtomically(EString::fromUtf8(target), bytes, sizeof bytes));
    EXPECT_EQ(readWholeFile(target), std::string("\0\1\2\xff", 4));
    ASSERT_TRUE(Foundation::writeFileAtomically(EString::fromUtf8(target), nullptr, 0));
    EXPECT_EQ(readWholeFile(target), "");
}

TEST_F(AtomicFileTest, MissingFolderFails) {
    const std::string target = folder.file("missing/kestrova.xml");
    EXPECT_FALSE(Foundation::writeFileAtomically(EString::fromUtf8(target), "x"));
    EXPECT_TRUE(folder.listing().empty());
}

TEST_F(AtomicFileTest, TargetThatCannotBeReplacedStaysAndNoTemporaryRemains) {
    // A folder in the target's place makes the final rename fail after the
    // temporary file was written in full.
    const std::string target = folder.file("kestrova.xml");
    std::filesystem::create_directory(target);
    writeWholeFile(target + "/inside", "kept");
    EXPECT_FALSE(Foundation::writeFileAtomically(EString::fromUtf8(target), "new content"));
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"kestrova.xml"});
    EXPECT_EQ(readWholeFile(target + "/inside"), "kept");
}

// Lowers the file size limit of this process for one scope, so that writes
// fail the way they do on a full disk; SIGXFSZ is ignored meanwhile so the
// failure arrives as an error code. Root is not exempt from this limit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    [[nodiscard]] bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
    const std::string target = folder.file("kestrova.xml");
    writeWholeFile(target, "old content");
    bool written = true;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        written =
            Foundation::writeFileAtomically(EString::fromUtf8(target), std::string(1 << 20, 'n'));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(readWholeFile(target), "old content");
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"kestrova.xml"});
}

TEST_F(AtomicFileTest, SymbolicLinkIsKeptAndItsFileReplaced) {
    std::filesystem::create_directory(folder.file("real"));
    const std::string real = folder.file("real/settings.xml");
    const std::string link = folder.file("kestrova.xml");
    writeWholeFile(real, "old");
    std::filesystem::create_symlink(real, link);

    ASSERT_TRUE(Foundation::writeFileAtomically(EString::fromUtf8(link), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readWholeFile(real), "new");
}

// What a writer killed before its rename leaves: its own old leftovers go,
// anything that may be another writer's file in flight or not ours stays.
TEST_F(AtomicFileTest, WriteRemovesItsOwnOrphanedTemporariesOnly) {
    const auto twoHoursAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    const struct {
        const char* name;
        bool aged;
        bool kept;
    } leftovers[] = {
        {".kestrova.xml.tmp-a1B2c3", true, false},
        {".kestrova.xml.tmp-d4E5f6", false, true}, // may be in flight
        {".favorites.xml.tmp-a1B2c3", true, true}, // another file's
        {".kestrova.xml.tmp-a1B2c3d", true, true}, // not a temporary name
    };
    for (const auto& leftover : leftovers) {
        writeWholeFile(folder.file(leftover.name), "partial");
        if (leftover.aged) {
            std::filesystem::last_write_time(folder.file(leftover.name), twoHoursAgo);
        }
    }
    ASSERT_TRUE(
        Foundation::writeFileAtomically(EString::fromUtf8(folder.file("kestrova.xml")), "new"));
    for (const auto& leftover : leftovers) {
        EXPECT_EQ(std::filesystem::exists(folder.file(leftover.name)), leftover.kept)
            << leftover.name;
    }
    EXPECT_EQ(readWholeFile(folder.file("kestrova.xml")), "new");
}

TEST_F(AtomicFileTest, PathWithoutFileNameFails) {
    EXPECT_FALSE(Foundation::writeFileAtomically(EString::fromUtf8(folder.file("") + "/"), "x"));
    EXPECT_FALSE(Foundation::writeFileAtomically(EString(), "x"));
    EXPECT_TRUE(folder.listing().empty());
}

} // namespace
