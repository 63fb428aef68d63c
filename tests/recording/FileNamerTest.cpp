#include "recording/FileNamer.h"

#include "recording/RecordingFile.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/foundation/ScratchFolder.h"

#include <clocale>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Foundation::EString;
using Recording::FileNamer;

EString text(const std::string& utf8) {
    return EString::fromUtf8(utf8);
}

// Only station and track matter to the namer.
class FakeMeta final : public Player::StreamMeta {
public:
    EString station;
    EString track;

    void setCurrentSource(const EString&) override {}
    void setStationTitle(const EString& title) override { station = title; }
    void setStationUrl(const EString&) override {}
    void setTrackTitle(const EString& title) override { track = title; }
    void setBitrate(int) override {}
    void setStreamType(int) override {}
    void streamStarted() override {}
    void setFormat(int, int) override {}
    [[nodiscard]] EString currentSource() const override { return {}; }
    [[nodiscard]] EString stationTitle() const override { return station; }
    [[nodiscard]] EString stationUrl() const override { return {}; }
    [[nodiscard]] EString trackTitle() const override { return track; }
    [[nodiscard]] int bitrate() const override { return 0; }
    [[nodiscard]] int streamType() const override { return 0; }
    [[nodiscard]] int sampleRate() const override { return 0; }
    [[nodiscard]] int channels() const override { return 0; }
    void addObserver(Player::MetaObserver*) override {}
    void removeObserver(Player::MetaObserver*) override {}
};

// 2010-11-20 12:00:00 UTC: the same date in every time zone within 11 hours.
constexpr std::int64_t kNoon = 1290254400;

class FileNamerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.valid());
        settings.setString(u"Recording/TimeFormat", u"%H%M%S");
        settings.setString(u"Recording/DateFormat", u"%Y%m%d");
        namer.setBaseFolder(text(scratch.file("")));
        namer.setExtension(u"mp3");
        namer.setClock([] { return kNoon; });
    }

    // The path below the scratch folder.
    std::string relative(const EString& path) const {
        const std::string base = namer.baseFolder().utf8();
        const std::string full = path.utf8();
        return full.compare(0, base.size(), base) == 0 ? full.substr(base.size()) : "!" + full;
    }

    ScratchFolder scratch;
    FakeMeta meta;
    Foundation::EConfig settings;
    std::recursive_mutex settingsLock;
    FileNamer namer{meta, SharedSettings{settings, settingsLock}};
};

TEST_F(FileNamerTest, BaseFolderEndsInExactlyOneSeparator) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {{u"rec", u"rec/"},
                                                                 {u"rec/", u"rec/"},
                                                                 {u"rec\\", u"rec/"},
                                                                 {u"rec/\\//", u"rec/"},
                                                                 {u"a\\b\\c", u"a/b/c/"},
                                                                 {u"/srv/rec", u"/srv/rec/"},
                                                                 {u"/", u"/"},
                                                                 {u"", u"./"}};
    for (const auto& [folder, expected] : cases) {
        SCOPED_TRACE(EString(folder).utf8());
        namer.setBaseFolder(folder);
        EXPECT_EQ(namer.baseFolder(), EString(expected));
    }
}

