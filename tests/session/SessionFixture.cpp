// The session fixture and the program as a process in it.
#include "settings/SettingsKeys.h"
#include "tests/session/SessionTest.h"
#include "tests/support/RefusedPort.h"
#include "tests/support/StationMedia.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace SessionTests {

namespace {

using namespace std::chrono_literals;

constexpr const char* kMpris = "org.mpris.MediaPlayer2.kestrova";
constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kMprisPlayer = "org.mpris.MediaPlayer2.Player";

// The "data" value of `key` in one entry of dunstctl's JSON history.
std::string jsonField(const std::string& entry, const std::string& key) {
    const std::size_t at = entry.find("\"" + key + "\"");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t data = entry.find("\"data\" : ", at);
    if (data == std::string::npos) {
        return {};
    }
    std::size_t start = data + 9;
    if (entry[start] != '"') {
        const std::size_t end = entry.find_first_of(",\n}", start);
        return entry.substr(start, end - start);
    }
    std::string value;
    for (std::size_t i = start + 1; i < entry.size() && entry[i] != '"'; ++i) {
        if (entry[i] == '\\' && i + 1 < entry.size()) {
            ++i;
        }
        value += entry[i];
    }
    return value;
}

std::vector<Notification> parseHistory(const std::string& json) {
    std::vector<Notification> all;
    // Every entry starts with its "body".
    std::size_t at = json.find("\"body\"");
    while (at != std::string::npos) {
        const std::size_t next = json.find("\"body\"", at + 1);
        const std::string entry = json.substr(at, next == std::string::npos ? next : next - at);
        all.push_back({jsonField(entry, "appname"), jsonField(entry, "summary"),
                       jsonField(entry, "body"), jsonField(entry, "icon_path")});
        at = next;
    }
    return all;
}

} // namespace

// ---------------------------------------------------------------------------
// The program as a process of the session

ProgramInSession::~ProgramInSession() {
    stop();
}

bool ProgramInSession::start(DesktopSession& session, const std::vector<std::string>& addresses,
                             const std::function<void(Foundation::EConfig&)>& adjust,
                             bool untilTrayIcon) {
    session_ = &session;
    folder_ = session.folder() + "/program-" + std::to_string(++starts_);
    std::filesystem::create_directories(folder_);
    Foundation::EConfig settings;
    settings.setBool(Keys::LanguageSelected, true);
    settings.setBool(Keys::AutoUpdateAskOnStartup, false);
    settings.setBool(Keys::AutoUpdatePresets, false);
    settings.setBool(Keys::AutoUpdateKestrovaVersion, false);
    settings.setString(Keys::AutoUpdateServer,
                       Foundation::EString::fromUtf8(TestSupport::refusedAddress() + "/"));
    settings.setString(Keys::DirectoryServer,
                       Foundation::EString::fromUtf8(TestSupport::refusedAddress()));
    settings.setBool(Keys::DisablePopups, true);
    settings.setBool(Keys::PersistentTrayIcon, true);
    settings.setBool(Keys::BalloonTooltip, true);
    if (adjust) {
        adjust(settings);
    }
    if (!settings.save(Foundation::EString::fromUtf8(folder_ + "/kestrova.xml"))) {
        ADD_FAILURE() << "cannot write the settings";
        return false;
    }
    if (!favorites_.empty()) {
        std::ofstream(folder_ + "/favorites.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrova>" << favorites_
            << "</Kestrova>\n";
    }
    std::vector<std::string> args = {"--config-dir", folder_};
    args.insert(args.end(), addresses.begin(), addresses.end());
    if (!process_.start(KESTROVA_DESKTOP_PATH, args, {}, log())) {
        ADD_FAILURE() << "cannot start " << KESTROVA_DESKTOP_PATH;
        return false;
    }
    started_ = true;
    // Up once the desktop sees both its media controls and its tray icon.
    const bool up = TestSupport::waitFor(
        [&] {
            return !process_.running() || (session.hasBusName(kMpris) &&
                                           (!untilTrayIcon || !session.registeredItems().empty()));
        },
        kPatience);
    if (!up || !process_.running()) {
        ADD_FAILURE() << "the program did not come up (MPRIS and tray icon):\n"
                      << TestSupport::fileText(log());
        return false;
    }
    return true;
}

bool ProgramInSession::handOver(const std::vector<std::string>& addresses) {
    std::vector<std::string> args = {"--config-dir", folder_};
    args.insert(args.end(), addresses.begin(), addresses.end());
    const ChildResult second = session_->run(KESTROVA_DESKTOP_PATH, args, 60s);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    return second.exitCode == 0;
}

void ProgramInSession::stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    process_.stop(10s);
    // In sanitizer builds the program's own faults end up in its log.
    const std::string said = TestSupport::fileText(log());
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    EXPECT_EQ(said.find("runtime error:"), std::string::npos) << said;
}

