// kestrova-cli --record against a local icecast station: which files appear,
// what is in them, and how the recorder copes with hostile names and a full
// disk.
#include "foundation/EConfig.h"
#include "settings/SettingsKeys.h"
#include "tests/cli/CliSupport.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"
#include "tests/support/ToneCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

using CliTests::RunningCli;
using TestSupport::LocalStation;
using TestSupport::MediaFile;
using TestSupport::MediaKind;
using TestSupport::StationSource;

namespace {

namespace fs = std::filesystem;
constexpr std::size_t npos = std::string::npos;
constexpr const char* kOpenedPrefix = "Recording to ";
constexpr const char* kErrorPrefix = "Recording error, the next track tries again: ";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Settings the recorder reads; absent values keep their defaults.
struct RecordingSettings {
    std::string folder;
    std::optional<int> mode;
    std::optional<int> lameBitrate;
    bool encodeAac = false;
    bool cleanCuts = true;
    bool tags = true;
};

bool writeSettings(const std::string& configDir, const RecordingSettings& wanted) {
    fs::create_directories(configDir);
    Foundation::EConfig settings;
    settings.setString(Keys::RecPath, Foundation::EString::fromUtf8(wanted.folder));
    if (wanted.mode) {
        settings.setInt(Keys::RecMode, *wanted.mode);
    }
    if (wanted.lameBitrate) {
        settings.setInt(Keys::RecLameBitrate, *wanted.lameBitrate);
    }
    settings.setBool(Keys::RecLameEncodeAac, wanted.encodeAac);
    settings.setBool(Keys::RecCleanCuts, wanted.cleanCuts);
    settings.setBool(Keys::RecWriteTags, wanted.tags);
    return settings.save(Foundation::EString::fromUtf8(configDir + "/kestrova.xml"));
}

// A local station with one source of the given media under `name`.
StationSource* startStation(LocalStation& station, MediaKind kind, const std::string& mount,
                            const std::string& name = CliTests::kStationName) {
    const MediaFile& media = TestSupport::stationMedia(kind);
    if (!media.ok() || !station.start()) {
        return nullptr;
    }
    TestSupport::SourceOptions options;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    options.name = name;
    StationSource* source = station.addSource(mount, media.bytes, options);
    return source != nullptr && station.waitForMount(mount) ? source : nullptr;
}

// The paths announced by "Recording to" lines, in order.
std::vector<std::string> openedPaths(const RunningCli& cli) {
    std::vector<std::string> paths;
    for (const std::string& text : cli.texts()) {
        if (startsWith(text, kOpenedPrefix)) {
            paths.push_back(text.substr(std::string(kOpenedPrefix).size()));
        }
    }
    return paths;
}

std::size_t countStarting(const RunningCli& cli, const std::string& prefix) {
    const std::vector<std::string> texts = cli.texts();
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(),
                      [&](const std::string& text) { return startsWith(text, prefix); }));
}

// Waits for the next "Recording to" line after `from`.
std::size_t waitForOpened(RunningCli& cli, std::size_t from) {
    return cli.waitForLine([](const std::string& text) { return startsWith(text, kOpenedPrefix); },
                           from);
}

// Every regular file below folder, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What the ffmpeg program complains about while decoding the whole file.
std::string decodeComplaints(const std::string& path) {
    const ChildResult run =
        runChild("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    return run.exitCode == 0 ? run.err : "exit " + std::to_string(run.exitCode) + ": " + run.err;
}

// --- MPEG audio frames ------------------------------------------------------

// The length of the MPEG-1 Layer III frame whose header starts at `at`, or 0
// when there is no such header (the tone media and our encodes are MPEG-1).
std::size_t mpegFrameLength(const std::string& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (byte(0) != 0xFF || (byte(1) & 0xFE) != 0xFA) {
        return 0;
    }
    static constexpr unsigned kBitrates[] = {0,   32,  40,  48,  56,  64,  80,  96,
                                             112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr unsigned kRates[] = {44100, 48000, 32000, 0};
    const unsigned bitrate = kBitrates[byte(2) >> 4];
    const unsigned rate = kRates[(byte(2) >> 2) & 3];
    if (bitrate == 0 || rate == 0) {
        return 0;
    }
    return 144000 * bitrate / rate + ((byte(2) >> 1) & 1);
}

// Walks the frames from the first whole one to the end. A file cut from a
// stream at any byte may begin with the tail of a frame and end with the head
// of one; everything between must be whole frames. Empty when it is so;
// otherwise where the walk broke.
std::string mpegWalkProblem(const std::string& bytes) {
    // The first header that another header follows, within one frame's
    // length (the longest MPEG-1 Layer III frame is 1441 bytes).
    std::size_t at = 0;
    while (at < bytes.size() && at <= 1441) {
        const std::size_t length = mpegFrameLength(bytes, at);
        if (length != 0 &&
            (at + length >= bytes.size() || mpegFrameLength(bytes, at + length) != 0)) {
            break;
        }
        ++at;
    }
    if (at > 1441 || at >= bytes.size()) {
        return "no frame in the first 1441 bytes";
    }
    std::size_t frames = 0;
    while (at < bytes.size()) {
        const std::size_t length = mpegFrameLength(bytes, at);
        if (length == 0) {
            // Fewer than four bytes left can be a header cut in two.
            if (bytes.size() - at < 4) {
                break;
            }
            return "no frame header at byte " + std::to_string(at) + " after " +
                   std::to_string(frames) + " frames";
        }
        at += length;
        ++frames;
    }
    return "";
}

// --- Ogg pages and packets --------------------------------------------------

// The first `count` packets of an Ogg stream (joined across pages).
std::vector<std::string> firstOggPackets(const std::vector<std::string>& pages, std::size_t count) {
    std::vector<std::string> packets;
    std::string partial;
    for (const std::string& page : pages) {
        const auto segments = static_cast<unsigned char>(page[26]);
        std::size_t body = 27 + segments;
        for (unsigned i = 0; i < segments && packets.size() < count; ++i) {
            const auto lace = static_cast<unsigned char>(page[27 + i]);
            partial.append(page, body, lace);
            body += lace;
            if (lace < 255) {
                packets.push_back(partial);
                partial.clear();
            }
        }
        if (packets.size() >= count) {
            break;
        }
    }
    return packets;
}

bool oggBeginsStream(const std::string& page) {
    return (static_cast<unsigned char>(page[5]) & 0x02) != 0;
}

// --- test fixture -----------------------------------------------------------

// The scratch layout: the recording folder sits three levels down, so that
// anything a hostile name makes outside it shows in the levels above.
class RecordingCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.valid());
        recordings = scratch.file("outer/inner/rec");
        fs::create_directories(recordings);
        configDir = scratch.file("config");
    }

    [[nodiscard]] bool startCli(RunningCli& cli, const std::string& address) const {
        return cli.start({"--config-dir", configDir, "--seconds", "600", "--record", address},
                         {"SDL_AUDIODRIVER=dummy"});
    }

    // The station folder's path for a track under the default pattern.
    [[nodiscard]] std::string trackPath(const std::string& track, const std::string& extension,
                                        const std::string& station = CliTests::kStationName) const {
        return recordings + "/" + station + "/" + track + extension;
    }

    ScratchFolder scratch;
    std::string recordings;
    std::string configDir;
};

