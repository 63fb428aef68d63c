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
#include "ui/MenuBar.h"
#include "ui/MenuCommands.h"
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

namespace {

constexpr int kWidth = 380;
constexpr int kMinimumHeight = 218;
constexpr int kVolumeSteps = 20;
constexpr int kStatusIntervalMs = 500;
constexpr int kMeterIntervalMs = 15;
// Right edges of the first two status parts; the third reaches the edge.
constexpr int kStatusEdges[2] = {80, 280};
const QColor kDirectoryLinkColour(200, 50, 0);
const QColor kPlainLinkColour(0, 50, 240);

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

// The slider's position for a stored volume in percent: 0 at the top is
// the loudest.
int sliderPosition(int volumePercent) {
    return static_cast<int>(kVolumeSteps - volumePercent / 100.0 * kVolumeSteps);
}

QPushButton* makeButton(QWidget* parent, const char* objectName) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(objectName));
    // The captions are short; the row shares the width evenly instead of
    // keeping the style's minimum button width.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->setMinimumWidth(0);
    // Return and Enter press the focused button, as Space does.
    button->setAutoDefault(true);
    return button;
}

QLabel* makeLine(QWidget* parent, const char* objectName, const QString& accessibleName) {
    auto* line = new QLabel(parent);
    line->setObjectName(QLatin1String(objectName));
    line->setAccessibleName(accessibleName);
    // Station and track texts come from the stream: never rich text, and
    // without a buddy Qt shows "&" as it is.
    line->setTextFormat(Qt::PlainText);
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A line keeps its height while it is empty, so the window's size does
    // not depend on what is playing.
    line->setMinimumHeight(line->fontMetrics().height());
    return line;
}

// The caption without its mnemonic marker, for screen readers.
QString accessibleCaption(const QString& caption) {
    QString plain = caption;
    return plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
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
// Building

void MainWindow::buildWidgets() {
    setObjectName(QStringLiteral("mainWindow"));
    setAccessibleName(QString::fromUtf16(KestrovaCore::kProductBanner));
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralSurface"));
    central->installEventFilter(this);
    setCentralWidget(central);

    infoBox_ = new QGroupBox(central);
    infoBox_->setObjectName(QStringLiteral("infoBox"));
    stationLine_ = makeLine(infoBox_, "stationLine", QStringLiteral("Station"));
    websiteLine_ = new LinkLabel(infoBox_);
    websiteLine_->setObjectName(QStringLiteral("websiteLine"));
    websiteLine_->setAccessibleName(QStringLiteral("Station web address"));
    websiteLine_->setTextFormat(Qt::PlainText);
    websiteLine_->setMinimumHeight(websiteLine_->fontMetrics().height());
    titleLine_ = makeLine(infoBox_, "titleLine", QStringLiteral("Title"));
    streamLine_ = makeLine(infoBox_, "streamLine", QStringLiteral("Stream"));
    auto* infoLayout = new QVBoxLayout(infoBox_);
    infoLayout->addWidget(stationLine_);
    infoLayout->addWidget(websiteLine_, 0, Qt::AlignLeft);
    infoLayout->addWidget(titleLine_);
    infoLayout->addWidget(streamLine_);

    playBox_ = new QGroupBox(central);
    playBox_->setObjectName(QStringLiteral("playBox"));
    previousButton_ = makeButton(playBox_, "previousButton");
    playButton_ = makeButton(playBox_, "playButton");
    stopButton_ = makeButton(playBox_, "stopButton");
    nextButton_ = makeButton(playBox_, "nextButton");
    recordButton_ = makeButton(playBox_, "recordButton");
    muteButton_ = makeButton(playBox_, "muteButton");
    auto* buttonRow = new QHBoxLayout(playBox_);
    for (QPushButton* button :
         {previousButton_, playButton_, stopButton_, nextButton_, recordButton_, muteButton_}) {
        buttonRow->addWidget(button, 1);
    }
    connect(previousButton_, &QPushButton::clicked, this, &MainWindow::previousCommand);
    connect(playButton_, &QPushButton::clicked, this, &MainWindow::playCommand);
    connect(stopButton_, &QPushButton::clicked, this, &MainWindow::stopCommand);
    connect(nextButton_, &QPushButton::clicked, this, &MainWindow::nextCommand);
    connect(recordButton_, &QPushButton::clicked, this, &MainWindow::recordCommand);
    connect(muteButton_, &QPushButton::clicked, this, &MainWindow::muteCommand);

    volumeSlider_ = new QSlider(Qt::Vertical, central);
    volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider_->setAccessibleName(QStringLiteral("Volume"));
    volumeSlider_->setRange(0, kVolumeSteps);
    // Position 0 at the top is the loudest; Up and Page Up move towards it.
    volumeSlider_->setInvertedAppearance(true);
    volumeSlider_->setInvertedControls(true);
    volumeSlider_->setPageStep(5);
    volumeSlider_->setTickPosition(QSlider::NoTicks);
    connect(volumeSlider_, &QSlider::valueChanged, this, &MainWindow::volumeMoved);

    peakMeterFrame_ = new QFrame(central);
    peakMeterFrame_->setObjectName(QStringLiteral("peakMeterFrame"));
    peakMeterFrame_->setAccessibleName(QStringLiteral("Peak meter"));
    peakMeterFrame_->setFrameShape(QFrame::StyledPanel);
    peakMeterFrame_->setFrameShadow(QFrame::Sunken);
    peakMeter_ = new PeakMeter(peakMeterFrame_);
    peakMeter_->setObjectName(QStringLiteral("peakMeter"));
    peakMeter_->setAccessibleName(QStringLiteral("Peak meter"));
    auto* meterLayout = new QVBoxLayout(peakMeterFrame_);
    meterLayout->setContentsMargins(1, 1, 1, 1);
    meterLayout->addWidget(peakMeter_);
    peakMeterFrame_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* texts = new QVBoxLayout;
    texts->addWidget(infoBox_);
    texts->addWidget(playBox_);
    texts->addStretch(1);
    auto* level = new QVBoxLayout;
    level->addWidget(peakMeterFrame_, 0, Qt::AlignTop);
    level->addStretch(1);
    auto* row = new QHBoxLayout(central);
    row->addLayout(texts, 1);
    row->addWidget(volumeSlider_);
    row->addLayout(level);

    // The keyboard walks the transport buttons, then the volume.
    setTabOrder(previousButton_, playButton_);
    setTabOrder(playButton_, stopButton_);
    setTabOrder(stopButton_, nextButton_);
    setTabOrder(nextButton_, recordButton_);
    setTabOrder(recordButton_, muteButton_);
    setTabOrder(muteButton_, volumeSlider_);

    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("statusBar"));
    status->setSizeGripEnabled(false);
    const char* partNames[3] = {"statusState", "statusAddress", "statusTime"};
    const char* partRoles[3] = {"Status", "Address", "Time"};
    for (int part = 0; part < 3; ++part) {
        // Placed by hand at fixed edges (layoutStatusParts), not by the
        // status bar's own spacing.
        auto* label = new QLabel(status);
        label->setObjectName(QLatin1String(partNames[part]));
        label->setAccessibleName(QLatin1String(partRoles[part]));
        label->setTextFormat(Qt::PlainText);
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        statusParts_[part] = label;
    }
    status->setMinimumHeight(statusParts_[0]->sizeHint().height());
    status->installEventFilter(this);

    statusTimer_.setInterval(kStatusIntervalMs);
    connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::refreshStatus);
    meterTimer_.setInterval(kMeterIntervalMs);
    connect(&meterTimer_, &QTimer::timeout, this, &MainWindow::meterTick);
}

