// Frame-aligned cuts of MP3 and ADTS recordings, their tags, and files that
// take their names only when they are complete.
#include "recording/FrameSplitter.h"
#include "recording/Mp3Writer.h"
#include "recording/RecordingFile.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/recording/RecorderTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using Recording::FramedWriter;
using Recording::FrameFormat;
using Recording::FramePiece;
using Recording::FrameSplitter;

namespace {

namespace fs = std::filesystem;

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417 bytes, 418 with padding.
std::string mpegFrame(bool padded, char fill) {
    std::string frame{'\xFF', '\xFB', static_cast<char>(padded ? 0x92 : 0x90), '\x44'};
    frame.append(padded ? 414 : 413, fill);
    return frame;
}

// AAC-LC, 44100 Hz stereo, no CRC, `length` bytes in all.
std::string adtsFrame(std::size_t length, char fill) {
    std::string frame{'\xFF',
                      '\xF1',
                      '\x50',
                      static_cast<char>(0x80 | ((length >> 11) & 3)),
                      static_cast<char>((length >> 3) & 0xFF),
                      static_cast<char>(((length & 7) << 5) | 0x1F),
                      '\xFC'};
    frame.append(length - 7, fill);
    return frame;
}

// Frames whose payload never holds a sync pattern; lengths vary as in a
// real stream (padding, variable AAC frames).
std::string frameStream(FrameFormat format, int count) {
    std::string stream;
    for (int i = 0; i < count; ++i) {
        const char fill = static_cast<char>('a' + i % 26);
        stream += format == FrameFormat::Mpeg
                      ? mpegFrame(i % 3 == 0, fill)
                      : adtsFrame(200 + static_cast<std::size_t>(i * 37 % 300), fill);
    }
    return stream;
}

// Where each frame of `bytes` begins; empty when they are not one unbroken
// chain of whole frames from the first byte to the last.
std::vector<std::size_t> frameStarts(FrameFormat format, const std::string& bytes) {
    std::vector<std::size_t> starts;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < Recording::frameHeaderBytes(format)) {
            return {};
        }
        const std::size_t length = Recording::frameLength(format, data + at);
        if (length == 0 || length > bytes.size() - at) {
            return {};
        }
        starts.push_back(at);
        at += length;
    }
    return starts;
}

TEST(FrameLength, FromTheHeaderAsTheStandardsGiveIt) {
    struct Case {
        const char* what;
        FrameFormat format;
        std::vector<std::uint8_t> header;
        std::size_t length;
    };
    const Case cases[] = {
        {"MPEG-1 Layer III 128k 44.1k", FrameFormat::Mpeg, {0xFF, 0xFB, 0x90, 0x44}, 417},
        {"the same, padded", FrameFormat::Mpeg, {0xFF, 0xFB, 0x92, 0x44}, 418},
        {"MPEG-1 Layer III 320k 48k", FrameFormat::Mpeg, {0xFF, 0xFB, 0xE4, 0x44}, 960},
        {"MPEG-2 Layer III 64k 22.05k", FrameFormat::Mpeg, {0xFF, 0xF3, 0x80, 0x44}, 208},
        {"MPEG-2.5 Layer III 8k 8k", FrameFormat::Mpeg, {0xFF, 0xE3, 0x18, 0x44}, 72},
        {"MPEG-1 Layer II 384k 32k", FrameFormat::Mpeg, {0xFF, 0xFD, 0xE8, 0x44}, 1728},
        {"MPEG-1 Layer I 448k 44.1k", FrameFormat::Mpeg, {0xFF, 0xFF, 0xE0, 0x44}, 484},
        {"reserved version", FrameFormat::Mpeg, {0xFF, 0xEB, 0x90, 0x44}, 0},
        {"reserved layer", FrameFormat::Mpeg, {0xFF, 0xF9, 0x90, 0x44}, 0},
        {"free format", FrameFormat::Mpeg, {0xFF, 0xFB, 0x00, 0x44}, 0},
        {"forbidden rate", FrameFormat::Mpeg, {0xFF, 0xFB, 0xF0, 0x44}, 0},
        {"reserved sampling rate", FrameFormat::Mpeg, {0xFF, 0xFB, 0x9C, 0x44}, 0},
        {"no sync", FrameFormat::Mpeg, {0xFE, 0xFB, 0x90, 0x44}, 0},
        {"ADTS 400", FrameFormat::Adts, {0xFF, 0xF1, 0x50, 0x80, 0x32, 0x1F, 0xFC}, 400},
        {"ADTS 8191", FrameFormat::Adts, {0xFF, 0xF1, 0x50, 0x83, 0xFF, 0xFF, 0xFC}, 8191},
        {"ADTS shorter than its header",
         FrameFormat::Adts,
         {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xDF, 0xFC},
         0},
        {"ADTS with CRC needs 9", FrameFormat::Adts, {0xFF, 0xF0, 0x50, 0x80, 0x01, 0x1F, 0xFC}, 0},
        {"ADTS layer not 0", FrameFormat::Adts, {0xFF, 0xF3, 0x50, 0x80, 0x32, 0x1F, 0xFC}, 0},
        {"ADTS reserved sampling index",
         FrameFormat::Adts,
         {0xFF, 0xF1, 0x74, 0x80, 0x32, 0x1F, 0xFC},
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Recording::frameLength(c.format, c.header.data()), c.length) << c.what;
    }
}

