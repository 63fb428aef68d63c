// kestrova-cli moving from one source of a station to the next: a track title
// belongs to the source that sent it, in the log and in the names of the
// recorded files.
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
#include <string>
#include <vector>

using CliTests::RunningCli;
using TestSupport::IcyStation;
using TestSupport::MediaFile;
using TestSupport::MediaKind;

namespace {

namespace fs = std::filesystem;
constexpr std::size_t npos = std::string::npos;
constexpr const char* kOpenedPrefix = "Recording to ";
constexpr const char* kSecondName = "Second Station";
constexpr const char* kSecondTitle = "Second Source Song";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// "artist - title" of every logical stream of the chained Ogg file, as the
// log shows them.
std::vector<std::string> oggTitles(const MediaFile& media) {
    std::vector<std::string> titles;
    for (const TestSupport::OggPart& part : media.oggParts) {
        titles.push_back(part.artist + " - " + part.title);
    }
    return titles;
}

bool namesAnyOf(const std::string& text, const std::vector<std::string>& titles) {
    return std::any_of(titles.begin(), titles.end(),
                       [&](const std::string& title) { return text.find(title) != npos; });
}

// The first source is a chained Ogg stream on icecast2 whose comments carry
// the titles; the second an AAC station of the old kind that starts with an
// empty StreamTitle. The first source goes away, the player fails over, and
// from then on neither the log nor a recorded file names an Ogg title. The
// second source's own title shows, an empty StreamTitle clears it (no empty
// line; the same title after it is news again).
TEST(SourceTitles, TheNextSourceStartsWithoutTheTitleOfTheOneBefore) {
    const MediaFile& ogg = TestSupport::stationMedia(MediaKind::ChainedOgg);
    const MediaFile& aac = TestSupport::stationMedia(MediaKind::AacAdts);
    ASSERT_TRUE(ogg.ok());
    ASSERT_TRUE(aac.ok());
    const std::vector<std::string> firstTitles = oggTitles(ogg);
    ASSERT_FALSE(firstTitles.empty());

    TestSupport::LocalStation first;
    ASSERT_TRUE(first.start()) << first.error();
    TestSupport::SourceOptions firstOptions;
    firstOptions.contentType = ogg.contentType;
    firstOptions.byteRate = ogg.byteRate;
    TestSupport::StationSource* firstSource =
        first.addSource("/first.ogg", ogg.bytes, firstOptions);
    ASSERT_NE(firstSource, nullptr) << first.error();
    ASSERT_TRUE(first.waitForMount("/first.ogg")) << first.error();

    IcyStation second;
    second.setTitle("");
    IcyStation::Options secondOptions;
    secondOptions.media = aac.bytes;
    secondOptions.contentType = aac.contentType;
    secondOptions.byteRate = aac.byteRate;
    secondOptions.name = kSecondName;
    ASSERT_TRUE(second.start(secondOptions));

    ScratchFolder scratch;
    ASSERT_TRUE(scratch.valid());
    const std::string recordings = scratch.file("rec");
    const std::string configDir = scratch.file("config");
    fs::create_directories(recordings);
    fs::create_directories(configDir);
    Foundation::EConfig settings;
    settings.setString(Keys::RecPath, Foundation::EString::fromUtf8(recordings));
    ASSERT_TRUE(settings.save(Foundation::EString::fromUtf8(configDir + "/kestrova.xml")));

    const std::string firstAddress = first.url("/first.ogg");
    const std::string secondAddress = second.url("/live");
    RunningCli cli;
    ASSERT_TRUE(cli.start(
        {"--config-dir", configDir, "--seconds", "600", "--record", firstAddress, secondAddress},
        {"SDL_AUDIODRIVER=dummy"}));
    const std::size_t oggTitle =
        cli.waitForLine([&](const std::string& text) { return namesAnyOf(text, firstTitles); });
    ASSERT_NE(oggTitle, npos) << cli.output();
    ASSERT_NE(
        cli.waitForLine([](const std::string& text) { return startsWith(text, kOpenedPrefix); }),
        npos)
        << cli.output();

    // The first source goes away; icecast2 ends the stream, the player finds
    // the mount gone and moves on.
    firstSource->stop();
    const std::size_t switched = cli.waitForText("Connecting to " + secondAddress, oggTitle);
    ASSERT_NE(switched, npos) << cli.output();
    const std::size_t playing = cli.waitForText(kSecondName, switched);
    ASSERT_NE(playing, npos) << cli.output();
    const std::size_t opened = cli.waitForLine(
        [](const std::string& text) { return startsWith(text, kOpenedPrefix); }, switched);
    ASSERT_NE(opened, npos) << cli.output();
    // Whatever kind of file the recorder makes of AAC, it is untitled.
    const fs::path firstFile = cli.texts()[opened].substr(std::string(kOpenedPrefix).size());
    EXPECT_EQ(firstFile.parent_path(), fs::path(recordings) / kSecondName) << cli.output();
    EXPECT_EQ(firstFile.stem(), "untitled") << cli.output();

    // Its own title, then an empty one, then the same title again.
    ASSERT_TRUE(second.waitAudioSent(second.audioSent() + aac.byteRate));
    second.setTitle(kSecondTitle);
    const std::size_t titled = cli.waitForText(kSecondTitle, playing);
    ASSERT_NE(titled, npos) << cli.output();
    second.setTitle("");
    // Two metadata intervals: the empty title leaves before the next one.
    ASSERT_TRUE(second.waitAudioSent(second.audioSent() + 2 * secondOptions.metaint));
    second.setTitle(kSecondTitle);
    EXPECT_NE(cli.waitForText(kSecondTitle, titled + 1), npos) << cli.output();
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::vector<std::string> texts = cli.texts();
    for (std::size_t i = switched; i < texts.size(); ++i) {
        EXPECT_FALSE(namesAnyOf(texts[i], firstTitles)) << "line " << i << "\n" << cli.output();
    }
    for (const std::string& text : texts) {
        EXPECT_NE(text.find_first_not_of(' '), npos) << "an empty line\n" << cli.output();
    }
    std::size_t secondFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(recordings)) {
        if (entry.is_regular_file() && entry.path().parent_path().filename() == kSecondName) {
            ++secondFiles;
            EXPECT_FALSE(namesAnyOf(entry.path().filename().string(), firstTitles)) << entry.path();
        }
    }
    EXPECT_GE(secondFiles, 2u);
}

} // namespace
