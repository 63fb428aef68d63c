#include "recording/RecorderManager.h"

#include "core/MetaManager.h"
#include "player/PlayerTypes.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/foundation/WaitSupport.h"
#include "tests/player/PlayerPrinting.h"
#include "tests/recording/EncoderTestSupport.h"
#include "tests/recording/RecorderTestSupport.h"
#include "tests/slowdisk/SlowDisk.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/mount.h>
#include <thread>

using Foundation::EString;
using Recording::RecorderManager;

namespace {

namespace fs = std::filesystem;

// MPEG-1 Layer III frames at 128 kbit/s with random payload, so that any
// stretch of the stream is found at one place only.
std::string mp3Stream(std::size_t size, unsigned seed) {
    std::string bytes = RecorderTests::randomBytes(size, seed);
    for (std::size_t at = 0; at + 4 <= size; at += 417) {
        bytes.replace(at, 4, "\xFF\xFB\x90\x44");
    }
    return bytes;
}

class Notices final : public Recording::RecorderNotices {
public:
    void fileOpened(const EString& path) override {
        std::lock_guard guard(mutex);
        opened.push_back(path.utf8());
    }
    void recordingFailed(const EString& text) override {
        std::lock_guard guard(mutex);
        failed.push_back(text.utf8());
    }
    void unfinishedFileFound(const EString& path) override {
        std::lock_guard guard(mutex);
        unfinished.push_back(path.utf8());
    }
    std::vector<std::string> unfinishedFiles() {
        std::lock_guard guard(mutex);
        return unfinished;
    }
    std::vector<std::string> openedFiles() {
        std::lock_guard guard(mutex);
        return opened;
    }
    std::vector<std::string> failures() {
        std::lock_guard guard(mutex);
        return failed;
    }

private:
    std::mutex mutex; // guards opened, failed and unfinished
    std::vector<std::string> opened;
    std::vector<std::string> failed;
    std::vector<std::string> unfinished;
};

// The statuses told, with repeats of the same value folded into one.
using Player::RecorderStatus;
using enum Player::RecorderStatus;

class Statuses final : public Player::RecorderObserver {
public:
    void recorderChanged(RecorderStatus status) override {
        std::lock_guard guard(mutex);
        if (seen.empty() || seen.back() != status) {
            seen.push_back(status);
        }
    }
    std::vector<RecorderStatus> changes() {
        std::lock_guard guard(mutex);
        return seen;
    }

private:
    std::mutex mutex; // guards seen
    std::vector<RecorderStatus> seen;
};

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest() {
        settings.setString(u"Recording/Path", EString::fromUtf8(folder.file("rec")));
        settings.setString(u"Recording/FilePattern", u"%title%\\%track%");
        settings.setInt(u"Recording/MaxBuffer", 10485760);
        settings.setInt(u"Recording/RecMode", 0);
        settings.setString(u"Recording/TimeFormat", u"%H%M%S");
        settings.setString(u"Recording/DateFormat", u"%Y%m%d");
        settings.setBool(u"Recording/LameEncodeOgg", false);
        settings.setBool(u"Recording/LameContinuous", false);
        settings.setInt(u"Recording/LameBitrate", 128);
    }

    ~RecorderTest() override {
        if (recorder != nullptr) {
            recorder->removeObserver(&statuses);
        }
    }

    void makeRecorder(const std::string& moduleFolder = EncoderTests::moduleFolder()) {
        Recording::RecorderEnvironment environment;
        environment.meta = &meta;
        environment.settings = &shared;
        environment.notices = &notices;
        environment.encoderModuleFolder = EString::fromUtf8(moduleFolder);
        recorder = std::make_unique<RecorderManager>(environment);
        recorder->addObserver(&statuses);
    }

