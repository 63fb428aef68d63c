#pragma once

#include "core/LanguageDefaults.h"

#include <QDialog>

namespace Foundation {
class EConfig;
}
class LanguageList;
class QListWidget;

namespace UI {

// The first-start language choice: the installed languages in a list,
// "English" chosen when present. exec() returns Accepted with selectedIndex()
// set, or Rejected. Its texts are `language`'s; at the first start no
// language is chosen yet, so they are the built-in English ones.
class LanguageDialog : public QDialog {
    Q_OBJECT

public:
    LanguageDialog(const LanguageList& languages, QWidget* owner,
                   const Foundation::EConfig& language = defaultLanguage());
    // The chosen entry of the list, or -1.
    [[nodiscard]] int selectedIndex() const;

private:
    QListWidget* list_ = nullptr;
};

// Runs the dialog modally; the index chosen, or -1 when it was cancelled.
[[nodiscard]] int chooseLanguage(const LanguageList& languages, QWidget* owner,
                                 const Foundation::EConfig& language = defaultLanguage());

} // namespace UI
