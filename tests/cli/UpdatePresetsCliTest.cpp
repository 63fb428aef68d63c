#include "foundation/EConfig.h"
#include "settings/SettingsKeys.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeUpdateServer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

using Foundation::EString;
using TestSupport::FakeUpdateServer;
using TestSupport::gzipped;
using TestSupport::presetsXml;
using Answer = FakeUpdateServer::Answer;
constexpr std::size_t npos = std::string::npos;

namespace {

constexpr const char* kUpdated = "Presets successfully updated from server!";
constexpr const char* kAlready = "Presets are already up to date, no update required.";
constexpr const char* kFailed = "Presets could not be updated from server, please try again later.";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool hasLine(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = linesOf(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

FakeUpdateServer::Script script(Answer check, std::string stamp, Answer fetch = Answer::NotFound,
                                std::string presets = {}) {
    FakeUpdateServer::Script result;
    result.check = check;
    result.stamp = std::move(stamp);
    result.fetch = fetch;
    result.presets = std::move(presets);
    return result;
}

// kestrova-cli --update-presets in a program folder whose settings point at
// a local update server, with a one-second time limit for its answers.
class UpdatePresetsCli : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(server.start());
    }

    void writeSettings(std::optional<int> lastUpdate) {
        Foundation::EConfig settings;
        settings.setRootName(u"Kestrova");
        settings.setString(Keys::AutoUpdateServer, EString::fromUtf8(server.address()));
        settings.setString(Keys::AutoUpdatePresetsProvider, u"server");
        settings.setInt(Keys::AutoUpdateTimeout, 1);
        if (lastUpdate) {
            settings.setInt(Keys::LastPresetsUpdate, *lastUpdate);
        }
        ASSERT_TRUE(
            settings.save(EString::fromUtf8(folder.file("kestrova.xml")), u"UTF-8", u"1.0"));
    }

    void writePresets(const std::string& bytes) {
        std::FILE* file = std::fopen(presetsPath().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    ChildResult run() {
        return runChild(KESTROVA_CLI_PATH, {"--config-dir", folder.file(""), "--update-presets"});
    }

    Foundation::EConfig savedSettings() {
        Foundation::EConfig settings;
        EXPECT_TRUE(settings.load(EString::fromUtf8(folder.file("kestrova.xml"))));
        return settings;
    }

    std::string presetsPath() const { return folder.file("presets.xml.gz"); }

    ScratchFolder folder;
    FakeUpdateServer server;
};

TEST_F(UpdatePresetsCli, ExitCodeAndMessageFollowTheCheck) {
    const std::string old = gzipped(presetsXml({"Old"}));
    const std::string fresh = gzipped(presetsXml({"New1", "New2"}));
    struct Case {
        const char* name;
        bool haveFile;
        std::optional<int> lastUpdate;
        FakeUpdateServer::Script script;
        int exitCode;
        const char* message;
        bool replaced;
        std::optional<int> lastUpdateAfter;
    };
    const Case cases[] = {
        {"first start", false, 900, script(Answer::Text, "5", Answer::Text, fresh), 0, kUpdated,
         true, 5},
        {"equal number", true, 100, script(Answer::Text, "100"), 0, kAlready, false, 100},
        {"newer number", true, 100, script(Answer::Text, "101", Answer::Text, fresh), 0, kUpdated,
         true, 101},
        {"download 404", true, 100, script(Answer::Text, "101"), 1, kFailed, false, 101},
        {"not a presets file", true, 100, script(Answer::Text, "101", Answer::Text, "oops"), 1,
         kFailed, false, 101},
        {"check 404", true, 100, script(Answer::NotFound, ""), 1, kFailed, false, 100},
        {"server never answers", true, 100, script(Answer::Never, ""), 1, kFailed, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove(presetsPath(), ignored);
        if (c.haveFile) {
            writePresets(old);
        }
        writeSettings(c.lastUpdate);
        server.setScript(c.script);

        const ChildResult result = run();

        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_TRUE(hasLine(result.out, c.message)) << result.out;
        EXPECT_EQ(readWholeFile(presetsPath()),
                  c.replaced ? c.script.presets : (c.haveFile ? old : std::string()));
        const Foundation::EConfig saved = savedSettings();
        EXPECT_EQ(saved.contains(Keys::LastPresetsUpdate), c.lastUpdateAfter.has_value());
        if (c.lastUpdateAfter) {
            EXPECT_EQ(saved.getInt(Keys::LastPresetsUpdate), *c.lastUpdateAfter);
        }
        EXPECT_EQ(saved.getString(Keys::AutoUpdateServer).utf8(), server.address());
    }
}

TEST_F(UpdatePresetsCli, TheDownloadIsLoggedWithTheTime) {
    writeSettings(std::nullopt);
    server.setScript(script(Answer::Text, "1", Answer::Text, gzipped(presetsXml({"A"}))));
    const ChildResult result = run();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.size() == 12 + std::string(kUpdated).size() &&
               line.compare(8, std::string::npos, std::string(" :: ") + kUpdated) == 0;
    })) << result.out;
}

// The presets tree is first loaded for the update, after start-up: a file
// that cannot be read is set aside, the log says so, and the update fetches
// a new one.
TEST_F(UpdatePresetsCli, AnUnreadablePresetsFileIsSetAsideAndTold) {
    writeSettings(100);
    const std::string broken = "this is no station directory";
    writePresets(broken);
    const std::string fresh = gzipped(presetsXml({"New"}));
    server.setScript(script(Answer::Text, "101", Answer::Text, fresh));

    const ChildResult result = run();

    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string notice =
        "Could not read " + presetsPath() + ", kept it as " + presetsPath() + ".bad.";
    const std::vector<std::string> lines = linesOf(result.out);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() == 12 + notice.size() && line.compare(12, npos, notice) == 0;
    })) << result.out;
    EXPECT_EQ(readWholeFile(presetsPath() + ".bad"), broken);
    EXPECT_EQ(readWholeFile(presetsPath()), fresh);
}

// The version is set once, in the build: the start-up line, the user agent
// of the update check, the settings file and --version all show the same.
TEST_F(UpdatePresetsCli, OneVersionInTheBannerUserAgentSettingsAndVersionOption) {
    const ChildResult version = runChild(KESTROVA_CLI_PATH, {"--version"});
    ASSERT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "Kestrova Radio v0.4.4\n");
    const std::string banner = version.out.substr(0, version.out.find('\n'));

    writePresets(gzipped(presetsXml({"Old"})));
    writeSettings(100);
    server.setScript(script(Answer::Text, "100"));
    const ChildResult checked = run();
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    const std::vector<std::string> lines = linesOf(checked.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(std::string("00:00:00 :: ").size()), banner + " Started");
    const std::vector<TestSupport::RecordedRequest> requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const TestSupport::RecordedRequest& request : requests) {
        EXPECT_NE(request.bytes.find("\r\nUser-Agent: " + banner + "\r\n"), npos) << request.bytes;
    }
    const std::string versionText = banner.substr(banner.rfind(' ') + 1);
    EXPECT_NE(readWholeFile(folder.file("kestrova.xml")).find(" version=\"" + versionText + "\">"),
              npos);
}

} // namespace