    void feed(const std::string& bytes) {
        recorder->parseStream(bytes.data(), static_cast<int>(bytes.size()));
    }
    // At the pace of a network, which the recorder keeps up with: a burst
    // beyond its queue would be cut.
    void feedPaced(const std::string& bytes) {
        constexpr std::size_t piece = 65536;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            feed(bytes.substr(at, piece));
            settle();
        }
    }

    // What the adapter and the tag reader do when a stream starts.
    void beginStream(int type, const char16_t* station, const std::string& connecting = {}) {
        recorder->stateChanged(Player::StateConnecting);
        feedPaced(connecting);
        meta.setStationTitle(station);
        meta.setStreamType(type);
        meta.setFormat(44100, 2);
        recorder->stateChanged(Player::StatePlaying);
    }

    void stopStream() {
        recorder->stateChanged(Player::StateStopping);
        recorder->stateChanged(Player::StateStopped);
        settle();
    }

    // The recorder thread writes, opens and tells; the checks wait for it.
    void settle() { ASSERT_TRUE(recorder->waitForWrites(std::chrono::seconds(60))); }
    RecorderStatus settledStatus() {
        settle();
        return recorder->status();
    }
    std::uint32_t settledHeldBytes() {
        settle();
        return recorder->heldBytes();
    }
    std::vector<std::string> failures() {
        settle();
        return notices.failures();
    }
    std::vector<std::string> openedFiles() {
        settle();
        return notices.openedFiles();
    }
    std::vector<RecorderStatus> statusChanges() {
        settle();
        return statuses.changes();
    }

    std::string recorded(const std::string& name) {
        settle();
        return readWholeFile(folder.file("rec/" + name));
    }

    ScratchFolder folder;
    Foundation::EConfig settings;
    std::recursive_mutex settingsLock;
    SharedSettings shared{settings, settingsLock};
    MetaManager meta;
    Notices notices;
    Statuses statuses;
    std::unique_ptr<RecorderManager> recorder;
};

TEST_F(RecorderTest, OneFilePerTrackWithTheBytesAsReceived) {
    makeRecorder();
    recorder->setRecording(true);
    EXPECT_FALSE(recorder->isActive()) << "nothing plays yet";
    const std::string a = mp3Stream(50000, 1);
    const std::string b = mp3Stream(70000, 2);
    const std::string c = mp3Stream(90000, 3);
    beginStream(Player::StreamTypeMp3, u"Jazz/FM", a);
    EXPECT_TRUE(recorder->isActive());
    EXPECT_EQ(settledStatus(), RecorderManager::Writing);
    feed(b);
    meta.setTrackTitle(u"A: B");
    feed(c);
    stopStream();

    EXPECT_EQ(settledStatus(), RecorderManager::NoWriter);
    EXPECT_TRUE(recorder->isSwitchedOn()) << "a stop leaves the switch as it was";
    EXPECT_EQ(folder.listing(), (std::vector<std::string>{"rec"}));
    EXPECT_TRUE(recorded("Jazz_FM/untitled.mp3") == a + b);
    EXPECT_TRUE(recorded("Jazz_FM/A_ B.mp3") == c);
    EXPECT_EQ(statusChanges(), (std::vector<RecorderStatus>{WriterReady, Writing, NoWriter}));
    EXPECT_EQ(openedFiles(), (std::vector<std::string>{folder.file("rec/") + "Jazz_FM/untitled.mp3",
                                                       folder.file("rec/") + "Jazz_FM/A_ B.mp3"}));
    EXPECT_TRUE(failures().empty());
    EXPECT_EQ(meta.bitrate(), 128);
    EXPECT_EQ(meta.streamType(), Player::StreamTypeMp3);
}

TEST_F(RecorderTest, SwitchingOnMidTrackStartsWithTheTrackSoFar) {
    makeRecorder();
    beginStream(Player::StreamTypeMp3, u"Radio", mp3Stream(30000, 1));
    EXPECT_EQ(settledStatus(), RecorderManager::WriterReady);
    meta.setTrackTitle(u"Song");
    const std::string sofar = mp3Stream(80000, 2);
    feed(sofar);
    recorder->setRecording(true);
    EXPECT_EQ(settledStatus(), RecorderManager::Writing);
    const std::string live = mp3Stream(40000, 3);
    feed(live);
    // Station data that leaves the name as it was starts nothing new.
    meta.setStationUrl(u"http://radio.example/");
    meta.setTrackTitle(u"Song");
    feed(live);
    recorder->setRecording(false);
    EXPECT_EQ(settledStatus(), RecorderManager::WriterReady);
    EXPECT_TRUE(recorded("Radio/Song.mp3") == sofar + live + live);

    // Off and on again within the track: a second file of the same name.
    const std::string between = mp3Stream(20000, 4);
    feed(between);
    recorder->setRecording(true);
    feed(live);
    stopStream();
    EXPECT_TRUE(recorded("Radio/Song [1].mp3") == between + live);
    EXPECT_EQ(statusChanges(),
              (std::vector<RecorderStatus>{WriterReady, Writing, WriterReady, Writing, NoWriter}));
    EXPECT_EQ(openedFiles().size(), 2u);
}

