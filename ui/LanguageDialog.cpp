#include "ui/LanguageDialog.h"

#include "core/LanguageList.h"
#include "ui/DesktopActions.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace UI {

LanguageDialog::LanguageDialog(const LanguageList& languages, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("languageDialog"));
    // Fixed texts: no language is chosen yet to translate them.
    setWindowTitle(QStringLiteral("Welcome to Kestrova Radio"));
    setAccessibleName(windowTitle());
    setModal(true);

    auto* greeting = new QLabel(
        QStringLiteral("Welcome to Kestrova Radio!\nPlease choose your preferred language."), this);
    greeting->setObjectName(QStringLiteral("greetingText"));
    greeting->setAccessibleName(QStringLiteral("Greeting"));

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("languageList"));
    list_->setAccessibleName(QStringLiteral("Languages"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < languages.count(); ++i) {
        list_->addItem(toQString(languages.nameAt(i)));
    }
    const QList<QListWidgetItem*> english =
        list_->findItems(QStringLiteral("English"), Qt::MatchExactly | Qt::MatchCaseSensitive);
    list_->setCurrentRow(english.isEmpty() ? -1 : list_->row(english.first()));
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);

    QDialogButtonBox* buttons = addOkCancelButtons(*this, QStringLiteral("Cancel (use default)"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(greeting);
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

int LanguageDialog::selectedIndex() const {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->row(selected.first());
}

int chooseLanguage(const LanguageList& languages, QWidget* owner) {
    LanguageDialog dialog(languages, owner);
    dialog.adjustSize();
    centerOnScreen(dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedIndex() : -1;
}

} // namespace UI