// --- ADTS frames and ID3 tags -------------------------------------------------

// The length of the ADTS frame whose header starts at `at`, or 0.
std::size_t adtsFrameLength(const std::string& bytes, std::size_t at) {
    if (at + 7 > bytes.size()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (byte(0) != 0xFF || (byte(1) & 0xF6) != 0xF0) {
        return 0;
    }
    const std::size_t length = (static_cast<std::size_t>(byte(3) & 3) << 11) |
                               (static_cast<std::size_t>(byte(4)) << 3) | (byte(5) >> 5);
    return length >= 7 ? length : 0;
}

// Where the frame chain from the first byte to the last breaks; empty when
// the bytes are whole frames and nothing else.
std::string strictWalkProblem(const std::string& bytes, bool adts) {
    std::size_t at = 0;
    std::size_t frames = 0;
    while (at < bytes.size()) {
        const std::size_t length = adts ? adtsFrameLength(bytes, at) : mpegFrameLength(bytes, at);
        if (length == 0) {
            return "no frame header at byte " + std::to_string(at) + " after " +
                   std::to_string(frames) + " frames";
        }
        if (at + length > bytes.size()) {
            return "the last frame is cut: " + std::to_string(bytes.size() - at) + " of " +
                   std::to_string(length) + " bytes";
        }
        at += length;
        ++frames;
    }
    return frames == 0 ? "no frames" : "";
}

// The size of the ID3v2 tag at the start, 0 when there is none.
std::size_t id3Size(const std::string& bytes) {
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) {
        return 0;
    }
    std::size_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7F);
    }
    return 10 + size;
}

// A recorded file's bytes of the stream: the file without its tag.
std::string recordedStream(const std::string& path) {
    const std::string bytes = readWholeFile(path);
    return bytes.substr(std::min(id3Size(bytes), bytes.size()));
}

// The tags ffprobe reads from a file, as "key=value" lines.
std::map<std::string, std::string> probedTags(const std::string& path) {
    const ChildResult run =
        runChild("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of",
                                      "default=noprint_wrappers=1:nokey=0", path});
    std::map<std::string, std::string> tags;
    std::size_t at = 0;
    while (at < run.out.size()) {
        const std::size_t end = std::min(run.out.find('\n', at), run.out.size());
        const std::string line = run.out.substr(at, end - at);
        const std::size_t equals = line.find('=');
        if (equals != npos && startsWith(line, "TAG:")) {
            std::string key = line.substr(4, equals - 4);
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            tags[key] = line.substr(equals + 1);
        }
        at = end + 1;
    }
    return tags;
}

// Three title changes give one file per title, named by the pattern, the
// repeated title with " [1]". Each file is an ID3 tag that names the track,
// its artist and the station, then whole frames from the first byte to the
// last; the frame under way at a title change goes whole to the file before.
// Without their tags the files are one unbroken stretch of what the source
// sent, with nothing lost or added between them.
struct FramedCase {
    const char* name;
    MediaKind kind;
    const char* mount;
    const char* extension;
    bool adts;
};