TEST_F(RecorderTest, SingleSongModeStopsAtTheNextTrack) {
    settings.setInt(u"Recording/RecMode", 1);
    makeRecorder();
    EXPECT_TRUE(recorder->isSingleSong());
    beginStream(Player::StreamTypeMp3, u"Radio");
    meta.setTrackTitle(u"One");
    recorder->setRecording(true);
    const std::string one = mp3Stream(60000, 5);
    feed(one);
    meta.setTrackTitle(u"Two");
    EXPECT_FALSE(recorder->isSwitchedOn());
    EXPECT_EQ(settledStatus(), RecorderManager::WriterReady);
    feed(mp3Stream(1000, 6));
    meta.setTrackTitle(u"Three");
    stopStream();
    EXPECT_EQ(readWholeFile(folder.file("rec/Radio/One.mp3")), one);
    const std::vector<std::string> files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.file("rec/Radio"))) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }();
    EXPECT_EQ(files, (std::vector<std::string>{"One.mp3"}));
    EXPECT_EQ(statusChanges(),
              (std::vector<RecorderStatus>{WriterReady, Writing, WriterReady, NoWriter}));
}

// Switched on before playing, with the first title a moment after playback
// started: the file opened before it is no song, the titled track is.
TEST_F(RecorderTest, SingleSongSwitchedOnBeforePlayingRecordsTheFirstTitledSong) {
    settings.setInt(u"Recording/RecMode", 1);
    makeRecorder();
    recorder->setRecording(true);
    const std::string connecting = mp3Stream(20000, 1);
    const std::string beforeTitle = mp3Stream(16000, 2);
    const std::string song = mp3Stream(90000, 3);
    beginStream(Player::StreamTypeMp3, u"Radio", connecting);
    feed(beforeTitle);
    meta.setTrackTitle(u"The Song");
    EXPECT_TRUE(recorder->isSwitchedOn()) << "the untitled start is not the song";
    feed(song);
    meta.setTrackTitle(u"Next Song");
    EXPECT_FALSE(recorder->isSwitchedOn());
    feed(mp3Stream(30000, 4));
    stopStream();

    EXPECT_TRUE(recorded("Radio/The Song.mp3") == song);
    EXPECT_TRUE(recorded("Radio/untitled.mp3") == connecting + beforeTitle);
    EXPECT_FALSE(fs::exists(folder.file("rec/Radio/Next Song.mp3")));
    EXPECT_EQ(statusChanges(),
              (std::vector<RecorderStatus>{WriterReady, Writing, WriterReady, NoWriter}));
}

TEST_F(RecorderTest, SingleSongFlagIsStoredInTheSettings) {
    makeRecorder();
    recorder->setSingleSong(true);
    settings.writeAll();
    EXPECT_EQ(settings.getInt(u"Recording/RecMode"), 1);
    recorder->setSingleSong(false);
    recorder.reset();
    EXPECT_EQ(settings.getInt(u"Recording/RecMode"), 0) << "stored when the recorder goes";
}

TEST_F(RecorderTest, NextStreamStartsANewFileWhileSwitchedOn) {
    makeRecorder();
    recorder->setRecording(true);
    beginStream(Player::StreamTypeMp3, u"First");
    meta.setTrackTitle(u"Song");
    feed(mp3Stream(20000, 1));
    stopStream();
    meta.setStation(u"http://127.0.0.1/second", u"", u"");
    const std::string connecting = mp3Stream(3 * 1048576, 2);
    beginStream(Player::StreamTypeMp3, u"Second", connecting);
    EXPECT_EQ(settledStatus(), RecorderManager::Writing);
    stopStream();
    EXPECT_TRUE(recorded("Second/untitled.mp3") == connecting)
        << "everything received while connecting is kept";
    EXPECT_EQ(openedFiles().size(), 3u); // First/untitled, First/Song, Second/untitled
}

