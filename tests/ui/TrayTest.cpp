// The tray icon: its texts and balloon, the icons the window gives it, and
// the window's ways into and out of the tray. The window tests bring the
// real core up once per process (ctest runs each test alone); the bus test
// runs a tray-only program on a private session bus under Xvfb.
#include "core/KestrovaCore.h"
#include "settings/SettingsKeys.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/UiWait.h"
#include "ui/MainWindow.h"
#include "ui/PlayerModel.h"
#include "ui/ProgramIcons.h"
#include "ui/QtText.h"
#include "ui/TrayIcon.h"
#include "ui/TrayPresenter.h"
#include "ui/UiCore.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Foundation::EString;
using UI::MainWindow;
using UI::TrayIcon;

QString letters(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QChar(u'a' + i % 26);
    }
    return text;
}

// ---------------------------------------------------------------------------
// The icon object alone

struct CutCase {
    const char* name;
    QString given;
    int limit;
    QString expected;
};

TEST(TrayTextTest, CutsToTheLimitButNeverInsideASurrogatePair) {
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // two code units
    const CutCase cases[] = {
        {"shorter", QStringLiteral("abc"), 63, QStringLiteral("abc")},
        {"exactly", letters(63), 63, letters(63)},
        {"longer", letters(100), 63, letters(63)},
        {"pair across the limit", letters(62) + clef + QStringLiteral("z"), 63, letters(62)},
        {"pair inside the limit", letters(61) + clef + QStringLiteral("z"), 63, letters(61) + clef},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(UI::cutText(c.given, c.limit), c.expected) << c.name;
    }
}

class TrayIconTest : public ::testing::Test {
protected:
    TrayIconTest() { tray.setIcon(UI::programIcon(UI::ProgramIcon::Normal)); }
    TrayIcon tray;
    QSignalSpy balloons{&tray, &TrayIcon::balloonShown};
};

// A track title of 100 characters: the tip is its first 63, the balloon
// shows it whole.
TEST_F(TrayIconTest, TipIsCutWhileTheBalloonTextStaysWhole) {
    tray.setBalloon(true);
    tray.trayAdd();
    const QString title = letters(100);
    tray.setTrayTexts(title, letters(80), title);
    EXPECT_EQ(tray.tip(), letters(63));
    EXPECT_EQ(tray.balloonTitle(), letters(63));
    EXPECT_EQ(tray.balloonText(), title);
    ASSERT_EQ(balloons.count(), 1);
    EXPECT_EQ(balloons.at(0).at(1).toString(), title);

    tray.setTrayTexts(title, QString(), letters(300));
    EXPECT_EQ(tray.balloonText(), letters(255));
}

struct BalloonCase {
    const char* name;
    bool balloon;
    bool shown;
    QString text;
    int balloonsExpected;
};

TEST_F(TrayIconTest, BalloonOnlyWhenSwitchedOnShownAndWithText) {
    const BalloonCase cases[] = {
        {"switched on", true, true, QStringLiteral("Track"), 1},
        {"switched off", false, true, QStringLiteral("Track"), 0},
        {"not in the tray", true, false, QStringLiteral("Track"), 0},
        {"no text", true, true, QString(), 0},
    };
    for (const BalloonCase& c : cases) {
        tray.trayRemove();
        tray.setTrayTexts(QString(), QString(), QString());
        balloons.clear();
        tray.setBalloon(c.balloon);
        if (c.shown) {
            tray.trayAdd();
        }
        tray.setTrayTexts(QStringLiteral("Tip"), QStringLiteral("Station"), c.text);
        // The tip changes whether or not a balloon shows.
        EXPECT_EQ(tray.tip(), QStringLiteral("Tip")) << c.name;
        EXPECT_EQ(balloons.count(), c.balloonsExpected) << c.name;
    }
}