void PrintTo(const FramedCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class RecordingFramed : public RecordingCli, public ::testing::WithParamInterface<FramedCase> {};

TEST_P(RecordingFramed, FilePerTitleOfWholeFramesTaggedHoldsExactlyTheSentBytes) {
    const FramedCase& c = GetParam();
    ASSERT_TRUE(writeSettings(configDir, {recordings, std::nullopt, std::nullopt}));
    LocalStation station;
    StationSource* source = startStation(station, c.kind, c.mount);
    ASSERT_NE(source, nullptr) << station.error();
    const std::uint32_t byteRate = TestSupport::stationMedia(c.kind).byteRate;
    ASSERT_TRUE(station.setTitle(c.mount, "Alpha - First Song"));

    RunningCli cli;
    ASSERT_TRUE(startCli(cli, station.url(c.mount)));
    const char* const titles[] = {"Alpha - First Song", "Beta - Second Song", "Alpha - First Song"};
    std::size_t line = 0;
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        if (i > 0) {
            // Two seconds of stream per file.
            ASSERT_TRUE(source->waitPushed(source->pushedSize() + 2 * byteRate));
            ASSERT_TRUE(station.setTitle(c.mount, titles[i]));
        }
        line = waitForOpened(cli, line == 0 ? 0 : line + 1);
        ASSERT_NE(line, npos) << cli.output();
    }
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + 2 * byteRate));
    EXPECT_EQ(cli.stop(), 0) << cli.output();
    const std::string pushed = source->pushed();

    const std::vector<std::string> expected = {trackPath("Alpha - First Song", c.extension),
                                               trackPath("Beta - Second Song", c.extension),
                                               trackPath("Alpha - First Song [1]", c.extension)};
    EXPECT_EQ(openedPaths(cli), expected) << cli.output();
    const std::string folder = std::string(CliTests::kStationName) + "/";
    EXPECT_EQ(filesBelow(recordings),
              (std::vector<std::string>{folder + "Alpha - First Song [1]" + c.extension,
                                        folder + "Alpha - First Song" + c.extension,
                                        folder + "Beta - Second Song" + c.extension}))
        << "no unfinished files left";
    std::string all;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& path = expected[i];
        SCOPED_TRACE(path);
        std::string bytes = readWholeFile(path);
        const std::size_t tag = id3Size(bytes);
        ASSERT_GT(tag, 10u) << "no ID3 tag";
        bytes.erase(0, tag);
        ASSERT_GT(bytes.size(), byteRate);
        EXPECT_NE(TestSupport::findBytes(pushed, bytes), npos) << bytes.size() << " bytes";
        EXPECT_EQ(strictWalkProblem(bytes, c.adts), "");
        all += bytes;

        const std::map<std::string, std::string> tags = probedTags(path);
        const bool first = i != 1;
        EXPECT_EQ(tags.count("title") != 0 ? tags.at("title") : "",
                  first ? "First Song" : "Second Song");
        EXPECT_EQ(tags.count("artist") != 0 ? tags.at("artist") : "", first ? "Alpha" : "Beta");
        EXPECT_EQ(tags.count("album") != 0 ? tags.at("album") : "", CliTests::kStationName);
        EXPECT_EQ(tags.count("date") != 0 ? tags.at("date").substr(0, 2) : "", "20");
        EXPECT_EQ(decodeComplaints(path), "");
    }
    EXPECT_NE(TestSupport::findBytes(pushed, all), npos)
        << "the files are not one unbroken stretch";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordingFramed,
    ::testing::Values(FramedCase{"Mp3", MediaKind::Mp3, "/tone.mp3", ".mp3", false},
                      FramedCase{"Aac", MediaKind::AacAdts, "/tone.aac", ".aac", true}),
    [](const ::testing::TestParamInfo<FramedCase>& param) {
        return std::string(param.param.name);
    });

// With clean cuts and tags off, a file is the stream cut at the byte where
// the title changed, as received, without a tag.
TEST_F(RecordingCli, WithoutCleanCutsAndTagsFilesAreTheBytesBetweenTitleChanges) {
    RecordingSettings wanted{recordings, std::nullopt, std::nullopt};
    wanted.cleanCuts = false;
    wanted.tags = false;
    ASSERT_TRUE(writeSettings(configDir, wanted));
    LocalStation station;
    StationSource* source = startStation(station, MediaKind::Mp3, "/tone.mp3");
    ASSERT_NE(source, nullptr) << station.error();
    const std::uint32_t byteRate = TestSupport::stationMedia(MediaKind::Mp3).byteRate;
    ASSERT_TRUE(station.setTitle("/tone.mp3", "One"));
    RunningCli cli;
    ASSERT_TRUE(startCli(cli, station.url("/tone.mp3")));
    std::size_t line = waitForOpened(cli, 0);
    ASSERT_NE(line, npos) << cli.output();
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + 2 * byteRate));
    ASSERT_TRUE(station.setTitle("/tone.mp3", "Two"));
    line = waitForOpened(cli, line + 1);
    ASSERT_NE(line, npos) << cli.output();
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + 2 * byteRate));
    EXPECT_EQ(cli.stop(), 0) << cli.output();
    const std::string one = readWholeFile(trackPath("One", ".mp3"));
    const std::string two = readWholeFile(trackPath("Two", ".mp3"));
    EXPECT_EQ(id3Size(one) + id3Size(two), 0u);
    EXPECT_NE(TestSupport::findBytes(source->pushed(), one + two), npos);
    // The metadata interval of the station falls inside a frame.
    EXPECT_NE(strictWalkProblem(one, false), "") << "cut on a frame by chance";
}

