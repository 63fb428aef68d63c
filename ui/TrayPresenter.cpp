#include "ui/TrayPresenter.h"

#include "core/KestrovaCore.h"
#include "foundation/TextPattern.h"
#include "settings/SettingsKeys.h"
#include "settings/SharedSettings.h"
#include "ui/MenuKeeper.h"
#include "ui/ProgramIcons.h"
#include "ui/QtText.h"
#include "ui/TrayIcon.h"

#include <QMenu>
#include <QWidget>

namespace UI {

TrayPresenter::TrayPresenter(KestrovaCore& core, const PlayerModel& model,
                             std::function<MenuState()> readState, const CommandTarget& target)
    : core_(core), model_(model), readState_(std::move(readState)), target_(target),
      topMenus_(std::make_unique<MenuKeeper>(readState_, target_)),
      icon_(std::make_unique<TrayIcon>()) {
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("trayMenu"));
    menu_->setAccessibleName(lang(u"Dialogs/Tray/Menu"));
    for (const TopMenuBuilder build : kTrayTopMenus) {
        keptMenus_.push_back(topMenus_->addTopMenu(*menu_, build));
    }
    // A change made while the icon was away is caught up when it opens.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (menuOutOfDate_) {
            fillMenu();
        }
    });
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &TrayIcon::activated, this, &TrayPresenter::activated);
    connect(icon_.get(), &TrayIcon::hostChanged, this, &TrayPresenter::hostChanged);

    connect(&model_, &PlayerModel::nowPlayingChanged, this, &TrayPresenter::showTexts);
    connect(&model_, &PlayerModel::stateChanged, this, &TrayPresenter::showTexts);
    // The tip tells the sleep timer's minutes left, so it changes at most
    // once a minute.
    connect(&model_, &PlayerModel::sleepLeftChanged, this, [this] {
        if (sleepMinutes() != shownSleepMinutes_) {
            showTexts();
        }
    });
    connect(&model_, &PlayerModel::recordingChanged, this, &TrayPresenter::showRecorderIcon);
    connect(&model_, &PlayerModel::gaveUp, this, &TrayPresenter::announceGiveUp);
    // The menu shows Play or Stop, Mute and Record, and the sleep timer's
    // choice.
    connect(&model_, &PlayerModel::stateChanged, this, [this] { menusChanged(false); });
    connect(&model_, &PlayerModel::sleepChanged, this, [this] { menusChanged(false); });
    for (const auto changed : {&PlayerModel::mutedChanged, &PlayerModel::recordingChanged}) {
        connect(&model_, changed, this, [this] { menusChanged(false); });
    }
}

TrayPresenter::~TrayPresenter() {
    // The icon goes before the menu it was lent, the kept menus with it.
    icon_.reset();
}

QString TrayPresenter::lang(const char16_t* key) const {
    return toQString(core_.language().getString(key));
}

void TrayPresenter::setPresent(bool present) {
    if (present) {
        icon_->trayAdd();
        refreshMenu();
    } else {
        icon_->trayRemove();
    }
}

void TrayPresenter::setProgramIcon(const QIcon& icon, const QString& file) {
    customIcon_ = !file.isEmpty();
    icon_->setIcon(icon);
    icon_->setIconFile(file);
    showRecorderIcon();
}

void TrayPresenter::showRecorderIcon() {
    // A chosen icon stays as it is.
    if (closedDown_ || customIcon_) {
        return;
    }
    icon_->setIcon(
        programIcon(model_.writingFile() ? ProgramIcon::Recording : ProgramIcon::Normal));
}

void TrayPresenter::showTexts() {
    if (closedDown_) {
        return;
    }
    icon_->setBalloon(core_.sharedSettings().getBool(Keys::BalloonTooltip));
    const QString banner = QString::fromUtf16(KestrovaCore::kProductBanner);
    const QString& station = model_.stationName();
    const QString& track = model_.trackTitle();
    shownSleepMinutes_ = sleepMinutes();
    const QString sleep =
        shownSleepMinutes_ < 0
            ? QString()
            : QLatin1Char('\n') +
                  toQString(Foundation::fillNumber(
                      core_.language().getString(u"Main/Text/SleepTip"), shownSleepMinutes_));
    // The tip is short: a long title gives way to the time left.
    const auto tip = [&sleep](const QString& text) {
        const int room = TrayIcon::kTipLimit - static_cast<int>(sleep.size());
        return (room > 0 ? cutText(text, room) : QString()) + sleep;
    };
    if (!model_.sounding() || (track.isEmpty() && station.isEmpty())) {
        icon_->setTrayTexts(tip(banner), QString(), QString());
    } else if (track.isEmpty()) {
        icon_->setTrayTexts(tip(station), banner, station);
    } else if (station.isEmpty()) {
        icon_->setTrayTexts(tip(track), banner, track);
    } else {
        icon_->setTrayTexts(tip(track), station, track);
    }
}

int TrayPresenter::sleepMinutes() const {
    // Minutes begun count whole: "1 min" until the fade.
    const int left = model_.sleepLeft();
    return left < 0 ? -1 : (left + 59) / 60;
}

void TrayPresenter::announceGiveUp(const PlayerModel::GiveUp& giveUp) {
    // Every give-up reaches the desktop, as the balloons do: the window may
    // be in the tray and popups are off by default.
    if (closedDown_) {
        return;
    }
    icon_->setBalloon(core_.sharedSettings().getBool(Keys::BalloonTooltip));
    icon_->announce(
        lang(giveUp.connection ? u"Main/Message/ConnectionFailure" : u"Main/Message/KestrovaError"),
        giveUp.everySourceFailed ? giveUp.lastFailure + QLatin1Char('\n') + giveUp.message
                                 : giveUp.message);
}

void TrayPresenter::menusChanged(bool all) {
    menuOutOfDate_ = true;
    if (all) {
        topMenus_->invalidateAll();
    } else {
        topMenus_->invalidate();
    }
    refreshMenu();
}

void TrayPresenter::refreshMenu() {
    // The desktop may read the exported menu at any time, not only when it
    // opens it: kept current while the icon is shown. Not torn down under
    // the user's pointer (a tray that shows our own QMenu).
    if (menuOutOfDate_ && icon_->isShown() && !menu_->isVisible()) {
        fillMenu();
    }
}

void TrayPresenter::fillMenu() {
    menuOutOfDate_ = false;
    const MenuState state = readState_();
    topMenus_->update(state);
    auto content =
        std::unique_ptr<QMenu>(buildTrayMenu(state, target_, nullptr, [this](QMenu& menu) {
            for (QMenu* kept : keptMenus_) {
                menu.addMenu(kept);
            }
        }));
    menu_->clear();
    menu_->addActions(content->actions());
    menu_->setDefaultAction(content->defaultAction());
    if (content_ != nullptr) {
        content_.release()->deleteLater();
    }
    content_ = std::move(content);
}

void TrayPresenter::closeDown() {
    closedDown_ = true;
    icon_->trayRemove();
}

} // namespace UI