// Texts set while the icon is away come with it when it is added again, the
// balloon too when it is switched on.
TEST_F(TrayIconTest, AddingAgainBringsTheTextsBack) {
    tray.setBalloon(true);
    tray.setTrayTexts(QStringLiteral("Tip"), QStringLiteral("Station"), QStringLiteral("Track"));
    EXPECT_EQ(balloons.count(), 0);
    tray.trayAdd();
    EXPECT_TRUE(tray.isShown());
    ASSERT_EQ(balloons.count(), 1);
    EXPECT_EQ(balloons.at(0).at(0).toString(), QStringLiteral("Station"));
    tray.trayAdd(); // already there: nothing new
    EXPECT_EQ(balloons.count(), 1);
    tray.trayRemove();
    EXPECT_FALSE(tray.isShown());
}

// ---------------------------------------------------------------------------
// The window's side, on the real core

struct TraySettings {
    bool persistent = false;
    bool trayOnClose = true;
};

TraySettings persistentIcon() {
    TraySettings wanted;
    wanted.persistent = true;
    return wanted;
}

class TrayWindowTest : public ::testing::Test {
protected:
    // False when this process has had its program already.
    [[nodiscard]] bool bringUp(const TraySettings& wanted, bool trayAvailable) {
        TrayIcon::setAvailabilityProbe([trayAvailable] { return trayAvailable; });
        const bool up = program_.bringUp([&](Foundation::EConfig& settings) {
            settings.setBool(Keys::DisablePopups, false);
            settings.setBool(Keys::TrayOnClose, wanted.trayOnClose);
            settings.setBool(Keys::PersistentTrayIcon, wanted.persistent);
        });
        if (up) {
            window_ = &program_.window();
        }
        return up;
    }

    void TearDown() override {
        TrayIcon::setAvailabilityProbe({});
        program_.shutDown();
    }

    TrayIcon& tray() { return window_->trayIcon(); }
    // The recorder's notice as the engine's bridge hands it to the model.
    static void recorderSays(Player::RecorderStatus status) {
        UI::PlayerModel& model = UI::Core::instance().model();
        model.takeRecorderStatus(status);
        model.update();
    }
    // Lets the posted notices of the window run.
    static void settle() {
        UiTests::waitUntil([] { return false; }, 50);
    }

