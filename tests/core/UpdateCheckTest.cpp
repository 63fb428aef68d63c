#include "core/KestrovaCore.h"
#include "core/KestrovaUpdateNotifier.h"
#include "core/LanguageDefaults.h"
#include "core/MetaManager.h"
#include "core/PlayerLog.h"
#include "core/PresetUpdater.h"
#include "core/SettingDefaults.h"
#include "core/StationTree.h"
#include "settings/ProxySettings.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/support/FakeUpdateServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <ostream>

using Foundation::EString;
using TestSupport::FakeUpdateServer;
using TestSupport::gzipped;
using TestSupport::presetsXml;
using UI::KestrovaUpdateNotifier;
using UI::PresetUpdater;
using UI::UpdateUi;

namespace {

constexpr const char16_t* kFailed = u"Main/Message/PresetsFailed";
constexpr const char16_t* kUpdated = u"Main/Message/PresetsOk";
constexpr const char16_t* kAlready = u"Main/Message/PresetsAlready";

// Records what the checks ask of the user interface; answers with `answer`.
// Called on the checking threads, read by the test after waitForThread.
class FakeUi : public UpdateUi {
public:
    struct Message {
        std::string text;
        Buttons buttons;
    };

    Answer showMessage(const EString& text, Buttons buttons) override {
        const std::lock_guard<std::mutex> guard(lock);
        messages.push_back({text.utf8(), buttons});
        return answer;
    }
    void presetsLoaded(std::unique_ptr<StationTree> presets) override {
        const std::lock_guard<std::mutex> guard(lock);
        loaded.push_back(std::move(presets));
    }
    void openWebPage(const EString& address) override {
        const std::lock_guard<std::mutex> guard(lock);
        opened.push_back(address.utf8());
    }

    std::mutex lock;
    Answer answer = Answer::Ok;
    std::vector<Message> messages;
    std::vector<std::unique_ptr<StationTree>> loaded; // the trees handed over
    std::vector<std::string> opened;
};

class RecordingSink : public LogSink {
public:
    void logLine(const LogLine& line) override {
        const std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
    std::mutex lock;
    std::vector<LogLine> lines;
};

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::vector<std::string> stationTitles(const StationTree& tree) {
    std::vector<std::string> titles;
    for (const auto& group : tree.root().children) {
        for (const auto& station : group->children) {
            titles.push_back(station->title.utf8());
        }
    }
    return titles;
}

// Settings, language, presets tree, log and user interface of their own, and
// an update server the settings point at; the presets file lives in a
// scratch folder.
class UpdateCheckTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(server.start());
        registerSettingDefaults(settings, u"saved");
        registerLanguageDefaults(language);
        settings.setString(Keys::AutoUpdateServer, EString::fromUtf8(server.address()));
        settings.setString(Keys::AutoUpdatePresetsProvider, u"server");
        // Only the tests that hold a request wait this long; every other
        // answer comes at once.
        settings.setInt(Keys::AutoUpdateTimeout, 1);
    }

    std::string presetsPath() const { return folder.file("presets.xml.gz"); }

    void installPresets(const std::vector<std::string>& titles) {
        writeFile(presetsPath(), gzipped(presetsXml(titles)));
        (void)presets.load(EString::fromUtf8(presetsPath()));
    }

    UI::UpdateContext context() {
        return {SharedSettings{settings, settingsLock}, language, EString::fromUtf8(presetsPath()),
                &log, ui};
    }

    // Reads the presets tree all the while, as the menus may: the check must
    // never touch it (the thread sanitizer sees it if it does).
    PresetUpdater::Result runPresetsCheck(bool silent) {
        PresetUpdater updater(context());
        EXPECT_TRUE(updater.start(silent));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (updater.lastResult() == PresetUpdater::Result::None &&
               std::chrono::steady_clock::now() < deadline) {
            static_cast<void>(stationTitles(presets));
        }
        updater.waitForThread();
        return updater.lastResult();
    }

    std::vector<std::string> messageTexts() {
        std::vector<std::string> texts;
        for (const FakeUi::Message& message : ui.messages) {
            texts.push_back(message.text);
        }
        return texts;
    }

    std::vector<std::string> logTexts() {
        std::vector<std::string> texts;
        for (const LogLine& line : sink.lines) {
            EXPECT_TRUE(line.colour.equals(u"303030_ffffff")) << line.colour.utf8();
            texts.push_back(line.text.utf8());
        }
        return texts;
    }

