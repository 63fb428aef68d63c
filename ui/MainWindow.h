#pragma once

#include "foundation/EConfig.h"
#include "ui/PlayerModel.h"
#include "ui/WindowEvents.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class KestrovaCore;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
struct SharedSettings;

namespace UI {

class Core;
class LinkLabel;
class MenuKeeper;
class MeterDriver;
class PeakMeter;
class PlayerController;
class TrayIcon;
class TrayPresenter;

// The player's main window: station and track texts, the transport buttons,
// the volume slider, the peak meter, a three-part status bar and the menu
// bar. It shows what the PlayerModel holds and follows its signals; its
// buttons, slider and menus send their commands to the PlayerController or,
// for the window's own matters, run them here. It never observes the engine.
//
// 380 wide unless a language's captions need more, at least 218 high. Controls carry object names
// (playButton, stopButton, titleLine, ...) and accessible names.
class MainWindow : public QMainWindow, public Foundation::EConfigurable {
    Q_OBJECT

public:
    // Builds the window and restores its position and volume. It asks
    // nothing: the first-start questions come once everything is wired.
    MainWindow(KestrovaCore& core, Core& ui, PlayerModel& model, PlayerController& controller);
    ~MainWindow() override;

    // 0 shown, 1 hidden in the tray, 2 minimised.
    enum class Visibility : int { Shown = 0, InTray = 1, Minimised = 2 };
    [[nodiscard]] Visibility visibility() const { return visibility_; }
    void showWindow();
    // Hides the window to the tray, or minimises it where there is no tray.
    void hideToTray();
    // The tray icon's click and the tray menu's first item.
    void toggleVisibility();
    // Back on screen, centred, whatever state it was in: for a window lost
    // off screen.
    void restoreWindow();
    // Adds the tray icon again, whatever the settings say, until the next
    // refresh of the tray presence (a tray host that came back, the Help
    // menu's command).
    void restoreTrayIcon();
    [[nodiscard]] TrayIcon& trayIcon();
    [[nodiscard]] TrayPresenter& tray() { return *tray_; }
    [[nodiscard]] MenuKeeper& menus() { return *menus_; }

    // The language and the automatic updates, on a first start. Runs its
    // dialogs' own event loops.
    void askFirstStartQuestions();

    // The close box: to the tray when "General/TrayOnClose" says so, else
    // the program ends (asking first while recording). Escape only puts
    // the window away: minimised, or to the tray where the close box goes
    // there.
    void closeCommand();
    // After the event loop: timers gone, settings written.
    void closeDown();

    // Runs a command of the buttons, the menus or the tray by its number
    // (ui/MenuCommands.h).
    void runCommand(int id);

    [[nodiscard]] const QString& lastPresetCategory() const { return lastPresetCategory_; }
    // Also stored at once, so that a reload of the settings keeps it.
    void setLastPresetCategory(const QString& category);
    // Text dropped onto the window: a new station's address, as it came.
    void onTextDropped(const QString& text);

    // What the menus show changed: the bar's menus are made again when they
    // open next, the tray's at once. `all` includes the station trees'
    // menus and the menus' titles (a new language).
    void menusChanged(bool all = false);
    // The window's texts, the icon and the menus, after the settings
    // changed; every menu with `newLanguage`.
    void refreshAll(bool newLanguage = true);
    // The tray icon's presence and the window's icon, after the window moved
    // to or from the tray or the settings changed.
    void refreshIcon();
    void updateTimers();

    // EConfigurable: read under the settings lock, so only copied here; what
    // they change is shown once the lock is released.
    void readConfig(Foundation::EConfig& settings) override;
    void writeConfig(Foundation::EConfig& settings) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // In ui/TextDropTarget.cpp.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildWidgets();
    void initialiseWindow();
    void followModel();
    void applySettings();
    void handleWindowEvent(const WindowEvent& event);
    void showState();
    void showActivity();
    void showNowPlaying();
    void refreshButtons();
    void showGiveUp(const PlayerModel::GiveUp& giveUp);
    void trayHostChanged(bool available);
    void visibilityChanged();
    void showContextMenu(const QPoint& globalPosition);
    void volumeMoved(int position);
    void showVolume(double volume);
    // Lets the status bar ride on a wake-up of the meter.
    void shareMeterWake();
    void refreshTime();
    void setStatus(int part, const QString& text);
    void layoutStatusParts();
    void fitToContents();
    // Brings back a docked log window that went to the tray with this one.
    void showDockedLog();
    [[nodiscard]] QString lang(const char16_t* key) const;

    Visibility visibility_ = Visibility::Shown;
    KestrovaCore& core_;
    Core& ui_;
    PlayerModel& model_;
    PlayerController& controller_;
    Foundation::EConfig& language_;
    const SharedSettings& settings_;

    // Widgets, owned by the window through Qt's parent chain.
    QGroupBox* infoBox_ = nullptr;
    QLabel* stationLine_ = nullptr;
    LinkLabel* websiteLine_ = nullptr;
    QLabel* titleLine_ = nullptr;
    QLabel* streamLine_ = nullptr;
    QGroupBox* playBox_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* playButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* recordButton_ = nullptr;
    QPushButton* muteButton_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QFrame* peakMeterFrame_ = nullptr;
    PeakMeter* peakMeter_ = nullptr;
    QLabel* statusParts_[3] = {};
    // The bar's menus, made when they open after a change.
    std::unique_ptr<MenuKeeper> menus_;
    // The tray icon with its menu and notifications.
    std::unique_ptr<TrayPresenter> tray_;

    QTimer statusTimer_; // 500 ms while playing and shown
    // The time part shows the sleep timer's time left.
    bool showingSleep_ = false;
    // Runs the meter while playing, shown and the meter is enabled; a child.
    MeterDriver* meterDriver_ = nullptr;

    // UI thread only, below.
    QString lastPresetCategory_;
    QPoint position_;
    bool logSnapped_ = false;
    // The log window was shown when this window went to the tray: a docked
    // log comes back with it.
    bool logWasVisible_ = false;
    // The icon file the window shows ("" for the built-in one); none before
    // the first refresh of the icon.
    std::optional<QString> iconPath_;
    bool meterFollowsVolume_ = false; // "PeakMeter/AdjustByVolume"
    bool alwaysOnTop_ = false;        // "General/AlwaysOnTop" as last read
    bool logOnTop_ = false;           // "LogWindow/AlwaysOnTop" as last read
    // The language file the window's texts are in; none before the first.
    std::optional<Foundation::EString> shownLanguage_;
    // Settings were read and are not shown yet.
    bool settingsPending_ = false;
    bool closedDown_ = false;
};

} // namespace UI