    // A one-colour icon file in the test's folder.
    QString iconFile(const char* name, Qt::GlobalColor colour) {
        const QString path = UI::toQString(EString::fromUtf8((program_.folder() / name).string()));
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    static QColor middle(const QIcon& icon) {
        return icon.pixmap(32, 32).toImage().pixelColor(16, 16);
    }

    UiTests::ProgramUnderTest program_;
    MainWindow* window_ = nullptr;
};

#define BRING_UP(...)                                                                              \
    do {                                                                                           \
        if (!bringUp(__VA_ARGS__)) {                                                               \
            GTEST_SKIP() << "one program per process: run this test on its own";                   \
        }                                                                                          \
    } while (false)

// While a file is written the tray shows the recording icon; the window keeps
// the normal one, and the tray gets it back when the writing ends.
TEST_F(TrayWindowTest, RecordingIconWhileWritingTheDefaultOtherwise) {
    BRING_UP(persistentIcon(), true);
    const qint64 normal = UI::programIcon(UI::ProgramIcon::Normal).cacheKey();
    const qint64 recording = UI::programIcon(UI::ProgramIcon::Recording).cacheKey();
    ASSERT_NE(normal, recording);
    EXPECT_TRUE(tray().isShown());
    EXPECT_EQ(tray().icon().cacheKey(), normal);
    EXPECT_EQ(window_->windowIcon().cacheKey(), normal);

    recorderSays(Player::RecorderStatus::Writing);
    settle();
    EXPECT_EQ(tray().icon().cacheKey(), recording);
    EXPECT_EQ(window_->windowIcon().cacheKey(), normal);
    // A refresh of the tray presence keeps it while writing goes on.
    window_->refreshAll();
    EXPECT_EQ(tray().icon().cacheKey(), recording);
    // A restarted tray host gets the recording icon.
    tray().announceHost(true);
    EXPECT_TRUE(tray().isShown());
    EXPECT_EQ(tray().icon().cacheKey(), recording);

    for (const auto status :
         {Player::RecorderStatus::WriterReady, Player::RecorderStatus::NoWriter}) {
        recorderSays(Player::RecorderStatus::Writing);
        recorderSays(status);
        settle();
        EXPECT_EQ(tray().icon().cacheKey(), normal) << Player::toString(status);
    }
}

// A chosen icon file shows in the window and the tray and stays while
// recording; a path that names no file falls back to the built-in icon.
TEST_F(TrayWindowTest, CustomIconPathAndItsFallback) {
    BRING_UP(persistentIcon(), true);
    const QString red = iconFile("red.png", Qt::red);
    KestrovaCore::instance().sharedSettings().write(
        [&](Foundation::EConfig& store) { store.setString(Keys::IconPath, UI::fromQString(red)); });
    window_->refreshIcon();
    EXPECT_EQ(middle(window_->windowIcon()), QColor(Qt::red));
    EXPECT_EQ(middle(tray().icon()), QColor(Qt::red));
    recorderSays(Player::RecorderStatus::Writing);
    settle();
    EXPECT_EQ(middle(tray().icon()), QColor(Qt::red));

    const QString missing = red + QStringLiteral(".gone");
    KestrovaCore::instance().sharedSettings().write([&](Foundation::EConfig& store) {
        store.setString(Keys::IconPath, UI::fromQString(missing));
    });
    window_->refreshIcon();
    const qint64 normal = UI::programIcon(UI::ProgramIcon::Normal).cacheKey();
    EXPECT_EQ(window_->windowIcon().cacheKey(), normal);
    // The file is still being written: the tray's own icon says so.
    EXPECT_EQ(tray().icon().cacheKey(), UI::programIcon(UI::ProgramIcon::Recording).cacheKey());
}

// With a tray host the window hides in the tray and the icon is its way back;
// shown again, the icon goes (it is not persistent). When the host goes away
// while the window is hidden, the window comes back by itself.
TEST_F(TrayWindowTest, HideToTrayWithATray) {
    BRING_UP(TraySettings{}, true);
    EXPECT_FALSE(tray().isShown());
    window_->closeCommand();
    EXPECT_EQ(window_->visibility(), MainWindow::Visibility::InTray);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(tray().isShown());

    // The icon's click shows the window and takes the icon away.
    emit tray().activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(UiTests::waitUntil([&] { return window_->isVisible(); }));
    EXPECT_EQ(window_->visibility(), MainWindow::Visibility::Shown);
    EXPECT_FALSE(tray().isShown());
    // Other clicks leave it: the desktop opens the menu itself.
    emit tray().activated(QSystemTrayIcon::Context);
    settle();
    EXPECT_TRUE(window_->isVisible());

    window_->toggleVisibility();
    EXPECT_EQ(window_->visibility(), MainWindow::Visibility::InTray);
    tray().announceHost(false);
    EXPECT_EQ(window_->visibility(), MainWindow::Visibility::Shown);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(tray().isShown());

    // A host that comes back gets the icon, whatever the settings say,
    // until the next refresh of the tray presence.
    tray().announceHost(true);
    EXPECT_TRUE(tray().isShown());
    window_->refreshIcon();
    EXPECT_FALSE(tray().isShown());
}

// Where the close box goes to the tray, Escape goes there too; the tray menu
// then brings the window back, and the program never ended on the way.
TEST_F(TrayWindowTest, EscapeHidesToTheTrayWhereTheCloseBoxGoesThere) {
    BRING_UP(TraySettings{}, true);
    // A quit would end the event loop with 0 before this timer ends it with 5.
    QTimer::singleShot(0, window_, [this] { QTest::keyClick(window_, Qt::Key_Escape); });
    QTimer::singleShot(300, [] { QCoreApplication::exit(5); });
    EXPECT_EQ(QApplication::exec(), 5);
    EXPECT_EQ(window_->visibility(), MainWindow::Visibility::InTray);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(tray().isShown());
    window_->toggleVisibility();
    EXPECT_TRUE(window_->isVisible());
}

// A persistent icon stays when the window is shown; restoring the window
// brings it back from the tray as well.
TEST_F(TrayWindowTest, PersistentIconStaysAndRestoreBringsTheWindowBack) {
    BRING_UP(persistentIcon(), true);
    EXPECT_TRUE(tray().isShown());
    window_->hideToTray();
    EXPECT_FALSE(window_->isVisible());
    window_->restoreWindow();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->visibility(), MainWindow::Visibility::Shown);
    EXPECT_TRUE(tray().isShown());
    window_->showWindow();
    EXPECT_TRUE(tray().isShown());
}

