#pragma once

#include "foundation/EConfig.h"
#include "player/Observers.h"
#include "ui/WindowEvents.h"

#include <QMainWindow>

class KestrovaCore;

namespace UI {

class Core;
class LinkLabel;
class PeakMeter;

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

    void playCommand();
    void stopCommand();
    void muteCommand();
    void previousCommand();
    void nextCommand();
    void recordCommand();
    void exitCommand();
    // After the event loop: timers and observers gone, settings written.
    void closeDown();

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

protected:
    bool event(QEvent* event) override;

private:
    Visibility visibility_ = Visibility::Shown;
    KestrovaCore& core_;
    Core& ui_;
};

} // namespace UI
