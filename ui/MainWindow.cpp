#include "ui/MainWindow.h"

#include "core/KestrovaCore.h"
#include "core/LanguageList.h"
#include "core/MetaManager.h"
#include "player/ControlInterface.h"
#include "player/StationSourceList.h"
#include "recording/RecorderManager.h"
#include "settings/SettingsKeys.h"
#include "settings/SharedSettings.h"
#include "ui/DesktopActions.h"
#include "ui/LanguageDialog.h"
#include "ui/LinkLabel.h"
#include "ui/LogWindow.h"
#include "ui/MainWindowLayout.h"
#include "ui/MenuBar.h"
#include "ui/MenuCommands.h"
#include "ui/MprisService.h"
#include "ui/NowPlayingTexts.h"
#include "ui/PeakMeter.h"
#include "ui/ProgramIcons.h"
#include "ui/QtText.h"
#include "ui/TrayIcon.h"
#include "ui/UiCore.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace UI {

using Foundation::EConfig;
using Player::PlayerState;
using namespace MainWindowLayout;

namespace {

const QColor kDirectoryLinkColour(200, 50, 0);
const QColor kPlainLinkColour(0, 50, 240);

// The caption without its mnemonic marker, for screen readers.
QString accessibleCaption(const QString& caption) {
    QString plain = caption;
    return plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

// A player action carried to the UI thread whole, in the order it came.
class ActionEvent : public QEvent {
public:
    static QEvent::Type eventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    explicit ActionEvent(Player::Action taken) : QEvent(eventType()), action(std::move(taken)) {}
    const Player::Action action;
};

// The core switched recording off at a stream's start.
class RecordingFailureEvent : public QEvent {
public:
    static QEvent::Type eventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    RecordingFailureEvent() : QEvent(eventType()) {}
};

bool isWindowEvent(QEvent::Type type) {
    const int id = static_cast<int>(type);
    return id >= static_cast<int>(WindowEventId::TrayNotification) &&
           id <= static_cast<int>(WindowEventId::LogUndocked);
}

} // namespace

MainWindow::MainWindow(KestrovaCore& core, Core& ui)
    : core_(core), ui_(ui), language_(core.language()), settings_(core.sharedSettings()),
      player_(core.player()), sources_(core.sourceList()), recorder_(core.recorder()),
      meta_(MetaManager::instance()) {
    player_.addActionObserver(this);
    player_.addStateObserver(this);
    meta_.addObserver(this);
    recorder_.addObserver(this);
    settings_.write([this](EConfig& store) { store.addConfigurable(this); });
    const Foundation::EPoint stored =
        settings_.read([](const EConfig& store) { return store.getPoint(Keys::Position); });
    position_ = QPoint(stored.x, stored.y);

    buildWidgets();
    initialiseWindow();
    setAcceptDrops(true);
    createTray();
    settings_.write([this](EConfig& store) { readConfig(store); });
    post(WindowEventId::Refresh, static_cast<int>(RefreshPart::MenuBar));
    askFirstStartQuestions();
}

MainWindow::~MainWindow() {
    // Torn down without the shut-down steps (a test, an early exit): the
    // engine must not tell a window that is gone.
    if (!closedDown_) {
        observing_ = false;
        recorder_.removeObserver(this);
        player_.removeActionObserver(this);
        player_.removeStateObserver(this);
        meta_.removeObserver(this);
    }
    settings_.write([this](EConfig& store) { store.removeConfigurable(this); });
}

// ---------------------------------------------------------------------------
// Settings

void MainWindow::readConfig(EConfig& settings) {
    peakMeter_->setColours(colourFromSetting(settings.getColor(Keys::PeakColorA)),
                           colourFromSetting(settings.getColor(Keys::PeakColorB)),
                           colourFromSetting(settings.getColor(Keys::PeakColorC)));
    const bool onTop = settings.getBool(Keys::AlwaysOnTop);
    if (onTop != windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        // Changing a flag hides a shown window; it stays where it was.
        if (wasVisible) {
            show();
        }
    }
    ui_.logWindow().setAlwaysOnTop(settings.getBool(Keys::LogOnTop));
    const Foundation::EPoint stored = settings.getPoint(Keys::Position);
    position_ = QPoint(stored.x, stored.y);
    lastPresetCategory_ = toQString(settings.getString(Keys::LastPresetCategory));
    logSnapped_ = settings.getBool(Keys::LogSnapped);
    // Read here rather than on each of the meter's 66 ticks a second.
    meterFollowsVolume_ = settings.getBool(Keys::PeakAdjustByVolume);
    if (playlistAddress_.isEmpty()) {
        playlistAddress_ = toQString(meta_.currentSource());
    }
    refresh(RefreshPart::All);
    fitHeight();
    updateTimers();
    refreshStatus();
}

void MainWindow::fitHeight() {
    // At least 218 high, and never so low that the texts are squeezed (an
    // explicit minimum replaces the one the layout would keep).
    ensurePolished();
    layout()->activate();
    setMinimumHeight(std::max(kMinimumHeight, minimumSizeHint().height()));
    if (height() < minimumHeight()) {
        resize(kWidth, minimumHeight());
    }
}

void MainWindow::writeConfig(EConfig& settings) {
    settings.setBool(Keys::LogSnapped, logSnapped_);
    settings.setPoint(Keys::Position, Foundation::EPoint{position_.x(), position_.y()});
    settings.setString(Keys::LastPresetCategory, fromQString(lastPresetCategory_));
}

// ---------------------------------------------------------------------------
// Notices from the engine: any thread, each only posts.

void MainWindow::post(WindowEventId id, int parameter) {
    QCoreApplication::postEvent(this, new WindowEvent(id, parameter));
}

void MainWindow::actionPerformed(Player::Action action) {
    if (observing_) {
        QCoreApplication::postEvent(this, new ActionEvent(std::move(action)));
    }
}

void MainWindow::stateChanged(PlayerState newState) {
    if (observing_) {
        post(WindowEventId::StateChanged, Player::numberOf(newState));
    }
}

void MainWindow::metaChanged(Player::MetaField what) {
    if (!observing_) {
        return;
    }
    if (what == Player::MetaField::Station || what == Player::MetaField::Track) {
        post(WindowEventId::NowPlaying);
    } else if (what == Player::MetaField::Stream) {
        post(WindowEventId::StreamInfo);
    }
}

void MainWindow::recorderChanged(Player::RecorderStatus status) {
    if (observing_) {
        // The tray icon changes on the UI thread, ahead of the refresh.
        QMetaObject::invokeMethod(
            this, [this, status] { trayIconForRecorder(status); }, Qt::QueuedConnection);
        post(WindowEventId::Refresh, static_cast<int>(RefreshPart::All));
    }
}

void MainWindow::recordingSwitchedOff() {
    if (observing_) {
        QCoreApplication::postEvent(this, new RecordingFailureEvent());
    }
}

// ---------------------------------------------------------------------------
// The UI thread's side

bool MainWindow::event(QEvent* event) {
    if (event->type() == ActionEvent::eventType()) {
        handleAction(static_cast<ActionEvent*>(event)->action);
        return true;
    }
    if (event->type() == RecordingFailureEvent::eventType()) {
        static_cast<void>(showPopup(settings_, nullptr, lang(u"Main/Message/KestrovaWarning"),
                                    lang(u"Main/Message/RecordingFailure"),
                                    QMessageBox::Information));
        return true;
    }
    if (isWindowEvent(event->type())) {
        if (auto* windowEvent = dynamic_cast<WindowEvent*>(event)) {
            handleWindowEvent(*windowEvent);
            return true;
        }
    }
    return QMainWindow::event(event);
}

void MainWindow::handleWindowEvent(const WindowEvent& event) {
    if (closedDown_) {
        return;
    }
    switch (event.id()) {
    case WindowEventId::SettingsApplied:
        settings_.write([](EConfig& store) { store.readAll(); });
        core_.saveSettings();
        break;
    case WindowEventId::Refresh:
        refresh(static_cast<RefreshPart>(event.parameter()));
        break;
    case WindowEventId::StateChanged:
        handleState(static_cast<PlayerState>(event.parameter()));
        break;
    case WindowEventId::StreamInfo:
        showStreamInfo();
        break;
    case WindowEventId::NowPlaying: {
        const PlayerState state = player_.getState();
        if (state == Player::StateBuffering || state == Player::StatePlaying) {
            updateTrayTexts();
            refresh(RefreshPart::Texts);
        }
        break;
    }
    case WindowEventId::PeakMeterTick:
        meterTick();
        break;
    case WindowEventId::StatusTick:
        refreshStatus();
        break;
    case WindowEventId::LogDocked:
        logSnapped_ = true;
        break;
    case WindowEventId::LogUndocked:
        logSnapped_ = false;
        break;
    case WindowEventId::TrayNotification:
        // The desktop opens the tray menu itself; a click shows or hides.
        if (static_cast<QSystemTrayIcon::ActivationReason>(event.parameter()) ==
            QSystemTrayIcon::Trigger) {
            toggleVisibility();
        }
        break;
    }
}

void MainWindow::handleAction(const Player::Action& action) {
    if (closedDown_) {
        return;
    }
    const QString message = toQString(action.message);
    switch (action.kind) {
    case Player::ActionStopped:
        playButton_->setEnabled(false);
        stopButton_->setEnabled(false);
        break;
    case Player::ActionConnecting:
        setStatus(0, statusText(u"Main/Status/Connecting"));
        setStatus(1, message);
        post(WindowEventId::Refresh, static_cast<int>(RefreshPart::All));
        break;
    case Player::ActionRetrievingPlaylist:
        playlistAddress_ = message;
        setStatus(0, statusText(u"Main/Status/Downloading"));
        setStatus(1, message);
        playButton_->setEnabled(false);
        stopButton_->setEnabled(true);
        muteButton_->setEnabled(true);
        break;
    case Player::ActionMessage:
        // Kept in the status bar until the next command: with popups off it
        // is the only place on screen that says why nothing plays.
        lastFailureText_ = message;
        setStatus(0, statusText(u"Main/Status/Idling"));
        setStatus(1, statusLine(message));
        break;
    default:
        break;
    }
    // Every source failed: the last failure and the give-up text, with this
    // platform's line ends. Failures that end trying on their own (no
    // source, no audio library) were told as their message already.
    if (action.kind == Player::ActionGaveUp) {
        post(WindowEventId::Refresh, static_cast<int>(RefreshPart::All));
        static_cast<void>(showPopup(settings_, this, lang(u"Main/Message/ConnectionFailure"),
                                    lastFailureText_ + QStringLiteral("\n\n") + message,
                                    QMessageBox::Warning));
    }
    // Every give-up reaches the desktop too, as the balloons do: the window
    // may be in the tray and popups are off by default.
    if (action.endsTrying()) {
        tray_->setBalloon(settings_.getBool(Keys::BalloonTooltip));
        const bool connection = action.giveUp == Player::GiveUpReason::AllSourcesFailed ||
                                action.giveUp == Player::GiveUpReason::CriticalFailure;
        tray_->announce(
            lang(connection ? u"Main/Message/ConnectionFailure" : u"Main/Message/KestrovaError"),
            action.kind == Player::ActionGaveUp ? lastFailureText_ + QLatin1Char('\n') + message
                                                : message);
    }
}

void MainWindow::handleState(PlayerState state) {
    switch (state) {
    case Player::StateStopped:
        playButton_->setEnabled(true);
        stopButton_->setEnabled(false);
        muteButton_->setEnabled(true);
        updateTimers();
        break;
    case Player::StateRetrievingPlaylist:
        break;
    case Player::StateConnecting:
    case Player::StateBuffering:
    case Player::StatePlaying:
        playButton_->setEnabled(false);
        stopButton_->setEnabled(true);
        muteButton_->setEnabled(true);
        updateTimers();
        break;
    case Player::StateStopping:
        playButton_->setEnabled(false);
        stopButton_->setEnabled(false);
        muteButton_->setEnabled(true);
        setStatus(0, statusText(u"Main/Status/Aborting"));
        break;
    }

    switch (state) {
    case Player::StateStopped:
        setStatus(0, statusText(u"Main/Status/Idling"));
        setStatus(1, statusLine(lastFailureText_));
        post(WindowEventId::Refresh, static_cast<int>(RefreshPart::All));
        lastState_ = Player::StateStopped;
        break;
    case Player::StateBuffering:
        refreshStatus();
        setStatus(0, statusText(u"Main/Status/Buffering"));
        // A stall right after connecting still counts as connecting, so the
        // first sound is treated as a new stream.
        if (lastState_ != Player::StateConnecting) {
            lastState_ = Player::StateBuffering;
        }
        break;
    case Player::StatePlaying:
        if (lastState_ == Player::StateBuffering) {
            refreshStatus();
            setStatus(0, statusText(u"Main/Status/Playing"));
        } else {
            // A stream has just begun. Recording that cannot go on was
            // switched off by the core, which tells recordingSwitchedOff.
            setStatus(0, statusText(u"Main/Status/Playing"));
            post(WindowEventId::NowPlaying);
            post(WindowEventId::Refresh, static_cast<int>(RefreshPart::All));
        }
        lastState_ = Player::StatePlaying;
        // The station plays: failures of sources tried before it are over.
        lastFailureText_.clear();
        break;
    default:
        // The connecting notice comes before the player's state moves, so
        // the refresh it asked for may have drawn the state before.
        refresh(RefreshPart::Texts);
        lastState_ = state;
        break;
    }
}

void MainWindow::showStreamInfo() {
    streamLine_->setText(currentStreamInfo(meta_, language_));
}

// ---------------------------------------------------------------------------
// refresh

void MainWindow::refresh(RefreshPart part) {
    if (part == RefreshPart::All || part == RefreshPart::Icon) {
        refreshIcon();
    }
    if (part == RefreshPart::All || part == RefreshPart::Buttons) {
        refreshButtons();
    }
    if (part == RefreshPart::All || part == RefreshPart::Texts) {
        refreshTexts();
    }
    if (part == RefreshPart::All || part == RefreshPart::MenuBar) {
        refreshMenuBar();
    }
    // The tray menu shows the buttons' states too (Play or Stop, Mute).
    if (part != RefreshPart::Texts) {
        if (part != RefreshPart::Icon) {
            trayMenuDirty_ = true;
        }
        refreshTrayMenu();
    }
}

void MainWindow::refreshIcon() {
    setIcon(toQString(settings_.getString(Keys::IconPath)));
    if (settings_.getBool(Keys::PersistentTrayIcon) || visibility_ == Visibility::InTray) {
        tray_->trayAdd();
    } else {
        tray_->trayRemove();
    }
}

void MainWindow::setIcon(const QString& path) {
    // A path that names no file falls back to the built-in icon silently.
    const QString chosen = !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
    if (iconPath_ == chosen) {
        return;
    }
    iconPath_ = chosen;
    const QIcon icon = chosen.isEmpty() ? programIcon(ProgramIcon::Normal) : QIcon(chosen);
    tray_->setIcon(icon);
    tray_->setIconFile(chosen);
    setWindowIcon(icon);
}

void MainWindow::trayIconForRecorder(Player::RecorderStatus status) {
    // A chosen icon stays as it is; the window's own icon never changes for
    // recording.
    if (closedDown_ || !settings_.getString(Keys::IconPath).isEmpty()) {
        return;
    }
    tray_->setIcon(programIcon(status == Player::RecorderStatus::Writing ? ProgramIcon::Recording
                                                                         : ProgramIcon::Normal));
}

void MainWindow::updateTrayTexts() {
    tray_->setBalloon(settings_.getBool(Keys::BalloonTooltip));
    const QString banner = QString::fromUtf16(KestrovaCore::kProductBanner);
    const PlayerState state = player_.getState();
    if (state != Player::StateBuffering && state != Player::StatePlaying) {
        tray_->setTrayTexts(banner, QString(), QString());
        return;
    }
    const QString station = toQString(meta_.stationTitle());
    const QString track = toQString(meta_.trackTitle());
    if (track.isEmpty() && station.isEmpty()) {
        tray_->setTrayTexts(banner, QString(), QString());
    } else if (track.isEmpty()) {
        tray_->setTrayTexts(station, banner, station);
    } else if (station.isEmpty()) {
        tray_->setTrayTexts(track, banner, track);
    } else {
        tray_->setTrayTexts(track, station, track);
    }
}

void MainWindow::refreshButtons() {
    const bool canGoPrevious = sources_.hasPrevious();
    const bool canGoNext = sources_.hasNext();
    previousButton_->setEnabled(canGoPrevious);
    nextButton_->setEnabled(canGoNext);
    if (MprisService* mpris = ui_.mpris()) {
        mpris->setNavigation(canGoNext, canGoPrevious);
    }
    infoBox_->setTitle(lang(u"Main/Text/InfoBox"));
    playBox_->setTitle(lang(u"Main/Text/PlayBox"));
    infoBox_->setAccessibleName(accessibleCaption(infoBox_->title()));
    playBox_->setAccessibleName(accessibleCaption(playBox_->title()));
    const std::pair<QPushButton*, const char16_t*> fixed[] = {
        {previousButton_, u"Main/Buttons/Prev"},
        {playButton_, u"Main/Buttons/Play"},
        {stopButton_, u"Main/Buttons/Stop"},
        {nextButton_, u"Main/Buttons/Next"},
    };
    for (const auto& [button, key] : fixed) {
        button->setText(lang(key));
    }

    const PlayerState state = player_.getState();
    const bool switchedOn = recorder_.isSwitchedOn();
    const QString recText = lang(switchedOn ? u"Main/Buttons/RecOn" : u"Main/Buttons/RecOff");
    if (state != Player::StateBuffering && state != Player::StatePlaying) {
        recordButton_->setEnabled(true);
        recordButton_->setText(recText);
    } else if (recorder_.isActive()) {
        recordButton_->setEnabled(true);
        recordButton_->setText(recText);
    } else {
        recordButton_->setEnabled(false);
        recordButton_->setText(lang(u"Main/Buttons/RecOff"));
    }
    muteButton_->setText(
        lang(player_.isMuted() ? u"Main/Buttons/MuteOn" : u"Main/Buttons/MuteOff"));

    // Role names for screen readers ("<" and ">" say little), the captions
    // for the rest.
    previousButton_->setAccessibleName(QStringLiteral("Previous"));
    nextButton_->setAccessibleName(QStringLiteral("Next"));
    for (QPushButton* button : {playButton_, stopButton_, recordButton_, muteButton_}) {
        button->setAccessibleName(accessibleCaption(button->text()));
    }
}

void MainWindow::refreshTexts() {
    // Labels without a buddy show "&" as it is, so the texts go in plain.
    stationLine_->setText(currentStationTitle(meta_));
    const QString website = currentStationWebsite(meta_);
    if (websiteLine_->text() != website) {
        websiteLine_->setText(website);
        const QString page = stationDirectoryPage(toQString(meta_.stationId()));
        websiteLine_->setAddress(page);
        websiteLine_->setLinkColour(page.isEmpty() ? kPlainLinkColour : kDirectoryLinkColour);
        websiteLine_->adjustSize();
    }
    const QString banner = QString::fromUtf16(KestrovaCore::kProductBanner);
    switch (player_.getState()) {
    case Player::StateStopped:
        titleLine_->setText(lang(u"Main/Text/NotPlaying"));
        setWindowTitle(banner);
        updateTrayTexts();
        break;
    case Player::StateConnecting:
        titleLine_->setText(lang(u"Main/Text/Connecting"));
        setWindowTitle(banner);
        updateTrayTexts();
        break;
    case Player::StateStopping:
        titleLine_->setText(lang(u"Main/Text/AbortingConnect"));
        break;
    case Player::StateBuffering:
    case Player::StatePlaying: {
        titleLine_->setText(currentTrackTitle(meta_, language_));
        const Foundation::EString track = meta_.trackTitle();
        setWindowTitle(track.isEmpty() ? currentStationTitle(meta_) : toQString(track));
        break;
    }
    case Player::StateRetrievingPlaylist:
        break;
    }
    if (MprisService* mpris = ui_.mpris()) {
        mpris->update(player_.getState(), toQString(meta_.trackTitle()), currentStationTitle(meta_),
                      toQString(meta_.currentSource()));
    }
}

void MainWindow::refreshMenuBar() {
    buildMenuBar(*menuBar(), currentMenuState(core_, ui_, *this),
                 CommandTarget{this, [this](int id) { runCommand(id); }});
}

void MainWindow::runCommand(int id) {
    if (!closedDown_) {
        UI::runCommand(*this, core_, ui_, id);
    }
}

void MainWindow::setLastPresetCategory(const QString& category) {
    lastPresetCategory_ = category;
    settings_.write([&category](EConfig& store) {
        store.setString(Keys::LastPresetCategory, fromQString(category));
    });
}

void MainWindow::showContextMenu(const QPoint& globalPosition) {
    // A double click follows a release that opened one already.
    if (const auto* open =
            findChild<QMenu*>(QStringLiteral("contextMenu"), Qt::FindDirectChildrenOnly);
        open != nullptr && open->isVisible()) {
        return;
    }
    raise();
    activateWindow();
    // Built for this showing and gone once it closes.
    QMenu* menu = buildContextMenu(currentMenuState(core_, ui_, *this),
                                   CommandTarget{this, [this](int id) { runCommand(id); }}, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void MainWindow::refreshTrayMenu() {
    // Not torn down under the user's pointer (a tray that shows our own
    // QMenu); it is filled when it opens next.
    if (trayMenuDirty_ && tray_->isShown() && !trayMenu_->isVisible()) {
        fillTrayMenu();
    }
}

void MainWindow::fillTrayMenu() {
    // The tray keeps its one menu object; its items are made afresh from the
    // current state and owned by the content menu they were built in.
    trayMenuDirty_ = false;
    trayMenu_->clear();
    trayMenuContent_.reset(buildTrayMenu(currentMenuState(core_, ui_, *this),
                                         CommandTarget{this, [this](int id) { runCommand(id); }},
                                         nullptr));
    trayMenu_->addActions(trayMenuContent_->actions());
}

// ---------------------------------------------------------------------------
// Status bar and timers

void MainWindow::setStatus(int part, const QString& text) {
    statusParts_[part]->setText(text);
}

QString MainWindow::lang(const char16_t* key) const {
    return toQString(language_.getString(key));
}

QString MainWindow::statusText(const char16_t* key) const {
    return QLatin1Char(' ') + lang(key);
}

QString MainWindow::statusLine(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QLatin1Char(' ') + line;
}

void MainWindow::refreshStatus() {
    switch (player_.getState()) {
    case Player::StateStopped:
        setStatus(0, statusText(u"Main/Status/Idling"));
        break;
    case Player::StateBuffering:
        setStatus(0, statusText(u"Main/Status/Buffering"));
        break;
    case Player::StatePlaying: {
        const bool recording = recorder_.isActive() && recorder_.isSwitchedOn();
        setStatus(0, statusText(recording ? u"Main/Status/Recording" : u"Main/Status/Playing"));
        setStatus(
            2, QStringLiteral(" %1 (%2)").arg(trackTimeText(meta_), progressText(meta_, player_)));
        break;
    }
    default:
        break;
    }
}

void MainWindow::updateTimers() {
    if (player_.getState() == Player::StateStopped || visibility_ != Visibility::Shown) {
        peakMeter_->setOn(false);
        meterTimer_.stop();
        statusTimer_.stop();
        peakMeter_->update();
        return;
    }
    if (!statusTimer_.isActive()) {
        statusTimer_.start();
    }
    if (settings_.getBool(Keys::PeakEnabled)) {
        if (!meterTimer_.isActive()) {
            peakMeter_->setOn(true);
            meterTimer_.start();
        }
    } else {
        peakMeter_->setOn(false);
        meterTimer_.stop();
        peakMeter_->update();
    }
}

void MainWindow::meterTick() {
    const double gain = meterFollowsVolume_ ? player_.getVolume() : 1.0;
    peakMeter_->tick(player_.getLevel(), gain);
}

// ---------------------------------------------------------------------------
// Commands

void MainWindow::playCommand() {
    if (!sources_.isEmpty()) {
        lastFailureText_.clear();
        player_.play();
        return;
    }
    lastFailureText_ = lang(u"Main/Message/NoSources");
    setStatus(1, statusLine(lastFailureText_));
    static_cast<void>(showPopup(settings_, this, lang(u"Main/Message/KestrovaError"),
                                lang(u"Main/Message/NoSources"), QMessageBox::Critical));
}

void MainWindow::playAddress(const QString& address) {
    playlistAddress_.clear();
    lastFailureText_.clear();
    core_.playStation({{fromQString(address)}, {}, {}, {}, {}});
}

void MainWindow::stopCommand() {
    lastFailureText_.clear();
    player_.stop();
}

void MainWindow::muteCommand() {
    if (player_.isMuted()) {
        player_.unmute();
    } else {
        player_.mute();
    }
    refresh(RefreshPart::Buttons);
}

void MainWindow::previousCommand() {
    // The player stops before it looks for a source to go to; with none
    // (the button is off, but the media keys and the menu reach here too)
    // the station plays on.
    if (!sources_.hasPrevious()) {
        return;
    }
    lastFailureText_.clear();
    player_.previous();
}

void MainWindow::nextCommand() {
    if (!sources_.hasNext()) {
        return;
    }
    lastFailureText_.clear();
    player_.next();
}

void MainWindow::recordCommand() {
    recorder_.setRecording(!recorder_.isSwitchedOn());
    refreshStatus();
    refresh(RefreshPart::MenuBar);
    refresh(RefreshPart::Buttons);
}

void MainWindow::volumeMoved(int position) {
    const int steps = kVolumeSteps - position;
    const double volume = static_cast<double>(steps) / kVolumeSteps;
    player_.setVolume(volume);
    const int percent = static_cast<int>(volume * 100.0);
    settings_.write([percent](EConfig& store) { store.setInt(Keys::Volume, percent); });
    refresh(RefreshPart::Buttons);
    emit volumeChanged();
}

void MainWindow::setVolume(double volume) {
    volumeSlider_->setValue(kVolumeSteps - static_cast<int>(std::lround(volume * kVolumeSteps)));
}

void MainWindow::closeCommand() {
    if (settings_.getBool(Keys::TrayOnClose)) {
        hideToTray();
    } else {
        exitCommand();
    }
}

void MainWindow::exitCommand() {
    if (player_.getState() != Player::StateStopped && recorder_.isSwitchedOn()) {
        const auto answer =
            showMessageBox(this, QStringLiteral("Warning"), lang(u"Main/Text/ExitWhileRecording"),
                           QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            return;
        }
    }
    QCoreApplication::exit(0);
}

// ---------------------------------------------------------------------------
// Shut-down

void MainWindow::closeDown() {
    statusTimer_.stop();
    meterTimer_.stop();
    observing_ = false;
    recorder_.removeObserver(this);
    player_.removeActionObserver(this);
    player_.removeStateObserver(this);
    meta_.removeObserver(this);
    settings_.write([this](EConfig& store) { writeConfig(store); });
    peakMeter_->setOn(false);
    tray_->trayRemove();
    if (MprisService* mpris = ui_.mpris()) {
        mpris->closeDown();
    }
    closedDown_ = true;
    hide();
}

} // namespace UI