// Without a tray host the window is never hidden: it goes to the task bar,
// and the icon, which nothing would show, is not counted on.
TEST_F(TrayWindowTest, HideToTrayWithoutATrayMinimises) {
    BRING_UP(TraySettings{}, false);
    window_->closeCommand();
    EXPECT_EQ(window_->visibility(), MainWindow::Visibility::Minimised);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(tray().isShown());
    window_->toggleVisibility();
    EXPECT_EQ(window_->visibility(), MainWindow::Visibility::Shown);
    EXPECT_FALSE(window_->isMinimized());
}

// Stopped, the tip is the banner and no balloon shows, whatever the balloon
// switch says.
TEST_F(TrayWindowTest, StoppedTipIsTheBannerWithoutABalloon) {
    BRING_UP(persistentIcon(), true);
    KestrovaCore::instance().sharedSettings().write(
        [](Foundation::EConfig& store) { store.setBool(Keys::BalloonTooltip, true); });
    QSignalSpy balloons(&tray(), &TrayIcon::balloonShown);
    window_->tray().showTexts();
    EXPECT_TRUE(tray().balloon());
    EXPECT_EQ(tray().tip(), QString::fromUtf16(KestrovaCore::kProductBanner));
    EXPECT_TRUE(tray().balloonText().isEmpty());
    EXPECT_EQ(balloons.count(), 0);
}

// ---------------------------------------------------------------------------
// A real tray host on a private session bus

// The part of a StatusNotifierWatcher a tray icon talks to: it takes
// registrations and says a host is there.
class TinyWatcher : public QDBusVirtualObject {
public:
    QString introspect(const QString& /*path*/) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/>"
            "</method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/>"
            "</method>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (member == QLatin1String("RegisterStatusNotifierItem")) {
            registeredBy = message.service();
            items.append(message.arguments().value(0).toString());
            connection.send(message.createReply());
        } else if (member == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
        } else if (member == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(
                QDBusVariant(property(message.arguments().value(1).toString())))));
        } else if (member == QLatin1String("GetAll")) {
            QVariantMap all;
            for (const char* name : {"IsStatusNotifierHostRegistered", "ProtocolVersion",
                                     "RegisteredStatusNotifierItems"}) {
                all.insert(QLatin1String(name), property(QLatin1String(name)));
            }
            connection.send(message.createReply(QVariant::fromValue(all)));
        } else {
            return false;
        }
        return true;
    }

    [[nodiscard]] QVariant property(const QString& name) const {
        if (name == QLatin1String("IsStatusNotifierHostRegistered")) {
            return true;
        }
        if (name == QLatin1String("ProtocolVersion")) {
            return 0;
        }
        return items;
    }

    QStringList items;
    QString registeredBy; // the unique bus name of the last registering client
};

// The tip the item reports: the title of its ToolTip property, a
// (icon name, icon pixmaps, title, text) structure.
QString toolTipTitle(const QDBusMessage& reply) {
    const QDBusVariant value = qvariant_cast<QDBusVariant>(reply.arguments().value(0));
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(value.variant());
    QString iconName;
    QString title;
    argument.beginStructure();
    argument >> iconName;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title;
    // Each begin made a reader that only its end frees.
    argument.endStructure();
    return title;
}

