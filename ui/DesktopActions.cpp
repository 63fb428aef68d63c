#include "ui/DesktopActions.h"

#include "settings/SettingsKeys.h"
#include "ui/QtText.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

namespace UI {

namespace {

std::function<void(const QString&)>& externalOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

} // namespace

QUrl externalUrl(const QString& target) {
    const QString text = target.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    if (QDir::isAbsolutePath(text) && !text.startsWith(QLatin1String("//"))) {
        return QUrl::fromLocalFile(text);
    }
    // "host:8000/path" would parse with "host" as its scheme, so a scheme
    // counts only with "//" after it, or as one of the few that go without.
    static const QRegularExpression withScheme(
        QStringLiteral("^([a-z][a-z0-9+.-]*://|(mailto|file|about|data):)"),
        QRegularExpression::CaseInsensitiveOption);
    if (withScheme.match(text).hasMatch()) {
        return QUrl(text);
    }
    return QUrl(QStringLiteral("http://") + text);
}

void openExternally(const QString& target) {
    if (const auto& opener = externalOpener()) {
        opener(target);
        return;
    }
    const QUrl url = externalUrl(target);
    if (url.isValid()) {
        QDesktopServices::openUrl(url);
    }
}

void setExternalOpener(std::function<void(const QString&)> opener) {
    externalOpener() = std::move(opener);
}

void centerOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    window.move(area.x() + (area.width() - frame.width()) / 2,
                area.y() + (area.height() - frame.height()) / 2);
}

QDialogButtonBox* addOkCancelButtons(QDialog& dialog, const Foundation::EConfig& language,
                                     const QString& cancelText) {
    return addOkCancelButtons(
        dialog, cancelText.isEmpty() ? uiText(language, u"Dialogs/Buttons/Cancel") : cancelText,
        uiText(language, u"Dialogs/Buttons/Ok"));
}

QDialogButtonBox* addOkCancelButtons(QDialog& dialog, const QString& cancelText,
                                     const QString& okText) {
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setAccessibleName(withoutMnemonics(okText));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(cancelText, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(withoutMnemonics(cancelText));
    // accept is virtual: a dialog's own check runs.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

QMessageBox::StandardButton showMessageBox(QWidget* owner, const QString& caption,
                                           const QString& text, QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, owner);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setAccessibleName(caption);
    // Stream and server texts end up here: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    const int result = box.exec();
    const QMessageBox::StandardButton chosen = box.standardButton(box.clickedButton());
    return chosen != QMessageBox::NoButton ? chosen
                                           : static_cast<QMessageBox::StandardButton>(result);
}

bool showPopup(const SharedSettings& settings, QWidget* owner, const QString& caption,
               const QString& text, QMessageBox::Icon icon) {
    if (settings.getBool(Keys::DisablePopups)) {
        return false;
    }
    showMessageBox(owner, caption, text, icon, QMessageBox::Ok);
    return true;
}

} // namespace UI