TEST_F(RecorderTest, RawBytesWithoutAnActiveWriterAreCappedNearOneMebibyte) {
    makeRecorder("/nonexistent-module-folder");
    recorder->stateChanged(Player::StateConnecting);
    const std::string block(65536, 'x');
    for (int i = 0; i < 48; ++i) {
        feedPaced(block);
    }
    EXPECT_EQ(settledHeldBytes(), 48u * 65536) << "while connecting nothing is dropped";
    meta.setStreamType(Player::StreamTypeWma);
    recorder->stateChanged(Player::StatePlaying);
    EXPECT_FALSE(recorder->isActive()) << "no encoder: the stream cannot be recorded";
    EXPECT_EQ(settledHeldBytes(), 0u);
    for (int i = 0; i < 48; ++i) {
        feedPaced(block);
    }
    // Appended while at most 1 MiB is held, so one block beyond.
    EXPECT_EQ(settledHeldBytes(), 1048576u + 65536);
    recorder->setRecording(true);
    EXPECT_EQ(settledStatus(), RecorderManager::WriterReady);
    EXPECT_FALSE(fs::exists(folder.file("rec")));
    stopStream();
    EXPECT_EQ(settledHeldBytes(), 0u);
    EXPECT_EQ(settledStatus(), RecorderManager::WriterReady) << "never active: unchanged";
}

TEST_F(RecorderTest, WriterAndExtensionFollowTheStreamType) {
    struct Case {
        const char* what;
        int type;
        bool encodeOgg;
        const char* file;
    };
    const Case cases[] = {
        {"MP3 as received", Player::StreamTypeMp3, false, "S/untitled.mp3"},
        {"Ogg as received, named from its comments", Player::StreamTypeOgg, false, "S/Track 0.ogg"},
        {"Ogg re-encoded", Player::StreamTypeOgg, true, "S/untitled.mp3"},
        {"AAC without ADTS frames (HLS) re-encoded", Player::StreamTypeAac, false,
         "S/untitled.mp3"},
        {"WMA re-encoded", Player::StreamTypeWma, false, "S/untitled.mp3"},
        {"MPEG-1 Layer II re-encoded", Player::StreamTypeMpeg1Layer2, false, "S/untitled.mp3"},
        {"unknown re-encoded", Player::StreamTypeNone, false, "S/untitled.mp3"},
    };
    const std::string ogg = RecorderTests::makeOggTrack(folder, 0, 0.5);
    ASSERT_FALSE(ogg.empty());
    makeRecorder();
    recorder->setRecording(true);
    const std::vector<std::int16_t> tone = EncoderTests::sine(44100, 2, 0.5);
    for (const Case& c : cases) {
        settings.setBool(u"Recording/LameEncodeOgg", c.encodeOgg);
        meta.setStation(u"http://127.0.0.1/", u"", u"");
        // A file that got no byte would not be kept; the others get bytes
        // that are no frames of any kind.
        beginStream(c.type, u"S", c.type == Player::StreamTypeOgg ? ogg : std::string(4096, 'x'));
        ASSERT_TRUE(recorder->isActive()) << c.what;
        recorder->parseDecoded(tone.data(), static_cast<int>(tone.size() * 2));
        stopStream();
        EXPECT_TRUE(fs::exists(folder.file(std::string("rec/") + c.file))) << c.what;
        fs::remove_all(folder.file("rec"));
    }
    EXPECT_TRUE(failures().empty());
}

// Each logical stream of a chained Ogg stream is a track: its file begins
// and ends at the stream's boundaries and is named from its own comments.
// The decoder reports each title late, when the next stream has already
// begun in the bytes; that renames and cuts nothing.
TEST_F(RecorderTest, ChainedOggNamesEachFileFromItsOwnStream) {
    std::vector<std::string> tracks;
    std::string stream;
    std::vector<std::size_t> heardAt;
    for (int i = 0; i < 4; ++i) {
        tracks.push_back(RecorderTests::makeOggTrack(folder, i, 3.0));
        ASSERT_FALSE(tracks.back().empty());
        stream += tracks.back();
        heardAt.push_back(stream.size() + 2000); // a little into the next stream
    }
    makeRecorder();
    recorder->setRecording(true);
    beginStream(Player::StreamTypeOgg, u"Chain", stream.substr(0, 4000));
    std::size_t heard = 0;
    for (std::size_t at = 4000; at < stream.size(); at += 3000) {
        feed(stream.substr(at, 3000));
        if (heard < heardAt.size() && at >= heardAt[heard]) {
            meta.setTrackTitle(EString::fromUtf8("Track " + std::to_string(heard++)));
        }
    }
    stopStream();
    EXPECT_EQ(meta.bitrate(), 96);
    EXPECT_EQ(meta.streamType(), Player::StreamTypeOgg);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::string name = "Chain/Track " + std::to_string(i) + ".ogg";
        // The last stream's final page waits for a page after it that never
        // comes, so it ends one page short.
        const std::string& expected = tracks[i];
        const std::string got = recorded(name);
        if (i + 1 < tracks.size()) {
            EXPECT_TRUE(got == expected) << name << ": " << got.size() << " of " << expected.size();
        } else {
            EXPECT_TRUE(!got.empty() && expected.compare(0, got.size(), got) == 0) << name;
        }
        EXPECT_EQ(RecorderTests::decodeErrors(folder.file("rec/" + name)), "") << name;
    }
    EXPECT_EQ(openedFiles().size(), tracks.size()) << "no fragments, no renamed copies";
    EXPECT_TRUE(failures().empty());
}

