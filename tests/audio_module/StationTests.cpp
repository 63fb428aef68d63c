// The audio module against a real local station (icecast2 fed by our own
// source client), and against plain web servers for files and failures.
#include "audio/module/KestrovaAudio.h"
#include "tests/audio_module/TestMedia.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"
#include "tests/support/ToneCheck.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <strings.h>
#include <tuple>

using AudioTests::Collector;
using TestSupport::LocalHttpServer;
using TestSupport::LocalStation;
using TestSupport::MediaFile;
using TestSupport::MediaKind;
using TestSupport::Reply;

namespace {

constexpr const char* kStationName = "Kestrova Test Station";
constexpr const char* kStationUrl = "http://station.invalid/";

struct Mount {
    MediaKind kind;
    const char* mount;
    uint32_t ctype;
    uint32_t rate;
    bool icyTitles; // the server sends titles set through its admin call in-band
};

// Opus is an Ogg stream too, but the module names its codec: callers that
// only know the Vorbis code treat it as another format, while its comments
// still come as Ogg tags with the Ogg change sync.
const Mount kMounts[] = {
    {MediaKind::Mp3, "/tone.mp3", KA_CTYPE_MP3, 44100, true},
    {MediaKind::ChainedOgg, "/chain.ogg", KA_CTYPE_OGG, 44100, false},
    {MediaKind::AacAdts, "/tone.aac", KA_CTYPE_AAC, 44100, true},
    {MediaKind::OggOpus, "/tone.opus", KA_CTYPE_OPUS, 48000, false},
};

// The decoders a stream can go through: the module's own (libmpg123,
// libvorbisfile, libopusfile, libfaad) or FFmpeg for every codec. Both must
// behave alike; the module reads the switch at each open.
enum class DecodePath { Lean, Ffmpeg };
constexpr DecodePath kPaths[] = {DecodePath::Lean, DecodePath::Ffmpeg};

const char* pathName(DecodePath path) {
    return path == DecodePath::Lean ? "lean" : "ffmpeg";
}

// Chooses the path for the opens of its lifetime.
class PathChoice {
public:
    explicit PathChoice(DecodePath path) {
        if (path == DecodePath::Ffmpeg) {
            setenv("KESTROVA_FFMPEG_CODECS", "all", 1);
        } else {
            unsetenv("KESTROVA_FFMPEG_CODECS");
        }
    }
    ~PathChoice() { unsetenv("KESTROVA_FFMPEG_CODECS"); }
    PathChoice(const PathChoice&) = delete;
    PathChoice& operator=(const PathChoice&) = delete;
};

std::vector<std::string> tagList(const char* tags) {
    std::vector<std::string> list;
    for (; tags != nullptr && *tags != '\0'; tags += std::strlen(tags) + 1) {
        list.emplace_back(tags);
    }
    return list;
}

bool contains(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// The value of a "key: value" (or "key:value") header line in a tag list.
std::string headerValue(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines) {
        if (line.size() > key.size() && strncasecmp(line.c_str(), key.c_str(), key.size()) == 0 &&
            line[key.size()] == ':') {
            const size_t start = line.find_first_not_of(' ', key.size() + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return "(missing)";
}

// The decoded audio of a source until it holds frames frames, read as an
// output would (the network delivers in real time).
std::vector<int16_t> readFrames(uint32_t source, unsigned channels, size_t frames) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> block(8192);
    const bool enough = AudioTests::waitUntil([&] {
        const uint32_t got = ka_channel_get_data(source, block.data(), 16384);
        if (got == 0xFFFFFFFFu) {
            return true;
        }
        pcm.insert(pcm.end(), block.begin(), block.begin() + got / 2);
        return pcm.size() >= frames * channels;
    });
    EXPECT_TRUE(enough);
    return pcm;
}

// Feeds an output from a source, ending when the source has ended.
uint32_t feedFromSource(uint32_t, void* buffer, uint32_t length, void* user) {
    const uint32_t source = *static_cast<uint32_t*>(user);
    const uint32_t got = ka_channel_get_data(source, buffer, length);
    if (got == 0xFFFFFFFFu) {
        return KA_STREAMPROC_END;
    }
    if (got == 0 && ka_channel_is_active(source) == KA_ACTIVE_STOPPED) {
        return KA_STREAMPROC_END;
    }
    return got;
}

// Opens sources and frees them when the test ends.
class SourceOwner {
public:
    ~SourceOwner() {
        for (uint32_t handle : handles_) {
            EXPECT_EQ(ka_stream_free(handle), 1);
        }
    }
    uint32_t open(const std::string& url, Collector* download = nullptr) {
        const uint32_t handle =
            ka_stream_create_url(url.c_str(), 0, KA_STREAM_DECODE,
                                 download ? &AudioTests::downloadInto : nullptr, download);
        if (handle != 0) {
            handles_.push_back(handle);
        }
        return handle;
    }
    // Frees a source before the collectors its callbacks write to go away.
    void release(uint32_t handle) {
        EXPECT_EQ(ka_stream_free(handle), 1);
        std::erase(handles_, handle);
    }

private:
    std::vector<uint32_t> handles_;
};

// One station for the whole suite: starting icecast2 and its sources takes a
// while, and the mounts run independently of each other.
class StationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        station_ = std::make_unique<LocalStation>();
        if (!station_->start()) {
            setupError_ = "icecast2: " + station_->error();
            return;
        }
        for (const Mount& mount : kMounts) {
            const MediaFile& media = TestSupport::stationMedia(mount.kind);
            if (!media.ok()) {
                setupError_ =
                    std::string("ffmpeg could not make ") + TestSupport::mediaName(mount.kind);
                return;
            }
            TestSupport::SourceOptions options;
            options.contentType = media.contentType;
            options.name = kStationName;
            options.url = kStationUrl;
            options.byteRate = media.byteRate;
            TestSupport::StationSource* source =
                station_->addSource(mount.mount, media.bytes, options);
            if (source == nullptr || !station_->waitForMount(mount.mount)) {
                setupError_ = station_->error();
                return;
            }
            sources_[mount.mount] = source;
        }
    }
    static void TearDownTestSuite() {
        sources_.clear();
        station_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(setupError_.empty()) << setupError_;
        if (ka_init(0, 44100, 0) == 0) {
            ASSERT_EQ(ka_error_get_code(), KA_ERROR_ALREADY);
        }
        ka_set_config(KA_CONFIG_NET_TIMEOUT, 30000);
        ka_set_config(KA_CONFIG_NET_BUFFER, 1000);
    }

    static TestSupport::StationSource* source(const std::string& mount) {
        return sources_.at(mount);
    }

    static std::unique_ptr<LocalStation> station_;
    static std::map<std::string, TestSupport::StationSource*> sources_; // owned by station_
    static std::string setupError_;
};

std::unique_ptr<LocalStation> StationTest::station_;
std::map<std::string, TestSupport::StationSource*> StationTest::sources_;
std::string StationTest::setupError_;

class StationMountTest : public StationTest,
                         public ::testing::WithParamInterface<std::tuple<Mount, DecodePath>> {};

TEST_P(StationMountTest, OpensWithItsTypeHeadersRawBytesAndTone) {
    const Mount& mount = std::get<0>(GetParam());
    const PathChoice path(std::get<1>(GetParam()));
    SourceOwner sources;
    Collector download;
    const auto started = std::chrono::steady_clock::now();
    const uint32_t handle = sources.open(station_->url(mount.mount), &download);
    ASSERT_NE(handle, 0u) << ka_error_get_code();
    const auto openMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    RecordProperty("open_ms", static_cast<int>(openMs));

    ka_channel_info info{};
    ASSERT_EQ(ka_channel_get_info(handle, &info), 1);
    EXPECT_EQ(info.ctype, mount.ctype) << std::hex << info.ctype;
    EXPECT_EQ(info.freq, mount.rate);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_NE(info.flags & KA_STREAM_BLOCK, 0u);
    EXPECT_EQ(ka_channel_get_length(handle, 0), ~uint64_t{0});
    for (uint32_t type : {KA_TAG_ICY, KA_TAG_HTTP}) {
        SCOPED_TRACE(type);
        const auto headers = tagList(ka_channel_get_tags(handle, type));
        EXPECT_EQ(headerValue(headers, "icy-name"), kStationName);
        EXPECT_EQ(headerValue(headers, "icy-url"), kStationUrl);
    }

    const std::vector<int16_t> pcm = readFrames(handle, 2, mount.rate * 3);
    EXPECT_TRUE(TestSupport::carriesTone(pcm, 2, mount.rate, TestSupport::kMediaToneHz));

    // MP3 and AAC listeners get an ICY metadata block every 16000 bytes:
    // past two of them, stripping is tested. Ogg mounts carry none (and the
    // Vorbis tone is sent slowly: about 3 KB/s).
    const bool icy = mount.ctype == KA_CTYPE_MP3 || mount.ctype == KA_CTYPE_AAC;
    const size_t enough = icy ? 40000 : 16000;
    ASSERT_TRUE(download.waitFor([&] { return download.bytes.size() >= enough; }));
    std::string received;
    {
        std::lock_guard lock(download.mutex);
        received = download.bytes;
    }
    const std::string pushed = source(mount.mount)->pushed();
    if (icy) {
        EXPECT_NE(TestSupport::findBytes(pushed, received), std::string::npos)
            << "the " << received.size() << " received bytes are no stretch of what was sent";
    } else {
        // The server sends a new listener the stream's header pages first,
        // then pages from its burst point; it builds Vorbis pages anew, so
        // only Opus pages are the very pages sent. Received pages must
        // follow each other without a byte between them, each intact and
        // numbered on from the one before of its logical stream.
        const auto pages = TestSupport::oggPages(received);
        ASSERT_GT(pages.size(), 3u);
        std::string joined;
        std::map<uint32_t, uint32_t> nextSequence;
        size_t broken = 0;
        size_t gaps = 0;
        size_t foreign = 0;
        for (const std::string& page : pages) {
            joined += page;
            broken += TestSupport::oggPageIntact(page) ? 0 : 1;
            const uint32_t serial = TestSupport::oggSerial(page);
            const uint32_t sequence = TestSupport::oggSequence(page);
            // Headers go out before the burst, so the numbering may jump
            // once right after them; a first page (the file sent again)
            // starts it anew.
            const bool firstPage = (static_cast<unsigned char>(page[5]) & 0x02) != 0;
            if (auto it = nextSequence.find(serial); it != nextSequence.end() && !firstPage &&
                                                     it->second != sequence && it->second > 3) {
                ++gaps;
            }
            nextSequence[serial] = sequence + 1;
            if (mount.ctype == KA_CTYPE_OPUS) {
                foreign += TestSupport::findBytes(pushed, page) == std::string::npos ? 1 : 0;
            }
        }
        EXPECT_EQ(received.compare(0, joined.size(), joined), 0) << "bytes between pages";
        EXPECT_LT(received.size() - joined.size(), 65307u); // at most one partial page left
        EXPECT_EQ(broken, 0u) << "of " << pages.size() << " pages";
        EXPECT_EQ(gaps, 0u);
        EXPECT_EQ(foreign, 0u) << "of " << pages.size() << " pages";
    }
    sources.release(handle);
}

INSTANTIATE_TEST_SUITE_P(Mounts, StationMountTest,
                         ::testing::Combine(::testing::ValuesIn(kMounts),
                                            ::testing::ValuesIn(kPaths)),
                         [](const ::testing::TestParamInfo<std::tuple<Mount, DecodePath>>& param) {
                             std::string name =
                                 TestSupport::mediaName(std::get<0>(param.param).kind);
                             std::erase(name, '-');
                             return name + "_" + pathName(std::get<1>(param.param));
                         });

// Tests that run once per decoding path.
class StationPathTest : public StationTest, public ::testing::WithParamInterface<DecodePath> {};

INSTANTIATE_TEST_SUITE_P(Paths, StationPathTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<DecodePath>& param) {
                             return std::string(pathName(param.param));
                         });

