#include "ui/AboutDialog.h"

#include "core/KestrovaCore.h"
#include "core/SettingDefaults.h"
#include "ui/DesktopActions.h"
#include "ui/LinkLabel.h"
#include "ui/ProgramIcons.h"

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

const QStringList& aboutQuotations() {
    static const QStringList quotations = {
        QStringLiteral("\"Static is just the universe humming along.\""),
        QStringLiteral("\"I tuned in for one song. That was three hours ago.\""),
        QStringLiteral("\"Our DJ never takes a day off. Mostly because it is a playlist.\""),
        QStringLiteral("\"Buffering builds character.\""),
        QStringLiteral("\"The best station is the one you forgot you were listening to.\""),
        QStringLiteral("\"Volume up for the chorus. Volume down when the boss walks by.\""),
        QStringLiteral("\"Somewhere, a radio is playing your song. Might as well be this one.\""),
        QStringLiteral("\"Headphones on, world off.\""),
        QStringLiteral("\"No antenna was bent in the making of this program.\""),
        QStringLiteral("\"Talk radio: like a dinner party where nobody passes the salt.\""),
        QStringLiteral("\"Every stream is live somewhere, even at 3 a.m.\""),
        QStringLiteral("\"Press Record now, thank yourself later.\""),
        QStringLiteral("\"Keep calm and change the station.\""),
    };
    return quotations;
}

int quotationNumber(std::int64_t seconds) {
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(seconds));
    return static_cast<int>(generator() % 13);
}

AboutDialog::AboutDialog(QWidget* owner, const QString& directoryPage) : QDialog(owner) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About Kestrova Radio"));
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
    LinkLabel* website = addLink(this, "websiteLink", QStringLiteral("Web site"), home);
    QLabel* credits =
        addText(this, "creditsText", QStringLiteral("Credits"),
                QString::fromUtf16(KestrovaCore::kProductBanner) + QLatin1Char('\n') +
                    QStringLiteral("Made by the Kestrova Radio team for everyone who listens."));
    const std::int64_t now = std::time(nullptr);
    QLabel* quotation = addText(this, "quotationText", QStringLiteral("Quotation"),
                                aboutQuotations().at(quotationNumber(now)));
    LinkLabel* directory =
        addLink(this, "directoryLink", QStringLiteral("Station directory"), directoryPage);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setAccessibleName(QStringLiteral("OK"));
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

void showAbout(QWidget* owner, const QString& directoryPage) {
    AboutDialog dialog(owner, directoryPage);
    dialog.adjustSize();
    centerOnScreen(dialog);
    dialog.exec();
}

} // namespace UI
