// kestrova-cli against a station of the old kind that sends its name and
// titles as raw bytes in whatever character set it has (Latin-1,
// Windows-1252, UTF-8): the log lines and the names of the recorded files are
// exactly the UTF-8 of what it meant, under LANG=C as under C.UTF-8.
#include "foundation/EConfig.h"
#include "settings/SettingsKeys.h"
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/IcyStation.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using CliTests::RunningCli;
using TestSupport::IcyStation;
using TestSupport::MediaKind;

namespace {

namespace fs = std::filesystem;
constexpr std::size_t npos = std::string::npos;
constexpr const char* kOpenedPrefix = "Recording to ";

// The station's icy-name in Latin-1, and how it must show.
constexpr const char* kNameBytes = "Radio Caf\xE9";
constexpr const char* kNameShown = "Radio Caf\xC3\xA9";

struct TitleCase {
    const char* name;
    std::string bytes; // as the station sends them
    std::string shown; // the log line's text and the file's name, in UTF-8
};

const TitleCase kTitles[] = {
    {"latin-1", "Beyonc\xE9 - D\xE9j\xE0 vu", "Beyonc\xC3\xA9 - D\xC3\xA9j\xC3\xA0 vu"},
    {"utf-8 emoji", "Sunrise \xF0\x9F\x8C\x85 Mix", "Sunrise \xF0\x9F\x8C\x85 Mix"},
    {"windows-1252 quotes", "\x93Quoted\x94 \x96 Live",
     "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x93 Live"},
    {"utf-8 accents", "Se\xC3\xB1orita \xE2\x80\x93 Caf\xC3\xA9",
     "Se\xC3\xB1orita \xE2\x80\x93 Caf\xC3\xA9"},
    {"invalid utf-8", "Caf\xC3\xA9 \xFF", "Caf\xC3\x83\xC2\xA9 \xC3\xBF"},
};

struct RunCase {
    const char* name;
    const char* locale; // LANG and LC_ALL of kestrova-cli
    MediaKind kind;     // MP3 is read by the module itself, AAC through FFmpeg
};

void PrintTo(const RunCase& run, std::ostream* out) {
    *out << run.name;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class TitleCharsetCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.valid());
        recordings = scratch.file("rec");
        fs::create_directories(recordings);
        configDir = scratch.file("config");
        fs::create_directories(configDir);
        Foundation::EConfig settings;
        settings.setString(Keys::RecPath, Foundation::EString::fromUtf8(recordings));
        ASSERT_TRUE(settings.save(Foundation::EString::fromUtf8(configDir + "/kestrova.xml")));
    }

    ScratchFolder scratch;
    std::string recordings;
    std::string configDir;
};

class TitleCharsetRun : public TitleCharsetCli, public ::testing::WithParamInterface<RunCase> {};

TEST_P(TitleCharsetRun, NameAndTitlesShowAndNameFilesInUtf8) {
    const RunCase& run = GetParam();
    const TestSupport::MediaFile& media = TestSupport::stationMedia(run.kind);
    ASSERT_TRUE(media.ok());
    IcyStation station;
    station.setTitle(kTitles[0].bytes);
    IcyStation::Options options;
    options.media = media.bytes;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    options.name = kNameBytes;
    ASSERT_TRUE(station.start(options));

    RunningCli cli;
    const std::string locale = run.locale;
    ASSERT_TRUE(
        cli.start({"--config-dir", configDir, "--seconds", "600", "--record", station.url("/live")},
                  {"SDL_AUDIODRIVER=dummy", "LANG=" + locale, "LC_ALL=" + locale}));
    ASSERT_NE(cli.waitForText(kNameShown), npos) << cli.output();

    const std::string folder = recordings + "/" + kNameShown + "/";
    std::vector<std::string> expected;
    // The file of a new title may open before or after its log line.
    std::size_t titleLine = 0;
    std::size_t openedLine = 0;
    for (std::size_t i = 0; i < std::size(kTitles); ++i) {
        const TitleCase& title = kTitles[i];
        SCOPED_TRACE(title.name);
        if (i > 0) {
            // A second of stream per file.
            ASSERT_TRUE(station.waitAudioSent(station.audioSent() + media.byteRate));
            station.setTitle(title.bytes);
        }
        titleLine = cli.waitForText(title.shown, titleLine);
        ASSERT_NE(titleLine, npos) << cli.output();
        // AAC is saved as received.
        expected.push_back(folder + title.shown +
                           (run.kind == MediaKind::AacAdts ? ".aac" : ".mp3"));
        openedLine = cli.waitForText(kOpenedPrefix + expected.back(), openedLine);
        ASSERT_NE(openedLine, npos) << cli.output();
    }
    ASSERT_TRUE(station.waitAudioSent(station.audioSent() + media.byteRate));
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    std::vector<std::string> opened;
    for (const std::string& text : cli.texts()) {
        if (startsWith(text, kOpenedPrefix)) {
            opened.push_back(text.substr(std::string(kOpenedPrefix).size()));
        }
    }
    EXPECT_EQ(opened, expected) << cli.output();
    // The names on the disk are those bytes, and nothing else was made.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(recordings)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
            EXPECT_GT(entry.file_size(), 0u) << entry.path();
        }
    }
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

// Icecast passes the bytes of the admin call's title on as they are when no
// charset is named: a Latin-1 and an emoji title through a real server.
TEST_F(TitleCharsetCli, IcecastTitlesUnderC) {
    TestSupport::LocalStation station;
    TestSupport::StationSource* source = CliTests::startMp3Station(station, "/tone.mp3");
    ASSERT_NE(source, nullptr) << station.error();
    const std::uint32_t byteRate = TestSupport::stationMedia(MediaKind::Mp3).byteRate;
    ASSERT_TRUE(station.setTitle("/tone.mp3", kTitles[0].bytes));

    RunningCli cli;
    ASSERT_TRUE(cli.start(
        {"--config-dir", configDir, "--seconds", "600", "--record", station.url("/tone.mp3")},
        {"SDL_AUDIODRIVER=dummy", "LANG=C", "LC_ALL=C"}));
    const std::string folder = recordings + "/" + CliTests::kStationName + "/";
    std::size_t titleLine = 0;
    std::size_t openedLine = 0;
    for (const std::size_t i : {0u, 1u}) {
        const TitleCase& title = kTitles[i];
        SCOPED_TRACE(title.name);
        if (i > 0) {
            ASSERT_TRUE(source->waitPushed(source->pushedSize() + byteRate));
            ASSERT_TRUE(station.setTitle("/tone.mp3", title.bytes));
        }
        titleLine = cli.waitForText(title.shown, titleLine);
        ASSERT_NE(titleLine, npos) << cli.output();
        openedLine = cli.waitForText(kOpenedPrefix + folder + title.shown + ".mp3", openedLine);
        ASSERT_NE(openedLine, npos) << cli.output();
    }
    EXPECT_EQ(cli.stop(), 0) << cli.output();
    // Named once complete.
    for (const std::size_t i : {0u, 1u}) {
        EXPECT_TRUE(fs::exists(folder + kTitles[i].shown + ".mp3")) << kTitles[i].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, TitleCharsetRun,
                         ::testing::Values(RunCase{"Mp3UnderC", "C", MediaKind::Mp3},
                                           RunCase{"Mp3UnderCUtf8", "C.UTF-8", MediaKind::Mp3},
                                           RunCase{"AacUnderC", "C", MediaKind::AacAdts}),
                         [](const ::testing::TestParamInfo<RunCase>& run) {
                             return std::string(run.param.name);
                         });

} // namespace
