#pragma once

#include "settings/SharedSettings.h"

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace UI {

// Opens a web address or a file with the desktop's handler (xdg-open through
// QDesktopServices); never through a shell.
void openExternally(const QString& target);
// Replaces what openExternally does (tests record instead of opening); an
// empty function restores the desktop's handler. UI thread only.
void setExternalOpener(std::function<void(const QString&)> opener);

// Moves a top-level window to the middle of its screen.
void centerOnScreen(QWidget& window);

// A message box as the windows show them: modal to `owner` (or application
// modal without one), with the caption, text, icon and buttons given; returns
// the button chosen. Texts come translated.
QMessageBox::StandardButton showMessageBox(QWidget* owner, const QString& caption,
                                           const QString& text, QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The boxes "General/DisablePopups" suppresses: shown only when it is false.
// Read under the settings lock. Returns whether the box was shown.
bool showPopup(const SharedSettings& settings, QWidget* owner, const QString& caption,
               const QString& text, QMessageBox::Icon icon);

} // namespace UI