// Whatever the blocks, the pieces are the bytes in order: the bytes before
// the chain (a stray sync pattern among them included) as no frame, then
// every frame whole.
TEST(FrameSplitter, FindsTheChainBehindJunkInAnyBlocks) {
    for (const FrameFormat format : {FrameFormat::Mpeg, FrameFormat::Adts}) {
        const std::string frames = frameStream(format, 60);
        // A lone header-like pattern that no second header follows.
        const std::string junk =
            std::string("junk\xFF\xFB\x90\x44 not a frame\xFF\xF1\x50\x80\x32\x1F\xFC");
        const std::string stream = junk + frames;
        std::mt19937 random(7);
        for (int round = 0; round < 20; ++round) {
            FrameSplitter splitter(format);
            std::string waiting;
            std::string loose;
            std::vector<std::string> pieces;
            std::size_t at = 0;
            while (at < stream.size()) {
                const std::size_t block =
                    std::min<std::size_t>(1 + random() % 900, stream.size() - at);
                waiting += stream.substr(at, block);
                at += block;
                const std::size_t done = splitter.split(
                    reinterpret_cast<const std::uint8_t*>(waiting.data()), waiting.size(),
                    [&](const FramePiece& piece) {
                        const std::string bytes(reinterpret_cast<const char*>(piece.bytes),
                                                piece.length);
                        if (piece.isFrame) {
                            pieces.push_back(bytes);
                        } else {
                            EXPECT_TRUE(pieces.empty()) << "loose bytes after the chain began";
                            loose += bytes;
                        }
                    });
                waiting.erase(0, done);
            }
            EXPECT_EQ(loose, junk);
            std::string joined;
            for (const std::string& piece : pieces) {
                joined += piece;
            }
            // The last frame is handed over once it is whole.
            EXPECT_EQ(joined + waiting, frames);
            EXPECT_EQ(pieces.size() + (waiting.empty() ? 0 : 1), 60u);
        }
    }
}

TEST(FrameSplitter, ABrokenChainIsSoughtAgain) {
    const std::string frames = frameStream(FrameFormat::Mpeg, 10);
    const std::string stream = frames + "garbage" + frames;
    FrameSplitter splitter(FrameFormat::Mpeg);
    std::vector<FramePiece> pieces;
    const std::size_t done =
        splitter.split(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(),
                       [&](const FramePiece& piece) { pieces.push_back(piece); });
    ASSERT_EQ(pieces.size(), 21u);
    EXPECT_FALSE(pieces[10].isFrame);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pieces[10].bytes), pieces[10].length),
              "garbage");
    EXPECT_TRUE(pieces[20].isFrame);
    EXPECT_EQ(done, stream.size());
}

struct CutCase {
    const char* what;
    FrameFormat format;
};

