#pragma once

#include "foundation/EConfig.h"
#include "settings/SharedSettings.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace UI {

// Opens a web address or a file with the desktop's handler (xdg-open through
// QDesktopServices); never through a shell.
void openExternally(const QString& target);
// Replaces what openExternally does (tests record instead of opening); an
// empty function restores the desktop's handler. UI thread only.
void setExternalOpener(std::function<void(const QString&)> opener);
// What openExternally hands the desktop for a target: an absolute local path
// as a file address, an address without a scheme ("www.example.com/radio")
// as http, anything else as it is.
[[nodiscard]] QUrl externalUrl(const QString& target);

// Moves a top-level window to the middle of the available area of its
// screen.
void centerOnScreen(QWidget& window);

// The OK and Cancel buttons of a small dialog, named for tests and screen
// readers: OK is the default and goes through the dialog's own accept, so a
// dialog that checks its fields first keeps doing so.
QDialogButtonBox* addOkCancelButtons(QDialog& dialog,
                                     const QString& cancelText = QStringLiteral("Cancel"),
                                     const QString& okText = QStringLiteral("OK"));
// The same in `language`'s words ("Dialogs/Buttons/..."); `cancelText`, when
// given, replaces the Cancel button's.
QDialogButtonBox* addOkCancelButtons(QDialog& dialog, const Foundation::EConfig& language,
                                     const QString& cancelText = QString());

// A message box as the windows show them: modal to `owner` (or application
// modal without one), with the caption, text, icon and buttons given; returns
// the button chosen. Texts come translated and are shown as plain text. UI
// thread only.
//
// Tests answer a box before the call that shows it, with a timer that finds
// it as the active modal widget (QApplication::activeModalWidget()) and
// clicks a button: UiTests::answerNextMessageBox in
// tests/ui/MessageBoxDriver.h.
QMessageBox::StandardButton showMessageBox(QWidget* owner, const QString& caption,
                                           const QString& text, QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The boxes "General/DisablePopups" suppresses: shown only when it is false.
// Read under the settings lock. Returns whether the box was shown.
bool showPopup(const SharedSettings& settings, QWidget* owner, const QString& caption,
               const QString& text, QMessageBox::Icon icon);

} // namespace UI