TEST_F(FileNamerTest, PatternsFillStationTrackAndTimes) {
    struct Case {
        const char16_t* pattern;
        const char* station;
        const char* track;
        const char* expected; // below the base folder
    };
    const Case cases[] = {
        {u"%title%\\%track%", "Jazz/FM", "A: B", "Jazz_FM/A_ B.mp3"},
        {u"%title%/%track%", "Jazz FM", "", "Jazz FM/untitled.mp3"},
        {u"%station% - %songname%", "S", "T", "S - T.mp3"},
        {u"%station%%title%%track%%songname%", "S", "T", "SSTT.mp3"},
        {u"%title%\\%track%", "a\"*<>?|b", "c\\d\te\x1f", "a______b/c_d_e_.mp3"},
        {u"%date% %track%", "S", "Song", "20101120 Song.mp3"},
        {u"%unix%", "S", "T", "1290254400.mp3"},
        {u"  %track%  ", "S", "T", "T.mp3"},
        {u"%track%", "S", "Ünïcödé ☕ 音楽", "Ünïcödé ☕ 音楽.mp3"},
        {u"no placeholders", "S", "T", "no placeholders.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EString(c.pattern).utf8());
        namer.setPattern(c.pattern);
        meta.station = text(c.station);
        meta.track = text(c.track);
        EXPECT_EQ(relative(namer.fullPath()), c.expected);
    }
    namer.setPattern(u"%title%\\%track%");
    meta.station = u"Jazz/FM";
    meta.track = u"";
    EXPECT_EQ(namer.trackName(), EString(u"Jazz_FM\\untitled"));
}

// Names from the stream never lead out of the recording folder or up a level.
TEST_F(FileNamerTest, DotsAndSeparatorsInNamesStayInsideTheFolder) {
    struct Case {
        const char16_t* pattern;
        const char* station;
        const char* track;
        const char* expected;
    };
    const Case cases[] = {
        {u"%title%\\%track%", "..", "..", "__/__.mp3"},
        {u"%title%\\%track%", ".", "...", "_/___.mp3"},
        {u"%title%\\%track%", "../..", "../../etc/passwd", ".._../.._.._etc_passwd.mp3"},
        {u"%title%%track%\\x", ".", ".", "__/x.mp3"},
        {u"%track%", "S", "/abs\\olute:", "_abs_olute_.mp3"},
        {u"%title%\\%track%", "..hidden", "a..b", "..hidden/a..b.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        namer.setPattern(c.pattern);
        meta.station = text(c.station);
        meta.track = text(c.track);
        const EString path = namer.fullPath();
        EXPECT_EQ(relative(path), c.expected);
        ASSERT_TRUE(FileNamer::createFolders(path));
        const auto canonical = std::filesystem::weakly_canonical(path.utf8()).string();
        EXPECT_EQ(canonical.rfind(scratch.file(""), 0), 0u) << canonical;
    }
}

TEST_F(FileNamerTest, ExistingNamesGetACounter) {
    namer.setPattern(u"%track%");
    meta.track = u"Song";
    const char* expected[] = {"Song.mp3", "Song [1].mp3", "Song [2].mp3"};
    for (const char* name : expected) {
        const EString path = namer.fullPath();
        EXPECT_EQ(relative(path), name);
        std::fclose(std::fopen(path.utf8().c_str(), "wb"));
    }
    // A folder of that name counts as taken too.
    meta.track = u"Folder";
    ASSERT_EQ(mkdir(scratch.file("Folder.mp3").c_str(), 0755), 0);
    EXPECT_EQ(relative(namer.fullPath()), "Folder [1].mp3");
}

TEST_F(FileNamerTest, FormatsAreReadEachTimeAPathIsBuilt) {
    namer.setPattern(u"%date%_%track%");
    meta.track = u"T";
    settings.setString(u"Recording/DateFormat", u"%Y-%m-%d");
    EXPECT_EQ(relative(namer.fullPath()), "2010-11-20_T.mp3");
    settings.setString(u"Recording/DateFormat", u"%d.%m.%Y");
    EXPECT_EQ(relative(namer.fullPath()), "20.11.2010_T.mp3");
    // An empty result and a result longer than any buffer of ours.
    settings.setString(u"Recording/DateFormat", u"");
    EXPECT_EQ(relative(namer.fullPath()), "_T.mp3");
    namer.setPattern(u"%time%");
    std::u16string huge;
    for (int i = 0; i < 2000; ++i) {
        huge += u"%Y";
    }
    settings.setString(u"Recording/TimeFormat", EString(huge));
    const std::string name = relative(namer.fullPath());
    EXPECT_LE(name.size(), 255u);
}

TEST_F(FileNamerTest, LongNamesAreCutBeforeTheExtension) {
    namer.setBaseFolder(u"/rec");
    namer.setPattern(u"%track%");
    meta.track = EString(std::u16string(300, u'x') + u"  ");
    // 254 - 5 for the base folder "/rec/", blanks at the cut removed.
    EXPECT_EQ(namer.fullPath(), EString(u"/rec/" + std::u16string(249, u'x') + u".mp3"));
    meta.track = EString(std::u16string(244, u'x') + u"     yy");
    EXPECT_EQ(namer.fullPath(), EString(u"/rec/" + std::u16string(244, u'x') + u".mp3"));

    // Here a name may take 255 bytes: a long title in a script of three-byte
    // characters is cut to fit, counter included, and the file can be made.
    namer.setBaseFolder(text(scratch.file("")));
    meta.track = EString(std::u16string(200, u'音'));
    for (const char* counter : {".mp3", " [1].mp3", " [2].mp3"}) {
        const EString path = namer.fullPath();
        const std::string last = std::filesystem::path(path.utf8()).filename().string();
        EXPECT_LE(last.size(), 255u);
        EXPECT_TRUE(last.ends_with(counter)) << last;
        std::FILE* file = std::fopen(path.utf8().c_str(), "wb");
        ASSERT_NE(file, nullptr) << path.utf8();
        std::fclose(file);
    }
    // A cut never leaves half of a surrogate pair.
    const EString safe = FileNamer::makeSafe(EString(std::u16string(258, u'a') + u"😀"));
    EXPECT_EQ(safe.length(), 258u);
}

// File names are written as UTF-8 whatever the locale says: under LANG=C a
// title keeps its accents and emoji, and a date format in another script
// passes through strftime unchanged.
class FileNamerLocaleTest : public FileNamerTest,
                            public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        FileNamerTest::SetUp();
        ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr);
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_ = std::setlocale(LC_ALL, nullptr);
};

