// The main window on the real core, playing from a local station. Each test
// brings the whole program up once, so each needs a process of its own
// (ctest runs every test alone); run in one process, all but the first skip.
#include "ui/MainWindow.h"

#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "settings/SettingsKeys.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalStation.h"
#include "tests/support/StationMedia.h"
#include "tests/ui/MessageBoxDriver.h"
#include "tests/ui/PaintCounter.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/UiWait.h"
#include "ui/KeyboardShortcuts.h"
#include "ui/LinkLabel.h"
#include "ui/LogWindow.h"
#include "ui/MenuCommands.h"
#include "ui/MeterDriver.h"
#include "ui/NowPlayingTexts.h"
#include "ui/PeakMeter.h"
#include "ui/QtText.h"
#include "ui/ThemeColours.h"
#include "ui/UiCore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Foundation::EString;
using TestSupport::LocalStation;
using TestSupport::MediaKind;
using TestSupport::StationSource;

// Far beyond any real delay; connecting to a silent server alone takes the
// audio module's 10 s time limit.
constexpr int kPatienceMs = 60000;
constexpr const char* kStationName = "Kestrova Test Station";

// Every player action, as the window's neighbours hear them.
class ActionLog : public Player::ActionObserver {
public:
    void actionPerformed(Player::Action action) override {
        std::lock_guard held(lock);
        actions.push_back(std::move(action));
    }
    [[nodiscard]] std::vector<Player::Action> taken() {
        std::lock_guard held(lock);
        return actions;
    }

private:
    std::mutex lock;
    std::vector<Player::Action> actions;
};

// A 127.0.0.1 socket that accepts connections into its backlog and never
// answers them: the player stays connecting until its time limit.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentServer() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

struct StartSettings {
    bool disablePopups = false;
    std::optional<int> volume;
    bool askUpdates = false;
    bool trayOnClose = false;
    std::string language; // a language file; the built-in English when empty
    bool meterFollowsVolume = false;
};

class MainWindowTest : public ::testing::Test {
protected:
    // Writes the settings, brings the core and the window up and shows it.
    // False when this process has had its program already.
    [[nodiscard]] bool bringUp(const StartSettings& wanted = {}) {
        const bool up = program_.bringUp([&](Foundation::EConfig& settings) {
            settings.setBool(Keys::AutoUpdateAskOnStartup, wanted.askUpdates);
            // No check may reach out: the server is a closed local port.
            settings.setBool(Keys::AutoUpdatePresets, wanted.askUpdates);
            settings.setBool(Keys::DisablePopups, wanted.disablePopups);
            settings.setBool(Keys::TrayOnClose, wanted.trayOnClose);
            if (!wanted.language.empty()) {
                settings.setString(Keys::LanguageFile, EString::fromUtf8(wanted.language));
            }
            settings.setString(Keys::RecPath,
                               EString::fromUtf8((program_.folder() / "saved").string()));
            if (wanted.volume) {
                settings.setInt(Keys::Volume, *wanted.volume);
            }
            settings.setBool(Keys::PeakAdjustByVolume, wanted.meterFollowsVolume);
        });
        if (up) {
            window_ = &program_.window();
        }
        return up;
    }

    // The program ends before the station it played from.
    void TearDown() override { program_.shutDown(); }

    template <typename T> T* find(const char* name) {
        T* found = window_->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* labelName) { return find<QLabel>(labelName)->text(); }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    Player::ControlInterface& player() { return KestrovaCore::instance().player(); }
    const SharedSettings& settings() { return KestrovaCore::instance().sharedSettings(); }
    QString lang(const char16_t* key) {
        return UI::toQString(KestrovaCore::instance().language().getString(key));
    }
    void play(const std::string& address) {
        UI::Core::instance().playCommandLine({EString::fromUtf8(address)});
    }
    [[nodiscard]] bool waitForState(Player::PlayerState state) {
        return UiTests::waitUntil([&] { return player().getState() == state; }, kPatienceMs);
    }
    [[nodiscard]] bool waitForText(const char* labelName, const QString& wanted) {
        return UiTests::waitUntil([&] { return text(labelName) == wanted; }, kPatienceMs);
    }
    // Which of Play, Stop and Mute can be pressed.
    std::vector<bool> transportEnabled() {
        return {button("playButton")->isEnabled(), button("stopButton")->isEnabled(),
                button("muteButton")->isEnabled()};
    }