TEST_P(StationPathTest, AdminTitlesArriveAsIcyMetadataAndRaiseTheMetaSync) {
    const PathChoice path(GetParam());
    for (const Mount& mount : kMounts) {
        if (!mount.icyTitles) {
            continue;
        }
        SCOPED_TRACE(mount.mount);
        SourceOwner sources;
        const uint32_t handle = sources.open(station_->url(mount.mount));
        ASSERT_NE(handle, 0u) << ka_error_get_code();
        Collector syncs;
        ASSERT_NE(ka_channel_set_sync(handle, KA_SYNC_META, 0, &AudioTests::syncInto, &syncs), 0u);
        std::vector<char> block(16384);
        auto titleArrives = [&](const std::string& title) {
            const std::string expected = "StreamTitle='" + title + "';";
            return AudioTests::waitUntil([&] {
                ka_channel_get_data(handle, block.data(), static_cast<uint32_t>(block.size()));
                const char* meta = ka_channel_get_tags(handle, KA_TAG_META);
                return meta != nullptr && std::string(meta).rfind(expected, 0) == 0;
            });
        };
        // Two changes, so that the sync is known to follow a change rather
        // than the block every new listener gets first.
        ASSERT_TRUE(station_->setTitle(mount.mount, "First Artist - First Song"));
        ASSERT_TRUE(titleArrives("First Artist - First Song"));
        ASSERT_TRUE(syncs.waitFor([&] { return !syncs.syncData.empty(); }));
        size_t before = 0;
        {
            std::lock_guard lock(syncs.mutex);
            before = syncs.syncData.size();
        }
        ASSERT_TRUE(station_->setTitle(mount.mount, "Zweiter K\xc3\xbcnstler - Song 2"));
        EXPECT_TRUE(titleArrives("Zweiter K\xc3\xbcnstler - Song 2"));
        EXPECT_TRUE(syncs.waitFor([&] { return syncs.syncData.size() > before; }));
        sources.release(handle);
    }
}

