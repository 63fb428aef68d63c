#include "core/SleepTimer.h"

#include "foundation/ETimerQueue.h"
#include "player/ControlInterface.h"

#include <algorithm>
#include <cstdio>

using namespace std::chrono;
using Foundation::ETimerQueue;

SleepTimer::SleepTimer(Player::ControlInterface& thePlayer, Now theNow, Driving theDriving)
    : player(thePlayer), now(std::move(theNow)), driving(theDriving) {}

SleepTimer::~SleepTimer() {
    {
        std::lock_guard guard(lock);
        // A tick already waiting for the lock must not add a timer again.
        destroying = true;
        if (runningTimer != 0) {
            ETimerQueue::instance().removeTimer(this, runningTimer);
            runningTimer = 0;
        }
    }
    if (driving == Driving::TimerQueue) {
        ETimerQueue::instance().waitForCallbacks(this);
    }
}

void SleepTimer::set(seconds length) {
    length = std::max(length, seconds(1));
    {
        std::lock_guard guard(lock);
        if (fadeRunning) {
            restoreVolumeLocked();
        }
        const Clock::time_point at = now();
        counting = true;
        fadeRunning = false;
        setLength = length;
        deadline = at + length;
        driveLocked(at);
    }
    tell({{SleepTimerObserver::Event::Set, length}});
}

void SleepTimer::cancel(Cancel how) {
    seconds was{0};
    {
        std::lock_guard guard(lock);
        if (!counting) {
            return;
        }
        was = setLength;
        if (fadeRunning) {
            if (how == Cancel::Off) {
                restoreVolumeLocked();
            } else {
                // Loud again only once the stop has ended the sound.
                restorePending = true;
                restoreBy = now() + kRestoreLimit;
            }
        }
        counting = false;
        fadeRunning = false;
        setLength = seconds(0);
        driveLocked(now());
    }
    tell({{SleepTimerObserver::Event::Cancelled, was}});
}

bool SleepTimer::isSet() const {
    std::lock_guard guard(lock);
    return counting;
}

seconds SleepTimer::length() const {
    std::lock_guard guard(lock);
    return setLength;
}

SleepTimer::Clock::duration SleepTimer::remaining() const {
    std::lock_guard guard(lock);
    if (!counting || fadeRunning) {
        return Clock::duration::zero();
    }
    return std::max(deadline - now(), Clock::duration::zero());
}

bool SleepTimer::fading() const {
    std::lock_guard guard(lock);
    return fadeRunning;
}

void SleepTimer::addObserver(SleepTimerObserver* observer) {
    std::lock_guard guard(observersLock);
    observers.push_back(observer);
}

void SleepTimer::removeObserver(SleepTimerObserver* observer) {
    std::lock_guard guard(observersLock);
    std::erase(observers, observer);
}

void SleepTimer::onTimer(int /*id*/) {
    tick();
}

void SleepTimer::tick() {
    std::vector<Told> told;
    {
        std::lock_guard guard(lock);
        const Clock::time_point at = now();
        if (restorePending) {
            // Stopped, or playing again after a new Play: either way the
            // faded stream is gone.
            const Player::PlayerState state = player.getState();
            const bool sounding = state == Player::StatePlaying || state == Player::StateBuffering;
            if (!sounding || at >= restoreBy) {
                restorePending = false;
                if (!player.isMuted()) {
                    player.setVolume(fadeFrom);
                }
            }
        }
        if (counting && !fadeRunning && at >= deadline) {
            fadeRunning = true;
            fadeStart = at;
            fadeFrom = player.getVolume();
        }
        if (fadeRunning) {
            const Clock::duration faded = at - fadeStart;
            if (faded >= kFadeLength) {
                if (!player.isMuted()) {
                    player.setVolume(0.0);
                }
                player.stop();
                told.push_back({SleepTimerObserver::Event::Stopped, setLength});
                counting = false;
                fadeRunning = false;
                setLength = seconds(0);
                restorePending = true;
                restoreBy = at + kRestoreLimit;
            } else if (!player.isMuted()) {
                const double left = 1.0 - duration<double>(faded) / kFadeLength;
                player.setVolume(fadeFrom * left);
            }
        }
        driveLocked(at);
    }
    tell(told);
}

void SleepTimer::restoreVolumeLocked() {
    restorePending = false;
    if (!player.isMuted()) {
        player.setVolume(fadeFrom);
    }
}

void SleepTimer::driveLocked(Clock::time_point at) {
    if (driving != Driving::TimerQueue || destroying) {
        return;
    }
    // A tick a second while the end is far; every fade step from the last
    // second on, so the fade begins on time.
    int wanted = 0;
    if (fadeRunning || restorePending || (counting && deadline - at <= seconds(1))) {
        wanted = Fine;
    } else if (counting) {
        wanted = Coarse;
    }
    if (wanted == runningTimer) {
        return;
    }
    ETimerQueue& queue = ETimerQueue::instance();
    if (runningTimer != 0) {
        queue.removeTimer(this, runningTimer);
    }
    runningTimer = wanted;
    if (wanted != 0) {
        const auto interval = wanted == Fine ? kFadeStep : milliseconds(1000);
        queue.addTimer(this, wanted, static_cast<int>(interval.count()),
                       ETimerQueue::Repeat::Periodic);
    }
}

void SleepTimer::tell(const std::vector<Told>& events) {
    if (events.empty()) {
        return;
    }
    std::lock_guard guard(observersLock);
    for (const Told& event : events) {
        for (SleepTimerObserver* observer : observers) {
            observer->sleepTimerEvent(event.event, event.length);
        }
    }
}

Foundation::EString sleepTimeText(SleepTimer::Clock::duration left) {
    const auto whole = ceil<seconds>(std::max(left, SleepTimer::Clock::duration::zero())).count();
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 % 60;
    const long long secs = whole % 60;
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
    }
    return Foundation::EString::fromUtf8(text);
}
