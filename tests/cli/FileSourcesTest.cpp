// kestrova-cli playing whole files from a plain web server: their tags, their
// sound, and the quiet move to the next source when a file has ended.
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"
#include "tests/support/ToneCheck.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

using CliTests::RunningCli;
using TestSupport::LocalHttpServer;
using TestSupport::MediaFile;
using TestSupport::MediaKind;

namespace {

constexpr std::size_t npos = std::string::npos;

struct FileCase {
    const char* name;
    MediaKind kind;
    const char* path;
    // The line after the connecting line: the station name the file's tags
    // give, or the plain "Playing" when they give none.
    std::string stationLine;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FileCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// WMA tags name the station ("Author - Title"); MP4 and MP3 files give no
// name that the log shows.
const FileCase kFiles[] = {
    {"Wma", MediaKind::Wma, "/tone.wma", "Wma Author - Wma Title"},
    {"M4a", MediaKind::M4a, "/tone.m4a", "Playing"},
    {"Mp3", MediaKind::Mp3, "/tone.mp3", "Playing"},
};

std::string fileResponse(const MediaFile& media) {
    return LocalHttpServer::response("200 OK", media.bytes,
                                     "Content-Type: " + media.contentType + "\r\nContent-Length: " +
                                         std::to_string(media.bytes.size()) + "\r\n");
}

class FilePlay : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        const FileCase& file = GetParam();
        media = &TestSupport::stationMedia(file.kind);
        ASSERT_TRUE(media->ok());
        ASSERT_TRUE(files.start(LocalHttpServer::routes({{file.path, fileResponse(*media)}})));
        fileAddress = files.url(file.path);
    }

    const MediaFile* media = nullptr;
    LocalHttpServer files;
    std::string fileAddress;
    ScratchFolder folder;
};

// The file plays through to its end with its tags shown; with no source after
// it the player stops by itself, without reconnecting or giving up.
TEST_P(FilePlay, PlaysToItsEndWithItsTags) {
    const std::string sound = folder.file("sound.raw");
    RunningCli cli;
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", fileAddress},
                          CliTests::diskOutput(sound)));
    const std::size_t connecting = cli.waitForText("Connecting to " + fileAddress);
    ASSERT_NE(connecting, npos) << cli.output();
    EXPECT_EQ(cli.waitForText(GetParam().stationLine, connecting), connecting + 1) << cli.output();
    const std::size_t stopped = cli.waitForText("Stopped..", connecting);
    ASSERT_NE(stopped, npos) << cli.output();
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::vector<std::string> texts = cli.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connection lost.."), 0) << cli.output();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "All sources failed, giving up!"), 0)
        << cli.output();
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(),
                      [](const std::string& text) { return text.rfind("Connecting to ", 0) == 0; }),
        1)
        << cli.output();
    // All of the file was played: nearly every 100 ms block of its length
    // reached the output as the tone.
    const std::vector<int16_t> pcm = CliTests::readPcm(sound);
    const TestSupport::ToneMeasure tone = TestSupport::measureTone(
        pcm, media->channels, 0, media->sampleRate, TestSupport::kMediaToneHz);
    EXPECT_GE(static_cast<double>(tone.toneBlocks), media->seconds * 10 * 0.9)
        << tone.blocks << " blocks, " << tone.silentBlocks << " silent";
    EXPECT_TRUE(TestSupport::carriesTone(pcm, media->channels, media->sampleRate,
                                         TestSupport::kMediaToneHz));
}

// A playlist of the file and then a station: when the file ends, the station
// follows without a lost connection or an error in between.
TEST_P(FilePlay, MovesOnToTheNextSourceAtItsEnd) {
    TestSupport::LocalStation station;
    ASSERT_NE(CliTests::startMp3Station(station, "/live.mp3"), nullptr) << station.error();
    const std::string stationAddress = station.url("/live.mp3");
    LocalHttpServer playlists;
    ASSERT_TRUE(playlists.start(LocalHttpServer::routes(
        {{"/list.pls",
          LocalHttpServer::response("200 OK", CliTests::plsPlaylist({fileAddress, stationAddress}),
                                    "Content-Type: audio/x-scpls\r\n")}})));

    const std::string sound = folder.file("sound.raw");
    RunningCli cli;
    ASSERT_TRUE(cli.start(
        {"--config-dir", folder.file("config"), "--seconds", "300", playlists.url("/list.pls")},
        CliTests::diskOutput(sound)));
    const std::size_t first = cli.waitForText("Connecting to " + fileAddress);
    ASSERT_NE(first, npos) << cli.output();
    const std::size_t second = cli.waitForText("Connecting to " + stationAddress, first);
    ASSERT_NE(second, npos) << cli.output();
    EXPECT_NE(cli.waitForText(CliTests::kStationName, second), npos) << cli.output();
    // Two seconds of the station (the output is written anew for it).
    EXPECT_TRUE(CliTests::waitForFileSize(sound, 44100 * 4 * 2));
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    // On a busy machine the file may start with a short stall: a status line
    // pair, not a lost connection.
    const std::vector<std::string> allowed = {GetParam().stationLine, "Stopped..", "Buffering..",
                                              "Playing"};
    const std::vector<std::string> texts = cli.texts();
    for (std::size_t i = first + 1; i < second; ++i) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), texts[i]), allowed.end())
            << "unexpected line between the file and the station: " << texts[i] << "\n"
            << cli.output();
    }
    EXPECT_TRUE(
        TestSupport::carriesTone(CliTests::readPcm(sound), 2, 44100, TestSupport::kMediaToneHz));
}

INSTANTIATE_TEST_SUITE_P(Files, FilePlay, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<FileCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