// Files an earlier run left under their temporary names are named in the
// log at the first switch-on of a run, once, and left as they are; the files
// of this run are not among them.
TEST_F(RecorderTest, UnfinishedFilesOfAnEarlierRunAreToldOnce) {
    fs::create_directories(folder.file("rec/S/deep"));
    const std::string left = folder.file("rec/S/.Crashed.mp3.part");
    const std::string deeper = folder.file("rec/S/deep/.Older.ogg.part");
    std::ofstream(left) << "half a track";
    std::ofstream(deeper) << "older";
    std::ofstream(folder.file("rec/S/Whole.mp3")) << "a finished recording";
    makeRecorder();
    beginStream(Player::StreamTypeMp3, u"S", mp3Stream(20000, 1));
    recorder->setRecording(true);
    EXPECT_EQ(settledStatus(), RecorderManager::Writing);
    recorder->setRecording(false);
    recorder->setRecording(true);
    stopStream();
    std::vector<std::string> told = notices.unfinishedFiles();
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{left, deeper}));
    EXPECT_EQ(readWholeFile(left), "half a track");
}

// A tiny file system that fills up while a track is recorded.
class FullDisk : public RecorderTest {
protected:
    void SetUp() override {
        const std::string where = folder.file("rec");
        fs::create_directory(where);
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256k") != 0) {
            GTEST_SKIP() << "needs to mount a small tmpfs (root)";
        }
        mounted = where;
    }
    void TearDown() override {
        recorder.reset();
        if (!mounted.empty()) {
            ::umount2(mounted.c_str(), MNT_DETACH);
        }
    }
    std::string mounted;
};

TEST_F(FullDisk, WriteFailureIsToldOncePlaybackGoesOnAndTheNextTrackTriesAgain) {
    makeRecorder();
    beginStream(Player::StreamTypeMp3, u"Radio");
    meta.setTrackTitle(u"Big");
    recorder->setRecording(true);
    for (unsigned i = 0; i < 40; ++i) {
        feedPaced(mp3Stream(16384, i)); // 640 KiB into 256 KiB
    }
    std::vector<std::string> told = failures();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Radio/Big.mp3"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("No space left on device"), std::string::npos) << told[0];
    EXPECT_EQ(settledStatus(), RecorderManager::WriterReady);
    EXPECT_TRUE(recorder->isSwitchedOn());

    // The disk is still full: the next file fails as well, told once.
    meta.setTrackTitle(u"Still full");
    feed(mp3Stream(16384, 100));
    feed(mp3Stream(16384, 101));
    EXPECT_EQ(failures().size(), 2u);

    // With room again the track after that is recorded whole.
    fs::remove(folder.file("rec/Radio/Big.mp3"));
    fs::remove(folder.file("rec/Radio/Still full.mp3"));
    meta.setTrackTitle(u"Fits");
    const std::string fits = mp3Stream(100000, 200);
    feed(fits);
    EXPECT_EQ(settledStatus(), RecorderManager::Writing);
    stopStream();
    EXPECT_TRUE(recorded("Radio/Fits.mp3") == fits);
    EXPECT_EQ(failures().size(), 2u);
    EXPECT_EQ(statusChanges(),
              (std::vector<RecorderStatus>{WriterReady, Writing, WriterReady, Writing, WriterReady,
                                           Writing, NoWriter}));
}