// A chained Ogg stream gives one file per logical stream, each beginning
// with that stream's identification, comment and setup headers, named after
// the title in its comments, and each decoding without complaint.
TEST_F(RecordingCli, ChainedOggFilePerLogicalStream) {
    ASSERT_TRUE(writeSettings(configDir, {recordings, std::nullopt, std::nullopt}));
    LocalStation station;
    StationSource* source = startStation(station, MediaKind::ChainedOgg, "/chain.ogg");
    ASSERT_NE(source, nullptr) << station.error();
    const MediaFile& media = TestSupport::stationMedia(MediaKind::ChainedOgg);
    ASSERT_EQ(media.oggParts.size(), 3u);

    RunningCli cli;
    ASSERT_TRUE(startCli(cli, station.url("/chain.ogg")));
    // The first file starts wherever the player joined; the next three each
    // hold one whole logical stream.
    std::size_t line = 0;
    for (int file = 0; file < 4; ++file) {
        line = waitForOpened(cli, file == 0 ? 0 : line + 1);
        ASSERT_NE(line, npos) << cli.output();
    }
    // Some pages into the last file before stopping.
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + media.byteRate));
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::vector<std::string> paths = openedPaths(cli);
    ASSERT_GE(paths.size(), 4u);
    std::vector<uint32_t> serials;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        SCOPED_TRACE(path);
        const std::string bytes = readWholeFile(path);
        const std::vector<std::string> pages = TestSupport::oggPages(bytes);
        // A slow start can join the first logical stream at its very end: that
        // file may hold its two header pages and nothing after them.
        ASSERT_GE(pages.size(), i == 0 ? 2u : 3u);
        // Whole pages only, from the first byte to the last.
        std::size_t total = 0;
        for (const std::string& page : pages) {
            EXPECT_TRUE(TestSupport::oggPageIntact(page));
            EXPECT_EQ(TestSupport::oggSerial(page), TestSupport::oggSerial(pages[0]))
                << "a file holds pages of two logical streams";
            total += page.size();
        }
        EXPECT_EQ(total, bytes.size());
        EXPECT_TRUE(oggBeginsStream(pages[0]));
        const std::vector<std::string> headers = firstOggPackets(pages, 3);
        ASSERT_EQ(headers.size(), 3u);
        EXPECT_EQ(headers[0].substr(0, 7), std::string("\x01vorbis"));
        EXPECT_EQ(headers[1].substr(0, 7), std::string("\x03vorbis"));
        EXPECT_EQ(headers[2].substr(0, 7), std::string("\x05vorbis"));
        // The file is named after the title in its own comment header.
        const auto part = std::find_if(media.oggParts.begin(), media.oggParts.end(),
                                       [&](const TestSupport::OggPart& candidate) {
                                           return headers[1].find(candidate.title) != npos;
                                       });
        ASSERT_NE(part, media.oggParts.end());
        const std::string name = fs::path(path).filename().string();
        EXPECT_TRUE(startsWith(name, part->artist + " - " + part->title)) << name;
        EXPECT_EQ(fs::path(path).extension(), ".ogg");
        EXPECT_EQ(decodeComplaints(path), "");
        serials.push_back(TestSupport::oggSerial(pages[0]));
    }
    for (std::size_t i = 1; i < serials.size(); ++i) {
        EXPECT_NE(serials[i], serials[i - 1]) << "file " << i << " continues the stream before";
    }
    EXPECT_EQ(filesBelow(recordings).size(), paths.size()) << cli.output();
}

// A chained Ogg stream whose tracks are tones of their own: every file's
// name, its own comment header and its sound belong to one and the same
// track, over three track changes, though the decoder names each track only
// once the bytes of the next one have arrived.
struct ToneTrack {
    std::string artist;
    std::string title;
    double hz = 0;
    std::string bytes;
};

std::vector<ToneTrack> makeToneChain(const ScratchFolder& folder) {
    std::vector<ToneTrack> tracks = {
        {"Low", "Five Hundred", 500, {}},
        {"Mid", "One Thousand", 1000, {}},
        {"High", "Two Thousand", 2000, {}},
    };
    for (ToneTrack& track : tracks) {
        const std::string path = folder.file(track.title + ".ogg");
        const ChildResult run =
            runChild("/usr/bin/ffmpeg",
                     {"-nostdin",
                      "-v",
                      "error",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=" + std::to_string(static_cast<int>(track.hz)) +
                          ":duration=3:sample_rate=44100",
                      "-ac",
                      "2",
                      "-c:a",
                      "libvorbis",
                      "-q:a",
                      "4",
                      "-metadata",
                      "ARTIST=" + track.artist,
                      "-metadata",
                      "TITLE=" + track.title,
                      "-f",
                      "ogg",
                      path},
                     {}, std::chrono::seconds(60));
        if (run.exitCode != 0) {
            ADD_FAILURE() << "ffmpeg: " << run.err;
            return {};
        }
        track.bytes = readWholeFile(path);
    }
    return tracks;
}

