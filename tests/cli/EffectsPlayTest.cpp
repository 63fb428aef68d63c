// The effects and the DSP plug-ins on the real path: kestrova-cli plays a
// stereo file over HTTP (a different tone on each side) into SDL's disk
// output, and the output shows what each setting does to the sound.

#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ToneCheck.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TestSupport::LocalHttpServer;
using TestSupport::Reply;

constexpr double kLeftHz = 440.0;
constexpr double kRightHz = 1000.0;
constexpr unsigned kRate = 44100;

std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

// The loudest sample of the first tenth of a second of sound.
int firstBlockPeak(const std::vector<int16_t>& pcm) {
    const size_t start = TestSupport::firstLoudFrame(pcm, 2, 100) * 2;
    const size_t end = std::min(pcm.size(), start + kRate / 10 * 2);
    int peak = 0;
    for (size_t i = start; i < end; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    }
    return peak;
}

class EffectsPlay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        const std::string media = folder.file("stereo.mp3");
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=4 -f lavfi -i "
            "sine=frequency=1000:duration=4 -filter_complex '[0][1]amerge=inputs=2' -ac 2 -ar "
            "44100 "
            "-b:a 192k '" +
            media + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string body = readWholeFile(media);
        ASSERT_FALSE(body.empty());
        ASSERT_TRUE(server.start([body](const TestSupport::RecordedRequest&) {
            return Reply::send(
                LocalHttpServer::response("200 OK", body, "Content-Type: audio/mpeg\r\n"));
        }));
    }

    // Plays the file once with these settings (inner XML of <Kestrova>) and
    // answers the samples SDL's disk output received.
    std::vector<int16_t> play(const std::string& name, const std::string& settings) {
        const std::string config = folder.file(name);
        fs::create_directories(config + "/plugins");
        std::ofstream(config + "/kestrova.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrova>" << settings
            << "</Kestrova>\n";
        const std::string output = folder.file(name + ".raw");
        const ChildResult run =
            runChild(KESTROVA_CLI_PATH,
                     {"--config-dir", config, "--seconds", "7", server.url("/stereo.mp3")},
                     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output});
        EXPECT_NE(run.out.find(":: Connecting to"), std::string::npos) << run.out << run.err;
        return samplesOf(readWholeFile(output));
    }

    // A test plug-in copied into the config's plug-in folder, enabled by path.
    std::string pluginSettings(const std::string& name, const std::string& plugin) {
        const std::string target = folder.file(name) + "/plugins/" + plugin + ".so";
        fs::create_directories(folder.file(name) + "/plugins");
        fs::copy_file(std::string(KESTROVA_TEST_PLUGIN_DIR) + "/" + plugin + ".so", target);
        return "<Plugins><WinampDSP type=\"string\">" + target + "</WinampDSP></Plugins>";
    }

    ScratchFolder folder;
    LocalHttpServer server;
};

TEST_F(EffectsPlay, ChannelSwapAndMonoChangeTheSidesAsComputed) {
    struct Case {
        const char* name;
        const char* sound;
        double leftHz;
        double rightHz;
    } const cases[] = {
        {"plain", "", kLeftHz, kRightHz},
        {"swapped", "<Sound><SwapChannels type=\"bool\">true</SwapChannels></Sound>", kRightHz,
         kLeftHz},
        // The narrowest width keeps only the right channel, on both sides.
        {"mono", "<Sound><StereoSeparation type=\"int\">4</StereoSeparation></Sound>", kRightHz,
         kRightHz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> pcm = play(c.name, c.sound);
        const auto left = TestSupport::measureTone(pcm, 2, 0, kRate, c.leftHz);
        const auto right = TestSupport::measureTone(pcm, 2, 1, kRate, c.rightHz);
        EXPECT_GE(left.toneBlocks, 20u) << "left";
        EXPECT_GT(left.share, 0.8) << "left";
        EXPECT_GE(right.toneBlocks, 20u) << "right";
        EXPECT_GT(right.share, 0.8) << "right";
    }
}

TEST_F(EffectsPlay, EnabledPluginActsFromTheFirstBlock) {
    const int plainPeak = firstBlockPeak(play("plain", ""));
    ASSERT_GT(plainPeak, 1000);
    const int scaledPeak = firstBlockPeak(play("scaled", pluginSettings("scaled", "dsp_scale2")));
    EXPECT_NEAR(scaledPeak, 2 * plainPeak, plainPeak / 5);
}

// Each block reaches the device halved: half the sound, the rest of each
// request is silence, and the file is used up twice as fast.
TEST_F(EffectsPlay, PluginThatKeepsHalfTheBytesHalvesTheSound) {
    const auto soundingFrames = [](const std::vector<int16_t>& pcm) {
        size_t frames = 0;
        for (size_t i = 1; i < pcm.size(); i += 2) {
            frames += std::abs(static_cast<int>(pcm[i])) >= 200 ? 1 : 0;
        }
        return static_cast<double>(frames);
    };
    const double plain = soundingFrames(play("plain", ""));
    const double halved = soundingFrames(play("halved", pluginSettings("halved", "dsp_half")));
    ASSERT_GT(plain, 2.0 * kRate);
    EXPECT_NEAR(halved / plain, 0.5, 0.1) << halved << " of " << plain;
}

} // namespace