TEST_F(RecorderTest, FileThatCannotBeCreatedIsToldOncePerAttempt) {
    writeWholeFile(folder.file("blocker"), "a file where a folder should be");
    settings.setString(u"Recording/Path", EString::fromUtf8(folder.file("blocker/rec")));
    makeRecorder();
    beginStream(Player::StreamTypeMp3, u"Radio");
    meta.setTrackTitle(u"One");
    recorder->setRecording(true);
    feed(mp3Stream(50000, 1));
    feed(mp3Stream(50000, 2));
    std::vector<std::string> told = failures();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Could not create"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("blocker/rec/Radio/One.mp3"), std::string::npos) << told[0];
    EXPECT_EQ(settledStatus(), RecorderManager::WriterReady);
    EXPECT_TRUE(recorder->isActive()) << "the stream itself can still be recorded";

    meta.setTrackTitle(u"Two");
    feed(mp3Stream(50000, 3));
    EXPECT_EQ(failures().size(), 2u);
    EXPECT_TRUE(openedFiles().empty());
    EXPECT_EQ(statusChanges(), (std::vector<RecorderStatus>{WriterReady}));
}

// The adapter's threads, the user-interface thread and the tag reader all at
// once: every file must still be one unbroken stretch of the stream.
TEST_F(RecorderTest, ConcurrentCallersKeepEveryFileAStretchOfTheStream) {
    settings.setInt(u"Recording/MaxBuffer", 524288);
    makeRecorder();
    const std::string stream = mp3Stream(3 * 1048576, 42);
    beginStream(Player::StreamTypeMp3, u"Busy");
    recorder->setRecording(true);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread network([&] {
        for (std::size_t at = 0; at < stream.size(); at += 4096) {
            recorder->parseStream(stream.data() + at, static_cast<int>(std::min<std::size_t>(
                                                          4096, stream.size() - at)));
            ++blocks;
            if (blocks % 32 == 0) {
                // A network's pace: never more than the recorder's queue at once.
                EXPECT_TRUE(recorder->waitForWrites(std::chrono::seconds(60)));
            }
        }
        done = true;
    });
    std::thread playback([&] {
        const std::vector<std::int16_t> silence(2048);
        while (!done) {
            recorder->parseDecoded(silence.data(), static_cast<int>(silence.size() * 2));
            std::this_thread::yield();
        }
    });
    // Titles and the switch change every few blocks, from two more threads.
    const auto everyFewBlocks = [&](int step, const std::function<void(int)>& change) {
        for (int i = 1; !done; ++i) {
            while (!done && blocks < i * step) {
                std::this_thread::yield();
            }
            change(i);
        }
    };
    std::thread tags([&] {
        everyFewBlocks(17, [&](int i) {
            meta.setTrackTitle(EString::fromUtf8("Title " + std::to_string(i % 7)));
        });
    });
    everyFewBlocks(23, [&](int i) {
        recorder->setRecording(i % 2 == 0);
        recorder->setSingleSong(i % 5 == 0);
    });
    network.join();
    playback.join();
    tags.join();
    stopStream();

    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.file("rec"))) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        const std::string bytes = readWholeFile(entry.path().string());
        if (!bytes.empty()) {
            EXPECT_NE(stream.find(bytes), std::string::npos) << entry.path();
        }
    }
    EXPECT_GT(files, 0u);
    EXPECT_EQ(settledStatus(), RecorderManager::NoWriter);
    EXPECT_TRUE(failures().empty());
}

// Re-encoding with decoded blocks from the playback thread while the user
// switches and titles change: each file still decodes cleanly.
TEST_F(RecorderTest, ConcurrentEncodingKeepsEveryFileDecodable) {
    makeRecorder();
    beginStream(Player::StreamTypeAac, u"Encoded");
    ASSERT_TRUE(recorder->isActive());
    recorder->setRecording(true);
    const std::vector<std::int16_t> tone = EncoderTests::sine(44100, 2, 8.0);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread playback([&] {
        constexpr std::size_t block = 4410 * 2; // 0.1 s of stereo
        for (std::size_t at = 0; at + block <= tone.size(); at += block) {
            recorder->parseDecoded(tone.data() + at, static_cast<int>(block * 2));
            ++blocks;
            if (blocks % 10 == 0) {
                // Real time would be a second: never more than the queue holds.
                EXPECT_TRUE(recorder->waitForWrites(std::chrono::seconds(60)));
            }
        }
        done = true;
    });
    std::thread network([&] {
        const std::string bytes = RecorderTests::randomBytes(2048, 5);
        for (int i = 1; !done; ++i) {
            feed(bytes);
            std::this_thread::yield();
            if (i % 64 == 0) {
                EXPECT_TRUE(recorder->waitForWrites(std::chrono::seconds(60)));
            }
        }
    });
    // Each change once the playback thread has delivered a few more blocks,
    // so every file that is switched on gets some.
    for (int i = 0; i < 12; ++i) {
        while (!done && blocks < (i + 1) * 6) {
            std::this_thread::yield();
        }
        if (done) {
            break;
        }
        recorder->setRecording(i % 3 != 2);
        meta.setTrackTitle(EString::fromUtf8("Part " + std::to_string(i)));
    }
    playback.join();
    network.join();
    stopStream();

    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.file("rec"))) {
        if (entry.is_regular_file() && entry.file_size() > 0) {
            ++files;
            EXPECT_EQ(RecorderTests::decodeErrors(entry.path().string()), "") << entry.path();
        }
    }
    EXPECT_GT(files, 0u);
    EXPECT_TRUE(failures().empty()) << (failures().empty() ? "" : failures()[0]);
}