// The file decoded to 44100 Hz stereo, 16 bits.
std::vector<int16_t> decodedPcm(const std::string& path) {
    const ChildResult run = runChild(
        "/usr/bin/ffmpeg",
        {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"}, {},
        std::chrono::seconds(60));
    std::vector<int16_t> pcm(run.out.size() / 2);
    std::memcpy(pcm.data(), run.out.data(), pcm.size() * 2);
    return pcm;
}

TEST_F(RecordingCli, ChainedOggFileNameCommentsAndSoundAreOneTrack) {
    ASSERT_TRUE(writeSettings(configDir, {recordings, std::nullopt, std::nullopt}));
    const std::vector<ToneTrack> tracks = makeToneChain(scratch);
    ASSERT_EQ(tracks.size(), 3u);
    std::string chain;
    for (const ToneTrack& track : tracks) {
        chain += track.bytes;
    }
    LocalStation station;
    ASSERT_TRUE(station.start()) << station.error();
    TestSupport::SourceOptions options;
    options.contentType = "application/ogg";
    options.byteRate = static_cast<std::uint32_t>(chain.size() / 9);
    StationSource* source = station.addSource("/tones.ogg", chain, options);
    ASSERT_NE(source, nullptr) << station.error();
    ASSERT_TRUE(station.waitForMount("/tones.ogg")) << station.error();

    RunningCli cli;
    ASSERT_TRUE(startCli(cli, station.url("/tones.ogg")));
    // The first file begins wherever the player joined; three track changes
    // follow it.
    std::size_t line = 0;
    for (int file = 0; file < 4; ++file) {
        line = waitForOpened(cli, file == 0 ? 0 : line + 1);
        ASSERT_NE(line, npos) << cli.output();
    }
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + options.byteRate));
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::vector<std::string> paths = openedPaths(cli);
    ASSERT_GE(paths.size(), 4u);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        SCOPED_TRACE(path);
        const std::string bytes = readWholeFile(path);
        const std::vector<std::string> headers = firstOggPackets(TestSupport::oggPages(bytes), 3);
        ASSERT_EQ(headers.size(), 3u);
        const auto track =
            std::find_if(tracks.begin(), tracks.end(), [&](const ToneTrack& candidate) {
                return headers[1].find(candidate.title) != npos;
            });
        ASSERT_NE(track, tracks.end()) << "no known title in its comments";
        EXPECT_EQ(fs::path(path).filename().string().rfind(track->artist + " - " + track->title, 0),
                  0u);
        const std::vector<int16_t> pcm = decodedPcm(path);
        // The first and the last file may hold only a moment of their track.
        if (pcm.size() < 2 * 44100 / 2) {
            EXPECT_TRUE(i == 0 || i + 1 == paths.size()) << pcm.size() / 2 << " frames";
            continue;
        }
        EXPECT_TRUE(TestSupport::carriesTone(pcm, 2, 44100, track->hz))
            << track->hz << " Hz missing";
        for (const ToneTrack& other : tracks) {
            if (other.hz != track->hz) {
                const TestSupport::ToneMeasure measure =
                    TestSupport::measureTone(pcm, 2, 0, 44100, other.hz);
                EXPECT_LT(measure.share, 0.05) << "holds " << other.hz << " Hz of another track";
            }
        }
    }
}

