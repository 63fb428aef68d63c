#include "ui/MainWindow.h"

#include "core/KestrovaCore.h"
#include "core/LanguageList.h"
#include "core/MetaManager.h"
#include "player/ControlInterface.h"
#include "settings/SettingsKeys.h"
#include "settings/SharedSettings.h"
#include "ui/DesktopActions.h"
#include "ui/KeyboardShortcuts.h"
#include "ui/LanguageDialog.h"
#include "ui/LinkLabel.h"
#include "ui/LogWindow.h"
#include "ui/MainWindowLayout.h"
#include "ui/MenuBar.h"
#include "ui/MenuCommands.h"
#include "ui/MenuKeeper.h"
#include "ui/MeterDriver.h"
#include "ui/NowPlayingTexts.h"
#include "ui/PeakMeter.h"
#include "ui/PlayerController.h"
#include "ui/ProgramIcons.h"
#include "ui/QtText.h"
#include "ui/TrayIcon.h"
#include "ui/TrayPresenter.h"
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

bool isWindowEvent(QEvent::Type type) {
    const int id = static_cast<int>(type);
    return id >= static_cast<int>(WindowEventId::SettingsApplied) &&
           id <= static_cast<int>(WindowEventId::LogUndocked);
}

} // namespace

MainWindow::MainWindow(KestrovaCore& core, Core& ui, PlayerModel& model,
                       PlayerController& controller)
    : core_(core), ui_(ui), model_(model), controller_(controller), language_(core.language()),
      settings_(core.sharedSettings()) {
    settings_.write([this](EConfig& store) { store.addConfigurable(this); });
    const Foundation::EPoint stored =
        settings_.read([](const EConfig& store) { return store.getPoint(Keys::Position); });
    position_ = QPoint(stored.x, stored.y);

    const CommandTarget target{this, [this](int id) { runCommand(id); }};
    const auto readState = [this] { return currentMenuState(core_, ui_, *this); };
    menus_ = std::make_unique<MenuKeeper>(readState, target);
    addCommandKeys(*this, target);
    // Not shown yet: the first refresh of the icon decides.
    tray_ = std::make_unique<TrayPresenter>(core_, model_, readState, target);
    buildWidgets();
    initialiseWindow();
    setAcceptDrops(true);
    followModel();
    settings_.write([this](EConfig& store) { readConfig(store); });
}

MainWindow::~MainWindow() {
    settings_.write([this](EConfig& store) { store.removeConfigurable(this); });
}

TrayIcon& MainWindow::trayIcon() {
    return tray_->icon();
}

// ---------------------------------------------------------------------------
// Settings

void MainWindow::readConfig(EConfig& settings) {
    peakMeter_->setColours(colourFromSetting(settings.getColor(Keys::PeakColorA)),
                           colourFromSetting(settings.getColor(Keys::PeakColorB)),
                           colourFromSetting(settings.getColor(Keys::PeakColorC)));
    alwaysOnTop_ = settings.getBool(Keys::AlwaysOnTop);
    logOnTop_ = settings.getBool(Keys::LogOnTop);
    const Foundation::EPoint stored = settings.getPoint(Keys::Position);
    position_ = QPoint(stored.x, stored.y);
    lastPresetCategory_ = toQString(settings.getString(Keys::LastPresetCategory));
    logSnapped_ = settings.getBool(Keys::LogSnapped);
    meterFollowsVolume_ = settings.getBool(Keys::PeakAdjustByVolume);
    // Shown once the lock is released: a refresh reads the settings again.
    if (!settingsPending_) {
        settingsPending_ = true;
        QMetaObject::invokeMethod(this, &MainWindow::applySettings, Qt::QueuedConnection);
    }
}

void MainWindow::applySettings() {
    settingsPending_ = false;
    if (closedDown_) {
        return;
    }
    if (alwaysOnTop_ != windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, alwaysOnTop_);
        // Changing a flag hides a shown window; it stays where it was.
        if (wasVisible) {
            show();
        }
    }
    ui_.logWindow().setAlwaysOnTop(logOnTop_);
    // Every menu's texts only for another language: a thousand presets are
    // not made again for a changed colour.
    const Foundation::EString language = settings_.getString(Keys::LanguageFile);
    const bool newLanguage = !shownLanguage_ || *shownLanguage_ != language;
    shownLanguage_ = language;
    refreshAll(newLanguage);
    fitToContents();
    meterDriver_->setFollowsVolume(meterFollowsVolume_);
    updateTimers();
}

void MainWindow::writeConfig(EConfig& settings) {
    settings.setBool(Keys::LogSnapped, logSnapped_);
    settings.setPoint(Keys::Position, Foundation::EPoint{position_.x(), position_.y()});
    settings.setString(Keys::LastPresetCategory, fromQString(lastPresetCategory_));
}

// ---------------------------------------------------------------------------
// Following the model (what it shows is in MainWindowView.cpp)

