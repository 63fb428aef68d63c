#include "ui/SleepDialog.h"

#include "ui/DesktopActions.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace UI {

SleepDialog::SleepDialog(const Foundation::EConfig& language, int minutes, QWidget* owner)
    : QDialog(owner) {
    setObjectName(QStringLiteral("sleepDialog"));
    setWindowTitle(uiText(language, u"Dialogs/Sleep/Title"));
    setAccessibleName(windowTitle());
    setModal(true);

    minutes_ = new QSpinBox(this);
    minutes_->setObjectName(QStringLiteral("sleepMinutes"));
    minutes_->setRange(1, kMostMinutes);
    minutes_->setValue(std::clamp(minutes, 1, kMostMinutes));
    auto* prompt = new QLabel(uiText(language, u"Dialogs/Sleep/Minutes"), this);
    prompt->setObjectName(QStringLiteral("sleepPrompt"));
    prompt->setBuddy(minutes_);
    minutes_->setAccessibleName(withoutMnemonics(prompt->text()));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(uiText(language, u"Dialogs/Buttons/Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setAccessibleName(withoutMnemonics(ok->text()));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(uiText(language, u"Dialogs/Buttons/Cancel"),
                                             QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(minutes_);
    layout->addWidget(buttons);
    minutes_->setFocus();
    minutes_->selectAll();
}

int SleepDialog::minutes() const {
    return minutes_->value();
}

std::optional<int> askSleepMinutes(QWidget* owner, const Foundation::EConfig& language,
                                   int minutes) {
    SleepDialog dialog(language, minutes, owner);
    dialog.adjustSize();
    centerOnScreen(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.minutes();
}

} // namespace UI
