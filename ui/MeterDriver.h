#pragma once

#include "player/LevelWatcher.h"
#include "ui/MeterPacer.h"
#include "ui/ObscuredWatch.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cstdint>

class QSocketNotifier;

namespace Player {
class ControlInterface;
}

namespace UI {

class PeakMeter;

// Runs the peak meter for the main window at the cost of what changes on
// screen, not of a clock. The UI thread wakes for the meter only:
//   - for a tick that changes a bar's height in rows (MeterPacer), at most
//     once per display frame, painting at once;
//   - when the sound path rings its doorbell, which it does only while the
//     bars rest (or wait longer than a tick) and the level moved by half a row;
//   - when the window is exposed again.
// A hidden, minimised, unexposed or fully covered window makes it rest
// without a timer.
//
// Threads: everything runs on the UI thread but levelMoved, which the output's
// device thread calls; it touches only armed_ and the doorbell's descriptor.
class MeterDriver : public QObject, private Player::LevelWatcher {
    Q_OBJECT

public:
    MeterDriver(PeakMeter& meter, Player::ControlInterface& player, QObject* parent = nullptr);
    ~MeterDriver() override;
    MeterDriver(const MeterDriver&) = delete;
    MeterDriver& operator=(const MeterDriver&) = delete;

    // Switches the meter on with its levels at zero; again while running, it
    // keeps going.
    void start();
    void stop();
    [[nodiscard]] bool isRunning() const { return running_; }
    // "Adjust by volume": the bars follow the player's volume from now on.
    void setFollowsVolume(bool follows);
    // Something the levels depend on changed (the volume): look again now.
    void wake();

    // How often the UI thread woke for the meter, for the checks of its cost.
    [[nodiscard]] std::uint64_t wakeUps() const { return wakeUps_; }
    [[nodiscard]] const MeterPacer& pacer() const { return pacer_; }

    // Half a row of the bars, in the level's units: the smallest move of the
    // sound's level worth a wake-up while the bars rest.
    static constexpr int kDoorbellStep = 32768 / kMeterRows / 2;

signals:
    // After each wake-up, so that other periodic work can ride on it.
    void woke();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void levelMoved() noexcept override;
    void onWake();
    void schedule(MeterPacer::Clock::time_point now);
    void rest();
    void takeLevel();
    [[nodiscard]] bool canBeSeen() const;
    [[nodiscard]] MeterPacer::Clock::duration framePeriod() const;
    void watchWindow();

    PeakMeter& meter_;
    Player::ControlInterface& player_;
    MeterPacer pacer_;
    QTimer timer_;
    int doorbellFd_ = -1;
    QSocketNotifier* doorbell_ = nullptr;
    // Set by the UI thread while the meter wants the doorbell; the device
    // thread rings only after taking it back, so one ring per arming.
    std::atomic<bool> armed_{false};
    bool running_ = false;
    bool followsVolume_ = false;
    int levelInEffect_ = 0;
    QPointer<QWindow> watchedWindow_;
    ObscuredWatch obscured_;
    MeterPacer::Clock::time_point lastPaint_{};
    // The screen's frame, taken when the meter starts.
    MeterPacer::Clock::duration frame_{};
    std::uint64_t wakeUps_ = 0;
};

} // namespace UI
