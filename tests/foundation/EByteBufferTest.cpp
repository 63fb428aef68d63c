#include "foundation/EByteBuffer.h"

#include "tests/foundation/ScratchFolder.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <zlib.h>

using Foundation::EByteBuffer;
using Foundation::EString;

namespace {

// The whole content of a file ("" when it cannot be read).
std::string fileBytes(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
            bytes.append(block, got);
        }
        std::fclose(file);
    }
    return bytes;
}

std::string contentOf(const EByteBuffer& buffer) {
    return buffer.getSize() == 0
               ? std::string()
               : std::string(reinterpret_cast<const char*>(buffer.getData()), buffer.getSize());
}

EByteBuffer bufferOf(const std::string& bytes) {
    EByteBuffer buffer;
    EXPECT_TRUE(buffer.append(bytes.data(), bytes.size()));
    return buffer;
}

// A pattern that does not repeat every 32768 bytes, so a block read twice or
// skipped would show.
std::string patternOf(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

} // namespace

TEST(EByteBufferTest, ResizeFollowsTheGrowthSteps) {
    struct Step {
        std::size_t request;
        std::uint32_t capacity;
    };
    const Step steps[] = {
        {10, 10},             // from nothing: exactly the size asked for
        {11, 102400},         // first growth: the small step
        {102401, 524288},     // past 100 KiB: 512 KiB steps
        {50, 524288},         // small sizes keep the allocation
        {262144, 524288},     // half of the capacity keeps it too
        {20971520, 22020096}, // 20 MiB: 1 MiB steps, strictly above
        {10485760, 11010048}, // below half: shrinks to the 512 KiB step
        {31457280, 36700160}, // past 25 MiB: 5 MiB steps
        {0, 0},               // frees
        {7, 7},               // and starts exact again
        {102400, 204800},     // an exact multiple still gets a step more
    };
    EByteBuffer buffer;
    for (const Step& step : steps) {
        ASSERT_TRUE(buffer.resize(step.request)) << step.request;
        EXPECT_EQ(buffer.getSize(), step.request);
        EXPECT_EQ(buffer.getCapacity(), step.capacity) << "after resize to " << step.request;
        EXPECT_EQ(buffer.getData() == nullptr, step.request == 0);
    }
}

TEST(EByteBufferTest, ResizeKeepsContentAcrossReallocation) {
    const std::string bytes = patternOf(1000);
    EByteBuffer buffer = bufferOf(bytes);
    ASSERT_TRUE(buffer.resize(3 * 1024 * 1024));
    ASSERT_TRUE(buffer.resize(bytes.size()));
    ASSERT_TRUE(buffer.resize(300000)); // shrinks the large block
    ASSERT_TRUE(buffer.resize(bytes.size()));
    EXPECT_EQ(contentOf(buffer), bytes);
}

TEST(EByteBufferTest, AppendEraseFrontAndDropBack) {
    EByteBuffer buffer = bufferOf("HTTP/1.0 200 OK\r\n\r\n");
    ASSERT_TRUE(buffer.append("body", 4));
    ASSERT_TRUE(buffer.append("", 0));
    EXPECT_EQ(contentOf(buffer), "HTTP/1.0 200 OK\r\n\r\nbody");

    EXPECT_TRUE(buffer.eraseFront(19));
    EXPECT_EQ(contentOf(buffer), "body");
    EXPECT_TRUE(buffer.dropBack(1));
    EXPECT_EQ(contentOf(buffer), "bod");

    // Sizes past the content are refused instead of wrapping around.
    EXPECT_FALSE(buffer.eraseFront(4));
    EXPECT_FALSE(buffer.dropBack(4));
    EXPECT_EQ(contentOf(buffer), "bod");

    EXPECT_TRUE(buffer.eraseFront(3));
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(buffer.getData(), nullptr);
    // Nothing allocated: both report failure.
    EXPECT_FALSE(buffer.eraseFront(0));
    EXPECT_FALSE(buffer.dropBack(0));
}

TEST(EByteBufferTest, RefusesSizesBeyondThirtyTwoBits) {
    EByteBuffer buffer = bufferOf("abc");
    EXPECT_FALSE(buffer.resize(std::size_t{EByteBuffer::maxSize} + 1));
    EXPECT_FALSE(buffer.append("x", std::size_t{EByteBuffer::maxSize} - 2));
    EXPECT_FALSE(buffer.append("x", static_cast<std::size_t>(-1)));
    EXPECT_EQ(contentOf(buffer), "abc");
    EXPECT_EQ(buffer.getCapacity(), 3u);
}

class EByteBufferFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.valid()); }

    std::string writeGzip(const std::string& name, const std::string& bytes) {
        const std::string path = folder_.file(name);
        gzFile file = gzopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
        EXPECT_EQ(gzclose(file), Z_OK);
        return path;
    }

    ScratchFolder folder_;
};

TEST_F(EByteBufferFileTest, LoadFileReadsCompressedAndPlainFilesAlike) {
    const std::string bytes = patternOf(100000); // several 32 KiB blocks
    const std::string compressed = writeGzip("presets.xml.gz", bytes);
    const std::string plain = folder_.file("presets.xml");
    writeWholeFile(plain, bytes);
    ASSERT_NE(fileBytes(compressed), bytes);

    for (const std::string& path : {compressed, plain}) {
        EByteBuffer buffer = bufferOf("old content");
        ASSERT_TRUE(buffer.loadFile(EString::fromUtf8(path))) << path;
        EXPECT_EQ(contentOf(buffer), bytes) << path;
    }

    const std::string empty = folder_.file("empty");
    writeWholeFile(empty, "");
    EByteBuffer buffer = bufferOf("old content");
    ASSERT_TRUE(buffer.loadFile(EString::fromUtf8(empty)));
    EXPECT_EQ(buffer.getSize(), 0u);
}

TEST_F(EByteBufferFileTest, LoadFileFailureLeavesTheBufferAsItWas) {
    // A compressed file cut short, as an interrupted download leaves it.
    const std::string whole = fileBytes(writeGzip("whole.gz", patternOf(100000)));
    const std::string cut = folder_.file("cut.gz");
    writeWholeFile(cut, whole.substr(0, whole.size() / 2));

    for (const std::string& path : {folder_.file("missing.gz"), cut}) {
        EByteBuffer buffer = bufferOf("old content");
        EXPECT_FALSE(buffer.loadFile(EString::fromUtf8(path))) << path;
        EXPECT_EQ(contentOf(buffer), "old content") << path;
    }
}

TEST_F(EByteBufferFileTest, SaveFileWritesTheBytesAndKeepsTheOldFileOnFailure) {
    const std::string bytes = patternOf(5000);
    const std::string path = folder_.file("saved.bin");
    writeWholeFile(path, "previous");
    ASSERT_TRUE(bufferOf(bytes).saveFile(EString::fromUtf8(path)));
    EXPECT_EQ(fileBytes(path), bytes);

    EXPECT_TRUE(EByteBuffer().saveFile(EString::fromUtf8(path)));
    EXPECT_EQ(fileBytes(path), "");

    EXPECT_FALSE(
        bufferOf(bytes).saveFile(EString::fromUtf8(folder_.file("no-such-folder/saved.bin"))));
}

TEST(EByteBufferTextTest, ToTextTellsNarrowFromSixteenBitText) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"narrow with terminator", "[playlist]\nFile1=http://a/\n\0"s,
         u"[playlist]\nFile1=http://a/\n"},
        {"narrow without terminator", "#EXTM3U\r\nhttp://b/"s, u"#EXTM3U\r\nhttp://b/"},
        {"narrow of even length", "abc\0"s, u"abc"},
        {"UTF-16 LE with order mark", "\xFF\xFEh\0t\0\xE9\0\x2D\x4E\0"s, u"ht\u00E9\u4E2D"},
        {"UTF-16 BE with order mark", "\xFE\xFF\0h\0t\0\xE9\x4E\x2D\0"s, u"ht\u00E9\u4E2D"},
        {"UTF-16 LE without order mark", "h\0t\0t\0p\0\0"s, u"http"},
        {"UTF-16 BE without order mark", "\0h\0t\0t\0p\0"s, u"http"},
        {"UTF-16 LE without terminator", "<\0a\0s\0x\0"s, u"<asx"},
        {"UTF-16 LE line ends kept", "a\0\r\0\n\0b\0\0"s, u"a\r\nb"},
        {"UTF-8 with order mark", "\xEF\xBB\xBFRadio \xC3\xA9t\xC3\xA9\0"s, u"Radio \u00E9t\u00E9"},
        {"order mark only", "\xFF\xFE\0"s, u""},
        {"terminator only", "\0"s, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bufferOf(c.bytes).toText().str(), c.text) << c.name;
    }
    EXPECT_TRUE(EByteBuffer().toText().isEmpty());
}