// AAC set to be re-encoded becomes MP3 at the snapped bitrate, and the closed file
// begins with a header frame stating its length, so that the ffmpeg program reads the duration
// from it instead of estimating, and that duration is what decodes.
struct AacCase {
    const char* name;
    std::optional<int> setting;
    int kbps;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AacCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class RecordingAac : public RecordingCli, public ::testing::WithParamInterface<AacCase> {};

// The duration ffprobe reports, and its warnings.
struct Probe {
    double duration = -1;
    int bitRate = -1;
    std::string warnings;
};

Probe probe(const std::string& path) {
    const ChildResult run = runChild("/usr/bin/ffprobe", {"-v", "warning", "-show_entries",
                                                          "format=duration:stream=bit_rate", "-of",
                                                          "default=noprint_wrappers=1", path});
    Probe result;
    result.warnings = run.err;
    std::size_t at = run.out.find("duration=");
    if (at != npos) {
        result.duration = std::atof(run.out.c_str() + at + 9);
    }
    at = run.out.find("bit_rate=");
    if (at != npos) {
        result.bitRate = std::atoi(run.out.c_str() + at + 9);
    }
    return result;
}

// The whole frames after the header frame, which holds no sound.
std::uint32_t audioFrames(const std::string& bytes) {
    std::size_t at = 0;
    std::uint32_t frames = 0;
    while (std::size_t length = mpegFrameLength(bytes, at)) {
        if (at + length > bytes.size()) {
            break;
        }
        at += length;
        ++frames;
    }
    return frames > 0 ? frames - 1 : 0;
}

// Seconds of sound that actually decode.
double decodedSeconds(const std::string& bytes) {
    return audioFrames(bytes) * 1152.0 / 44100.0;
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

TEST_P(RecordingAac, ReencodedWithLengthTag) {
    const AacCase& testCase = GetParam();
    // AAC is saved as received unless it is to be re-encoded.
    ASSERT_TRUE(writeSettings(configDir, {recordings, std::nullopt, testCase.setting, true}));
    LocalStation station;
    StationSource* source = startStation(station, MediaKind::AacAdts, "/tone.aac");
    ASSERT_NE(source, nullptr) << station.error();
    const std::uint32_t byteRate = TestSupport::stationMedia(MediaKind::AacAdts).byteRate;
    ASSERT_TRUE(station.setTitle("/tone.aac", "Aac One"));

    RunningCli cli;
    ASSERT_TRUE(startCli(cli, station.url("/tone.aac")));
    const std::size_t first = waitForOpened(cli, 0);
    ASSERT_NE(first, npos) << cli.output();
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + 3 * byteRate));
    // The first file is closed by the change, the second by the stop.
    ASSERT_TRUE(station.setTitle("/tone.aac", "Aac Two"));
    ASSERT_NE(waitForOpened(cli, first + 1), npos) << cli.output();
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + 3 * byteRate));
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::vector<std::string> expected = {trackPath("Aac One", ".mp3"),
                                               trackPath("Aac Two", ".mp3")};
    ASSERT_EQ(openedPaths(cli), expected) << cli.output();
    for (const std::string& path : expected) {
        SCOPED_TRACE(path);
        // The tag in front names the track and stays before the header frame.
        EXPECT_EQ(probedTags(path)["title"], fs::path(path).stem().string());
        const std::string bytes = recordedStream(path);
        ASSERT_GT(id3Size(readWholeFile(path)), 10u);
        ASSERT_GT(mpegFrameLength(bytes, 0), 0u);
        // The header frame states the frames and bytes of this very file.
        const std::string tagFrame = bytes.substr(0, mpegFrameLength(bytes, 0));
        std::size_t tag = tagFrame.find("Info");
        if (tag == npos) {
            tag = tagFrame.find("Xing");
        }
        ASSERT_NE(tag, npos);
        ASSERT_GE(tagFrame.size(), tag + 16);
        EXPECT_EQ(bigEndian(tagFrame, tag + 4) & 3u, 3u) << "frames and bytes present";
        EXPECT_EQ(bigEndian(tagFrame, tag + 8), audioFrames(bytes));
        EXPECT_EQ(bigEndian(tagFrame, tag + 12), bytes.size());
        EXPECT_EQ(mpegWalkProblem(bytes), "");
        const Probe probed = probe(path);
        EXPECT_EQ(probed.warnings, "");
        EXPECT_EQ(probed.bitRate, testCase.kbps * 1000);
        const double decoded = decodedSeconds(bytes);
        EXPECT_GT(decoded, 1.0);
        // Within a few frames: the decoder's delay and padding.
        EXPECT_NEAR(probed.duration, decoded, 0.1);
        EXPECT_EQ(decodeComplaints(path), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Bitrates, RecordingAac,
                         ::testing::Values(AacCase{"Default", std::nullopt, 128},
                                           AacCase{"Snapped", 100, 96}),
                         [](const ::testing::TestParamInfo<AacCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// Single-song mode records the current track, closes its file at the next
// change and opens nothing more; recording the same track again in a second
// run gives the next free name.
TEST_F(RecordingCli, SingleSongStopsAfterTheTrackAndNumbersTheNextFile) {
    ASSERT_TRUE(writeSettings(configDir, {recordings, 1, std::nullopt}));
    LocalStation station;
    StationSource* source = startStation(station, MediaKind::Mp3, "/tone.mp3");
    ASSERT_NE(source, nullptr) << station.error();
    const std::uint32_t byteRate = TestSupport::stationMedia(MediaKind::Mp3).byteRate;
    ASSERT_TRUE(station.setTitle("/tone.mp3", "Only Song"));
    const std::string only = trackPath("Only Song", ".mp3");

    {
        RunningCli cli;
        ASSERT_TRUE(startCli(cli, station.url("/tone.mp3")));
        ASSERT_NE(waitForOpened(cli, 0), npos) << cli.output();
        ASSERT_TRUE(source->waitPushed(source->pushedSize() + 2 * byteRate));
        std::size_t line = 0;
        for (const char* title : {"Next Song", "Third Song"}) {
            ASSERT_TRUE(station.setTitle("/tone.mp3", title));
            line = cli.waitForText(title, line);
            ASSERT_NE(line, npos) << cli.output();
        }
        const std::uintmax_t closedSize = fs::file_size(only);
        // More stream after the change adds nothing to the closed file.
        ASSERT_TRUE(source->waitPushed(source->pushedSize() + 2 * byteRate));
        EXPECT_EQ(cli.stop(), 0) << cli.output();
        EXPECT_EQ(openedPaths(cli), std::vector<std::string>{only}) << cli.output();
        EXPECT_EQ(fs::file_size(only), closedSize);
        EXPECT_EQ(countStarting(cli, kErrorPrefix), 0u) << cli.output();
    }
    EXPECT_NE(TestSupport::findBytes(source->pushed(), recordedStream(only)), npos);
    EXPECT_EQ(filesBelow(recordings).size(), 1u);

    ASSERT_TRUE(station.setTitle("/tone.mp3", "Only Song"));
    // A new listener first gets the station's burst (64 KiB), which may
    // still carry the title before: the second run starts once it cannot.
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + 65536 + byteRate));
    RunningCli again;
    ASSERT_TRUE(startCli(again, station.url("/tone.mp3")));
    ASSERT_NE(waitForOpened(again, 0), npos) << again.output();
    EXPECT_EQ(again.stop(), 0) << again.output();
    EXPECT_EQ(openedPaths(again), std::vector<std::string>{trackPath("Only Song [1]", ".mp3")});
    EXPECT_EQ(filesBelow(recordings).size(), 2u);
}

// Single-song mode switched on before playing, with the first title only
// after playback started: the file opened while no title was known is no
// song; the titled track is recorded whole and the next title ends it.
TEST_F(RecordingCli, SingleSongRecordsTheFirstTitleThatArrivesAfterPlaying) {
    ASSERT_TRUE(writeSettings(configDir, {recordings, 1, std::nullopt}));
    LocalStation station;
    StationSource* source = startStation(station, MediaKind::Mp3, "/tone.mp3");
    ASSERT_NE(source, nullptr) << station.error();
    const std::uint32_t byteRate = TestSupport::stationMedia(MediaKind::Mp3).byteRate;

    RunningCli cli;
    ASSERT_TRUE(startCli(cli, station.url("/tone.mp3")));
    // The first file opens as playback starts, before any title.
    const std::size_t playing = waitForOpened(cli, 0);
    ASSERT_NE(playing, npos) << cli.output();
    ASSERT_EQ(openedPaths(cli), std::vector<std::string>{trackPath("untitled", ".mp3")});
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + byteRate));
    ASSERT_TRUE(station.setTitle("/tone.mp3", "Late Title"));
    const std::size_t song = cli.waitForText("Late Title", playing);
    ASSERT_NE(song, npos) << cli.output();
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + 3 * byteRate));
    ASSERT_TRUE(station.setTitle("/tone.mp3", "After It"));
    ASSERT_NE(cli.waitForText("After It", song), npos) << cli.output();
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + 2 * byteRate));
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::string late = trackPath("Late Title", ".mp3");
    const std::vector<std::string> opened = openedPaths(cli);
    ASSERT_FALSE(opened.empty()) << cli.output();
    EXPECT_EQ(opened.back(), late) << cli.output();
    EXPECT_FALSE(fs::exists(trackPath("After It", ".mp3")));
    const std::string bytes = recordedStream(late);
    EXPECT_GE(bytes.size(), 2u * byteRate) << "the song itself, not a second of it";
    EXPECT_NE(TestSupport::findBytes(source->pushed(), bytes), npos);
    EXPECT_EQ(countStarting(cli, kErrorPrefix), 0u) << cli.output();
}

