// The shipped equaliser plug-in, loaded from the build tree's plug-in folder
// the way the program finds it.

#include "audio/DSPManager.h"
#include "audio/DspPluginHost.h"
#include "foundation/EConfig.h"
#include "tests/foundation/EStringPrinting.h"
#include "tests/foundation/ScratchFolder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using Audio::DSPManager;
using Audio::DspPlugin;
using Audio::DspPluginHost;
using Foundation::EString;

namespace fs = std::filesystem;

namespace {

const std::string kPluginFolder = KESTROVA_PLUGIN_DIR;
const std::string kEqualiser = kPluginFolder + "/dsp_eq3.so";
constexpr int kFrames = 8192;

// A stereo tone at 44.1 kHz, the same on both channels.
std::vector<std::int16_t> tone(double hertz, double amplitude) {
    std::vector<std::int16_t> block(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const auto value =
            static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hertz * i / 44100.0));
        block[2 * static_cast<std::size_t>(i)] = value;
        block[2 * static_cast<std::size_t>(i) + 1] = value;
    }
    return block;
}

// Root mean square of the block's second half, after the filters settled.
double settledLevel(const std::vector<std::int16_t>& block) {
    double sum = 0;
    for (std::size_t i = block.size() / 2; i < block.size(); ++i) {
        sum += static_cast<double>(block[i]) * block[i];
    }
    return std::sqrt(sum / static_cast<double>(block.size() / 2));
}

// The equaliser reads its gains from the user's configuration folder, which
// the test points at a scratch folder of its own.
class PluginEqualiserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            savedConfigHome = old;
        }
        setenv("XDG_CONFIG_HOME", scratch.file("config").c_str(), 1);
        ASSERT_TRUE(fs::exists(kEqualiser)) << kEqualiser;
        ASSERT_FALSE(fs::exists(kPluginFolder + "/dsp_eq3.conf"));
    }
    void TearDown() override {
        if (savedConfigHome) {
            setenv("XDG_CONFIG_HOME", savedConfigHome->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    [[nodiscard]] std::string confPath() const {
        return scratch.file("config/kestrova/dsp_eq3.conf");
    }

    // Level after / before for a tone through the effects.
    double gainAt(double hertz) {
        const std::vector<std::int16_t> before = tone(hertz, 4000);
        std::vector<std::int16_t> block = before;
        EXPECT_EQ(dsp.process(block.data(), 4 * kFrames), 4 * kFrames);
        return settledLevel(block) / settledLevel(before);
    }

    ScratchFolder scratch;
    std::optional<std::string> savedConfigHome;
    Foundation::EConfig settings;
    DSPManager dsp{settings};
};

TEST_F(PluginEqualiserTest, EnabledInTheSettingsItShapesTheFirstBlock) {
    settings.setString(u"Plugins/WinampDSP", EString::fromUtf8(kEqualiser));
    DspPluginHost loader(settings, dsp, {EString::fromUtf8(kPluginFolder)});
    ASSERT_EQ(loader.getPlugins().size(), 1U);
    EXPECT_EQ(loader.getPlugins()[0]->displayName(), EString(u"Three-band equaliser (dsp_eq3)"));
    ASSERT_TRUE(loader.getPlugins()[0]->isEnabled());

    // Bass up by 6 dB and treble by 3 dB without a settings file; the first
    // block already shows it.
    struct Case {
        double hertz;
        double lowest;
        double highest;
    };
    const Case cases[] = {{40, 1.85, 2.05}, {1000, 0.9, 1.25}, {16000, 1.2, 1.42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hertz);
        const double gain = gainAt(c.hertz);
        EXPECT_GE(gain, c.lowest);
        EXPECT_LE(gain, c.highest);
    }
}

TEST_F(PluginEqualiserTest, ConfigureAppliesTheGainsFileAndCreatesOneWhenMissing) {
    DspPluginHost loader(settings, dsp, {EString::fromUtf8(kPluginFolder)});
    ASSERT_EQ(loader.getPlugins().size(), 1U);
    DspPlugin& equaliser = *loader.getPlugins()[0];
    equaliser.setEnabled(true);

    // Without a file, Configure writes the current gains for the user to edit.
    equaliser.configure();
    equaliser.waitForThread();
    ASSERT_TRUE(fs::exists(confPath()));
    EXPECT_NE(readWholeFile(confPath()).find("low = 6"), std::string::npos);

    // Flat gains leave the sound as it was, to the last bit.
    std::ofstream(confPath()) << "# flat\nlow = 0\nmid = 0\nhigh = 0\n";
    equaliser.configure();
    equaliser.waitForThread();
    const std::vector<std::int16_t> before = tone(440, 12000);
    std::vector<std::int16_t> block = before;
    dsp.process(block.data(), 4 * kFrames);
    EXPECT_EQ(block, before);

    // Bass cut only.
    std::ofstream(confPath()) << "low = -12\nmid = 0\nhigh = 0\n";
    equaliser.configure();
    equaliser.waitForThread();
    EXPECT_LT(gainAt(40), 0.35);
    EXPECT_NEAR(gainAt(16000), 1.0, 0.05);
}

} // namespace