// What the comments of a chained Ogg stream were each time a new logical
// stream began, read in the sync itself (on the module's decode thread).
struct OggChanges {
    uint32_t source = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> comments;
};

void recordOggChange(uint32_t, uint32_t, uint32_t, void* user) {
    auto* changes = static_cast<OggChanges*>(user);
    auto list = tagList(ka_channel_get_tags(changes->source, KA_TAG_OGG));
    {
        std::lock_guard lock(changes->mutex);
        changes->comments.push_back(std::move(list));
    }
    changes->changed.notify_all();
}

// The index of the chained file's part whose comments these are, or -1.
int oggPartOf(const std::vector<std::string>& comments) {
    const auto& parts = TestSupport::stationMedia(MediaKind::ChainedOgg).oggParts;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (contains(comments, "ARTIST=" + parts[i].artist) &&
            contains(comments, "TITLE=" + parts[i].title)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST_P(StationPathTest, EachChainedOggStreamRaisesTheChangeSyncWithItsOwnComments) {
    const PathChoice path(GetParam());
    SourceOwner sources;
    OggChanges changes;
    changes.source = sources.open(station_->url("/chain.ogg"));
    ASSERT_NE(changes.source, 0u) << ka_error_get_code();
    const int first = oggPartOf(tagList(ka_channel_get_tags(changes.source, KA_TAG_OGG)));
    EXPECT_GE(first, 0);
    ASSERT_NE(ka_channel_set_sync(changes.source, KA_SYNC_OGG_CHANGE | KA_SYNC_MIXTIME, 0,
                                  &recordOggChange, &changes),
              0u);
    std::vector<char> block(16384);
    const bool twoChanges = AudioTests::waitUntil([&] {
        ka_channel_get_data(changes.source, block.data(), static_cast<uint32_t>(block.size()));
        std::lock_guard lock(changes.mutex);
        return changes.comments.size() >= 2;
    });
    EXPECT_TRUE(twoChanges);
    std::vector<std::vector<std::string>> seen;
    {
        std::lock_guard lock(changes.mutex);
        seen = changes.comments;
    }
    const int parts =
        static_cast<int>(TestSupport::stationMedia(MediaKind::ChainedOgg).oggParts.size());
    int previous = first;
    for (const auto& comments : seen) {
        const int part = oggPartOf(comments);
        ASSERT_GE(part, 0) << ::testing::PrintToString(comments);
        if (previous >= 0) {
            EXPECT_EQ(part, (previous + 1) % parts) << "streams in the order sent";
        }
        previous = part;
    }
    sources.release(changes.source);
}

// Each part of the chain is a three-second tone from its first sample to
// its last: across the boundary between logical streams, the decoded audio
// must go on without a silent stretch, in the first part's format.
TEST_P(StationPathTest, ChainedOggPlaysOnAcrossTheStreamBoundaryWithoutAGap) {
    const PathChoice path(GetParam());
    SourceOwner sources;
    OggChanges changes;
    changes.source = sources.open(station_->url("/chain.ogg"));
    ASSERT_NE(changes.source, 0u) << ka_error_get_code();
    ASSERT_NE(ka_channel_set_sync(changes.source, KA_SYNC_OGG_CHANGE | KA_SYNC_MIXTIME, 0,
                                  &recordOggChange, &changes),
              0u);
    // Wherever the station is joined, 3.5 seconds reach into the next part.
    const std::vector<int16_t> pcm = readFrames(changes.source, 2, 44100 * 7 / 2);
    {
        std::lock_guard lock(changes.mutex);
        EXPECT_FALSE(changes.comments.empty()) << "no boundary crossed";
    }
    const size_t start = TestSupport::firstLoudFrame(pcm, 2);
    ASSERT_LT(start, pcm.size() / 2);
    const std::vector<int16_t> sound(pcm.begin() + static_cast<std::ptrdiff_t>(start * 2),
                                     pcm.end());
    for (unsigned channel = 0; channel < 2; ++channel) {
        const TestSupport::ToneMeasure tone =
            TestSupport::measureTone(sound, 2, channel, 44100, TestSupport::kMediaToneHz);
        EXPECT_GE(tone.blocks, 30u);
        EXPECT_EQ(tone.silentBlocks, 0u) << "channel " << channel;
        EXPECT_GT(tone.share, 0.9) << "channel " << channel;
    }
    sources.release(changes.source);
}

// Low-rate mono AAC-LC in ADTS looks like HE-AAC with implicit signalling
// (libfaad plays it at twice the rate, spread to stereo, until frames tell
// otherwise): it must still play in its own format, with its tone.
TEST_P(StationPathTest, LowRateMonoAacPlaysInItsOwnFormat) {
    const PathChoice path(GetParam());
    const MediaFile& media = TestSupport::stationMedia(MediaKind::AacLowRate);
    ASSERT_TRUE(media.ok());
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const auto&) {
        return Reply::send("HTTP/1.0 200 OK\r\nContent-Type: " + media.contentType +
                           "\r\nicy-name: Low Rate\r\n\r\n" + media.bytes);
    }));
    SourceOwner sources;
    const uint32_t handle = sources.open(server.url("/low"));
    ASSERT_NE(handle, 0u) << ka_error_get_code();
    ka_channel_info info{};
    ASSERT_EQ(ka_channel_get_info(handle, &info), 1);
    EXPECT_EQ(info.ctype, static_cast<uint32_t>(KA_CTYPE_AAC)) << std::hex << info.ctype;
    EXPECT_EQ(info.freq, media.sampleRate);
    EXPECT_EQ(info.chans, media.channels);
    const std::vector<int16_t> pcm = readFrames(handle, info.chans, info.freq * 3);
    EXPECT_TRUE(TestSupport::carriesTone(pcm, info.chans, info.freq, TestSupport::kMediaToneHz));
    sources.release(handle);
}