TEST(TrayBusTest, IconRegistersWithTheWatcherOfAPrivateSessionBus) {
    for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/xvfb-run"}) {
        if (!fs::exists(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    const fs::path folder =
        fs::temp_directory_path() / ("kestrova-traybus-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string address = "unix:path=" + (folder / "bus").string();
    TestSupport::BackgroundProcess bus;
    ASSERT_TRUE(bus.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=" + address},
                          {}, (folder / "bus.log").string()));
    ASSERT_TRUE(UiTests::waitUntil([&] { return fs::exists(folder / "bus"); }))
        << TestSupport::fileText((folder / "bus.log").string());

    const QString connectionName = QStringLiteral("tray-watcher");
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(address), connectionName);
        ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        TinyWatcher watcher;
        ASSERT_TRUE(
            connection.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        const QString longTitle = letters(100);
        TestSupport::BackgroundProcess probe;
        ASSERT_TRUE(probe.start("/usr/bin/xvfb-run",
                                {"-a", KESTROVA_TRAY_PROBE, longTitle.toStdString()},
                                {"QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + address},
                                (folder / "probe.log").string()));
        // Stopping xvfb-run from outside would leave its X server behind, so
        // on every way out the host goes away first and the probe, hearing
        // it, ends on its own (xvfb-run then stops the server).
        struct HostGoesAway {
            QDBusConnection& connection;
            TestSupport::BackgroundProcess& probe;
            ~HostGoesAway() {
                connection.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
                static_cast<void>(UiTests::waitUntil([&] { return !probe.running(); }, 40000));
                connection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            }
        } hostGoesAway{connection, probe};
        const bool registered = UiTests::waitUntil([&] { return !watcher.items.isEmpty(); }, 30000);
        EXPECT_TRUE(registered) << TestSupport::fileText((folder / "probe.log").string());
        if (registered) {
            // What the host would show: the tip, cut as the tray cuts it.
            QDBusMessage get = QDBusMessage::createMethodCall(
                watcher.registeredBy, QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get.setArguments(
                {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
            // Asked without blocking: the item may ask this watcher first.
            QDBusPendingCall pending = connection.asyncCall(get, 10000);
            ASSERT_TRUE(UiTests::waitUntil([&] { return pending.isFinished(); }, 15000));
            const QDBusMessage reply = pending.reply();
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << reply.errorMessage().toStdString() << " (item "
                << watcher.items.join(QLatin1Char(' ')).toStdString() << " from "
                << watcher.registeredBy.toStdString() << ")";
            EXPECT_EQ(toolTipTitle(reply), letters(TrayIcon::kTipLimit));
        }

        // The host goes away: the probe hears it and ends.
        connection.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        EXPECT_TRUE(UiTests::waitUntil([&] { return !probe.running(); }, 20000));
        EXPECT_NE(TestSupport::fileText((folder / "probe.log").string()).find("available=1"),
                  std::string::npos)
            << TestSupport::fileText((folder / "probe.log").string());
    }
    QDBusConnection::disconnectFromBus(connectionName);
    bus.stop();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace

// The tray's menu is filled before anyone opens it (the desktop may read it
// first), opening it adds nothing, and its show-or-hide item hides the
// window to the tray.
TEST_F(TrayWindowTest, MenuIsFilledBeforeItOpensAndItsFirstItemHidesTheWindow) {
    BRING_UP(persistentIcon(), true);
    QMenu* menu = &window_->tray().menu();
    ASSERT_FALSE(menu->actions().isEmpty());
    const int items = static_cast<int>(menu->actions().size());
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions().size(), items) << "not added to";
    menu->actions().first()->trigger();
    EXPECT_TRUE(UiTests::waitUntil([this] { return !window_->isVisible(); }));
    EXPECT_EQ(window_->visibility(), MainWindow::Visibility::InTray);
}