    std::string lang(const char16_t* key) const { return language.getString(key).utf8(); }

    ScratchFolder folder;
    FakeUpdateServer server;
    Foundation::EConfig settings;
    Foundation::EConfig language;
    std::recursive_mutex settingsLock;
    StationTree presets;
    MetaManager meta;
    RecordingSink sink;
    PlayerLog log{language, meta, nullptr, sink};
    FakeUi ui;
};

using Answer = FakeUpdateServer::Answer;
using Result = PresetUpdater::Result;

// Scripts for the fake server: the presets check answered with stamp, and
// the download with presets.
FakeUpdateServer::Script presetsScript(Answer check, std::string stamp = {},
                                       Answer fetch = Answer::NotFound, std::string presets = {}) {
    FakeUpdateServer::Script script;
    script.check = check;
    script.stamp = std::move(stamp);
    script.fetch = fetch;
    script.presets = std::move(presets);
    return script;
}

FakeUpdateServer::Script versionScript(Answer version, std::string newest) {
    FakeUpdateServer::Script script;
    script.version = version;
    script.newest = std::move(newest);
    return script;
}

struct PresetsCase {
    const char* name;
    bool haveFile;             // an old presets file with the station "Old" exists
    std::optional<int> stored; // "Session/LastPresetsUpdate" before the check
    FakeUpdateServer::Script script;
    bool silent;
    Result result;
    std::vector<std::string> stations; // the tree afterwards
    const char16_t* message;           // the one message box, if any
    const char16_t* logLine;           // the one log line, if any
    std::optional<int> storedAfter;    // "Session/LastPresetsUpdate" afterwards
    bool checkStamped;                 // "Session/LastPresetsCheck" written
};

std::vector<PresetsCase> presetsCases() {
    const std::string fresh = gzipped(presetsXml({"New1", "New2"}));
    return {
        {"FirstStartDownloadsWhateverTheNumber",
         false,
         500,
         presetsScript(Answer::Text, "7", Answer::Text, fresh),
         false,
         Result::Updated,
         {"New1", "New2"},
         kUpdated,
         kUpdated,
         7,
         true},
        {"FirstStartAutomaticLogsWithoutBox",
         false,
         std::nullopt,
         presetsScript(Answer::Text, "0", Answer::Text, fresh),
         true,
         Result::Updated,
         {"New1", "New2"},
         nullptr,
         kUpdated,
         0,
         true},
        {"EqualNumberMenuCommand",
         true,
         100,
         presetsScript(Answer::Text, "100\n"),
         false,
         Result::UpToDate,
         {"Old"},
         kAlready,
         nullptr,
         100,
         true},
        {"EqualNumberAutomaticSaysNothing",
         true,
         100,
         presetsScript(Answer::Text, "100"),
         true,
         Result::UpToDate,
         {"Old"},
         nullptr,
         nullptr,
         100,
         true},
        {"AnswerThatIsNoNumberCountsAsZero",
         true,
         0,
         presetsScript(Answer::Text, "soon"),
         false,
         Result::UpToDate,
         {"Old"},
         kAlready,
         nullptr,
         0,
         true},
        {"NewerNumberDownloadsAndReloads",
         true,
         100,
         presetsScript(Answer::Text, "  +101 stations", Answer::Text, fresh),
         false,
         Result::Updated,
         {"New1", "New2"},
         kUpdated,
         kUpdated,
         101,
         true},
        {"PlainXmlIsAPresetsFileToo",
         true,
         100,
         {Answer::Text, "101", Answer::Text, presetsXml({"Plain"})},
         true,
         Result::Updated,
         {"Plain"},
         nullptr,
         kUpdated,
         101,
         true},
        {"Download404KeepsTheOldFile",
         true,
         100,
         presetsScript(Answer::Text, "101", Answer::NotFound),
         false,
         Result::Failed,
         {"Old"},
         kFailed,
         kFailed,
         101,
         true},
        {"AutomaticDownloadFailureLogsOnly",
         true,
         100,
         presetsScript(Answer::Text, "101", Answer::NotFound),
         true,
         Result::Failed,
         {"Old"},
         nullptr,
         kFailed,
         101,
         true},
        {"DownloadThatIsNoPresetsFile",
         true,
         100,
         presetsScript(Answer::Text, "101", Answer::Text, "<html><body>Maintenance</body>"),
         false,
         Result::Failed,
         {"Old"},
         kFailed,
         kFailed,
         101,
         true},
        {"WellFormedDocumentWithoutStations",
         true,
         100,
         presetsScript(Answer::Text, "101", Answer::Text, "<html><body>Maintenance</body></html>"),
         true,
         Result::Failed,
         {"Old"},
         nullptr,
         kFailed,
         101,
         true},
        {"CutGzipFileIsNoPresetsFile",
         true,
         100,
         presetsScript(Answer::Text, "101", Answer::Text, fresh.substr(0, fresh.size() / 2)),
         true,
         Result::Failed,
         {"Old"},
         nullptr,
         kFailed,
         101,
         true},
        {"DownloadThatNeverComes",
         true,
         100,
         presetsScript(Answer::Text, "101", Answer::Never),
         true,
         Result::Failed,
         {"Old"},
         nullptr,
         kFailed,
         101,
         true},
        {"Check404ChangesNoSetting",
         true,
         100,
         presetsScript(Answer::NotFound),
         false,
         Result::Failed,
         {"Old"},
         kFailed,
         nullptr,
         100,
         false},
        {"AutomaticCheck404SaysNothing",
         true,
         100,
         presetsScript(Answer::NotFound),
         true,
         Result::Failed,
         {"Old"},
         nullptr,
         nullptr,
         100,
         false},
        {"CheckThatIsNeverAnswered",
         false,
         std::nullopt,
         presetsScript(Answer::Never),
         false,
         Result::Failed,
         {},
         kFailed,
         nullptr,
         std::nullopt,
         false},
    };
}

