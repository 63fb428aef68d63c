#include "ui/AboutDialog.h"

#include "core/KestrovaCore.h"
#include "core/SettingDefaults.h"
#include "ui/DesktopActions.h"
#include "ui/LinkLabel.h"
#include "ui/ProgramIcons.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>
#include <random>

namespace UI {

namespace {

constexpr int kPictureSize = 64;

QLabel* addText(QWidget* parent, const char* name, const QString& accessible, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(accessible);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

LinkLabel* addLink(QWidget* parent, const char* name, const QString& accessible,
                   const QString& text) {
    auto* link = new LinkLabel(parent);
    link->setObjectName(QLatin1String(name));
    link->setText(text);
    link->setAccessibleDescription(accessible);
    return link;
}

} // namespace

QStringList aboutQuotations(const Foundation::EConfig& language) {
    QStringList quotations;
    for (int number = 1; number <= 13; ++number) {
        const Foundation::EString key =
            Foundation::EString().format(u"Dialogs/About/Quotation%02d", number);
        quotations << toQString(language.getString(key));
    }
    return quotations;
}

int quotationNumber(std::int64_t seconds) {
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(seconds));
    return static_cast<int>(generator() % 13);
}

AboutDialog::AboutDialog(QWidget* owner, const QString& directoryPage,
                         const Foundation::EConfig& language)
    : QDialog(owner) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(uiText(language, u"Dialogs/About/Title"));
    setAccessibleName(windowTitle());
    setModal(true);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("programPicture"));
    picture->setAccessibleName(QStringLiteral("Kestrova Radio"));
    picture->setPixmap(programIcon(ProgramIcon::Normal)
                           .pixmap(QSize(kPictureSize, kPictureSize), devicePixelRatioF()));

    // The home page and the directory the presets come from: link labels
    // that open their own text.
    const QString home = QString::fromUtf16(Web::HomePage);
    LinkLabel* website =
        addLink(this, "websiteLink", uiText(language, u"Dialogs/About/Website"), home);
    QLabel* credits = addText(this, "creditsText", uiText(language, u"Dialogs/About/CreditsName"),
                              QString::fromUtf16(KestrovaCore::kProductBanner) + QLatin1Char('\n') +
                                  uiText(language, u"Dialogs/About/Credits"));
    const std::int64_t now = std::time(nullptr);
    QLabel* quotation =
        addText(this, "quotationText", uiText(language, u"Dialogs/About/QuotationName"),
                aboutQuotations(language).at(quotationNumber(now)));
    LinkLabel* directory =
        addLink(this, "directoryLink", uiText(language, u"Dialogs/About/Directory"), directoryPage);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(uiText(language, u"Dialogs/Buttons/Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setAccessibleName(withoutMnemonics(ok->text()));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(credits);
    texts->addWidget(website);
    texts->addSpacing(8);
    texts->addWidget(quotation);
    texts->addSpacing(8);
    texts->addWidget(directory);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

void showAbout(QWidget* owner, const QString& directoryPage, const Foundation::EConfig& language) {
    AboutDialog dialog(owner, directoryPage, language);
    dialog.adjustSize();
    centerOnScreen(dialog);
    dialog.exec();
}

} // namespace UI