class CleanCuts : public ::testing::TestWithParam<CutCase> {
protected:
    std::unique_ptr<FramedWriter> makeWriter() const {
        std::unique_ptr<FramedWriter> writer;
        if (GetParam().format == FrameFormat::Mpeg) {
            writer = std::make_unique<Recording::Mp3Writer>();
        } else {
            writer = std::make_unique<Recording::AdtsWriter>();
        }
        writer->setCleanCuts(true);
        writer->setMaxBuffer(1048576);
        writer->setFormat(44100, 2);
        return writer;
    }
    ScratchFolder folder;
};

// Track changes fall at random bytes; every file is still a chain of whole
// frames from its tag to its last byte, the frame under way at a change goes
// whole to the file before it, and the files joined without their tags are
// the stream as received.
TEST_P(CleanCuts, EveryFileIsWholeFramesAndTheFilesJoinToTheStream) {
    const FrameFormat format = GetParam().format;
    const std::string stream = frameStream(format, 400);
    const std::vector<std::size_t> streamFrames = frameStarts(format, stream);
    ASSERT_EQ(streamFrames.size(), 400u);
    std::mt19937 random(11);
    for (int round = 0; round < 5; ++round) {
        std::unique_ptr<FramedWriter> writer = makeWriter();
        std::vector<std::string> names;
        std::vector<std::size_t> cuts;
        std::size_t at = 0;
        std::size_t nextCut = 0;
        while (at < stream.size()) {
            if (at >= nextCut) {
                const std::string tag = "TAG" + std::to_string(names.size());
                writer->setFilePreamble(std::vector<std::uint8_t>(tag.begin(), tag.end()));
                names.push_back(folder.file("r" + std::to_string(round) + "-" +
                                            std::to_string(names.size()) + ".x"));
                if (at != 0) {
                    writer->trackChanged();
                    cuts.push_back(at);
                }
                ASSERT_TRUE(writer->openFile(Foundation::EString::fromUtf8(names.back())));
                nextCut = at + 5000 + random() % 20000;
            }
            const std::size_t block =
                std::min<std::size_t>(1 + random() % 3000, stream.size() - at);
            writer->writeRaw(stream.data() + at, static_cast<int>(block));
            at += block;
        }
        writer->finish();
        EXPECT_TRUE(writer->takeWriteError().isEmpty());

        std::string joined;
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            if (!fs::exists(names[i])) {
                // Cut in the last frame: nothing of the stream was left for
                // it, and a file with a tag alone is not kept.
                EXPECT_EQ(i + 1, names.size());
                break;
            }
            std::string bytes = readWholeFile(names[i]);
            const std::string tag = "TAG" + std::to_string(i);
            ASSERT_EQ(bytes.compare(0, tag.size(), tag), 0) << "the tag comes first";
            bytes.erase(0, tag.size());
            EXPECT_FALSE(frameStarts(format, bytes).empty()) << "not whole frames";
            if (i > 0) {
                // It begins with the first frame that began after the cut.
                const std::size_t cut = cuts[i - 1];
                std::size_t first = 0;
                for (const std::size_t start : streamFrames) {
                    if (start >= cut) {
                        first = start;
                        break;
                    }
                }
                EXPECT_EQ(joined.size(), first) << "cut at " << cut;
            }
            joined += bytes;
        }
        EXPECT_TRUE(joined == stream);
    }
}

// Switching recording off in the middle of a frame lets the file take that
// frame whole; the frames after it wait for the next file.
TEST_P(CleanCuts, SwitchingOffEndsTheFileAfterTheFrameUnderWay) {
    const FrameFormat format = GetParam().format;
    const std::string stream = frameStream(format, 30);
    const std::vector<std::size_t> starts = frameStarts(format, stream);
    std::unique_ptr<FramedWriter> writer = makeWriter();
    const std::string first = folder.file("first.x");
    ASSERT_TRUE(writer->openFile(Foundation::EString::fromUtf8(first)));
    const std::size_t off = starts[10] + 5;
    writer->writeRaw(stream.data(), static_cast<int>(off));
    writer->closeFile();
    EXPECT_FALSE(writer->isFileOpen());
    EXPECT_FALSE(fs::exists(first)) << "named only once its last frame is in";
    writer->writeRaw(stream.data() + off, static_cast<int>(stream.size() - off));
    EXPECT_EQ(readWholeFile(first), stream.substr(0, starts[11]));
    const std::string second = folder.file("second.x");
    ASSERT_TRUE(writer->openFile(Foundation::EString::fromUtf8(second)));
    writer->finish();
    EXPECT_EQ(readWholeFile(second), stream.substr(starts[11]));
}