void MainWindow::initialiseWindow() {
    setFixedWidth(kWidth);
    setPlaceholderMenus(*menuBar());
    // Sized with its captions before it is placed, so that centring sees
    // its real size.
    refreshButtons();
    fitHeight();
    if (position_.x() < -100 || position_.y() < -100) {
        centerOnScreen(*this);
    } else {
        move(position_);
    }
    setStatus(0, statusText(u"Main/Status/Idling"));
    const int volume = settings_.getInt(Keys::Volume);
    {
        const QSignalBlocker quiet(volumeSlider_);
        volumeSlider_->setValue(sliderPosition(volume));
    }
    websiteLine_->setAddress(QString());
    playButton_->setEnabled(true);
    stopButton_->setEnabled(false);
    muteButton_->setEnabled(true);
}

void MainWindow::createTray() {
    // Not shown yet: the first refresh gives it its icon and decides.
    tray_ = std::make_unique<TrayIcon>();
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    trayMenu_->setAccessibleName(QStringLiteral("Tray menu"));
    // Filled afresh from the current state each time it opens.
    connect(trayMenu_, &QMenu::aboutToShow, this, &MainWindow::fillTrayMenu);
    tray_->setContextMenu(trayMenu_);
    connect(tray_.get(), &TrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        post(WindowEventId::TrayNotification, static_cast<int>(why));
    });
    connect(tray_.get(), &TrayIcon::hostChanged, this, &MainWindow::trayHostChanged);
}

