// The desktop's media controls: the program's MPRIS service on a private
// session bus, read and driven with playerctl as a desktop would. Each test
// brings the whole program up once, so each needs a process of its own
// (ctest runs every test alone); run in one process, all but the first skip.
#include "core/AppPaths.h"
#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "settings/SettingsKeys.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"
#include "tests/ui/UiWait.h"
#include "ui/MainWindow.h"
#include "ui/MprisService.h"
#include "ui/PlayerController.h"
#include "ui/QtText.h"
#include "ui/UiCore.h"
#include "version/KestrovaVersion.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSlider>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Foundation::EString;
using TestSupport::BackgroundProcess;
using TestSupport::LocalStation;
using TestSupport::MediaKind;

constexpr int kPatienceMs = 60000;
constexpr const char* kStationName = "Kestrova Test Station";
constexpr const char* kPlayerctl = "/usr/bin/playerctl";
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

class MprisTest : public ::testing::Test {
protected:
    enum class Up { Yes, UsedAlready, NoTools, Failed };

    // Starts a private session bus (or, without one, points the program at
    // a bus that is not there), then the core and the window. The bus
    // address is set before anything in this process asks for the session
    // bus.
    [[nodiscard]] Up bringUp(bool withBus = true) {
        static bool used = false;
        if (used) {
            return Up::UsedAlready;
        }
        used = true;
        for (const char* tool : {kDbusDaemon, kPlayerctl}) {
            if (withBus && !fs::exists(tool)) {
                missing_ = tool;
                return Up::NoTools;
            }
        }
        qputenv("SDL_AUDIODRIVER", "dummy");
        folder_ = fs::temp_directory_path() / ("kestrova-mpris-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        address_ = "unix:path=" + (folder_ / "bus").string();
        if (withBus) {
            if (!bus_.start(kDbusDaemon, {"--session", "--nofork", "--address=" + address_}, {},
                            (folder_ / "bus.log").string()) ||
                !UiTests::waitUntil([&] { return fs::exists(folder_ / "bus"); })) {
                ADD_FAILURE() << "no bus: "
                              << TestSupport::fileText((folder_ / "bus.log").string());
                return Up::Failed;
            }
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(address_));

        Foundation::EConfig settings;
        settings.setBool(Keys::LanguageSelected, true);
        settings.setBool(Keys::AutoUpdateAskOnStartup, false);
        settings.setBool(Keys::AutoUpdatePresets, false);
        settings.setBool(Keys::AutoUpdateKestrovaVersion, false);
        settings.setBool(Keys::DisablePopups, true);
        if (!settings.save(EString::fromUtf8((folder_ / "kestrova.xml").string()))) {
            ADD_FAILURE() << "cannot write the settings";
            return Up::Failed;
        }
        AppPaths::configure(EString::fromUtf8(folder_.string()));
        KestrovaCore::instance();
        UI::Core& ui = UI::Core::instance();
        up_ = true;
        ui.start({QStringLiteral("kestrova")});
        window_ = &ui.mainWindow();
        return Up::Yes;
    }

    void TearDown() override {
        follower_.stop();
        if (up_) {
            UI::Core::instance().shutDown();
            UI::Core::destroyInstance();
            KestrovaCore::destroyInstance();
        }
        if (desktopConnected_) {
            QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        }
        bus_.stop();
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

    // What playerctl printed, without its last line end. The event loop runs
    // meanwhile: the service answers on this thread.
    std::string playerctl(const std::vector<std::string>& args) {
        const std::string log = (folder_ / ("playerctl-" + std::to_string(++runs_))).string();
        BackgroundProcess run;
        if (!run.start(kPlayerctl, args, {"DBUS_SESSION_BUS_ADDRESS=" + address_}, log)) {
            ADD_FAILURE() << "playerctl did not start";
            return {};
        }
        EXPECT_TRUE(UiTests::waitUntil([&] { return !run.running(); }, 20000))
            << "playerctl " << args.front() << " did not end";
        return trimmed(TestSupport::fileText(log));
    }
    // playerctl's own "--follow": a line for each change it hears of.
    void follow(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-p", "kestrova", "--follow"};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_TRUE(follower_.start(kPlayerctl, all, {"DBUS_SESSION_BUS_ADDRESS=" + address_},
                                    followLog()));
    }
    [[nodiscard]] std::string followLog() const { return (folder_ / "follow.log").string(); }
    [[nodiscard]] bool followerSaid(const std::string& text) const {
        return UiTests::waitUntil(
            [&] { return TestSupport::fileText(followLog()).find(text) != std::string::npos; },
            20000);
    }

