// The encoder module through its C entry points, as the recorder loads it.
#include "recording/encoder/KestrovaMp3.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/recording/EncoderTestSupport.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

struct Module {
    void* handle = nullptr;
    decltype(&beInitStream) initStream = nullptr;
    decltype(&beEncodeChunk) encodeChunk = nullptr;
    decltype(&beDeinitStream) deinitStream = nullptr;
    decltype(&beCloseStream) closeStream = nullptr;
    decltype(&beVersion) version = nullptr;
    decltype(&beWriteVBRHeader) writeVbrHeader = nullptr;

    Module() {
        const std::string path = EncoderTests::moduleFolder() + "/libkestrova-mp3.so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return;
        }
        initStream = reinterpret_cast<decltype(initStream)>(dlsym(handle, "beInitStream"));
        encodeChunk = reinterpret_cast<decltype(encodeChunk)>(dlsym(handle, "beEncodeChunk"));
        deinitStream = reinterpret_cast<decltype(deinitStream)>(dlsym(handle, "beDeinitStream"));
        closeStream = reinterpret_cast<decltype(closeStream)>(dlsym(handle, "beCloseStream"));
        version = reinterpret_cast<decltype(version)>(dlsym(handle, "beVersion"));
        writeVbrHeader =
            reinterpret_cast<decltype(writeVbrHeader)>(dlsym(handle, "beWriteVBRHeader"));
    }
    ~Module() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    [[nodiscard]] bool complete() const {
        return initStream && encodeChunk && deinitStream && closeStream && version &&
               writeVbrHeader;
    }
};

BE_CONFIG configFor(uint32_t rate, int channels, uint32_t kbps) {
    BE_CONFIG config{};
    config.dwConfig = BE_CONFIG_LAME;
    config.dwStructVersion = 1;
    config.dwStructSize = sizeof(BE_CONFIG);
    config.dwSampleRate = rate;
    config.nMode = channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_JSTEREO;
    config.dwBitrate = kbps;
    config.nPreset = 2;
    config.dwMpegVersion = 1;
    config.bOriginal = 1;
    config.bNoRes = 1;
    return config;
}

// Encodes samples in chunks as the recorder does and returns the MP3 bytes,
// with the offsets where each chunk's output began.
std::string encode(const Module& module, const BE_CONFIG& config,
                   const std::vector<int16_t>& samples, std::vector<std::size_t>* chunkStarts) {
    uint32_t chunk = 0;
    uint32_t bufferSize = 0;
    HBE_STREAM stream = nullptr;
    EXPECT_EQ(module.initStream(&config, &chunk, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    if (stream == nullptr) {
        return {};
    }
    std::vector<uint8_t> output(bufferSize);
    std::string mp3;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const auto count = static_cast<uint32_t>(std::min<std::size_t>(chunk, samples.size() - at));
        uint32_t produced = 0;
        if (chunkStarts != nullptr) {
            chunkStarts->push_back(mp3.size());
        }
        EXPECT_EQ(module.encodeChunk(stream, count, samples.data() + at, output.data(), &produced),
                  BE_ERR_SUCCESSFUL);
        mp3.append(reinterpret_cast<const char*>(output.data()), produced);
    }
    uint32_t produced = 0;
    EXPECT_EQ(module.deinitStream(stream, output.data(), &produced), BE_ERR_SUCCESSFUL);
    mp3.append(reinterpret_cast<const char*>(output.data()), produced);
    EXPECT_EQ(module.closeStream(stream), BE_ERR_SUCCESSFUL);
    return mp3;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

class EncoderModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.complete()) << "module not found in " << EncoderTests::moduleFolder();
        ASSERT_TRUE(scratch.valid());
    }
    Module module;
    ScratchFolder scratch;
};

