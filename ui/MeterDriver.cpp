#include "ui/MeterDriver.h"

#include "player/ControlInterface.h"
#include "ui/PeakMeter.h"

#include <QEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <sys/eventfd.h>
#include <unistd.h>

namespace UI {

namespace {

using Clock = MeterPacer::Clock;

bool movedByAStep(int before, int now) {
    const auto channels = [](int packed) {
        const auto bits = static_cast<std::uint32_t>(packed);
        return std::pair<int, int>(static_cast<int>(bits & 0xFFFFu), static_cast<int>(bits >> 16));
    };
    const auto [beforeLeft, beforeRight] = channels(before);
    const auto [nowLeft, nowRight] = channels(now);
    return std::abs(nowLeft - beforeLeft) >= MeterDriver::kDoorbellStep ||
           std::abs(nowRight - beforeRight) >= MeterDriver::kDoorbellStep;
}

} // namespace

MeterDriver::MeterDriver(PeakMeter& meter, Player::ControlInterface& player, QObject* parent)
    : QObject(parent), meter_(meter), player_(player) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MeterDriver::onWake);
    connect(&obscured_, &ObscuredWatch::obscuredChanged, this, [this](bool obscured) {
        if (!obscured) {
            wake();
        }
    });
    doorbellFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (doorbellFd_ >= 0) {
        doorbell_ = new QSocketNotifier(doorbellFd_, QSocketNotifier::Read, this);
        connect(doorbell_, &QSocketNotifier::activated, this, [this] {
            std::uint64_t rings = 0;
            static_cast<void>(::read(doorbellFd_, &rings, sizeof rings));
            onWake();
        });
    }
}

MeterDriver::~MeterDriver() {
    stop();
    delete doorbell_;
    if (doorbellFd_ >= 0) {
        ::close(doorbellFd_);
    }
}

void MeterDriver::start() {
    if (running_) {
        return;
    }
    running_ = true;
    const Clock::time_point now = Clock::now();
    pacer_.start(now);
    takeLevel();
    frame_ = framePeriod();
    lastPaint_ = now - frame_;
    // Without a doorbell the meter still works, waking each tick at rest.
    if (doorbellFd_ >= 0) {
        player_.setLevelWatcher(this, kDoorbellStep);
    }
    watchWindow();
    schedule(now);
}

void MeterDriver::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    timer_.stop();
    armed_ = false;
    // Once this returns the device thread no longer calls levelMoved.
    player_.setLevelWatcher(nullptr, 0);
    if (watchedWindow_ != nullptr) {
        watchedWindow_->removeEventFilter(this);
        watchedWindow_ = nullptr;
    }
}

void MeterDriver::setFollowsVolume(bool follows) {
    if (followsVolume_ != follows) {
        followsVolume_ = follows;
        wake();
    }
}

void MeterDriver::wake() {
    if (running_) {
        timer_.start(0);
    }
}

void MeterDriver::levelMoved() noexcept {
    if (armed_.exchange(false, std::memory_order_acq_rel)) {
        const std::uint64_t one = 1;
        // A non-blocking eventfd: the write never waits.
        static_cast<void>(::write(doorbellFd_, &one, sizeof one));
    }
}

void MeterDriver::onWake() {
    if (!running_) {
        return;
    }
    ++wakeUps_;
    armed_.store(false, std::memory_order_relaxed);
    const Clock::time_point now = Clock::now();
    if (!canBeSeen()) {
        rest();
        return;
    }
    pacer_.catchUp(now);
    takeLevel();
    if (meter_.showLevels(pacer_.levels())) {
        lastPaint_ = now;
    }
    emit woke();
    schedule(now);
}

void MeterDriver::takeLevel() {
    levelInEffect_ = player_.getLevel();
    pacer_.setLevel(levelInEffect_, followsVolume_ ? player_.getVolume() : 1.0);
}

void MeterDriver::schedule(Clock::time_point now) {
    const std::optional<Clock::time_point> change = pacer_.nextChange();
    Clock::duration wait = Clock::duration::max();
    if (change) {
        wait = std::max(*change, lastPaint_ + frame_) - now;
    }
    if (doorbellFd_ < 0) {
        wait = std::min(wait, Clock::duration(MeterPacer::kTick));
    }
    // The next wake takes whatever level holds then. Only when it is more
    // than a frame away could a new level wait too long to show: then the
    // sound path rings as soon as the level moves. While the bars move frame
    // by frame the doorbell stays quiet; each frame reads the level anyway.
    const Clock::duration frame = std::max<Clock::duration>(MeterPacer::kTick, frame_);
    if (wait > frame + std::chrono::milliseconds(1) && doorbellFd_ >= 0) {
        armed_.store(true, std::memory_order_release);
        // It may have moved between the read and the arming, unheard.
        if (movedByAStep(levelInEffect_, player_.getLevel()) && armed_.exchange(false)) {
            wait = std::chrono::milliseconds(0);
        }
    }
    if (wait == Clock::duration::max()) {
        timer_.stop();
        meter_.settle();
        return;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Clock::duration{}));
    timer_.start(static_cast<int>(ms.count()));
}

void MeterDriver::rest() {
    // Nobody can see the bars: no timer and no doorbell until the window is
    // exposed again, which catches up every tick in between.
    timer_.stop();
    armed_ = false;
}

bool MeterDriver::canBeSeen() const {
    if (!meter_.isVisible()) {
        return false;
    }
    const QWidget* top = meter_.window();
    const QWindow* handle = top->windowHandle();
    return handle != nullptr && handle->isExposed() && !top->isMinimized() &&
           !obscured_.isObscured();
}

MeterPacer::Clock::duration MeterDriver::framePeriod() const {
    // Where the platform knows no rate it reports 60 Hz; a rate beyond what
    // a tick can show changes nothing.
    const QScreen* screen = meter_.screen();
    const double rate = std::clamp(screen != nullptr ? screen->refreshRate() : 60.0, 24.0, 240.0);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

void MeterDriver::watchWindow() {
    QWindow* handle = meter_.window()->windowHandle();
    if (handle == watchedWindow_) {
        return;
    }
    if (watchedWindow_ != nullptr) {
        watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = handle;
    if (handle != nullptr) {
        handle->installEventFilter(this);
        obscured_.watch(*meter_.window());
    }
}

bool MeterDriver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Expose && running_) {
        meter_.settle();
        wake();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace UI