void MainWindow::followModel() {
    connect(&model_, &PlayerModel::stateChanged, this, &MainWindow::showState);
    connect(&model_, &PlayerModel::activityChanged, this, &MainWindow::showActivity);
    connect(&model_, &PlayerModel::nowPlayingChanged, this, &MainWindow::showNowPlaying);
    connect(&model_, &PlayerModel::streamInfoChanged, this,
            [this] { streamLine_->setText(model_.streamInfo()); });
    for (const auto changed : {&PlayerModel::navigationChanged, &PlayerModel::recordingChanged,
                               &PlayerModel::mutedChanged}) {
        connect(&model_, changed, this, &MainWindow::refreshButtons);
    }
    // The menus show the player's state, the mute and the recording switch.
    connect(&model_, &PlayerModel::stateChanged, this, [this] { menus_->invalidate(); });
    for (const auto changed : {&PlayerModel::mutedChanged, &PlayerModel::recordingChanged}) {
        connect(&model_, changed, this, [this] { menus_->invalidate(); });
    }
    connect(&model_, &PlayerModel::volumeChanged, this, &MainWindow::showVolume);
    connect(&model_, &PlayerModel::streamBegan, this, &MainWindow::refreshTime);
    // The sleep timer's time left, once a second; its items' check.
    connect(&model_, &PlayerModel::sleepLeftChanged, this, &MainWindow::refreshTime);
    connect(&model_, &PlayerModel::sleepChanged, this, [this] { menus_->invalidate(); });
    // Boxes open after the notices are handled: their own event loop must
    // not run inside the model's update.
    connect(&model_, &PlayerModel::gaveUp, this, [this](const PlayerModel::GiveUp& giveUp) {
        QTimer::singleShot(0, this, [this, giveUp] { showGiveUp(giveUp); });
    });
    connect(&model_, &PlayerModel::recordingSwitchedOff, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!closedDown_) {
                static_cast<void>(
                    showPopup(settings_, nullptr, lang(u"Main/Message/KestrovaWarning"),
                              lang(u"Main/Message/RecordingFailure"), QMessageBox::Information));
            }
        });
    });
    connect(&controller_, &PlayerController::windowWanted, this, &MainWindow::restoreWindow);
    connect(tray_.get(), &TrayPresenter::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // The desktop opens the tray menu itself; a click shows or
                // hides. Queued: the icon's own handling ends first.
                if (why == QSystemTrayIcon::Trigger) {
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            if (!closedDown_) {
                                toggleVisibility();
                            }
                        },
                        Qt::QueuedConnection);
                }
            });
    connect(tray_.get(), &TrayPresenter::hostChanged, this, &MainWindow::trayHostChanged);
}

// ---------------------------------------------------------------------------
// refresh

void MainWindow::refreshAll(bool newLanguage) {
    refreshIcon();
    refreshButtons();
    showNowPlaying();
    streamLine_->setText(model_.streamInfo());
    showActivity();
    menusChanged(newLanguage);
}

void MainWindow::menusChanged(bool all) {
    if (all) {
        menus_->invalidateAll();
        // The titles are in the bar for Alt and the letters.
        menus_->update(currentMenuState(core_, ui_, *this));
    } else {
        menus_->invalidate();
    }
    tray_->menusChanged(all);
}

void MainWindow::refreshIcon() {
    const QString path = toQString(settings_.getString(Keys::IconPath));
    // A path that names no file falls back to the built-in icon silently.
    const QString chosen = !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
    if (iconPath_ != chosen) {
        iconPath_ = chosen;
        const QIcon icon = chosen.isEmpty() ? programIcon(ProgramIcon::Normal) : QIcon(chosen);
        tray_->setProgramIcon(icon, chosen);
        setWindowIcon(icon);
    }
    tray_->setPresent(settings_.getBool(Keys::PersistentTrayIcon) ||
                      visibility_ == Visibility::InTray);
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

void MainWindow::onTextDropped(const QString& text) {
    controller_.playAddress(text);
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

// ---------------------------------------------------------------------------
// Events from other windows

bool MainWindow::event(QEvent* event) {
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
    case WindowEventId::MenusChanged:
        menusChanged();
        break;
    case WindowEventId::LogDocked:
        logSnapped_ = true;
        break;
    case WindowEventId::LogUndocked:
        logSnapped_ = false;
        break;
    }
}

QString MainWindow::lang(const char16_t* key) const {
    return toQString(language_.getString(key));
}

// ---------------------------------------------------------------------------
// Commands of the window's own

void MainWindow::volumeMoved(int position) {
    controller_.setVolume(static_cast<double>(kVolumeSteps - position) / kVolumeSteps);
}

void MainWindow::closeCommand() {
    if (settings_.getBool(Keys::TrayOnClose)) {
        hideToTray();
    } else {
        controller_.quit(this);
    }
}

// ---------------------------------------------------------------------------
// Shut-down

void MainWindow::closeDown() {
    statusTimer_.stop();
    meterDriver_->stop();
    settings_.write([this](EConfig& store) { writeConfig(store); });
    peakMeter_->setOn(false);
    tray_->closeDown();
    closedDown_ = true;
    hide();
}

} // namespace UI