// The recording folder on a disk that stalls (a dying stick, a network share
// that hangs) or crawls. Writes under it wait in the file layer itself.
class SlowDisk : public RecorderTest {
protected:
    void SetUp() override {
        fs::create_directories(folder.file("rec"));
        SlowDiskShim::slowDown(folder.file("rec"), std::chrono::milliseconds(0));
    }
    void TearDown() override {
        SlowDiskShim::release();
        recorder.reset();
        SlowDiskShim::slowDown("", std::chrono::milliseconds(0));
    }
};

// While the disk hangs, the stream keeps coming (the feeding below would
// never end if a caller waited for the disk); the track whose file could not
// keep up ends cleanly where the queue overflowed, is told once, and the next
// track is recorded whole.
TEST_F(SlowDisk, StalledDiskCutsTheTrackCleanlyAndTheNextTrackTriesAgain) {
    struct Case {
        const char* what;
        int type;
        // Feeds `bytes` of stream as the adapter's threads would.
        std::function<void(const std::string&)> feed;
        // Checks a file cut from what `fed` held.
        std::function<void(const std::string& file, const std::string& fed,
                           const std::string& path)>
            check;
    };
    const auto raw = [this](const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            feed(bytes.substr(at, 4096));
        }
    };
    const auto decoded = [this](const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 17640) {
            const std::string block = bytes.substr(at, 17640);
            recorder->parseDecoded(block.data(), static_cast<int>(block.size()));
        }
    };
    const auto tone = [](double seconds) {
        const std::vector<std::int16_t> samples = EncoderTests::sine(44100, 2, seconds);
        return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    };
    const Case cases[] = {
        {"as received", Player::StreamTypeMp3, raw,
         [](const std::string& file, const std::string& fed, const std::string&) {
             EXPECT_FALSE(file.empty());
             EXPECT_LT(file.size(), fed.size());
             EXPECT_TRUE(fed.compare(0, file.size(), file) == 0) << "the stream's start, unbroken";
         }},
        {"re-encoded", Player::StreamTypeAac, decoded,
         [](const std::string& file, const std::string&, const std::string& path) {
             EXPECT_FALSE(file.empty());
             EXPECT_EQ(RecorderTests::decodeErrors(path), "");
         }},
    };
    makeRecorder();
    recorder->setRecording(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t failuresBefore = failures().size();
        meta.setStation(u"http://127.0.0.1/", u"", u"");
        meta.setTrackTitle(u"");
        beginStream(c.type, u"Slow");
        meta.setTrackTitle(u"Cut");
        settle();
        SlowDiskShim::slowDown(folder.file("rec"), std::chrono::milliseconds(0));
        SlowDiskShim::hold();
        // Far beyond what the queue holds, once the recorder thread hangs in
        // the file's first write.
        const std::string fed =
            c.type == Player::StreamTypeMp3 ? mp3Stream(3 * 1048576, 7) : tone(12.0);
        constexpr std::size_t piece = 17640;
        std::size_t at = 0;
        while (at < fed.size() && SlowDiskShim::writesBegun() == 0) {
            c.feed(fed.substr(at, piece));
            at += piece;
            while (SlowDiskShim::writesBegun() == 0 &&
                   !recorder->waitForWrites(std::chrono::milliseconds(10))) {
            }
        }
        ASSERT_GT(SlowDiskShim::writesBegun(), 0);
        c.feed(fed.substr(at));
        SlowDiskShim::release();
        std::vector<std::string> told = failures();
        ASSERT_EQ(told.size(), failuresBefore + 1);
        EXPECT_NE(told.back().find("Slow/Cut.mp3"), std::string::npos) << told.back();
        EXPECT_NE(told.back().find("too slow"), std::string::npos) << told.back();
        EXPECT_EQ(settledStatus(), RecorderManager::WriterReady);
        EXPECT_TRUE(recorder->isSwitchedOn());
        c.check(recorded("Slow/Cut.mp3"), fed, folder.file("rec/Slow/Cut.mp3"));

        meta.setTrackTitle(u"Whole");
        const std::string next = c.type == Player::StreamTypeMp3 ? mp3Stream(200000, 8) : tone(2.0);
        c.feed(next);
        EXPECT_EQ(settledStatus(), RecorderManager::Writing);
        stopStream();
        if (c.type == Player::StreamTypeMp3) {
            EXPECT_TRUE(recorded("Slow/Whole.mp3") == next);
        } else {
            EXPECT_EQ(RecorderTests::decodeErrors(folder.file("rec/Slow/Whole.mp3")), "");
        }
        EXPECT_EQ(failures().size(), failuresBefore + 1);
        fs::remove_all(folder.file("rec/Slow"));
    }
}