// Outputs on SDL's disk driver, which takes samples in real time.
class DiskOutput {
public:
    explicit DiskOutput(const std::string& name) : file_(AudioTests::tempPath(name)) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        initialised_ = ka_init(1, 44100, 0) == 1;
    }
    ~DiskOutput() {
        if (initialised_) {
            EXPECT_EQ(ka_free(), 1);
        }
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    DiskOutput(const DiskOutput&) = delete;
    DiskOutput& operator=(const DiskOutput&) = delete;
    [[nodiscard]] bool ok() const { return initialised_; }
    // What reached the device; complete once the output is freed.
    [[nodiscard]] std::vector<int16_t> samples() const { return AudioTests::readSamples(file_); }

private:
    std::string file_;
    bool initialised_ = false;
};

TEST_F(StationTest, AStalledStationStallsTheOutputUntilItSendsAgain) {
    const MediaFile& media = TestSupport::stationMedia(MediaKind::Mp3);
    TestSupport::SourceOptions options;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    TestSupport::StationSource* feed = station_->addSource("/stall.mp3", media.bytes, options);
    ASSERT_NE(feed, nullptr) << station_->error();
    ASSERT_TRUE(station_->waitForMount("/stall.mp3"));

    DiskOutput device("stall-output.raw");
    ASSERT_TRUE(device.ok()) << ka_error_get_code();
    SourceOwner sources;
    uint32_t source = sources.open(station_->url("/stall.mp3"));
    ASSERT_NE(source, 0u) << ka_error_get_code();
    const uint32_t output = ka_stream_create(44100, 2, 0, &feedFromSource, &source);
    ASSERT_NE(output, 0u) << ka_error_get_code();
    Collector stalls;
    ASSERT_NE(ka_channel_set_sync(output, KA_SYNC_STALL, 0, &AudioTests::syncInto, &stalls), 0u);
    ASSERT_EQ(ka_channel_play(output, 0), 1);

    // Once a second has played (and any stall of the first pulls is over),
    // the source holds back until the listener's buffers have run dry.
    ASSERT_TRUE(AudioTests::waitUntil([&] {
        return ka_channel_get_position(output, 0) >= 44100 * 4 &&
               ka_channel_is_active(output) == KA_ACTIVE_PLAYING;
    }));
    size_t before = 0;
    {
        std::lock_guard lock(stalls.mutex);
        before = stalls.syncData.size();
    }
    feed->pause(true);
    EXPECT_TRUE(stalls.waitFor([&] { return stalls.syncData.size() > before; }));
    EXPECT_EQ(ka_channel_is_active(output), KA_ACTIVE_STALLED);
    feed->pause(false);
    EXPECT_TRUE(stalls.waitFor([&] { return stalls.syncData.size() > before + 1; }));
    {
        std::lock_guard lock(stalls.mutex);
        EXPECT_EQ(
            std::vector<uint32_t>(stalls.syncData.begin() + static_cast<std::ptrdiff_t>(before),
                                  stalls.syncData.end()),
            (std::vector<uint32_t>{0, 1}));
    }
    EXPECT_EQ(ka_stream_free(output), 1);
    sources.release(source);
    feed->stop();
}