// A station called ".." and titles that look like paths or carry control
// characters still give files directly inside one station folder of the
// recording folder, and nothing anywhere else.
TEST_F(RecordingCli, HostileNamesStayInsideTheRecordingFolder) {
    ASSERT_TRUE(writeSettings(configDir, {recordings, std::nullopt, std::nullopt}));
    LocalStation station;
    StationSource* source = startStation(station, MediaKind::Mp3, "/tone.mp3", "..");
    ASSERT_NE(source, nullptr) << station.error();
    const char* const titles[] = {"..",     "../../escaped", "..\\..\\elsewhere", "a/b",
                                  "c:d\\e", "/absolute",     "bell\x07tab\tend",  "..."};
    ASSERT_TRUE(station.setTitle("/tone.mp3", titles[0]));

    RunningCli cli;
    ASSERT_TRUE(startCli(cli, station.url("/tone.mp3")));
    std::size_t line = waitForOpened(cli, 0);
    ASSERT_NE(line, npos) << cli.output();
    for (std::size_t i = 1; i < std::size(titles); ++i) {
        ASSERT_TRUE(station.setTitle("/tone.mp3", titles[i]));
        line = waitForOpened(cli, line + 1);
        ASSERT_NE(line, npos) << titles[i] << "\n" << cli.output();
    }
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    // Nothing beside the folders the test made.
    std::vector<std::string> everything;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.file("outer"))) {
        everything.push_back(fs::relative(entry.path(), scratch.file("outer")).string());
    }
    std::sort(everything.begin(), everything.end());
    ASSERT_GE(everything.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(everything.begin(), everything.begin() + 2),
              (std::vector<std::string>{"inner", "inner/rec"}));
    const std::vector<std::string> files = filesBelow(recordings);
    EXPECT_EQ(files.size(), std::size(titles)) << cli.output();
    EXPECT_EQ(everything.size(), 2 + 1 + files.size()) << "more than one folder level was made";
    const fs::path root = fs::canonical(recordings);
    for (const std::string& path : openedPaths(cli)) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(fs::exists(path));
        const fs::path real = fs::canonical(path);
        EXPECT_EQ(real.parent_path().parent_path(), root);
        EXPECT_NE(real.parent_path().filename(), "..");
        EXPECT_EQ(real.extension(), ".mp3");
        for (const char c : real.filename().string()) {
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a control character in the name";
        }
    }
    // The names stay told apart, and not a byte of the stream went missing.
    EXPECT_NE(TestSupport::findBytes(source->pushed(), recordedStream(openedPaths(cli)[1])), npos);
}