TEST_P(FileNamerLocaleTest, NamesAreTheUtf8OfTheTitles) {
    struct Case {
        const char16_t* pattern;
        const char16_t* station;
        const char16_t* track;
        const char* expected; // the bytes below the base folder
    };
    const Case cases[] = {
        {u"%title%\\%track%", u"Radio Café", u"Beyoncé - Déjà vu",
         "Radio Caf\xC3\xA9/Beyonc\xC3\xA9 - D\xC3\xA9j\xC3\xA0 vu.mp3"},
        {u"%title%\\%track%", u"Radio Café", u"Sunrise \U0001F305 Mix",
         "Radio Caf\xC3\xA9/Sunrise \xF0\x9F\x8C\x85 Mix.mp3"},
        {u"%track%", u"S", u"\u201CQuoted\u201D \u2013 Live",
         "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x93 Live.mp3"},
        {u"%track%", u"S", u"Caf\u00C3\u00A9", "Caf\xC3\x83\xC2\xA9.mp3"},
        {u"%date% %track%", u"S", u"\u97F3\u697D",
         "2010\xE5\xB9\xB4"
         "11\xE6\x9C\x88 \xE9\x9F\xB3\xE6\xA5\xBD.mp3"},
    };
    settings.setString(u"Recording/DateFormat", u"%Y年%m月");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        namer.setPattern(c.pattern);
        meta.station = c.station;
        meta.track = c.track;
        const EString path = namer.fullPath();
        EXPECT_EQ(relative(path), c.expected);
        // The file the recorder opens has exactly that name on the disk.
        ASSERT_TRUE(FileNamer::createFolders(path));
        Recording::RecordingFile file;
        ASSERT_TRUE(file.open(path)) << file.errorText().utf8();
        ASSERT_TRUE(file.write("x", 1));
        file.close();
        EXPECT_TRUE(std::filesystem::exists(scratch.file(c.expected)));
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, FileNamerLocaleTest, ::testing::Values("C", "C.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& locale) {
                             return std::string(locale.index == 0 ? "C" : "CUtf8");
                         });

TEST_F(FileNamerTest, CreatesMissingFoldersButNotARelativeFirstOne) {
    EXPECT_TRUE(FileNamer::createFolders(text(scratch.file("a/b\\c/file.mp3"))));
    struct stat info {};
    EXPECT_EQ(stat(scratch.file("a/b/c").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(FileNamer::createFolders(text(scratch.file("a/b/c/other.mp3"))));

    // A file where a folder should be.
    std::fclose(std::fopen(scratch.file("plain").c_str(), "wb"));
    EXPECT_FALSE(FileNamer::createFolders(text(scratch.file("plain/x/file.mp3"))));

    // One relative name with no parent: not created, as the folder text was
    // never resolved.
    const std::string name = "kestrova-namer-relative-" + std::to_string(getpid());
    EXPECT_FALSE(FileNamer::createFolders(text(name + "/file.mp3")));
    EXPECT_NE(stat(name.c_str(), &info), 0);
    EXPECT_FALSE(FileNamer::createFolders(u"file.mp3"));
}

} // namespace