TEST_F(StationTest, FailedOpensGiveTheCodeOfTheirCause) {
    LocalHttpServer closed;
    ASSERT_TRUE(closed.start(LocalHttpServer::routes({})));
    const std::string refusedUrl = closed.url("/gone.mp3");
    closed.stop();

    struct Case {
        const char* name;
        Reply reply;     // from a scripted server; unused when url is set
        std::string url; // an address elsewhere
        int32_t expected;
    };
    const Case cases[] = {
        {"accepts, then sends nothing", Reply::hold(), {}, KA_ERROR_TIMEOUT},
        {"sends an audio head, then nothing",
         Reply::stream("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n", ""),
         {},
         KA_ERROR_TIMEOUT},
        {"web page",
         Reply::send(
             "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>Radio</body></html>"),
         {},
         KA_ERROR_FILEFORM},
        {"refused port", {}, refusedUrl, KA_ERROR_FILEOPEN},
        {"no such mount on the station", {}, station_->url("/missing.mp3"), KA_ERROR_FILEOPEN},
    };
    ka_set_config(KA_CONFIG_NET_TIMEOUT, 1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        ASSERT_TRUE(server.start([&](const auto&) { return c.reply; }));
        SourceOwner sources;
        EXPECT_EQ(sources.open(c.url.empty() ? server.url("/radio") : c.url), 0u);
        EXPECT_EQ(ka_error_get_code(), c.expected);
    }
}

