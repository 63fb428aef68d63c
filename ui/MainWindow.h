#pragma once

#include "foundation/EConfig.h"
#include "player/Observers.h"
#include "ui/WindowEvents.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

class KestrovaCore;
class MetaManager;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
struct SharedSettings;

namespace Player {
class ControlInterface;
class StationSourceList;
} // namespace Player
namespace Recording {
class RecorderManager;
}

namespace UI {

class Core;
class LinkLabel;
class PeakMeter;
class TrayIcon;

// The player's main window: station and track texts, the transport buttons,
// the volume slider, the peak meter, a three-part status bar and the menu
// bar. It observes the player, the MetaManager and the recorder; every
// notice is copied into a WindowEvent and handled on the UI thread, in the
// order it came. It decides nothing the engine decides: what it shows comes
// from the typed events and from asking the core for the current state.
//
// Fixed width 380, at least 218 high. Controls carry object names
// (playButton, stopButton, titleLine, ...) and accessible names.
class MainWindow : public QMainWindow,
                   public Foundation::EConfigurable,
                   public Player::ActionObserver,
                   public Player::StateObserver,
                   public Player::MetaObserver,
                   public Player::RecorderObserver {
    Q_OBJECT

public:
    // Builds the window, registers with the engine, restores position and
    // volume and asks the first-start questions.
    MainWindow(KestrovaCore& core, Core& ui);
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
    // The tray tip and balloon for the player's state and the station and
    // track.
    void updateTrayTexts();
    [[nodiscard]] TrayIcon& trayIcon() { return *tray_; }

    void playCommand();
    void stopCommand();
    void muteCommand();
    void previousCommand();
    void nextCommand();
    void recordCommand();
    void exitCommand();
    // The volume set from outside the window (the desktop's media controls),
    // 0..1, as if the slider had been moved to the nearest of its steps.
    void setVolume(double volume);
    // The close box and Escape: to the tray when "General/TrayOnClose"
    // says so, else exitCommand.
    void closeCommand();
    // After the event loop: timers and observers gone, settings written.
    void closeDown();

    // Any thread: the core switched recording off at a stream's start
    // because the stream cannot be recorded. Posts the warning box to the
    // UI thread; does nothing after closeDown.
    void recordingSwitchedOff();

    // Runs a command of the buttons, the menus or the tray by its number
    // (ui/MenuCommands.h).
    void runCommand(int id);

    // What the menu commands read and reset of the window's memory.
    [[nodiscard]] const QString& playlistAddress() const { return playlistAddress_; }
    void clearPlaylistAddress() { playlistAddress_.clear(); }
    void clearLastFailureText() { lastFailureText_.clear(); }
    // Plays an address that is not a known station: no station texts, no
    // playlist, no earlier failure. Typed, pasted, dropped or from the desktop.
    void playAddress(const QString& address);
    // Text dropped onto the window: a new station's address, as it came.
    void onTextDropped(const QString& text) { playAddress(text); }
    [[nodiscard]] const QString& lastPresetCategory() const { return lastPresetCategory_; }
    // Also stored at once, so that a reload of the settings keeps it.
    void setLastPresetCategory(const QString& category);

    void refresh(RefreshPart part);
    void refreshStatus();
    void updateTimers();

    // EConfigurable
    void readConfig(Foundation::EConfig& settings) override;
    void writeConfig(Foundation::EConfig& settings) override;

    // Observers: any thread; each only posts a WindowEvent.
    void actionPerformed(Player::Action action) override;
    void stateChanged(Player::PlayerState newState) override;
    void metaChanged(Player::MetaField what) override;
    void recorderChanged(Player::RecorderStatus status) override;

signals:
    // The volume slider moved, by the user or by setVolume.
    void volumeChanged();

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
    void createTray();
    void askFirstStartQuestions();
    void post(WindowEventId id, int parameter = 0);
    void handleWindowEvent(const WindowEvent& event);
    void handleAction(const Player::Action& action);
    void handleState(Player::PlayerState state);
    void showStreamInfo();
    void refreshButtons();
    void refreshTexts();
    void refreshIcon();
    void setIcon(const QString& path);
    void trayIconForRecorder(Player::RecorderStatus status);
    void trayHostChanged(bool available);
    void refreshMenuBar();
    void showContextMenu(const QPoint& globalPosition);
    // The tray menu is exported to the desktop, which may read it at any
    // time, not only when it opens it: it is kept current while the icon
    // is shown, and filled when it opens after a change made meanwhile.
    void refreshTrayMenu();
    void fillTrayMenu();
    void volumeMoved(int position);
    void meterTick();
    void setStatus(int part, const QString& text);
    void layoutStatusParts();
    void fitHeight();
    // Brings back a docked log window that went to the tray with this one.
    void showDockedLog();
    [[nodiscard]] QString lang(const char16_t* key) const;
    [[nodiscard]] QString statusText(const char16_t* key) const; // " " + the text
    // A message as one line of the status bar, after the same space.
    [[nodiscard]] static QString statusLine(const QString& text);

    Visibility visibility_ = Visibility::Shown;
    KestrovaCore& core_;
    Core& ui_;
    Foundation::EConfig& language_;
    const SharedSettings& settings_;
    Player::ControlInterface& player_;
    Player::StationSourceList& sources_;
    Recording::RecorderManager& recorder_;
    MetaManager& meta_;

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
    // The menu the tray icon opens; owned by the window, lent to the tray.
    QMenu* trayMenu_ = nullptr;
    // Owns the tray menu's current items (trayMenu_ only shows them).
    std::unique_ptr<QMenu> trayMenuContent_;
    // Whether the tray menu's items are older than the state they show.
    bool trayMenuDirty_ = true;
    // Destroyed before the menu it lends out.
    std::unique_ptr<TrayIcon> tray_;

    QTimer statusTimer_; // 500 ms while playing and shown
    QTimer meterTimer_;  // 15 ms while playing, shown and the meter is enabled

    // UI thread only, below.
    Player::PlayerState lastState_ = Player::StateStopped;
    // The player's last message since the last command or start of play:
    // the status bar shows it while stopped, the give-up box and
    // notification lead with it.
    QString lastFailureText_;
    QString playlistAddress_;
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
    bool closedDown_ = false;
    // Cleared by closeDown before the observers go: notices that race the
    // shut-down post nothing. Read on any thread.
    std::atomic<bool> observing_{true};
};

} // namespace UI
