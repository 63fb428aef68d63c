#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>

namespace Foundation {
class EConfig;
}

namespace UI {

// The About box's thirteen quotations in `language`'s words, in their fixed
// order ("Dialogs/About/Quotation01" to "13").
[[nodiscard]] QStringList aboutQuotations(const Foundation::EConfig& language);
// The quotation for a box opened at `seconds` since the epoch: a generator
// seeded with the time, its next number modulo 13.
[[nodiscard]] int quotationNumber(std::int64_t seconds);

// The About box: the program's picture, its web address, the banner with
// the credits, a quotation chosen afresh each time it opens, the address of
// the station directory the presets come from (Directory::webPage) and OK.
// Both addresses open when clicked.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    AboutDialog(QWidget* owner, const QString& directoryPage, const Foundation::EConfig& language);
};

// Runs the box modally, centred on the screen.
void showAbout(QWidget* owner, const QString& directoryPage, const Foundation::EConfig& language);

} // namespace UI