// Whole files served over plain HTTP: formats that come as files rather
// than as radio streams.
struct FileCase {
    MediaKind kind;
    uint32_t ctype;
    uint32_t tagType;
    std::vector<std::string> tags; // entries the tag list must hold
};

class StationFileTest : public StationTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(StationFileTest, PlaysToItsEndWithTagsLengthAndPosition) {
    const FileCase& file = GetParam();
    const MediaFile& media = TestSupport::stationMedia(file.kind);
    ASSERT_TRUE(media.ok());
    LocalHttpServer server;
    const std::string response =
        LocalHttpServer::response("200 OK", media.bytes,
                                  "Content-Type: " + media.contentType + "\r\nContent-Length: " +
                                      std::to_string(media.bytes.size()) + "\r\n");
    ASSERT_TRUE(server.start([&](const auto&) { return Reply::send(response); }));

    DiskOutput device(std::string("file-") + TestSupport::mediaName(file.kind) + ".raw");
    ASSERT_TRUE(device.ok()) << ka_error_get_code();
    SourceOwner sources;
    uint32_t source = sources.open(server.url("/file"));
    ASSERT_NE(source, 0u) << ka_error_get_code();
    ka_channel_info info{};
    ASSERT_EQ(ka_channel_get_info(source, &info), 1);
    EXPECT_EQ(info.ctype, file.ctype) << std::hex << info.ctype;
    EXPECT_EQ(info.freq, media.sampleRate);
    EXPECT_EQ(info.chans, media.channels);
    const auto tags = tagList(ka_channel_get_tags(source, file.tagType));
    for (const std::string& entry : file.tags) {
        EXPECT_TRUE(contains(tags, entry)) << entry << " in " << ::testing::PrintToString(tags);
    }
    const uint64_t expectedLength =
        static_cast<uint64_t>(media.seconds * media.sampleRate) * media.channels * 2;
    const uint64_t length = ka_channel_get_length(source, 0);
    EXPECT_NEAR(static_cast<double>(length), static_cast<double>(expectedLength),
                0.05 * static_cast<double>(expectedLength));
    EXPECT_EQ(length % (media.channels * 2), 0u);