void MainWindow::askFirstStartQuestions() {
    const bool languageSelected = settings_.getBool(Keys::LanguageSelected);
    if (!languageSelected) {
        settings_.write([](EConfig& store) { store.setBool(Keys::LanguageSelected, true); });
        const int chosen = chooseLanguage(ui_.languages(), this);
        if (chosen != -1) {
            const Foundation::EString path = ui_.languages().pathAt(chosen);
            settings_.write([&path](EConfig& store) {
                store.setString(Keys::LanguageFile, path);
                store.readAll();
            });
            core_.saveSettings();
        }
    }
    if (settings_.getBool(Keys::AutoUpdateAskOnStartup)) {
        settings_.write([](EConfig& store) { store.setBool(Keys::AutoUpdateAskOnStartup, false); });
        const bool yes = showMessageBox(this, QStringLiteral("Auto Updates"),
                                        lang(u"AutoUpdate/StartupQuestion"), QMessageBox::Question,
                                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        settings_.write([yes](EConfig& store) { store.setBool(Keys::AutoUpdatePresets, yes); });
    }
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
        lastFailureText_ = message;
        setStatus(0, statusText(u"Main/Status/Idling"));
        setStatus(1, QString());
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
        setStatus(1, QString());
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
        break;
    default:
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
    previousButton_->setEnabled(sources_.hasPrevious());
    nextButton_->setEnabled(sources_.hasNext());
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

void MainWindow::fillTrayMenu() {
    // The tray keeps its one menu object; its items are made afresh from the
    // current state and owned by the content menu they were built in.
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
    static_cast<void>(showPopup(settings_, this, lang(u"Main/Message/KestrovaError"),
                                lang(u"Main/Message/NoSources"), QMessageBox::Critical));
}

void MainWindow::stopCommand() {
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
    lastFailureText_.clear();
    player_.previous();
}

void MainWindow::nextCommand() {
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
// Visibility

void MainWindow::showWindow() {
    visibility_ = Visibility::Shown;
    showNormal();
    showDockedLog();
    raise();
    activateWindow();
    updateTimers();
    // Takes the tray icon away again unless it is there for good.
    refresh(RefreshPart::Icon);
}

void MainWindow::hideToTray() {
    // A docked log window goes along and comes back with this one. It is
    // hidden, not closed: the user still wants it.
    LogWindow& log = ui_.logWindow();
    logWasVisible_ = log.isVisible();
    if (logSnapped_) {
        log.hide();
    }
    // Never hide a window the user cannot get back: without a tray host
    // the window goes to the task bar instead.
    if (!tray_->isAvailable()) {
        visibility_ = Visibility::Minimised;
        showMinimized();
        updateTimers();
        refresh(RefreshPart::Icon);
        return;
    }
    visibility_ = Visibility::InTray;
    showMinimized();
    hide();
    updateTimers();
    // Adds the tray icon, the way back.
    refresh(RefreshPart::Icon);
}

void MainWindow::toggleVisibility() {
    if (visibility_ != Visibility::Shown) {
        showWindow();
    } else {
        hideToTray();
    }
}

void MainWindow::restoreWindow() {
    showNormal();
    raise();
    activateWindow();
    centerOnScreen(*this);
    // Activating the window counts as shown again, whatever it was.
    visibility_ = Visibility::Shown;
    refresh(RefreshPart::All);
    updateTimers();
}

void MainWindow::restoreTrayIcon() {
    tray_->trayRemove();
    tray_->trayAdd();
}

void MainWindow::trayHostChanged(bool available) {
    if (closedDown_) {
        return;
    }
    if (available) {
        // A new host knows no icons: add ours to it, as after a restart of
        // the shell.
        restoreTrayIcon();
    } else if (visibility_ == Visibility::InTray) {
        // Nothing shows the way back any more.
        showWindow();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || closedDown_) {
        return;
    }
    if (isMinimized()) {
        if (visibility_ != Visibility::Shown) {
            return;
        }
        if (settings_.getBool(Keys::TrayOnMinimize)) {
            hideToTray();
        } else {
            visibility_ = Visibility::Minimised;
            updateTimers();
        }
    } else if (visibility_ != Visibility::Shown) {
        // Without a tray, the window went to the task bar and comes back
        // from there.
        visibility_ = Visibility::Shown;
        showDockedLog();
        updateTimers();
    }
}

void MainWindow::showDockedLog() {
    // Once only: a log the user closes later stays closed.
    if (logSnapped_ && logWasVisible_) {
        ui_.logWindow().showLog();
    }
    logWasVisible_ = false;
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    const QPoint now = pos();
    if (visibility_ != Visibility::Shown || now.x() < -99 || now.y() < -99) {
        return;
    }
    if (logSnapped_) {
        LogWindow& log = ui_.logWindow();
        log.setPlacement(log.getPosition() + (now - position_), log.getSize());
    }
    position_ = now;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closedDown_) {
        event->accept();
        return;
    }
    event->ignore();
    closeCommand();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closeCommand();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::layoutStatusParts() {
    const int height = statusBar()->height();
    const int edges[4] = {0, kStatusEdges[0], kStatusEdges[1], std::max(width(), kStatusEdges[1])};
    for (int part = 0; part < 3; ++part) {
        statusParts_[part]->setGeometry(edges[part], 0, edges[part + 1] - edges[part], height);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == statusBar() && event->type() == QEvent::Resize) {
        layoutStatusParts();
    }
    // A press on the window's bare surface moves the window, as a title bar
    // would; the window system does the moving.
    // The right button's release or double click opens the context menu.
    if (watched == centralWidget() && (event->type() == QEvent::MouseButtonRelease ||
                                       event->type() == QEvent::MouseButtonDblClick)) {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() == Qt::RightButton) {
            showContextMenu(click->globalPosition().toPoint());
            return true;
        }
    }
    if (watched == centralWidget() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && windowHandle() != nullptr) {
            windowHandle()->startSystemMove();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
    closedDown_ = true;
    hide();
}

} // namespace UI
