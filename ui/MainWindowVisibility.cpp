// Where the main window is: shown, in the tray or minimised, and the docked
// log window and the keys and mouse on its surface.
#include "core/KestrovaCore.h"
#include "player/ControlInterface.h"
#include "settings/SettingsKeys.h"
#include "ui/DesktopActions.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowLayout.h"
#include "ui/MenuCommands.h"
#include "ui/TrayIcon.h"
#include "ui/TrayPresenter.h"
#include "ui/UiCore.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QWindow>

namespace UI {

using Foundation::EConfig;
using Player::PlayerState;
using namespace MainWindowLayout;

// ---------------------------------------------------------------------------
// Visibility

void MainWindow::showWindow() {
    visibility_ = Visibility::Shown;
    showNormal();
    showDockedLog();
    raise();
    activateWindow();
    updateTimers();
    // Takes the tray icon away again unless it is there for good.
    visibilityChanged();
}

void MainWindow::hideToTray() {
    // A docked log window goes along and comes back with this one. While it
    // is away it is not shown: its tick, the saved session and one click on
    // Help > Log Window follow the screen.
    LogWindow& log = ui_.logWindow();
    if (logSnapped_ && log.isVisible()) {
        logWasVisible_ = true;
        log.hideLog();
    }
    // Never hide a window the user cannot get back: without a tray host
    // the window goes to the task bar instead.
    if (!tray_->icon().isAvailable()) {
        visibility_ = Visibility::Minimised;
        showMinimized();
        updateTimers();
        visibilityChanged();
        return;
    }
    visibility_ = Visibility::InTray;
    showMinimized();
    hide();
    updateTimers();
    // Adds the tray icon, the way back.
    visibilityChanged();
}

void MainWindow::visibilityChanged() {
    refreshIcon();
    // The tray menu offers to show or to hide; the menus tell the window's
    // state.
    menusChanged();
}

void MainWindow::toggleVisibility() {
    if (visibility_ != Visibility::Shown) {
        showWindow();
    } else {
        hideToTray();
    }
}

void MainWindow::restoreWindow() {
    showNormal();
    raise();
    activateWindow();
    centerOnScreen(*this);
    // The log and open dialogs too: any of them may have been left where no
    // screen shows it (another scale factor, a screen taken away). After
    // the centring, which takes a docked log along. Only windows of ours: a
    // tray icon's window belongs where the panel put it.
    LogWindow& log = ui_.logWindow();
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other->isVisible() && (other == &log || qobject_cast<QDialog*>(other) != nullptr)) {
            bringOnScreen(*other);
        }
    }
    // Activating the window counts as shown again, whatever it was.
    visibility_ = Visibility::Shown;
    visibilityChanged();
    updateTimers();
}

void MainWindow::restoreTrayIcon() {
    tray_->icon().trayRemove();
    tray_->setPresent(true);
}

void MainWindow::trayHostChanged(bool available) {
    if (closedDown_) {
        return;
    }
    if (available) {
        // A new host knows no icons: add ours to it, as after a restart of
        // the shell.
        restoreTrayIcon();
    } else if (visibility_ == Visibility::InTray) {
        // Nothing shows the way back any more.
        showWindow();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || closedDown_) {
        return;
    }
    if (isMinimized()) {
        if (visibility_ != Visibility::Shown) {
            return;
        }
        if (settings_.getBool(Keys::TrayOnMinimize)) {
            hideToTray();
        } else {
            visibility_ = Visibility::Minimised;
            updateTimers();
        }
    } else if (visibility_ != Visibility::Shown) {
        // Without a tray, the window went to the task bar and comes back
        // from there.
        visibility_ = Visibility::Shown;
        showDockedLog();
        updateTimers();
    }
}

void MainWindow::showDockedLog() {
    // Once only: a log the user closes later stays closed. One shown in the
    // meantime is where it should be already.
    LogWindow& log = ui_.logWindow();
    if (logSnapped_ && logWasVisible_ && !log.isWanted()) {
        log.showLog();
    }
    logWasVisible_ = false;
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    const QPoint now = pos();
    if (visibility_ != Visibility::Shown || now.x() < -99 || now.y() < -99) {
        return;
    }
    if (logSnapped_) {
        LogWindow& log = ui_.logWindow();
        log.moveDocked(log.getPosition() + (now - position_));
    }
    position_ = now;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closedDown_) {
        event->accept();
        return;
    }
    event->ignore();
    closeCommand();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Escape puts the window away and never ends the program: that is left
    // to the close box, File > Exit and the quit key, which ask while
    // recording.
    if (event->key() == Qt::Key_Escape) {
        if (settings_.getBool(Keys::TrayOnClose)) {
            hideToTray();
        } else {
            // The settings may send a minimised window on to the tray
            // (changeEvent).
            showMinimized();
        }
        return;
    }
    // Space comes here only when no control took it: a focused button
    // presses itself.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const bool stopped = core_.player().getState() == PlayerState::StateStopped;
        runCommand(commandNumber(stopped ? Command::Play : Command::Stop));
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::layoutStatusParts() {
    // The state's part is as wide as the longest state in this language and
    // font, and 80 pixels at the least; the address part keeps its width.
    static constexpr const char16_t* kStates[] = {
        u"Main/Status/Idling",    u"Main/Status/Downloading", u"Main/Status/Connecting",
        u"Main/Status/Buffering", u"Main/Status/Playing",     u"Main/Status/Recording",
        u"Main/Status/Aborting"};
    const QLabel& state = *statusParts_[0];
    const QFontMetrics metrics = state.fontMetrics();
    const int besideText = state.sizeHint().width() - metrics.horizontalAdvance(state.text());
    int stateEdge = kStatusEdges[0];
    for (const char16_t* key : kStates) {
        stateEdge = std::max(stateEdge,
                             besideText + metrics.horizontalAdvance(QLatin1Char(' ') + lang(key)));
    }
    // The address part gives way where the time part's text needs more
    // room than is left of the width (the sleep timer's time left).
    const QLabel& time = *statusParts_[2];
    const int timeWidth = time.text().isEmpty() ? 0 : time.sizeHint().width();
    const int addressEdge = std::max(
        stateEdge, std::min(stateEdge + kStatusEdges[1] - kStatusEdges[0], width() - timeWidth));
    const int height = statusBar()->height();
    const int edges[4] = {0, stateEdge, addressEdge, std::max(width(), addressEdge)};
    for (int part = 0; part < 3; ++part) {
        statusParts_[part]->setGeometry(edges[part], 0, edges[part + 1] - edges[part], height);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == statusBar() && event->type() == QEvent::Resize) {
        layoutStatusParts();
    }
    // A press on the window's bare surface moves the window, as a title bar
    // would; the window system does the moving.
    // The right button's release or double click opens the context menu.
    if (watched == centralWidget() && (event->type() == QEvent::MouseButtonRelease ||
                                       event->type() == QEvent::MouseButtonDblClick)) {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() == Qt::RightButton) {
            showContextMenu(click->globalPosition().toPoint());
            return true;
        }
    }
    if (watched == centralWidget() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && windowHandle() != nullptr) {
            windowHandle()->startSystemMove();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace UI
