// kestrova-cli against a local icecast station of each stream format: what
// the log shows while it plays, and what reaches the sound output.
#include "foundation/EConfig.h"
#include "settings/SettingsKeys.h"
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"
#include "tests/support/ToneCheck.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <tuple>

using CliTests::RunningCli;
using TestSupport::LocalStation;
using TestSupport::MediaFile;
using TestSupport::MediaKind;

namespace {

using CliTests::kStationName;
constexpr const char* kStationUrl = "http://station.invalid/";
constexpr std::size_t npos = std::string::npos;

// Where a stream's track titles come from.
enum class Titles {
    Icy,      // set through the server's admin call, sent in-band
    OggChain, // the comments of each logical stream of the chain
    None,     // the stream carries no title
};

struct StationCase {
    const char* name;
    MediaKind kind;
    const char* mount;
    unsigned rate;
    Titles titles;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StationCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

const StationCase kStations[] = {
    {"Mp3", MediaKind::Mp3, "/tone.mp3", 44100, Titles::Icy},
    {"ChainedOgg", MediaKind::ChainedOgg, "/chain.ogg", 44100, Titles::OggChain},
    {"AacAdts", MediaKind::AacAdts, "/tone.aac", 44100, Titles::Icy},
    {"OggOpus", MediaKind::OggOpus, "/tone.opus", 48000, Titles::None},
};

// Whether text is "Artist - Title" of one logical stream of the chain.
bool isChainTitle(const std::string& text) {
    for (const TestSupport::OggPart& part :
         TestSupport::stationMedia(MediaKind::ChainedOgg).oggParts) {
        if (text == part.artist + " - " + part.title) {
            return true;
        }
    }
    return false;
}

// The decoders a stream can go through: the audio module's own small ones,
// or FFmpeg, which the module loads only when a stream needs it.
enum class DecodePath { Lean, Ffmpeg };

// The library each lean decoder opens for its codec.
const char* leanLibrary(MediaKind kind) {
    switch (kind) {
    case MediaKind::Mp3:
        return "libmpg123.so";
    case MediaKind::ChainedOgg:
        return "libvorbisfile.so";
    case MediaKind::OggOpus:
        return "libopusfile.so";
    default:
        return "libfaad.so";
    }
}

class StationPlay : public ::testing::TestWithParam<std::tuple<StationCase, DecodePath>> {};

TEST_P(StationPlay, ShowsStationAndTitlesAndPlaysTheTone) {
    const StationCase& station = std::get<0>(GetParam());
    const DecodePath path = std::get<1>(GetParam());
    const MediaFile& media = TestSupport::stationMedia(station.kind);
    ASSERT_TRUE(media.ok());
    LocalStation server;
    ASSERT_TRUE(server.start()) << server.error();
    TestSupport::SourceOptions options;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    options.name = kStationName;
    options.url = kStationUrl;
    ASSERT_NE(server.addSource(station.mount, media.bytes, options), nullptr) << server.error();
    ASSERT_TRUE(server.waitForMount(station.mount));
    if (station.titles == Titles::Icy) {
        ASSERT_TRUE(server.setTitle(station.mount, "First Song"));
    }

    ScratchFolder folder;
    const std::string sound = folder.file("sound.raw");
    const std::string address = server.url(station.mount);
    RunningCli cli;
    std::vector<std::string> environment = CliTests::diskOutput(sound);
    if (path == DecodePath::Ffmpeg) {
        environment.emplace_back("KESTROVA_FFMPEG_CODECS=all");
    }
    ASSERT_TRUE(cli.start({"--config-dir", folder.file("config"), "--seconds", "300", address},
                          environment));

    const std::size_t connecting = cli.waitForText("Connecting to " + address);
    ASSERT_NE(connecting, npos) << cli.output();
    const std::size_t name = cli.waitForText(kStationName, connecting);
    ASSERT_NE(name, npos) << cli.output();
    switch (station.titles) {
    case Titles::Icy: {
        const std::size_t first = cli.waitForText("First Song", name);
        ASSERT_NE(first, npos) << cli.output();
        ASSERT_TRUE(server.setTitle(station.mount, "Second Song"));
        EXPECT_NE(cli.waitForText("Second Song", first), npos) << cli.output();
        break;
    }
    case Titles::OggChain: {
        // The player joins somewhere in the chain; the next logical stream
        // must bring its own title.
        const std::size_t first = cli.waitForLine(isChainTitle, name);
        ASSERT_NE(first, npos) << cli.output();
        const std::string firstTitle = cli.texts()[first];
        EXPECT_NE(
            cli.waitForLine(
                [&](const std::string& text) { return isChainTitle(text) && text != firstTitle; },
                first),
            npos)
            << cli.output();
        break;
    }
    case Titles::None:
        break;
    }
    // Two seconds of the stream's own format in the disk output.
    EXPECT_TRUE(CliTests::waitForFileSize(sound, std::uintmax_t{station.rate} * 4 * 2));
    // The lean path keeps FFmpeg's libraries out of the process altogether.
    const std::string maps = cli.mappedFiles();
    ASSERT_FALSE(maps.empty());
    if (path == DecodePath::Lean) {
        EXPECT_NE(maps.find(leanLibrary(station.kind)), npos);
        for (const char* ffmpeg : {"libkestrova-audio-av.so", "libavcodec.so", "libavformat.so"}) {
            EXPECT_EQ(maps.find(ffmpeg), npos) << ffmpeg << " is loaded";
        }
    } else {
        EXPECT_NE(maps.find("libavcodec.so"), npos);
    }
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::vector<std::string> texts = cli.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connecting to " + address), 1)
        << cli.output();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connection lost.."), 0) << cli.output();
    const std::vector<int16_t> pcm = CliTests::readPcm(sound);
    EXPECT_TRUE(TestSupport::carriesTone(pcm, 2, station.rate, TestSupport::kMediaToneHz))
        << pcm.size() << " samples";

    // The web address is shown nowhere in the log; it arrives with the
    // station's history entry.
    Foundation::EConfig settings;
    ASSERT_TRUE(settings.load(Foundation::EString::fromUtf8(folder.file("config/kestrova.xml"))));
    EXPECT_EQ(settings.getString(Foundation::EString().format(Keys::HistoryUrl, 0)).utf8(),
              kStationUrl);
    EXPECT_EQ(settings.getString(Foundation::EString().format(Keys::HistoryTitle, 0)).utf8(),
              kStationName);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StationPlay,
    ::testing::Combine(::testing::ValuesIn(kStations),
                       ::testing::Values(DecodePath::Lean, DecodePath::Ffmpeg)),
    [](const ::testing::TestParamInfo<std::tuple<StationCase, DecodePath>>& testCase) {
        return std::string(std::get<0>(testCase.param).name) +
               (std::get<1>(testCase.param) == DecodePath::Lean ? "_Lean" : "_Ffmpeg");
    });

} // namespace