// A tmpfs mounted as the recording folder, unmounted however the test ends
// (before the scratch folder is removed).
class TinyDisk {
public:
    TinyDisk(const std::string& folder, const std::string& size) : folder_(folder) {
        mounted_ = mount("kestrova-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         ("size=" + size).c_str()) == 0;
    }
    ~TinyDisk() {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// When the disk fills, the file ends with what could be written, the error
// is reported once, and playback goes on.
TEST_F(RecordingCli, FullDiskEndsTheFileAndPlaybackGoesOn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    TinyDisk disk(recordings, "64k");
    ASSERT_TRUE(disk.mounted());
    ASSERT_TRUE(writeSettings(configDir, {recordings, std::nullopt, std::nullopt}));
    LocalStation station;
    StationSource* source = startStation(station, MediaKind::Mp3, "/tone.mp3");
    ASSERT_NE(source, nullptr) << station.error();
    const std::uint32_t byteRate = TestSupport::stationMedia(MediaKind::Mp3).byteRate;
    ASSERT_TRUE(station.setTitle("/tone.mp3", "Filling Song"));

    RunningCli cli;
    ASSERT_TRUE(startCli(cli, station.url("/tone.mp3")));
    ASSERT_NE(waitForOpened(cli, 0), npos) << cli.output();
    const std::size_t error =
        cli.waitForLine([](const std::string& text) { return startsWith(text, kErrorPrefix); });
    ASSERT_NE(error, npos) << cli.output();
    // Three more seconds of stream into the full disk, then a new title:
    // its line shows that playback went on.
    ASSERT_TRUE(source->waitPushed(source->pushedSize() + 3 * byteRate));
    EXPECT_EQ(countStarting(cli, kErrorPrefix), 1u) << cli.output();
    ASSERT_TRUE(station.setTitle("/tone.mp3", "Later Song"));
    ASSERT_NE(cli.waitForText("Later Song", error), npos) << cli.output();
    // The next track tries again (and fails again on the still full disk).
    EXPECT_NE(waitForOpened(cli, error + 1), npos) << cli.output();
    EXPECT_EQ(cli.stop(), 0) << cli.output();

    const std::string filled = trackPath("Filling Song", ".mp3");
    const std::string bytes = recordedStream(filled);
    ASSERT_GT(bytes.size(), 0u);
    EXPECT_NE(TestSupport::findBytes(source->pushed(), bytes), npos);
    EXPECT_EQ(mpegWalkProblem(bytes), "");
    // The later track's try got no byte onto the disk: no empty file is left.
    for (const auto& entry : fs::recursive_directory_iterator(recordings)) {
        if (entry.is_regular_file()) {
            EXPECT_GT(entry.file_size(), 0u) << entry.path();
        }
    }
}

// A recording folder whose every write takes half a second (a dying stick,
// a hanging share): what the listener hears must not suffer. Re-encoding is
// the hardest case, an encoded chunk being a small write of its own. The
// sound SDL's disk driver wrote over the run is compared with a run that
// records to a normal folder; the recording that could not keep up is cut
// and told once.
TEST_F(RecordingCli, SlowDiskLeavesPlaybackWholeAndCutsTheRecording) {
    ASSERT_TRUE(writeSettings(configDir, {recordings, std::nullopt, std::nullopt, true}));
    LocalStation station;
    StationSource* source = startStation(station, MediaKind::AacAdts, "/tone.aac");
    ASSERT_NE(source, nullptr) << station.error();
    ASSERT_TRUE(station.setTitle("/tone.aac", "Slow Song"));

    struct Run {
        std::uintmax_t soundBytes = 0;
        std::vector<std::string> errors;
        std::string output;
    };
    const auto play = [&](const std::string& name, const std::vector<std::string>& slowDisk) {
        Run run;
        const std::string sound = scratch.file(name + ".raw");
        std::vector<std::string> environment = CliTests::diskOutput(sound);
        environment.insert(environment.end(), slowDisk.begin(), slowDisk.end());
        RunningCli cli;
        EXPECT_TRUE(cli.start(
            {"--config-dir", configDir, "--seconds", "15", "--record", station.url("/tone.aac")},
            environment));
        EXPECT_EQ(cli.waitForExit(), 0) << cli.output();
        run.soundBytes = fs::exists(sound) ? fs::file_size(sound) : 0;
        for (const std::string& text : cli.texts()) {
            if (startsWith(text, kErrorPrefix)) {
                run.errors.push_back(text);
            }
        }
        run.output = cli.output();
        // What reached the disk, for the messages.
        for (const auto& entry : fs::recursive_directory_iterator(recordings)) {
            if (entry.is_regular_file()) {
                run.output += "\n" + entry.path().string() + ": " +
                              std::to_string(entry.file_size()) + " bytes";
            }
        }
        fs::remove_all(recordings + "/" + CliTests::kStationName);
        return run;
    };

    // An address-sanitizer build wants its runtime first in the preload
    // list; the shim only wraps write(), which may come before it.
    std::string asanOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* inherited = std::getenv("ASAN_OPTIONS")) {
        asanOptions += std::string(":") + inherited;
    }
    const Run normal = play("normal", {});
    const Run slow = play("slow", {"LD_PRELOAD=" KESTROVA_SLOWDISK_PATH, asanOptions,
                                   "KESTROVA_SLOW_DISK_FOLDER=" + recordings,
                                   "KESTROVA_SLOW_DISK_DELAY_MS=500"});

    RecordProperty("sound_bytes_normal_folder", std::to_string(normal.soundBytes));
    RecordProperty("sound_bytes_slow_folder", std::to_string(slow.soundBytes));
    EXPECT_TRUE(normal.errors.empty()) << normal.output;
    ASSERT_GT(normal.soundBytes, 5u * 44100 * 4) << normal.output;
    EXPECT_GE(static_cast<double>(slow.soundBytes), 0.9 * static_cast<double>(normal.soundBytes))
        << "normal " << normal.soundBytes << " bytes, slow disk " << slow.soundBytes << " bytes\n"
        << slow.output;
    ASSERT_EQ(slow.errors.size(), 1u) << slow.output;
    EXPECT_NE(slow.errors[0].find("Slow Song.mp3"), npos) << slow.errors[0];
    EXPECT_NE(slow.errors[0].find("too slow"), npos) << slow.errors[0];
}

} // namespace