    // An MP3 station under kStationName at mount, with its title set.
    StationSource* startStation(const std::string& mount, MediaKind kind,
                                const std::string& contentType = {},
                                const std::string* bytes = nullptr) {
        const TestSupport::MediaFile& media = TestSupport::stationMedia(kind);
        if (!media.ok() || !station_.start()) {
            ADD_FAILURE() << "no station: " << station_.error();
            return nullptr;
        }
        TestSupport::SourceOptions options;
        options.contentType = contentType.empty() ? media.contentType : contentType;
        // Other bytes than the kind's own play for the kind's length.
        options.byteRate = bytes != nullptr
                               ? static_cast<std::uint32_t>(bytes->size() / media.seconds)
                               : media.byteRate;
        options.name = kStationName;
        StationSource* source =
            station_.addSource(mount, bytes != nullptr ? *bytes : media.bytes, options);
        if (source == nullptr || !station_.waitForMount(mount)) {
            ADD_FAILURE() << "no mount: " << station_.error();
            return nullptr;
        }
        return source;
    }

    UiTests::ProgramUnderTest program_;
    UI::MainWindow* window_ = nullptr;
    LocalStation station_;
};

#define BRING_UP(...)                                                                              \
    if (!bringUp(__VA_ARGS__)) {                                                                   \
        GTEST_SKIP() << "needs a process of its own";                                              \
    }

// German captions are longer than English ones: the window widens until no
// button's caption and no menu title is cut (English keeps its 380 pixels).
TEST_F(MainWindowTest, NoCaptionOrMenuTitleIsCutInGerman) {
    StartSettings german;
    german.language = "languages/lang.deutsch.xml";
    BRING_UP(german);
    ASSERT_TRUE(UiTests::waitUntil([&] { return button("playButton")->text() == "&Abspielen"; }))
        << button("playButton")->text().toStdString();
    QApplication::processEvents();
    EXPECT_GT(window_->width(), 380);
    EXPECT_EQ(window_->minimumWidth(), window_->width()) << "narrower would cut a caption";
    for (const char* name : {"previousButton", "playButton", "stopButton", "nextButton",
                             "recordButton", "muteButton"}) {
        QPushButton* each = button(name);
        const int caption =
            each->fontMetrics().horizontalAdvance(each->text().remove(QLatin1Char('&')));
        const int margin = each->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, each);
        EXPECT_GE(each->width() - 2 * margin, caption) << name;
    }
    const auto* more =
        window_->menuBar()->findChild<QWidget*>(QStringLiteral("qt_menubar_ext_button"));
    EXPECT_TRUE(more == nullptr || !more->isVisible()) << "menu titles behind the extension";
}