    // A connection of a desktop of its own to the private bus. Calls go out
    // without blocking, since the service answers on this thread.
    QDBusMessage call(const QString& interface, const QString& member,
                      const QVariantList& arguments = {}) {
        if (!desktopConnected_) {
            QDBusConnection::connectToBus(QString::fromStdString(address_),
                                          QStringLiteral("desktop"));
            desktopConnected_ = true;
        }
        QDBusMessage message = QDBusMessage::createMethodCall(
            QLatin1String(UI::MprisService::kServiceName),
            QLatin1String(UI::MprisService::kObjectPath), interface, member);
        message.setArguments(arguments);
        QDBusPendingCall pending =
            QDBusConnection(QStringLiteral("desktop")).asyncCall(message, 10000);
        EXPECT_TRUE(UiTests::waitUntil([&] { return pending.isFinished(); }, 15000));
        return pending.reply();
    }
    QVariantMap allProperties(const QString& interface) {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("GetAll"), {interface});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return qdbus_cast<QVariantMap>(reply.arguments().value(0));
    }

    Player::ControlInterface& player() { return KestrovaCore::instance().player(); }
    [[nodiscard]] bool waitForState(Player::PlayerState state) {
        return UiTests::waitUntil([&] { return player().getState() == state; }, kPatienceMs);
    }

    // An MP3 station under kStationName at mount, with its title set.
    [[nodiscard]] bool startStation(const std::string& mount, const std::string& title) {
        const TestSupport::MediaFile& media = TestSupport::stationMedia(MediaKind::Mp3);
        if (!media.ok() || !station_.start()) {
            ADD_FAILURE() << "no station: " << station_.error();
            return false;
        }
        TestSupport::SourceOptions options;
        options.contentType = media.contentType;
        options.byteRate = media.byteRate;
        options.name = kStationName;
        if (station_.addSource(mount, media.bytes, options) == nullptr ||
            !station_.waitForMount(mount) || !station_.setTitle(mount, title)) {
            ADD_FAILURE() << "no mount: " << station_.error();
            return false;
        }
        return true;
    }

    fs::path folder_;
    std::string address_;
    std::string missing_;
    BackgroundProcess bus_;
    BackgroundProcess follower_;
    int runs_ = 0;
    bool up_ = false;
    bool desktopConnected_ = false;
    UI::MainWindow* window_ = nullptr;
    LocalStation station_;
};

#define BRING_UP(...)                                                                              \
    switch (bringUp(__VA_ARGS__)) {                                                                \
    case Up::Yes:                                                                                  \
        break;                                                                                     \
    case Up::UsedAlready:                                                                          \
        GTEST_SKIP() << "needs a process of its own";                                              \
    case Up::NoTools:                                                                              \
        GTEST_SKIP() << missing_ << " is not installed";                                           \
    case Up::Failed:                                                                               \
        return;                                                                                    \
    }

// An address opened from the desktop plays; the desktop sees its track, the
// station and the address, hears of the next title, stops it, and still
// finds the player, stopped, afterwards.
TEST_F(MprisTest, DesktopOpensSeesTheTracksAndStops) {
    BRING_UP();
    ASSERT_TRUE(UI::Core::instance().mpris()->isRegistered());
    EXPECT_EQ(playerctl({"-l"}), "kestrova");
    EXPECT_EQ(playerctl({"-p", "kestrova", "status"}), "Stopped");

    ASSERT_TRUE(startStation("/tone.mp3", "First Song"));
    const std::string url = station_.url("/tone.mp3");
    playerctl({"-p", "kestrova", "open", url});
    ASSERT_TRUE(waitForState(Player::StatePlaying));
    ASSERT_TRUE(UiTests::waitUntil(
        [&] {
            return playerctl({"-p", "kestrova", "metadata", "title"}) == "First Song";
        },
        kPatienceMs));
    EXPECT_EQ(playerctl({"-p", "kestrova", "status"}), "Playing");
    const std::string metadata = playerctl({"-p", "kestrova", "metadata"});
    for (const std::string& wanted : {std::string("First Song"), std::string(kStationName), url,
                                      std::string("/org/kestrova/track/")}) {
        EXPECT_NE(metadata.find(wanted), std::string::npos) << wanted << " in\n" << metadata;
    }
    const std::string firstTrack = playerctl({"-p", "kestrova", "metadata", "mpris:trackid"});

    // playerctl keeps what it was told: only PropertiesChanged brings the
    // next title.
    follow({"metadata", "--format", "{{title}} {{mpris:trackid}}"});
    ASSERT_TRUE(followerSaid("First Song")) << TestSupport::fileText(followLog());
    ASSERT_TRUE(station_.setTitle("/tone.mp3", "Second Song"));
    EXPECT_TRUE(followerSaid("Second Song")) << TestSupport::fileText(followLog());
    follower_.stop();
    const std::string secondTrack = playerctl({"-p", "kestrova", "metadata", "mpris:trackid"});
    EXPECT_NE(secondTrack, firstTrack) << "a new track, a new id";

    playerctl({"-p", "kestrova", "stop"});
    ASSERT_TRUE(waitForState(Player::StateStopped));
    EXPECT_TRUE(UiTests::waitUntil(
        [&] {
            return playerctl({"-p", "kestrova", "status"}) == "Stopped";
        },
        10000));
    EXPECT_EQ(playerctl({"-l"}), "kestrova");

    // Play starts the same station again; PlayPause, with no pause to give,
    // stops it.
    playerctl({"-p", "kestrova", "play"});
    ASSERT_TRUE(waitForState(Player::StatePlaying));
    playerctl({"-p", "kestrova", "play-pause"});
    EXPECT_TRUE(waitForState(Player::StateStopped));
}

