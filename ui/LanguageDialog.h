#pragma once

#include <QDialog>

class LanguageList;
class QListWidget;

namespace UI {

// The first-start language choice: the installed languages in a list,
// "English" chosen when present. exec() returns Accepted with selectedIndex()
// set, or Rejected.
class LanguageDialog : public QDialog {
    Q_OBJECT

public:
    LanguageDialog(const LanguageList& languages, QWidget* owner);
    // The chosen entry of the list, or -1.
    [[nodiscard]] int selectedIndex() const;

private:
    QListWidget* list_ = nullptr;
};

// Runs the dialog modally; the index chosen, or -1 when it was cancelled.
[[nodiscard]] int chooseLanguage(const LanguageList& languages, QWidget* owner);

} // namespace UI
