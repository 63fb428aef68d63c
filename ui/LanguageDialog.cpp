#include "ui/LanguageDialog.h"

#include "core/LanguageList.h"
#include "ui/DesktopActions.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace UI {

LanguageDialog::LanguageDialog(const LanguageList& languages, QWidget* owner,
                               const Foundation::EConfig& language)
    : QDialog(owner) {
    setObjectName(QStringLiteral("languageDialog"));
    setWindowTitle(uiText(language, u"Dialogs/Language/Title"));
    setAccessibleName(windowTitle());
    setModal(true);

    // The language files break lines with CR LF; a label wants LF alone.
    auto* greeting = new QLabel(uiText(language, u"Dialogs/Language/Greeting")
                                    .replace(QLatin1String("\r\n"), QLatin1String("\n")),
                                this);
    greeting->setObjectName(QStringLiteral("greetingText"));
    greeting->setAccessibleName(uiText(language, u"Dialogs/Language/GreetingName"));

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("languageList"));
    list_->setAccessibleName(uiText(language, u"Dialogs/Language/List"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < languages.count(); ++i) {
        list_->addItem(toQString(languages.nameAt(i)));
    }
    const QList<QListWidgetItem*> english =
        list_->findItems(QStringLiteral("English"), Qt::MatchExactly | Qt::MatchCaseSensitive);
    list_->setCurrentRow(english.isEmpty() ? -1 : list_->row(english.first()));
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);

    QDialogButtonBox* buttons =
        addOkCancelButtons(*this, language, uiText(language, u"Dialogs/Language/UseDefault"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(greeting);
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

int LanguageDialog::selectedIndex() const {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->row(selected.first());
}

int chooseLanguage(const LanguageList& languages, QWidget* owner,
                   const Foundation::EConfig& language) {
    LanguageDialog dialog(languages, owner, language);
    dialog.adjustSize();
    centerOnScreen(dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedIndex() : -1;
}

} // namespace UI
