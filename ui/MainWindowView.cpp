// What the main window shows of the player model: the buttons, the texts,
// the status bar, the slider and the timers of the meter and the clock, and
// the window's size for its captions.
#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "core/SleepTimer.h"
#include "foundation/TextPattern.h"
#include "player/ControlInterface.h"
#include "settings/SettingsKeys.h"
#include "settings/SharedSettings.h"
#include "ui/DesktopActions.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowLayout.h"
#include "ui/MeterDriver.h"
#include "ui/NowPlayingTexts.h"
#include "ui/PeakMeter.h"
#include "ui/QtText.h"

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

namespace UI {

using Player::PlayerState;
using namespace MainWindowLayout;

namespace {

// A link to the station's directory page stands out from a plain web site,
// which takes the theme's link colour.
const QColor kDirectoryLinkColour(200, 50, 0);

// The caption without its mnemonic marker, for screen readers.
QString accessibleCaption(const QString& caption) {
    QString plain = caption;
    return plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

} // namespace

void MainWindow::showState() {
    if (closedDown_) {
        return;
    }
    const PlayerState state = model_.state();
    const bool trying = state == Player::StateRetrievingPlaylist ||
                        state == Player::StateConnecting || model_.sounding();
    playButton_->setEnabled(state == Player::StateStopped);
    stopButton_->setEnabled(trying);
    muteButton_->setEnabled(true);
    updateTimers();
    refreshButtons();
    if (model_.sounding()) {
        refreshTime();
    }
}

void MainWindow::showActivity() {
    static constexpr std::pair<PlayerModel::Activity, const char16_t*> kTexts[] = {
        {PlayerModel::Activity::Idle, u"Main/Status/Idling"},
        {PlayerModel::Activity::Downloading, u"Main/Status/Downloading"},
        {PlayerModel::Activity::Connecting, u"Main/Status/Connecting"},
        {PlayerModel::Activity::Buffering, u"Main/Status/Buffering"},
        {PlayerModel::Activity::Playing, u"Main/Status/Playing"},
        {PlayerModel::Activity::Recording, u"Main/Status/Recording"},
        {PlayerModel::Activity::Stopping, u"Main/Status/Aborting"},
    };
    for (const auto& [activity, key] : kTexts) {
        if (activity == model_.activity()) {
            setStatus(0, QLatin1Char(' ') + lang(key));
        }
    }
    // A failure, shown while idle, is set off like the state; an address
    // fills the part.
    const QString& detail = model_.detail();
    const bool failure = model_.activity() == PlayerModel::Activity::Idle && !detail.isEmpty();
    setStatus(1, failure ? QLatin1Char(' ') + detail : detail);
}

void MainWindow::showNowPlaying() {
    // Labels without a buddy show "&" as it is, so the texts go in plain.
    stationLine_->setText(model_.stationTitle());
    if (websiteLine_->text() != model_.website()) {
        websiteLine_->setText(model_.website());
        const QString& page = model_.directoryPage();
        websiteLine_->setAddress(page);
        if (page.isEmpty()) {
            websiteLine_->usePaletteColours();
        } else {
            websiteLine_->setLinkColour(kDirectoryLinkColour);
        }
        websiteLine_->adjustSize();
    }
    // A station without a web address shows no link, and Tab skips the
    // empty line.
    websiteLine_->setFocusPolicy(model_.website().isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    titleLine_->setText(model_.trackText());
    const QString banner = QString::fromUtf16(KestrovaCore::kProductBanner);
    if (!model_.sounding()) {
        setWindowTitle(banner);
    } else {
        setWindowTitle(model_.trackTitle().isEmpty() ? model_.stationTitle() : model_.trackTitle());
    }
}

void MainWindow::showGiveUp(const PlayerModel::GiveUp& giveUp) {
    if (closedDown_ || !giveUp.everySourceFailed) {
        return;
    }
    static_cast<void>(showPopup(settings_, this, lang(u"Main/Message/ConnectionFailure"),
                                giveUp.lastFailure + QStringLiteral("\n\n") + giveUp.message,
                                QMessageBox::Warning));
}

void MainWindow::refreshButtons() {
    previousButton_->setEnabled(model_.canGoPrevious());
    nextButton_->setEnabled(model_.canGoNext());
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

    const QString recText =
        lang(model_.recordingSwitchedOn() ? u"Main/Buttons/RecOn" : u"Main/Buttons/RecOff");
    if (!model_.sounding() || model_.recordingActive()) {
        recordButton_->setEnabled(true);
        recordButton_->setText(recText);
    } else {
        recordButton_->setEnabled(false);
        recordButton_->setText(lang(u"Main/Buttons/RecOff"));
    }
    muteButton_->setText(lang(model_.muted() ? u"Main/Buttons/MuteOn" : u"Main/Buttons/MuteOff"));

    // Role names for screen readers ("<" and ">" say little), the captions
    // for the rest.
    previousButton_->setAccessibleName(QStringLiteral("Previous"));
    nextButton_->setAccessibleName(QStringLiteral("Next"));
    for (QPushButton* button : {playButton_, stopButton_, recordButton_, muteButton_}) {
        button->setAccessibleName(accessibleCaption(button->text()));
    }
}

void MainWindow::setStatus(int part, const QString& text) {
    // The clock asks twice a second; the part repaints only when its text
    // changed.
    QLabel& label = *statusParts_[part];
    if (label.text() == text) {
        return;
    }
    const bool resized = label.text().size() != text.size();
    label.setText(text);
    // The time part may need more room with the sleep timer's time left.
    if (part == 2 && resized) {
        layoutStatusParts();
    }
}

void MainWindow::refreshTime() {
    const int sleepLeft = model_.sleepLeft();
    const QString sleep =
        sleepLeft < 0
            ? QString()
            : toQString(Foundation::fillText(language_.getString(u"Main/Status/SleepIn"),
                                             sleepTimeText(std::chrono::seconds(sleepLeft))));
    if (model_.state() == Player::StatePlaying) {
        QString text = QStringLiteral(" %1 (%2)")
                           .arg(trackTimeText(MetaManager::instance()),
                                progressText(MetaManager::instance(), core_.player()));
        if (!sleep.isEmpty()) {
            text += QStringLiteral(" - ") + sleep;
        }
        setStatus(2, text);
    } else if (!sleep.isEmpty() || showingSleep_) {
        // Stopped, the part shows only the time left, and nothing once the
        // timer has gone.
        setStatus(2, sleep.isEmpty() ? QString() : QLatin1Char(' ') + sleep);
    }
    showingSleep_ = !sleep.isEmpty();
}

void MainWindow::updateTimers() {
    if (model_.state() == Player::StateStopped || visibility_ != Visibility::Shown) {
        peakMeter_->setOn(false);
        meterDriver_->stop();
        statusTimer_.stop();
        peakMeter_->update();
        return;
    }
    if (!statusTimer_.isActive()) {
        statusTimer_.start();
    }
    if (settings_.getBool(Keys::PeakEnabled)) {
        if (!meterDriver_->isRunning()) {
            peakMeter_->setOn(true);
            meterDriver_->start();
        }
    } else {
        peakMeter_->setOn(false);
        meterDriver_->stop();
        peakMeter_->update();
    }
}

void MainWindow::shareMeterWake() {
    // While the bars move the meter wakes every frame: the clock's refresh,
    // due within a frame, comes along instead of waking the thread again.
    constexpr int kShareMs = 20;
    if (statusTimer_.isActive() && statusTimer_.remainingTime() <= kShareMs) {
        statusTimer_.start();
        refreshTime();
    }
}

void MainWindow::showVolume(double volume) {
    if (meterFollowsVolume_) {
        meterDriver_->wake();
    }
    const QSignalBlocker quiet(volumeSlider_);
    volumeSlider_->setValue(kVolumeSteps - static_cast<int>(std::lround(volume * kVolumeSteps)));
}

void MainWindow::fitToContents() {
    ensurePolished();
    layout()->activate();
    // 380 wide for the compact look, wider only where a language's captions
    // or menu titles would be cut: the buttons' row and the menu bar decide,
    // never a station's or a track's text. The row's buttons share its width
    // equally, so the longest caption sets every button's width.
    const QPushButton* const buttons[] = {previousButton_, playButton_,   stopButton_,
                                          nextButton_,     recordButton_, muteButton_};
    int buttonsWidth = 0;
    int longestCaption = 0;
    for (const QPushButton* button : buttons) {
        buttonsWidth += button->width();
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        longestCaption =
            std::max(longestCaption,
                     button->fontMetrics().horizontalAdvance(accessibleCaption(button->text())) +
                         2 * margin);
    }
    const int besideButtons = width() - buttonsWidth;
    const int wanted =
        std::max({kWidth, besideButtons + longestCaption * static_cast<int>(std::size(buttons)),
                  menuBar()->sizeHint().width()});
    // The smallest width that cuts nothing; the user may widen the window.
    // One at its smallest keeps the compact look through a change of
    // language or font, and grows or shrinks with the new minimum.
    const bool compact = width() <= minimumWidth();
    setMinimumWidth(wanted);
    setMaximumWidth(QWIDGETSIZE_MAX);
    if (compact || width() < wanted) {
        resize(wanted, height());
    }
    layout()->activate();
    // At least 218 high, and never so low that the texts are squeezed (an
    // explicit minimum replaces the one the layout would keep).
    setMinimumHeight(std::max(kMinimumHeight, minimumSizeHint().height()));
    if (height() < minimumHeight()) {
        resize(width(), minimumHeight());
    } // A language's state texts may need a wider first status part.
    layoutStatusParts();
}

} // namespace UI
