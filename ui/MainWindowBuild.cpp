// The main window's widgets, their first state and the first-start questions.
#include "core/KestrovaCore.h"
#include "settings/SettingsKeys.h"
#include "ui/DesktopActions.h"
#include "ui/LanguageDialog.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowLayout.h"
#include "ui/MenuBar.h"
#include "ui/MenuKeeper.h"
#include "ui/MeterDriver.h"
#include "ui/PeakMeter.h"
#include "ui/PlayerController.h"
#include "ui/TrayPresenter.h"
#include "ui/UiCore.h"
#include "ui/VolumeSlider.h"
#include "ui/WindowPlacement.h"

#include <QGroupBox>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

namespace UI {

using Foundation::EConfig;
using Player::PlayerState;
using namespace MainWindowLayout;

namespace {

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

} // namespace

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
    PlayerController* controller = &controller_;
    connect(previousButton_, &QPushButton::clicked, controller, &PlayerController::previous);
    connect(playButton_, &QPushButton::clicked, controller, &PlayerController::play);
    connect(stopButton_, &QPushButton::clicked, controller, &PlayerController::stop);
    connect(nextButton_, &QPushButton::clicked, controller, &PlayerController::next);
    connect(recordButton_, &QPushButton::clicked, controller, &PlayerController::toggleRecording);
    connect(muteButton_, &QPushButton::clicked, controller, &PlayerController::toggleMute);

    volumeSlider_ = new VolumeSlider(central);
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
    connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::refreshTime);
    meterDriver_ = new MeterDriver(*peakMeter_, core_.player(), this);
    connect(meterDriver_, &MeterDriver::woke, this, &MainWindow::shareMeterWake);
}

void MainWindow::initialiseWindow() {
    setMinimumWidth(kWidth);
    resize(kWidth, kMinimumHeight);
    for (const TopMenuBuilder build : kBarTopMenus) {
        menuBar()->addMenu(menus_->addTopMenu(*menuBar(), build));
    }
    // Sized with its captions before it is placed, so that centring sees
    // its real size.
    refreshButtons();
    fitToContents();
    // As high as its contents want, no higher: the compact look.
    resize(width(), std::max(minimumHeight(), sizeHint().height()));
    // A place saved under another scale factor or on a screen since taken
    // away would leave the window partly out of reach.
    if (position_.x() < -100 || position_.y() < -100) {
        centerOnScreen(*this);
    } else {
        placeOnScreen(*this, position_);
    }
    setStatus(0, QLatin1Char(' ') + lang(u"Main/Status/Idling"));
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

} // namespace UI