// Without clean cuts the file ends at the byte where the track changed.
TEST_P(CleanCuts, OffCutsAtTheByte) {
    const FrameFormat format = GetParam().format;
    const std::string stream = frameStream(format, 30);
    std::unique_ptr<FramedWriter> writer = makeWriter();
    writer->setCleanCuts(false);
    const std::string first = folder.file("first.x");
    const std::string second = folder.file("second.x");
    ASSERT_TRUE(writer->openFile(Foundation::EString::fromUtf8(first)));
    writer->writeRaw(stream.data(), 1001);
    writer->trackChanged();
    ASSERT_TRUE(writer->openFile(Foundation::EString::fromUtf8(second)));
    writer->writeRaw(stream.data() + 1001, static_cast<int>(stream.size() - 1001));
    writer->finish();
    EXPECT_EQ(readWholeFile(first), stream.substr(0, 1001));
    EXPECT_EQ(readWholeFile(second), stream.substr(1001));
}

INSTANTIATE_TEST_SUITE_P(Formats, CleanCuts,
                         ::testing::Values(CutCase{"Mpeg", FrameFormat::Mpeg},
                                           CutCase{"Adts", FrameFormat::Adts}),
                         [](const ::testing::TestParamInfo<CutCase>& param) {
                             return std::string(param.param.what);
                         });

TEST(RecordingFile, IsWrittenUnderATemporaryNameAndNamedWhenClosed) {
    ScratchFolder folder;
    const std::string path = folder.file("Song.mp3");
    const std::string part = folder.file(".Song.mp3.part");
    Recording::RecordingFile file;
    ASSERT_TRUE(file.open(Foundation::EString::fromUtf8(path)));
    ASSERT_TRUE(file.write("abc", 3));
    EXPECT_TRUE(fs::exists(part));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(readWholeFile(path), "abc");
    EXPECT_TRUE(Recording::RecordingFile::isPartName(".Song.mp3.part"));
    EXPECT_FALSE(Recording::RecordingFile::isPartName("Song.mp3.part"));
    EXPECT_FALSE(Recording::RecordingFile::isPartName(".part"));
}

// Nothing is overwritten: not a file that took the name meanwhile, nor a
// temporary that a crash left behind.
TEST(RecordingFile, NeverReplacesAFileNorAnEarlierTemporary) {
    ScratchFolder folder;
    const std::string path = folder.file("Song.mp3");
    const std::string left = folder.file(".Song.mp3.part");
    { std::ofstream(left) << "left by a crash"; }
    Recording::RecordingFile file;
    ASSERT_TRUE(file.open(Foundation::EString::fromUtf8(path)));
    ASSERT_TRUE(file.write("new", 3));
    { std::ofstream(path) << "taken meanwhile"; }
    EXPECT_TRUE(file.close());
    EXPECT_EQ(readWholeFile(left), "left by a crash");
    EXPECT_EQ(readWholeFile(path), "taken meanwhile");
    EXPECT_EQ(readWholeFile(folder.file("Song [1].mp3")), "new");
    EXPECT_EQ(file.path().utf8(), folder.file("Song [1].mp3"));

    // A file that never got a byte leaves nothing behind.
    ASSERT_TRUE(file.open(Foundation::EString::fromUtf8(folder.file("Empty.mp3"))));
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(fs::exists(folder.file("Empty.mp3")));
    EXPECT_FALSE(fs::exists(folder.file(".Empty.mp3.part")));
}

} // namespace