// What the desktop reads of a stopped player, how it sets the volume and
// hears of the slider, and how it brings the window back.
TEST_F(MprisTest, PropertiesVolumeAndRaise) {
    BRING_UP();
    const QVariantMap root = allProperties(QStringLiteral("org.mpris.MediaPlayer2"));
    EXPECT_EQ(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Kestrova Radio"));
    EXPECT_EQ(root.value(QStringLiteral("DesktopEntry")).toString(),
              QString::fromUtf8(Version::kDesktopIdUtf8));
    EXPECT_TRUE(root.value(QStringLiteral("CanQuit")).toBool());
    EXPECT_TRUE(root.value(QStringLiteral("CanRaise")).toBool());
    EXPECT_FALSE(root.value(QStringLiteral("HasTrackList")).toBool());
    EXPECT_EQ(root.value(QStringLiteral("SupportedUriSchemes")).toStringList(),
              (QStringList{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mms"),
                           QStringLiteral("rtsp")}));
    EXPECT_TRUE(root.value(QStringLiteral("SupportedMimeTypes"))
                    .toStringList()
                    .contains(QStringLiteral("audio/x-scpls")));

    const QVariantMap playerProperties =
        allProperties(QStringLiteral("org.mpris.MediaPlayer2.Player"));
    const struct {
        const char* name;
        QVariant expected;
    } cases[] = {
        {"PlaybackStatus", QStringLiteral("Stopped")},
        {"CanPlay", true},
        {"CanPause", false},
        {"CanSeek", false},
        {"CanControl", true},
        // Nothing to go to without sources, as the window's buttons say.
        {"CanGoNext", false},
        {"CanGoPrevious", false},
        {"Rate", 1.0},
        {"MinimumRate", 1.0},
        {"MaximumRate", 1.0},
        {"Position", QVariant::fromValue(qlonglong{0})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(playerProperties.value(QLatin1String(c.name)), c.expected) << c.name;
    }
    const QVariantMap metadata =
        qdbus_cast<QVariantMap>(playerProperties.value(QStringLiteral("Metadata")));
    EXPECT_EQ(
        qvariant_cast<QDBusObjectPath>(metadata.value(QStringLiteral("mpris:trackid"))).path(),
        QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));

    // Set from the desktop: the player takes the nearest of the slider's
    // twenty steps, and the desktop reads back what it got.
    auto* slider = window_->findChild<QSlider*>(QStringLiteral("volumeSlider"));
    ASSERT_NE(slider, nullptr);
    const struct {
        const char* given;
        double volume;
        int percent;
    } volumes[] = {{"0.5", 0.5, 50}, {"0.33", 0.35, 35}, {"1.7", 1.0, 100}, {"0", 0.0, 0}};
    for (const auto& v : volumes) {
        playerctl({"-p", "kestrova", "volume", v.given});
        EXPECT_TRUE(UiTests::waitUntil([&] { return player().getVolume() == v.volume; }))
            << v.given << ": " << player().getVolume();
        EXPECT_EQ(KestrovaCore::instance().sharedSettings().getInt(Keys::Volume), v.percent)
            << v.given;
        EXPECT_EQ(std::stod(playerctl({"-p", "kestrova", "volume"})), v.volume) << v.given;
    }
    // The user's move of the slider reaches the desktop.
    follow({"volume"});
    ASSERT_TRUE(followerSaid("0.0")) << TestSupport::fileText(followLog());
    slider->setValue(5); // three quarters
    EXPECT_TRUE(followerSaid("0.75")) << TestSupport::fileText(followLog());

    window_->hideToTray();
    ASSERT_NE(window_->visibility(), UI::MainWindow::Visibility::Shown);
    const QDBusMessage raised =
        call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
    EXPECT_EQ(raised.type(), QDBusMessage::ReplyMessage) << raised.errorMessage().toStdString();
    EXPECT_TRUE(UiTests::waitUntil(
        [&] { return window_->visibility() == UI::MainWindow::Visibility::Shown; }));
}

// Without a session bus the program runs as ever; the desktop just does not
// see it.
TEST_F(MprisTest, WithoutASessionBusThePlayerRunsUnseen) {
    BRING_UP(false);
    UI::MprisService* mpris = UI::Core::instance().mpris();
    ASSERT_NE(mpris, nullptr);
    EXPECT_FALSE(mpris->isRegistered());
    window_->refreshAll();
    UI::Core::instance().controller().setVolume(0.25);
    EXPECT_EQ(player().getVolume(), 0.25);
    EXPECT_EQ(mpris->playbackStatus(), QStringLiteral("Stopped"));
}

} // namespace