void PrintTo(const PresetsCase& c, std::ostream* out) {
    *out << c.name;
}

class PresetsCheckTest : public UpdateCheckTest, public testing::WithParamInterface<PresetsCase> {};

TEST_P(PresetsCheckTest, FollowsTheServersNumber) {
    const PresetsCase& c = GetParam();
    if (c.haveFile) {
        installPresets({"Old"});
    }
    if (c.stored) {
        settings.setInt(Keys::LastPresetsUpdate, *c.stored);
    }
    const std::string before = readWholeFile(presetsPath());
    server.setScript(c.script);

    const std::vector<std::string> shown = stationTitles(presets);

    EXPECT_EQ(runPresetsCheck(c.silent), c.result);

    // The tree the user interface reads is never touched by the check: a new
    // one is handed over.
    EXPECT_EQ(stationTitles(presets), shown);
    if (c.result == Result::Updated) {
        EXPECT_EQ(readWholeFile(presetsPath()), c.script.presets); // stored as it came
        ASSERT_EQ(ui.loaded.size(), 1U);
        EXPECT_EQ(stationTitles(*ui.loaded.front()), c.stations);
    } else {
        EXPECT_EQ(readWholeFile(presetsPath()), before);
        EXPECT_TRUE(ui.loaded.empty());
        EXPECT_EQ(stationTitles(presets), c.stations);
    }
    EXPECT_EQ(messageTexts(),
              c.message ? std::vector<std::string>{lang(c.message)} : std::vector<std::string>{});
    for (const FakeUi::Message& message : ui.messages) {
        EXPECT_EQ(message.buttons, UpdateUi::Buttons::Ok);
    }
    EXPECT_EQ(logTexts(),
              c.logLine ? std::vector<std::string>{lang(c.logLine)} : std::vector<std::string>{});
    EXPECT_EQ(settings.contains(Keys::LastPresetsUpdate), c.storedAfter.has_value());
    if (c.storedAfter) {
        EXPECT_EQ(settings.getInt(Keys::LastPresetsUpdate), *c.storedAfter);
    }
    EXPECT_EQ(settings.contains(Keys::LastPresetsCheck), c.checkStamped);
    EXPECT_FALSE(std::filesystem::exists(presetsPath() + ".download"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PresetsCheckTest, testing::ValuesIn(presetsCases()),
                         [](const testing::TestParamInfo<PresetsCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(UpdateCheckTest, RequestsCarryTheUserAgentAndAskForCompressionOnlyForTheFile) {
    server.setScript(presetsScript(Answer::Text, "1", Answer::Text, gzipped(presetsXml({"A"}))));
    ASSERT_EQ(runPresetsCheck(true), Result::Updated);
    const auto requests = server.requests();
    ASSERT_EQ(server.targets(), (std::vector<std::string>{"/?check=presets", "/?fetch=presets"}));
    for (const auto& request : requests) {
        EXPECT_NE(request.bytes.find("\r\nUser-Agent: Kestrova Radio v0.4.4\r\n"),
                  std::string::npos);
    }
    EXPECT_EQ(requests[0].bytes.find("Accept-Encoding"), std::string::npos);
    EXPECT_NE(requests[1].bytes.find("\r\nAccept-Encoding: deflate,gzip\r\n"), std::string::npos);
}

TEST_F(UpdateCheckTest, RequestsGoThroughTheConfiguredProxy) {
    // The "proxy" is the fake server itself: it sees the absolute address.
    settings.setString(Keys::AutoUpdateServer, u"http://update.example.invalid");
    // A password with "@" in it.
    settings.setString(Keys::Proxy, u"radio:p@ss@127.0.0.1");
    settings.setInt(Keys::ProxyPort, server.port());
    server.setScript(presetsScript(Answer::NotFound));
    EXPECT_EQ(runPresetsCheck(true), Result::Failed);
    ASSERT_TRUE(server.waitForRequests(1));
    const std::string request = server.requests()[0].bytes;
    EXPECT_EQ(request.rfind("GET http://update.example.invalid/?check=presets HTTP/1.0\r\n", 0),
              0u);
    EXPECT_NE(request.find("Proxy-Authorization: Basic cmFkaW86cEBzcw==\r\n"), std::string::npos)
        << request;
}

// The menu command while the automatic check waits for the server: no second
// check starts, and the running one now shows its message.
TEST_F(UpdateCheckTest, AMenuCommandDuringARunningCheckStartsNothingButUnsilencesIt) {
    installPresets({"Old"});
    settings.setInt(Keys::LastPresetsUpdate, 100);
    server.setScript(presetsScript(Answer::Text, "100"));
    server.closeGate();
    PresetUpdater updater(context());
    ASSERT_TRUE(updater.start(true));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(updater.start(false));
    EXPECT_EQ(updater.isSilent(), 0);
    server.openGate();
    updater.waitForThread();
    EXPECT_EQ(updater.lastResult(), Result::UpToDate);
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/?check=presets"});
    EXPECT_EQ(messageTexts(), std::vector<std::string>{lang(kAlready)});
}

TEST_F(UpdateCheckTest, StopCancelsTheRequestAndEndsWithoutAMessage) {
    settings.setInt(Keys::AutoUpdateTimeout, 0); // the client's own, long limits
    server.setScript(presetsScript(Answer::Never));
    PresetUpdater updater(context());
    ASSERT_TRUE(updater.start(false));
    ASSERT_TRUE(server.waitForRequests(1));
    updater.stop();
    EXPECT_FALSE(updater.isRunning());
    EXPECT_EQ(updater.lastResult(), Result::Failed);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(updater.start(false)); // stopped for good
}

TEST(PresetUpdater, ParseStampReadsALeadingDecimalNumber) {
    struct Case {
        std::string answer;
        std::int32_t stamp;
    };
    const Case cases[] = {
        {"1290000000", 1290000000},
        {" \t\n42\r\n", 42},
        {"+7 presets", 7},
        {"-3", -3},
        {"12\0 34", 12},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        Foundation::EByteBuffer buffer;
        ASSERT_TRUE(buffer.append(c.answer.data(), c.answer.size()));
        EXPECT_EQ(PresetUpdater::parseStamp(buffer), c.stamp) << c.answer;
    }
}

TEST(UpdateCheck, QueriesGoToTheServersRootOrGivenPath) {
    struct Case {
        const char16_t* server;
        const char* address;
    };
    const Case cases[] = {
        {u"http://update.example.org/", "http://update.example.org/?check=presets"},
        {u"http://127.0.0.1:8080", "http://127.0.0.1:8080/?check=presets"},
        {u" https://example.org/radio/ \n", "https://example.org/radio/?check=presets"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UI::UpdateCheck::queryAddress(c.server, u"?check=presets").utf8(), c.address);
    }
}

TEST(KestrovaUpdateNotifier, NewerMeansSortingAfterIgnoringCase) {
    struct Case {
        const char16_t* answer;
        bool newer;
    };
    const Case cases[] = {
        {u"0.4.4.20101120", false},
        {u"0.4.4.20101120\r\n", false},
        {u"0.4.4.20101121", true},
        {u"0.4.5", true},
        {u"0.4.10", false},
        {u"0.4.4.20101119", false},
        {u"0.4.4.20101120b", true},
        {u"", false},
        {u"1.0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KestrovaUpdateNotifier::isNewer(c.answer, KestrovaCore::kFullVersion), c.newer)
            << EString(c.answer).utf8();
    }
}

TEST_F(UpdateCheckTest, VersionCheckOffersTheDownloadPageOnlyForANewerVersion) {
    struct Case {
        const char* name;
        Answer kind;
        const char* newest;
        UpdateUi::Answer choice;
        bool asks;
        bool opens;
        bool stamped;
    };
    const Case cases[] = {
        {"equal", Answer::Text, "0.4.4.20101120", UpdateUi::Answer::Ok, false, false, true},
        {"older", Answer::Text, "0.4.3", UpdateUi::Answer::Ok, false, false, true},
        {"newer, OK", Answer::Text, "0.4.4.20101121", UpdateUi::Answer::Ok, true, true, true},
        {"newer, Cancel", Answer::Text, "0.4.5\n", UpdateUi::Answer::Cancel, true, false, true},
        {"404", Answer::NotFound, "", UpdateUi::Answer::Ok, false, false, false},
        {"never answered", Answer::Never, "", UpdateUi::Answer::Ok, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setInt(Keys::LastVersionCheck, 5);
        ui.messages.clear();
        ui.opened.clear();
        ui.answer = c.choice;
        server.setScript(versionScript(c.kind, c.newest));
        KestrovaUpdateNotifier notifier(context());
        ASSERT_TRUE(notifier.start());
        notifier.waitForThread();
        if (c.asks) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].text, lang(u"Main/Message/NewVersion"));
            EXPECT_EQ(ui.messages[0].buttons, UpdateUi::Buttons::OkCancel);
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
        EXPECT_EQ(ui.opened, c.opens ? std::vector<std::string>{EString(Web::DownloadPage).utf8()}
                                     : std::vector<std::string>{});
        EXPECT_EQ(settings.getInt(Keys::LastVersionCheck) != 5, c.stamped);
        EXPECT_TRUE(ui.loaded.empty());
    }
}

// The start-up step: each check runs when its switch is on and the delay has
// passed since its last check. The server's log tells which checks ran.
TEST_F(UpdateCheckTest, StartUpStartsTheChecksThatAreDue) {
    constexpr std::int32_t now = 1'000'000;
    struct Case {
        const char* name;
        bool presetsOn;
        std::int32_t lastPresets;
        bool versionOn;
        std::int32_t lastVersion;
        bool presetsStarted;
        bool versionStarted;
    };
    const Case cases[] = {
        {"never checked", true, 0, true, 0, true, true},
        {"both within the delay", true, now - 86400, true, now - 100, false, false},
        {"presets just past the delay", true, now - 86401, true, now, true, false},
        {"version past the delay", true, now, true, now - 90000, false, true},
        {"switched off", false, 0, false, 0, false, false},
    };
    FakeUpdateServer::Script unavailable = versionScript(Answer::NotFound, "");
    unavailable.check = Answer::NotFound;
    server.setScript(unavailable);
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setBool(Keys::AutoUpdatePresets, c.presetsOn);
        settings.setInt(Keys::LastPresetsCheck, c.lastPresets);
        settings.setBool(Keys::AutoUpdateKestrovaVersion, c.versionOn);
        settings.setInt(Keys::LastVersionCheck, c.lastVersion);
        PresetUpdater presetsCheck(context());
        KestrovaUpdateNotifier versionCheck(context());
        UI::startDueChecks(presetsCheck, versionCheck, context(), now);
        EXPECT_NE(presetsCheck.isSilent(), 0);
        presetsCheck.waitForThread();
        versionCheck.waitForThread();
        const std::vector<std::string> targets = server.targets();
        const auto ran = [&](const char* target) {
            return std::count(targets.begin() + static_cast<std::ptrdiff_t>(seen), targets.end(),
                              target) == 1;
        };
        EXPECT_EQ(ran("/?check=presets"), c.presetsStarted);
        EXPECT_EQ(ran("/?check=kestrovaversion"), c.versionStarted);
        seen = targets.size();
    }
    EXPECT_TRUE(ui.messages.empty()); // the failed automatic checks say nothing
}

} // namespace