// The queue overflows while the recorder still hangs in the previous track's
// file: that file gets everything queued for it, the new one is given up
// before its first byte and leaves no empty file behind.
TEST_F(SlowDisk, OverflowBeforeANewFileGotAByteKeepsTheEarlierFileWhole) {
    makeRecorder();
    beginStream(Player::StreamTypeMp3, u"Radio");
    meta.setTrackTitle(u"Before");
    recorder->setRecording(true);
    settle();
    SlowDiskShim::hold();
    const std::string before = mp3Stream(200000, 11);
    feed(before.substr(0, 4096));
    while (SlowDiskShim::writesBegun() == 0) {
        std::this_thread::yield();
    }
    feed(before.substr(4096));
    meta.setTrackTitle(u"Empty");
    const std::string lost = mp3Stream(2 * 1048576, 12);
    for (std::size_t at = 0; at < lost.size(); at += 4096) {
        feed(lost.substr(at, 4096));
    }
    SlowDiskShim::release();
    const std::vector<std::string> told = failures();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Radio/Empty.mp3"), std::string::npos) << told[0];
    EXPECT_TRUE(recorded("Radio/Before.mp3") == before);
    EXPECT_FALSE(fs::exists(folder.file("rec/Radio/Empty.mp3")));
    EXPECT_EQ(settledStatus(), RecorderManager::WriterReady);
}

// A stop writes everything queued when the disk keeps up, if slowly.
TEST_F(SlowDisk, StopWritesWhatIsQueuedThenCloses) {
    SlowDiskShim::slowDown(folder.file("rec"), std::chrono::milliseconds(30));
    makeRecorder();
    beginStream(Player::StreamTypeMp3, u"Radio");
    meta.setTrackTitle(u"Slowly");
    recorder->setRecording(true);
    const std::string stream = mp3Stream(400000, 9);
    for (std::size_t at = 0; at < stream.size(); at += 2048) {
        feed(stream.substr(at, 2048));
    }
    stopStream();
    EXPECT_TRUE(recorded("Radio/Slowly.mp3") == stream);
    EXPECT_EQ(settledStatus(), RecorderManager::NoWriter);
    EXPECT_TRUE(failures().empty());
}

// Going away with a crawling disk: the recorder writes what it can within its
// time limit, then ends the file cleanly instead of waiting for the rest.
TEST_F(SlowDisk, EndingFlushesForABoundedTimeThenCloses) {
    SlowDiskShim::slowDown(folder.file("rec"), std::chrono::milliseconds(1000));
    makeRecorder();
    beginStream(Player::StreamTypeMp3, u"Radio");
    meta.setTrackTitle(u"Crawl");
    recorder->setRecording(true);
    settle();
    // Pieces of the largest size the recorder writes at once, a second each,
    // and fewer than the queue holds: seven seconds of writing.
    constexpr std::size_t piece = Recording::RecorderQueue::kMaxTake;
    const std::string stream = mp3Stream(7 * piece, 10);
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        feed(stream.substr(at, piece));
    }
    recorder.reset();
    const std::string file = readWholeFile(folder.file("rec/Radio/Crawl.mp3"));
    EXPECT_LT(file.size(), stream.size()) << "gave up the rest after the time limit";
    EXPECT_TRUE(stream.compare(0, file.size(), file) == 0);
}

} // namespace