std::string ProgramInSession::log() const {
    return folder_ + "/kestrova.log";
}

std::string ProgramInSession::mpris(const std::string& name) const {
    return session_->property(kMpris, kMprisPath, kMprisPlayer, name);
}

std::string ProgramInSession::playerctl(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-p", "kestrova"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out = session_->run("/usr/bin/playerctl", all).out;
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

bool ProgramInSession::waitForStatus(const std::string& status) const {
    return TestSupport::waitFor([&] { return playerctl({"status"}) == status; }, kPatience);
}

bool ProgramInSession::waitForTitle(const std::string& title) const {
    return TestSupport::waitFor(
        [&] {
            return playerctl({"metadata", "title"}) == title;
        },
        kPatience);
}

// The tray item as the watcher lists it: "<bus name>/<path>" or a bus name.
std::pair<std::string, std::string> ProgramInSession::trayItem() const {
    const std::vector<std::string> items = session_->registeredItems();
    if (items.empty()) {
        return {};
    }
    const std::string& item = items.front();
    const std::size_t slash = item.find('/');
    if (slash == std::string::npos) {
        return {item, "/StatusNotifierItem"};
    }
    return {item.substr(0, slash), item.substr(slash)};
}

std::string ProgramInSession::menuCall(const std::string& method,
                                       const std::vector<std::string>& args) const {
    const auto [service, path] = trayItem();
    if (service.empty()) {
        ADD_FAILURE() << "the watcher lists no tray item";
        return {};
    }
    std::string menu = session_->property(service, path, "org.kde.StatusNotifierItem", "Menu");
    // "<objectpath '/MenuBar'>"
    const std::size_t open = menu.find('\'');
    const std::size_t close = menu.rfind('\'');
    if (open == std::string::npos || close <= open) {
        ADD_FAILURE() << "the tray item names no menu: " << menu;
        return {};
    }
    menu = menu.substr(open + 1, close - open - 1);
    std::vector<std::string> all = {"call",
                                    "--session",
                                    "--dest",
                                    service,
                                    "--object-path",
                                    menu,
                                    "--method",
                                    "com.canonical.dbusmenu." + method,
                                    "--"};
    // After "--": gdbus would read "-1" as an option.
    all.insert(all.end(), args.begin(), args.end());
    const ChildResult answer = session_->run("/usr/bin/gdbus", all);
    EXPECT_EQ(answer.exitCode, 0) << method << ": " << answer.err;
    return answer.out;
}

std::string ProgramInSession::menuLayout() const {
    return menuCall("GetLayout", {"0", "-1", "[]"});
}

int menuItemId(const std::string& layout, const std::string& label) {
    const std::size_t at = layout.find("'label': <'" + label + "'>");
    if (at == std::string::npos) {
        return -1;
    }
    const std::size_t item = layout.rfind("<(", at);
    if (item == std::string::npos) {
        return -1;
    }
    return std::atoi(layout.c_str() + item + 2);
}

bool hasMenuLabel(const std::string& layout, const std::string& label) {
    // Compared without the access-key marks, which belong to the language.
    const auto withoutMarks = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
        return text;
    };
    const std::string wanted = withoutMarks(label);
    const std::string opening = "'label': <'";
    for (std::size_t at = layout.find(opening); at != std::string::npos;
         at = layout.find(opening, at + 1)) {
        const std::size_t start = at + opening.size();
        const std::size_t end = layout.find("'>", start);
        if (end != std::string::npos && withoutMarks(layout.substr(start, end - start)) == wanted) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The session

DesktopSession* SessionTest::session_ = nullptr;
DesktopSession::Start SessionTest::start_ = DesktopSession::Start::Failed;
TestSupport::LocalStation* SessionTest::station_ = nullptr;

void SessionTest::SetUpTestSuite() {
    if (session_ != nullptr) {
        return;
    }
    session_ = new DesktopSession;
    start_ = session_->start();
    if (start_ == DesktopSession::Start::Up) {
        std::printf("[ session  ] up in %lld ms on %s\n",
                    static_cast<long long>(session_->startTime().count()),
                    session_->display().c_str());
    }
}

void SessionTest::SetUp() {
    if (start_ == DesktopSession::Start::Missing) {
        GTEST_SKIP() << session_->error();
    }
    ASSERT_EQ(start_, DesktopSession::Start::Up) << "the desktop session: " << session_->error();
    // Nothing left over from the test before.
    static_cast<void>(session_->run("/usr/bin/dunstctl", {"close-all"}));
    historyBefore_ = parseHistory(session_->notificationHistory()).size();
}

void SessionTest::endSession() {
    delete station_;
    station_ = nullptr;
    delete session_;
    session_ = nullptr;
}

int SessionTest::takeScreenshot(const std::string& file, int scale,
                                const std::string& languageFile) {
    session_ = new DesktopSession;
    session_->setScale(scale);
    if (session_->start() != DesktopSession::Start::Up) {
        std::fprintf(stderr, "no session: %s\n", session_->error().c_str());
        return 1;
    }
    // A desktop's calm background rather than black.
    static_cast<void>(session_->run("/usr/bin/display", {"-size", session_->screenSize(), "-window",
                                                         "root", "gradient:#4a6f8f-#1f3347"}));
    const std::string address =
        mount("/screenshot.mp3", "Kestrova Test Station", "Blue Morning (Live)");
    ProgramInSession program;
    const auto language = [&languageFile](Foundation::EConfig& settings) {
        if (!languageFile.empty()) {
            settings.setString(Keys::LanguageFile, Foundation::EString::fromUtf8(languageFile));
        }
    };
    if (address.empty() || !program.start(*session_, {address}, language) ||
        !program.waitForTitle("Blue Morning (Live)")) {
        std::fprintf(stderr, "the program did not play\n");
        return 1;
    }
    const bool shown = TestSupport::waitFor(
        [&] {
            return std::atoi(
                       session_->run("/usr/bin/dunstctl", {"count", "displayed"}).out.c_str()) == 1;
        },
        kPatience);
    // The panel draws the icon and the window its meter in their own time.
    std::this_thread::sleep_for(kSettle);
    if (!shown || !session_->screenshot(file)) {
        std::fprintf(stderr, "no notification on screen, or no screenshot\n");
        return 1;
    }
    return 0;
}

std::string SessionTest::mount(const std::string& name, const std::string& stationName,
                               const std::string& title) {
    if (station_ == nullptr) {
        station_ = new TestSupport::LocalStation;
        if (!station_->start()) {
            ADD_FAILURE() << "no local station: " << station_->error();
            return {};
        }
    }
    const TestSupport::MediaFile& media = TestSupport::stationMedia(TestSupport::MediaKind::Mp3);
    TestSupport::SourceOptions options;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    options.name = stationName;
    if (!media.ok() || station_->addSource(name, media.bytes, options) == nullptr ||
        !station_->waitForMount(name) || (!title.empty() && !station_->setTitle(name, title))) {
        ADD_FAILURE() << "no mount " << name << ": " << station_->error();
        return {};
    }
    return station_->url(name);
}

std::vector<Notification> SessionTest::newNotifications() {
    // The history holds what was closed: close what is on screen first.
    static_cast<void>(session_->run("/usr/bin/dunstctl", {"close-all"}));
    std::vector<Notification> all = parseHistory(session_->notificationHistory());
    // Newest first.
    all.resize(all.size() - std::min(all.size(), historyBefore_));
    historyBefore_ += all.size();
    return all;
}

int SessionTest::onScreen() const {
    const auto count = [&](const char* which) {
        return std::atoi(session_->run("/usr/bin/dunstctl", {"count", which}).out.c_str());
    };
    return count("displayed") + count("waiting");
}

} // namespace SessionTests