TEST_F(MainWindowTest, StartsIdleWithItsControlsInPlace) {
    BRING_UP();
    // 380 is where the compact window starts and its smallest width; the
    // user may widen it.
    EXPECT_EQ(window_->width(), 380);
    EXPECT_EQ(window_->minimumWidth(), 380);
    EXPECT_GT(window_->maximumWidth(), 380);
    EXPECT_GE(window_->minimumHeight(), 218);
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf16(KestrovaCore::kProductBanner));
    EXPECT_EQ(window_->visibility(), UI::MainWindow::Visibility::Shown);
    for (const char* name :
         {"previousButton", "playButton", "stopButton", "nextButton", "recordButton", "muteButton",
          "volumeSlider", "peakMeter", "peakMeterFrame", "stationLine", "websiteLine", "titleLine",
          "streamLine", "statusState", "statusAddress", "statusTime"}) {
        QWidget* widget = find<QWidget>(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << name;
    }
    EXPECT_EQ(transportEnabled(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(text("statusState"), QStringLiteral(" Idling.."));
    EXPECT_EQ(text("titleLine"), QStringLiteral("Not Playing"));
    EXPECT_EQ(button("playButton")->text(), QStringLiteral("P&lay"));
    EXPECT_EQ(button("recordButton")->text(), QStringLiteral("R&ec"));
    // The status parts: the state's at least 80 wide and wide enough for
    // every state's text, the address's 200, the time's up to the edge.
    QStatusBar* status = find<QStatusBar>("statusBar");
    ASSERT_NE(status, nullptr);
    const auto rightEdge = [&](const char* name) {
        const QWidget* part = find<QWidget>(name);
        return part->mapTo(status, QPoint(part->width(), 0)).x();
    };
    EXPECT_GE(rightEdge("statusState"), 80);
    EXPECT_EQ(rightEdge("statusAddress") - rightEdge("statusState"), 200);
    EXPECT_EQ(rightEdge("statusTime"), status->width());
    auto* state = find<QLabel>("statusState");
    const QString idling = state->text();
    for (const char16_t* key :
         {u"Main/Status/Idling", u"Main/Status/Downloading", u"Main/Status/Connecting",
          u"Main/Status/Buffering", u"Main/Status/Playing", u"Main/Status/Recording",
          u"Main/Status/Aborting"}) {
        state->setText(QLatin1Char(' ') + lang(key));
        EXPECT_LE(state->sizeHint().width(), state->width()) << state->text().toStdString();
    }
    state->setText(idling);
    // The menu bar replaces its placeholder with the six top menus.
    ASSERT_TRUE(UiTests::waitUntil(
        [&] { return window_->findChild<QMenu*>(QStringLiteral("helpMenu")) != nullptr; }));
    // The old items go once the loop is back at its top, which a test's
    // own waiting never is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window_->findChild<QAction*>(QStringLiteral("loadingAction")), nullptr);
    EXPECT_EQ(window_->menuBar()->actions().size(), 6);
}

TEST_F(MainWindowTest, PlayWithAnEmptyListTellsThereIsNothingToPlay) {
    BRING_UP();
    const auto box = UiTests::answerNextMessageBox(QMessageBox::Ok, nullptr, kPatienceMs);
    QTest::mouseClick(button("playButton"), Qt::LeftButton);
    ASSERT_TRUE(box->answered);
    EXPECT_EQ(box->caption, lang(u"Main/Message/KestrovaError"));
    EXPECT_EQ(box->text, lang(u"Main/Message/NoSources"));
    EXPECT_EQ(box->icon, QMessageBox::Critical);

    // With popups switched off the same press shows nothing (the box would
    // have run inside the click).
    settings().write([](Foundation::EConfig& store) { store.setBool(Keys::DisablePopups, true); });
    const auto none = UiTests::answerNextMessageBox(QMessageBox::Ok);
    QTest::mouseClick(button("playButton"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(none->answered);
    UiTests::disarm(none);
    EXPECT_EQ(player().getState(), Player::StateStopped);
    // The status bar says it instead, on one line.
    QString oneLine = lang(u"Main/Message/NoSources");
    oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    EXPECT_EQ(text("statusAddress"), QLatin1Char(' ') + oneLine);
}

TEST_F(MainWindowTest, PlaysAStationWithItsTitlesStatusMuteAndStop) {
    BRING_UP();
    ASSERT_NE(startStation("/tone.mp3", MediaKind::Mp3), nullptr);
    ASSERT_TRUE(station_.setTitle("/tone.mp3", "First & Best Song"));
    play(station_.url("/tone.mp3"));

    ASSERT_TRUE(waitForText("titleLine", QStringLiteral("First & Best Song")));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("First & Best Song"));
    EXPECT_TRUE(waitForText("stationLine", QLatin1String(kStationName)));
    EXPECT_EQ(transportEnabled(), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(waitForText("statusState", QStringLiteral(" Playing..")));
    const QRegularExpression time(QStringLiteral("^ \\d{2,}:\\d{2} \\(\\d{2,}:\\d{2}\\)$"));
    EXPECT_TRUE(UiTests::waitUntil([&] { return time.match(text("statusTime")).hasMatch(); }))
        << text("statusTime").toStdString();
    EXPECT_EQ(text("statusAddress"), QString::fromStdString(station_.url("/tone.mp3")));
    // The station announced no directory identifier: no directory link.
    auto* website = find<UI::LinkLabel>("websiteLine");
    EXPECT_TRUE(website->address().isEmpty());
    // A plain web site takes the theme's link colour.
    EXPECT_EQ(website->currentColour(),
              UI::readableColour(website->palette().color(QPalette::Link),
                                 website->palette().color(website->backgroundRole())));

    ASSERT_TRUE(station_.setTitle("/tone.mp3", "Second Song"));
    EXPECT_TRUE(waitForText("titleLine", QStringLiteral("Second Song")));

    QPushButton* mute = button("muteButton");
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(player().isMuted());
    EXPECT_EQ(mute->text(), QStringLiteral("Un&mute"));
    // The focused button takes Return as well as Space.
    mute->setFocus();
    QTest::keyClick(mute, Qt::Key_Return);
    EXPECT_FALSE(player().isMuted());
    EXPECT_EQ(mute->text(), QStringLiteral("&Mute"));

    QTest::mouseClick(button("stopButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForState(Player::StateStopped));
    EXPECT_TRUE(waitForText("titleLine", QStringLiteral("Not Playing")));
    EXPECT_TRUE(waitForText("statusState", QStringLiteral(" Idling..")));
    EXPECT_TRUE(UiTests::waitUntil([&] {
        return transportEnabled() == std::vector<bool>{true, false, true};
    }));
    EXPECT_TRUE(text("statusAddress").isEmpty());
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf16(KestrovaCore::kProductBanner));
}

TEST_F(MainWindowTest, WhileConnectingOnlyStopCanBePressed) {
    BRING_UP();
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    play("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
    ASSERT_TRUE(waitForText("titleLine", QStringLiteral("Connecting")));
    EXPECT_EQ(transportEnabled(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(text("statusState"), QStringLiteral(" Connecting.."));
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf16(KestrovaCore::kProductBanner));

    QTest::mouseClick(button("stopButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForState(Player::StateStopped));
    EXPECT_TRUE(UiTests::waitUntil([&] {
        return transportEnabled() == std::vector<bool>{true, false, true};
    }));
}

TEST_F(MainWindowTest, GivingUpShowsTheLastFailureAndTheReason) {
    BRING_UP();
    ActionLog actions;
    player().addActionObserver(&actions);
    const auto box = UiTests::answerNextMessageBox(QMessageBox::Ok, nullptr, kPatienceMs);
    play(UiTests::ProgramUnderTest::refusedAddress() + "/");
    ASSERT_TRUE(UiTests::waitUntil([&] { return box->answered; }, kPatienceMs));
    player().removeActionObserver(&actions);

    QString lastMessage;
    QString gaveUp;
    for (const Player::Action& action : actions.taken()) {
        if (action.kind == Player::ActionMessage) {
            lastMessage = UI::toQString(action.message);
        } else if (action.kind == Player::ActionGaveUp) {
            gaveUp = UI::toQString(action.message);
        }
    }
    ASSERT_FALSE(gaveUp.isEmpty());
    EXPECT_EQ(box->caption, lang(u"Main/Message/ConnectionFailure"));
    EXPECT_EQ(box->text, lastMessage + QStringLiteral("\n\n") + gaveUp);
    EXPECT_EQ(box->icon, QMessageBox::Warning);
    EXPECT_TRUE(waitForState(Player::StateStopped));
}

// With popups off (the default) the status bar is where the listener learns
// why nothing plays: the last failure, as the log has it, stays there until
// the next command.
TEST_F(MainWindowTest, WithPopupsOffAGiveUpLeavesTheLastFailureInTheStatusBar) {
    StartSettings popupsOff;
    popupsOff.disablePopups = true;
    BRING_UP(popupsOff);
    ActionLog actions;
    player().addActionObserver(&actions);
    play(UiTests::ProgramUnderTest::refusedAddress() + "/");
    const auto gaveUp = [&] {
        for (const Player::Action& action : actions.taken()) {
            if (action.kind == Player::ActionGaveUp) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(UiTests::waitUntil(gaveUp, kPatienceMs)) << "the player never gave up";
    player().removeActionObserver(&actions);
    QString lastMessage;
    for (const Player::Action& action : actions.taken()) {
        if (action.kind == Player::ActionMessage) {
            lastMessage = UI::toQString(action.message);
        }
    }
    ASSERT_FALSE(lastMessage.isEmpty());
    EXPECT_TRUE(waitForText("statusAddress", QLatin1Char(' ') + lastMessage))
        << text("statusAddress").toStdString();
    EXPECT_EQ(text("statusState"), QStringLiteral(" Idling.."));
    const QStringList logged = UI::Core::instance().logWindow().lines();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [&](const QString& line) { return line.endsWith(lastMessage); }));

    // Nothing else clears it: later refreshes keep it.
    window_->refreshAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(text("statusAddress"), QLatin1Char(' ') + lastMessage);
}

// Six channels are more than the MP3 encoder takes, so an AAC stream of
// them cannot be recorded.
TEST_F(MainWindowTest, RecordingAStreamThatCannotBeRecordedIsSwitchedOffWithAWarning) {
    BRING_UP();
    // Six-channel AAC to be re-encoded: the MP3 encoder takes at most two.
    settings().write(
        [](Foundation::EConfig& store) { store.setBool(Keys::RecLameEncodeAac, true); });
    const std::string path = TestSupport::mediaTempPath("six-channels.aac");
    const ChildResult made = runChild(
        "/usr/bin/ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                            "-i", "sine=frequency=1000:duration=10:sample_rate=44100", "-ac", "6",
                            "-c:a", "aac", "-b:a", "192k", "-f", "adts", path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string bytes = file.readAll().toStdString();
    ASSERT_FALSE(bytes.empty());
    ASSERT_NE(startStation("/six.aac", MediaKind::AacAdts, "audio/aac", &bytes), nullptr);

    QPushButton* rec = button("recordButton");
    QTest::mouseClick(rec, Qt::LeftButton);
    EXPECT_TRUE(KestrovaCore::instance().recorder().isSwitchedOn());
    EXPECT_EQ(rec->text(), QStringLiteral("R&EC"));

    const auto box = UiTests::answerNextMessageBox(QMessageBox::Ok, nullptr, kPatienceMs);
    play(station_.url("/six.aac"));
    ASSERT_TRUE(UiTests::waitUntil([&] { return box->answered; }, kPatienceMs));
    EXPECT_EQ(box->caption, lang(u"Main/Message/KestrovaWarning"));
    EXPECT_EQ(box->text, lang(u"Main/Message/RecordingFailure"));
    EXPECT_EQ(box->icon, QMessageBox::Information);
    EXPECT_FALSE(KestrovaCore::instance().recorder().isSwitchedOn());
    // Sound goes on (a short stall of the paced source aside), and while a
    // stream the recorder cannot take plays, Rec is off and greyed.
    const Player::PlayerState state = player().getState();
    EXPECT_TRUE(state == Player::StatePlaying || state == Player::StateBuffering)
        << Player::toString(state);
    EXPECT_TRUE(UiTests::waitUntil([&] { return !rec->isEnabled(); }));
    EXPECT_EQ(rec->text(), QStringLiteral("R&ec"));
}

TEST_F(MainWindowTest, TheVolumeSliderStoresItsPositionAsPercent) {
    StartSettings wanted;
    wanted.volume = 33;
    BRING_UP(wanted);
    auto* slider = find<QSlider>("volumeSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 13);

    struct Case {
        int position;
        int stored;
    };
    const Case cases[] = {{0, 100}, {20, 0}, {13, 35}, {1, 95}, {19, 5}};
    for (const Case& c : cases) {
        slider->setValue(c.position);
        EXPECT_EQ(settings().getInt(Keys::Volume), c.stored) << c.position;
        EXPECT_DOUBLE_EQ(player().getVolume(), c.stored / 100.0) << c.position;
    }
    // Up moves the knob towards the top, which is louder.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Up);
    EXPECT_EQ(slider->value(), 18);
    EXPECT_EQ(settings().getInt(Keys::Volume), 10);
}

TEST_F(MainWindowTest, TheFirstStartAsksAboutUpdatesAndKeepsTheAnswer) {
    const auto box = UiTests::answerNextMessageBox(QMessageBox::No, nullptr, kPatienceMs);
    StartSettings wanted;
    wanted.askUpdates = true;
    BRING_UP(wanted);
    ASSERT_TRUE(box->answered);
    EXPECT_EQ(box->caption, QStringLiteral("Auto Updates"));
    EXPECT_EQ(box->text, lang(u"AutoUpdate/StartupQuestion"));
    EXPECT_FALSE(settings().getBool(Keys::AutoUpdatePresets));
    EXPECT_FALSE(settings().getBool(Keys::AutoUpdateAskOnStartup));
}

// Escape puts the window away and the program goes on: a quit would end the
// event loop with 0 before the test's own timer ends it with 5.
TEST_F(MainWindowTest, EscapeMinimisesAndNeverQuits) {
    BRING_UP();
    ASSERT_NE(startStation("/tone.mp3", MediaKind::Mp3), nullptr);
    play(station_.url("/tone.mp3"));
    ASSERT_TRUE(waitForState(Player::StatePlaying));
    QTimer::singleShot(0, window_, [this] { QTest::keyClick(window_, Qt::Key_Escape); });
    QTimer::singleShot(300, [] { QCoreApplication::exit(5); });
    EXPECT_EQ(QApplication::exec(), 5);
    EXPECT_TRUE(window_->isMinimized());
    EXPECT_EQ(window_->visibility(), UI::MainWindow::Visibility::Minimised);
    EXPECT_EQ(player().getState(), Player::StatePlaying);
}

// The quit key leaves at once when nothing is being recorded.
TEST_F(MainWindowTest, TheQuitKeyEndsTheProgramWithoutAQuestion) {
    BRING_UP();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    const auto box = UiTests::answerNextMessageBox(QMessageBox::No, nullptr, kPatienceMs);
    QTimer::singleShot(0, window_,
                       [this] { QTest::keySequence(window_, UI::commandKey(UI::Command::Exit)); });
    QTimer::singleShot(kPatienceMs, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(box->answered) << box->text.toStdString();
    UiTests::disarm(box);
}

// While recording the quit key asks first: No keeps the program going, Yes
// ends it.
TEST_F(MainWindowTest, TheQuitKeyAsksWhileRecording) {
    BRING_UP();
    ASSERT_NE(startStation("/tone.mp3", MediaKind::Mp3), nullptr);
    QTest::mouseClick(button("recordButton"), Qt::LeftButton);
    play(station_.url("/tone.mp3"));
    ASSERT_TRUE(waitForState(Player::StatePlaying));
    ASSERT_TRUE(KestrovaCore::instance().recorder().isSwitchedOn());
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));

    const QKeySequence quit = UI::commandKey(UI::Command::Exit);
    std::shared_ptr<UiTests::MessageBoxSeen> no;
    std::shared_ptr<UiTests::MessageBoxSeen> yes;
    QTimer::singleShot(0, window_, [&] {
        no = UiTests::answerNextMessageBox(QMessageBox::No, nullptr, kPatienceMs);
        QTest::keySequence(window_, quit);
        // Runs only if the loop is still going after the No.
        QTimer::singleShot(200, window_, [&] {
            // The closed box gives the window its keys back.
            window_->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window_));
            yes = UiTests::answerNextMessageBox(QMessageBox::Yes, nullptr, kPatienceMs);
            QTest::keySequence(window_, quit);
        });
    });
    QTimer::singleShot(kPatienceMs, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_TRUE(no && no->answered);
    ASSERT_TRUE(yes && yes->answered);
    EXPECT_EQ(no->text, lang(u"Main/Text/ExitWhileRecording"));
    EXPECT_EQ(yes->text, lang(u"Main/Text/ExitWhileRecording"));
}

// M mutes, Ctrl+R records, and Space plays or stops where no button has the
// focus; a focused button takes Space for itself.
TEST_F(MainWindowTest, KeysMuteRecordAndPlayOrStop) {
    BRING_UP();
    ASSERT_NE(startStation("/tone.mp3", MediaKind::Mp3), nullptr);
    play(station_.url("/tone.mp3"));
    ASSERT_TRUE(waitForState(Player::StatePlaying));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    auto* slider = find<QSlider>("volumeSlider");
    slider->setFocus();

    QTest::keySequence(window_, UI::commandKey(UI::Command::Mute));
    EXPECT_TRUE(UiTests::waitUntil([&] { return player().isMuted(); }));
    QTest::keySequence(window_, UI::commandKey(UI::Command::Mute));
    EXPECT_TRUE(UiTests::waitUntil([&] { return !player().isMuted(); }));

    Recording::RecorderManager& recorder = KestrovaCore::instance().recorder();
    const bool recording = recorder.isSwitchedOn();
    QTest::keySequence(window_, UI::commandKey(UI::Command::Record));
    EXPECT_TRUE(UiTests::waitUntil([&] { return recorder.isSwitchedOn() != recording; }));
    QTest::keySequence(window_, UI::commandKey(UI::Command::Record));
    EXPECT_TRUE(UiTests::waitUntil([&] { return recorder.isSwitchedOn() == recording; }));

    // The slider has no use for Space: it reaches the window.
    QTest::keyClick(slider, Qt::Key_Space);
    ASSERT_TRUE(waitForState(Player::StateStopped));
    QTest::keyClick(slider, Qt::Key_Space);
    ASSERT_TRUE(waitForState(Player::StatePlaying));

    // On the focused Mute button, Space presses the button and nothing else.
    QPushButton* mute = button("muteButton");
    mute->setFocus();
    QTest::keyClick(mute, Qt::Key_Space);
    EXPECT_TRUE(UiTests::waitUntil([&] { return player().isMuted(); }));
    QApplication::processEvents();
    EXPECT_EQ(player().getState(), Player::StatePlaying);
}

// Alt and a letter reach one target on the main window, in every shipped
// language and with the buttons in each of their captions: the buttons, the
// group boxes and the menu bar's titles share no letter, and no menu gives
// one letter to two items.
TEST_F(MainWindowTest, EachAccessLetterHasOneTargetInEveryShippedLanguage) {
    BRING_UP();
    const QDir folder(QStringLiteral(KESTROVA_SOURCE_DIR "/languages"));
    const QStringList files = folder.entryList({QStringLiteral("lang.*.xml")}, QDir::Files);
    ASSERT_GE(files.size(), 2);
    const auto letterOf = [](const QString& text) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(text);
        return mnemonic.isEmpty() ? QChar() : QChar(mnemonic[0].key()).toLower();
    };
    // "where: letter: first / second" for each letter given twice.
    const auto shared = [&](const std::vector<std::pair<QString, QString>>& targets) {
        QStringList found;
        std::map<QChar, QString> seen;
        for (const auto& [name, text] : targets) {
            const QChar letter = letterOf(text);
            if (letter.isNull()) {
                continue;
            }
            if (const auto [at, added] = seen.emplace(letter, name); !added) {
                found << QStringLiteral("%1: %2 / %3").arg(letter, at->second, name);
            }
        }
        return found;
    };
    const auto windowTargets = [&] {
        std::vector<std::pair<QString, QString>> targets;
        for (const QAbstractButton* each : window_->findChildren<QAbstractButton*>()) {
            if (each->isVisible()) {
                targets.emplace_back(each->objectName() + " " + each->text(), each->text());
            }
        }
        for (const QGroupBox* each : window_->findChildren<QGroupBox*>()) {
            targets.emplace_back(each->objectName() + " " + each->title(), each->title());
        }
        for (const QAction* top : window_->menuBar()->actions()) {
            targets.emplace_back(top->objectName() + " " + top->text(), top->text());
        }
        return targets;
    };
    // The bar's menus as they are when they open, with their submenus.
    std::function<QStringList(QMenu&)> menuShared = [&](QMenu& menu) {
        emit menu.aboutToShow();
        std::vector<std::pair<QString, QString>> items;
        QStringList found;
        for (QAction* item : menu.actions()) {
            if (!item->isSeparator() && item->isVisible()) {
                items.emplace_back(menu.title() + " > " + item->text(), item->text());
            }
            if (item->menu() != nullptr) {
                found << menuShared(*item->menu());
            }
        }
        return found << shared(items);
    };
    Recording::RecorderManager& recorder = KestrovaCore::instance().recorder();
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const EString path = UI::fromQString(folder.filePath(name));
        Foundation::EConfig texts;
        ASSERT_TRUE(texts.load(path));
        const QString play = UI::toQString(texts.getString(u"Main/Buttons/Play"));
        KestrovaCore::instance().sharedSettings().write([&path](Foundation::EConfig& store) {
            store.setString(Keys::LanguageFile, path);
            store.readAll();
        });
        ASSERT_TRUE(UiTests::waitUntil([&] { return button("playButton")->text() == play; }))
            << button("playButton")->text().toStdString();
        for (int look = 0; look < 2; ++look) {
            const QStringList found = shared(windowTargets());
            EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
            for (QAction* top : window_->menuBar()->actions()) {
                if (top->menu() != nullptr) {
                    const QStringList inMenu = menuShared(*top->menu());
                    EXPECT_TRUE(inMenu.isEmpty()) << inMenu.join('\n').toStdString();
                }
            }
            // The other captions of the record and mute buttons.
            QTest::mouseClick(button("muteButton"), Qt::LeftButton);
            QTest::mouseClick(button("recordButton"), Qt::LeftButton);
        }
        ASSERT_FALSE(recorder.isSwitchedOn());
    }
}

// A station that names no web address shows no link, and no page of ours in
// its place; Tab passes the empty line by.
TEST_F(MainWindowTest, AStationWithoutAWebAddressShowsNoLink) {
    BRING_UP();
    const TestSupport::MediaFile& media = TestSupport::stationMedia(MediaKind::Mp3);
    ASSERT_TRUE(media.ok() && station_.start()) << station_.error();
    TestSupport::SourceOptions options;
    options.contentType = media.contentType;
    options.byteRate = media.byteRate;
    options.name = kStationName;
    options.url.clear();
    ASSERT_NE(station_.addSource("/bare.mp3", media.bytes, options), nullptr);
    ASSERT_TRUE(station_.waitForMount("/bare.mp3")) << station_.error();
    play(station_.url("/bare.mp3"));
    ASSERT_TRUE(waitForText("stationLine", QLatin1String(kStationName)));
    auto* website = find<UI::LinkLabel>("websiteLine");
    EXPECT_EQ(website->text(), QString());
    EXPECT_EQ(website->target(), QString());
    EXPECT_EQ(website->focusPolicy(), Qt::NoFocus);
}

// Leaving while a recording runs asks first; No keeps the program going.
TEST_F(MainWindowTest, ExitWhileRecordingAsksAndNoKeepsTheProgramRunning) {
    BRING_UP();
    ASSERT_NE(startStation("/tone.mp3", MediaKind::Mp3), nullptr);
    QTest::mouseClick(button("recordButton"), Qt::LeftButton);
    play(station_.url("/tone.mp3"));
    ASSERT_TRUE(waitForState(Player::StatePlaying));
    ASSERT_TRUE(KestrovaCore::instance().recorder().isSwitchedOn());

    std::shared_ptr<UiTests::MessageBoxSeen> no;
    std::shared_ptr<UiTests::MessageBoxSeen> yes;
    QTimer::singleShot(0, window_, [&] {
        no = UiTests::answerNextMessageBox(QMessageBox::No, nullptr, kPatienceMs);
        window_->runCommand(UI::commandNumber(UI::Command::Exit));
        // Runs only if the loop is still going after the No.
        QTimer::singleShot(0, window_, [&] {
            yes = UiTests::answerNextMessageBox(QMessageBox::Yes, nullptr, kPatienceMs);
            window_->runCommand(UI::commandNumber(UI::Command::Exit));
        });
    });
    QTimer::singleShot(kPatienceMs, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_TRUE(no && no->answered);
    ASSERT_TRUE(yes && yes->answered);
    EXPECT_EQ(no->caption, lang(u"Main/Message/KestrovaWarning"));
    EXPECT_EQ(no->text, lang(u"Main/Text/ExitWhileRecording"));
}

// Without a tray the window goes to the task bar, and the meter rests while
// nobody can see it.
TEST_F(MainWindowTest, CloseToTrayWithoutATrayMinimisesAndRestsTheMeter) {
    StartSettings wanted;
    wanted.trayOnClose = true;
    BRING_UP(wanted);
    ASSERT_NE(startStation("/tone.mp3", MediaKind::Mp3), nullptr);
    play(station_.url("/tone.mp3"));
    ASSERT_TRUE(waitForState(Player::StatePlaying));
    auto* meter = find<UI::PeakMeter>("peakMeter");
    ASSERT_TRUE(UiTests::waitUntil([&] { return meter->isOn(); }, kPatienceMs));

    QTest::keyClick(window_, Qt::Key_Escape);
    EXPECT_EQ(window_->visibility(), UI::MainWindow::Visibility::Minimised);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(meter->isOn());
    EXPECT_EQ(player().getState(), Player::StatePlaying);

    window_->showWindow();
    EXPECT_EQ(window_->visibility(), UI::MainWindow::Visibility::Shown);
    EXPECT_TRUE(meter->isOn());
}

// A steady tone leaves the bars at rest: the UI thread wakes for the meter
// only now and then, and not at all while nobody can see it.
TEST_F(MainWindowTest, TheMeterRestsOnASteadyLevelAndWhileMinimised) {
    BRING_UP();
    ASSERT_NE(startStation("/tone.mp3", MediaKind::Mp3), nullptr);
    play(station_.url("/tone.mp3"));
    ASSERT_TRUE(waitForState(Player::StatePlaying));
    auto* meter = find<UI::PeakMeter>("peakMeter");
    auto* driver = window_->findChild<UI::MeterDriver*>();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(UiTests::waitUntil([&] { return meter->levels().left > 0.05; }, kPatienceMs))
        << "the tone never showed";
    // Let the first rise and its settling pass.
    QTest::qWait(1000);

    UiTests::PaintCounter counter;
    meter->installEventFilter(&counter);
    const std::uint64_t before = driver->wakeUps();
    QTest::qWait(5000);
    const std::uint64_t wakes = driver->wakeUps() - before;
    EXPECT_LE(wakes, 15u) << "a 15 ms timer would have woken about 333 times";
    EXPECT_LE(counter.paints, 15);
    EXPECT_GT(meter->levels().left, 0.05) << "the bars still show the tone";

    QTest::keyClick(window_, Qt::Key_Escape);
    ASSERT_EQ(window_->visibility(), UI::MainWindow::Visibility::Minimised);
    // The one paint of the meter switched off.
    QTest::qWait(100);
    const std::uint64_t minimised = driver->wakeUps();
    counter.paints = 0;
    QTest::qWait(1000);
    EXPECT_EQ(driver->wakeUps(), minimised);
    EXPECT_EQ(counter.paints, 0);
    meter->removeEventFilter(&counter);
}

struct MeterVolumeCase {
    const char* name;
    bool followsVolume;
    // Rows of the test tone (its peak fills 11 of 138 rows) at the volume of
    // a quarter.
    int fewestRows;
    int mostRows;
};

class MeterVolumeTest : public MainWindowTest,
                        public testing::WithParamInterface<MeterVolumeCase> {};

// The bars show the stream's own level; only "Adjust by volume" scales them
// by the volume.
TEST_P(MeterVolumeTest, TheBarsFollowTheVolumeOnlyWhenAskedTo) {
    StartSettings wanted;
    wanted.volume = 25;
    wanted.meterFollowsVolume = GetParam().followsVolume;
    BRING_UP(wanted);
    ASSERT_NE(startStation("/tone.mp3", MediaKind::Mp3), nullptr);
    play(station_.url("/tone.mp3"));
    ASSERT_TRUE(waitForState(Player::StatePlaying));
    auto* meter = find<UI::PeakMeter>("peakMeter");
    ASSERT_TRUE(UiTests::waitUntil([&] { return meter->levels().left > 0.0; }, kPatienceMs));
    QTest::qWait(1000);
    const int rows = UI::PeakLevels::rows(meter->levels().left);
    EXPECT_GE(rows, GetParam().fewestRows);
    EXPECT_LE(rows, GetParam().mostRows);
    EXPECT_EQ(UI::PeakLevels::rows(meter->levels().right), rows);
}

INSTANTIATE_TEST_SUITE_P(Settings, MeterVolumeTest,
                         testing::Values(MeterVolumeCase{"StreamLevel", false, 10, 12},
                                         MeterVolumeCase{"AdjustByVolume", true, 2, 3}),
                         [](const testing::TestParamInfo<MeterVolumeCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
