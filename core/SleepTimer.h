#pragma once

#include "foundation/EString.h"
#include "foundation/ETimerTarget.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace Player {
class ControlInterface;
}

// Hears what the sleep timer does. Called on the thread that caused it (the
// one that set or cancelled the timer; a timer-queue thread when it stops the
// player), never under the timer's lock: it must not block, and may not
// call the timer back.
class SleepTimerObserver {
public:
    enum class Event { Set, Cancelled, Stopped };
    virtual ~SleepTimerObserver() = default;
    // `length`: what the timer was set for.
    virtual void sleepTimerEvent(Event event, std::chrono::seconds length) = 0;
};

// Stops the player a chosen time from now: when the time is up, the volume
// fades to silence over kFadeLength in steps of kFadeStep, then the player
// stops and gets its volume back once it has stopped, so the next Play
// sounds as loud as before. The stored volume setting is never touched.
// Playing another station or playing again keeps the timer; the user's Stop
// cancels it (the front end says so through cancel).
//
// It drives itself from the process's timer queue: a tick a second while it
// counts, one every kFadeStep from the last second on, none while it is off,
// so nothing blocks and no thread waits. Tests give it a clock of their own
// and call tick() themselves.
//
// Any thread. The lock is taken before the player's own locks, never after.
class SleepTimer : private Foundation::ETimerTarget {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    static constexpr std::chrono::seconds kFadeLength{10};
    static constexpr std::chrono::milliseconds kFadeStep{100};
    // How long the volume waits for a stop that does not come (a player
    // connecting again) before it is put back anyway.
    static constexpr std::chrono::seconds kRestoreLimit{10};

    enum class Driving { TimerQueue, ByHand };

    explicit SleepTimer(Player::ControlInterface& player, Now now = Clock::now,
                        Driving driving = Driving::TimerQueue);
    ~SleepTimer() override;
    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;

    // Starts counting `length` (1 s or more) from now, replacing a timer
    // already set; one fading gives the volume back first.
    void set(std::chrono::seconds length);
    // Off: a fade under way gives the volume back at once. PlayerStopping:
    // the user's stop is on its way, so the volume comes back once the
    // player has stopped. Nothing is told when the timer was not set.
    enum class Cancel { Off, PlayerStopping };
    void cancel(Cancel how = Cancel::Off);

    // Set and not yet run out (fading counts as set).
    [[nodiscard]] bool isSet() const;
    // What it was set for; zero when it is not set.
    [[nodiscard]] std::chrono::seconds length() const;
    // Time until the fade begins; zero when fading or not set.
    [[nodiscard]] Clock::duration remaining() const;
    [[nodiscard]] bool fading() const;

    void addObserver(SleepTimerObserver* observer);
    void removeObserver(SleepTimerObserver* observer);

    // One step: starts the fade when the time is up, lowers the volume,
    // stops the player at the fade's end and gives the volume back once it
    // has stopped. The timer queue calls it; tests call it by hand.
    void tick();

private:
    enum TimerId { Coarse = 1, Fine = 2 };
    struct Told {
        SleepTimerObserver::Event event;
        std::chrono::seconds length;
    };

    void onTimer(int id) override;
    // Puts back the volume the fade began with; under lock.
    void restoreVolumeLocked();
    // Runs the timer-queue timer the present phase needs; under lock.
    void driveLocked(Clock::time_point now);
    void tell(const std::vector<Told>& events);

    Player::ControlInterface& player;
    const Now now;
    const Driving driving;

    // Guards everything below but the observers.
    mutable std::mutex lock;
    bool counting = false;
    std::chrono::seconds setLength{0};
    Clock::time_point deadline;
    bool fadeRunning = false;
    Clock::time_point fadeStart;
    // The volume before the fade, given back after it; the fade leaves a
    // muted player alone, since setting a volume would unmute it.
    double fadeFrom = 1.0;
    bool restorePending = false;
    Clock::time_point restoreBy;
    int runningTimer = 0; // the TimerId added to the queue, 0 for none
    bool destroying = false;

    std::mutex observersLock;
    std::vector<SleepTimerObserver*> observers;
};

// "29:41" under an hour, "1:29:41" from an hour on; a part second counts
// as a whole one, so a timer just set shows its full length.
[[nodiscard]] Foundation::EString sleepTimeText(SleepTimer::Clock::duration left);