    const uint32_t output = ka_stream_create(info.freq, info.chans, 0, &feedFromSource, &source);
    ASSERT_NE(output, 0u) << ka_error_get_code();
    Collector ends;
    ASSERT_NE(ka_channel_set_sync(output, KA_SYNC_END, 0, &AudioTests::syncInto, &ends), 0u);
    ASSERT_EQ(ka_channel_play(output, 0), 1);
    EXPECT_TRUE(ends.waitFor([&] { return !ends.syncData.empty(); }));
    EXPECT_EQ(ka_channel_is_active(source), KA_ACTIVE_STOPPED);
    EXPECT_EQ(ka_channel_is_active(output), KA_ACTIVE_STOPPED);
    const uint64_t played = ka_channel_get_position(output, 0);
    EXPECT_EQ(ka_channel_get_position(source, 0), played);
    EXPECT_NEAR(static_cast<double>(played), static_cast<double>(length),
                0.05 * static_cast<double>(length));
    EXPECT_EQ(ka_stream_free(output), 1);
    const std::vector<int16_t> samples = device.samples();
    EXPECT_TRUE(
        TestSupport::carriesTone(samples, info.chans, info.freq, TestSupport::kMediaToneHz));
    sources.release(source);
}

INSTANTIATE_TEST_SUITE_P(Files, StationFileTest,
                         ::testing::Values(FileCase{MediaKind::Wma,
                                                    KA_CTYPE_WMA,
                                                    KA_TAG_WMA,
                                                    {"Title=Wma Title", "Author=Wma Author",
                                                     "Bitrate=128000"}},
                                           FileCase{MediaKind::M4a,
                                                    KA_CTYPE_MP4,
                                                    KA_TAG_MP4,
                                                    {"title=Mp4 Title", "artist=Mp4 Artist"}}),
                         [](const ::testing::TestParamInfo<FileCase>& param) {
                             return std::string(TestSupport::mediaName(param.param.kind));
                         });

} // namespace