TEST_F(EncoderModuleTest, EncodedFilesReportTheirLengthAfterTheHeaderIsWritten) {
    struct Case {
        uint32_t rate;
        int channels;
        uint32_t kbps;
        uint32_t chunkValues; // one MP3 frame of all channels
    };
    const Case cases[] = {
        {44100, 2, 128, 2304}, {48000, 2, 320, 2304}, {22050, 1, 64, 576}, {8000, 1, 32, 576}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.kbps);
        const BE_CONFIG config = configFor(c.rate, c.channels, c.kbps);
        uint32_t chunk = 0;
        uint32_t bufferSize = 0;
        HBE_STREAM stream = nullptr;
        ASSERT_EQ(module.initStream(&config, &chunk, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(chunk, c.chunkValues);
        EXPECT_GE(bufferSize, 7200u);
        ASSERT_EQ(module.closeStream(stream), BE_ERR_SUCCESSFUL);

        const std::string path = scratch.file("tone.mp3");
        writeFile(path,
                  encode(module, config,
                         EncoderTests::sine(static_cast<int>(c.rate), c.channels, 4.0), nullptr));
        ASSERT_EQ(module.writeVbrHeader(path.c_str()), BE_ERR_SUCCESSFUL);
        const EncoderTests::Probe probed = EncoderTests::probe(path);
        // Frames hold whole chunks and start after the encoder's delay of
        // 1105 samples, which the header does not take off.
        const double frame = c.chunkValues / c.channels / static_cast<double>(c.rate);
        EXPECT_NEAR(probed.duration, 4.0, 2 * frame + 1105.0 / c.rate);
        EXPECT_EQ(probed.warnings.find("Estimating duration"), std::string::npos)
            << probed.warnings;
    }
}

// The recorder cuts files out of one running encoder stream, and a file that
// starts from a trimmed pre-record buffer begins in the middle of a frame.
TEST_F(EncoderModuleTest, HeaderDescribesEachPieceOfAStreamNotTheWholeStream) {
    const BE_CONFIG config = configFor(44100, 2, 128);
    std::vector<std::size_t> starts;
    const std::string mp3 = encode(module, config, EncoderTests::sine(44100, 2, 9.0), &starts);
    // About 3 s and 6 s of frames; the second begins 100 bytes into a frame.
    const std::size_t cut = starts[starts.size() / 3];
    const std::string first = mp3.substr(0, cut);
    const std::string second = mp3.substr(cut + 100);
    writeFile(scratch.file("first.mp3"), first);
    writeFile(scratch.file("second.mp3"), second);

    ASSERT_EQ(module.writeVbrHeader(scratch.file("first.mp3").c_str()), BE_ERR_SUCCESSFUL);
    ASSERT_EQ(module.writeVbrHeader(scratch.file("second.mp3").c_str()), BE_ERR_SUCCESSFUL);
    const double firstLength = EncoderTests::probe(scratch.file("first.mp3")).duration;
    const double secondLength = EncoderTests::probe(scratch.file("second.mp3")).duration;
    EXPECT_NEAR(firstLength, 3.0, 0.1);
    EXPECT_NEAR(secondLength, 6.0, 0.1);

    // The cut frame is gone: the second file starts with the header frame.
    const std::string written = readWholeFile(scratch.file("second.mp3"));
    ASSERT_GT(written.size(), 40u);
    EXPECT_EQ(static_cast<uint8_t>(written[0]), 0xFF);
    EXPECT_EQ(written.substr(36, 4), "Info");

    // A second call rewrites the header in place: same size, same length.
    ASSERT_EQ(module.writeVbrHeader(scratch.file("second.mp3").c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(readWholeFile(scratch.file("second.mp3")), written);
    EXPECT_EQ(scratch.listing(), (std::vector<std::string>{"first.mp3", "second.mp3"}));
}

TEST_F(EncoderModuleTest, RefusesBadRecordsAndOversizedChunks) {
    uint32_t chunk = 0;
    uint32_t bufferSize = 0;
    HBE_STREAM stream = nullptr;
    BE_CONFIG wrongKind = configFor(44100, 2, 128);
    wrongKind.dwConfig = 0;
    EXPECT_EQ(module.initStream(&wrongKind, &chunk, &bufferSize, &stream), BE_ERR_INVALID_FORMAT);
    EXPECT_EQ(stream, nullptr);
    BE_CONFIG noRate = configFor(0, 2, 128);
    EXPECT_EQ(module.initStream(&noRate, &chunk, &bufferSize, &stream),
              BE_ERR_INVALID_FORMAT_PARAMETERS);

    const BE_CONFIG config = configFor(44100, 2, 128);
    ASSERT_EQ(module.initStream(&config, &chunk, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    std::vector<int16_t> samples(chunk + 2);
    std::vector<uint8_t> output(bufferSize);
    uint32_t produced = 7;
    EXPECT_EQ(module.encodeChunk(stream, chunk + 2, samples.data(), output.data(), &produced),
              BE_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(module.encodeChunk(nullptr, chunk, samples.data(), output.data(), &produced),
              BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(module.closeStream(stream), BE_ERR_SUCCESSFUL);

    BE_VERSION version{};
    module.version(&version);
    EXPECT_EQ(version.byDLLMajorVersion, 1);
    EXPECT_EQ(version.byMajorVersion, 3); // libmp3lame 3.x
}

TEST_F(EncoderModuleTest, HeaderLeavesFilesThatAreNotMp3Alone) {
    const std::string text = scratch.file("notes.mp3");
    writeFile(text, std::string(5000, 'x'));
    const std::string empty = scratch.file("empty.mp3");
    writeFile(empty, "");
    for (const std::string& path : {text, empty, scratch.file("missing.mp3")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(module.writeVbrHeader(path.c_str()), BE_ERR_FILE);
    }
    EXPECT_EQ(readWholeFile(text), std::string(5000, 'x'));
    EXPECT_EQ(module.writeVbrHeader(nullptr), BE_ERR_FILE);
}

} // namespace
