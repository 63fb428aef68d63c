#include "ui/OpenUrlDialog.h"

#include "foundation/TextPattern.h"
#include "ui/DesktopActions.h"
#include "ui/QtText.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>
#include <array>

namespace UI {

namespace {

bool isLineSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Only these four: QString::trimmed would also take form feeds and
// Unicode spaces.
QString trimLineSpace(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isLineSpace(text[first])) {
        ++first;
    }
    while (end > first && isLineSpace(text[end - 1])) {
        --end;
    }
    return text.mid(first, end - first);
}

const std::array<QLatin1String, 4> kSchemes = {QLatin1String("http://"), QLatin1String("https://"),
                                               QLatin1String("mms://"), QLatin1String("rtsp://")};

// The scheme `text` begins with, or an empty one.
QLatin1String schemeOf(const QString& text, Qt::CaseSensitivity sensitivity) {
    for (const QLatin1String& scheme : kSchemes) {
        if (text.startsWith(scheme, sensitivity)) {
            return scheme;
        }
    }
    return {};
}

// The longest typed text shown back in the message.
constexpr int kShownTextLength = 80;

} // namespace

QString offeredAddress(const QString& clipboardText) {
    const QString text = trimLineSpace(clipboardText);
    return schemeOf(text, Qt::CaseSensitive).isEmpty() ? QString() : text;
}

QString typedAddress(const QString& text) {
    const QString address = trimLineSpace(text);
    const QLatin1String scheme = schemeOf(address, Qt::CaseInsensitive);
    if (scheme.isEmpty()) {
        if (address.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
            const QString path = QUrl(address).toLocalFile();
            return QFileInfo(path).isFile() ? path : QString();
        }
        if (address.startsWith(QLatin1Char('/'))) {
            return QFileInfo(address).isFile() ? address : QString();
        }
        static const QRegularExpression kBareHost(
            QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+(:\\d+)?(/\\S*)?$"));
        return kBareHost.match(address).hasMatch() ? QStringLiteral("http://") + address
                                                   : QString();
    }
    if (address.size() == scheme.size()) {
        return {};
    }
    // "http:///x" or "http:// x" names no host.
    const QChar first = address.at(scheme.size());
    if (first == u'/' || isLineSpace(first)) {
        return {};
    }
    return address;
}

OpenUrlDialog::OpenUrlDialog(const Foundation::EConfig& language,
                             std::function<void(const QString&)> play, QWidget* owner)
    : QDialog(owner), language_(language), play_(std::move(play)) {
    setObjectName(QStringLiteral("openUrlDialog"));
    setWindowTitle(uiText(language, u"Dialogs/OpenUrl/Title"));
    setAccessibleName(windowTitle());
    setModal(true);

    // Only an address from the clipboard: any other text there (a sentence
    // copied from a web page) is not what the user wants to play.
    field_ = new QLineEdit(offeredAddress(QGuiApplication::clipboard()->text()), this);
    field_->setObjectName(QStringLiteral("addressField"));
    field_->setAccessibleName(uiText(language, u"Dialogs/OpenUrl/Field"));
    field_->setMinimumWidth(320);
    auto* prompt = new QLabel(uiText(language, u"Dialogs/OpenUrl/Prompt"), this);
    prompt->setObjectName(QStringLiteral("addressPrompt"));
    prompt->setBuddy(field_);

    auto* buttons = new QDialogButtonBox(this);
    open_ =
        buttons->addButton(uiText(language, u"Dialogs/Buttons/Open"), QDialogButtonBox::AcceptRole);
    open_->setObjectName(QStringLiteral("openButton"));
    open_->setAccessibleName(withoutMnemonics(open_->text()));
    open_->setDefault(true);
    open_->setEnabled(!field_->text().isEmpty());
    QPushButton* cancel = buttons->addButton(uiText(language, u"Dialogs/Buttons/Cancel"),
                                             QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    connect(buttons, &QDialogButtonBox::accepted, this, &OpenUrlDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { open_->setEnabled(!text.isEmpty()); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(field_);
    layout->addWidget(buttons);
    field_->setFocus();
}

void OpenUrlDialog::accept() {
    if (field_->text().isEmpty()) {
        return;
    }
    const QString address = typedAddress(field_->text());
    if (address.isEmpty()) {
        QString shown = field_->text().simplified();
        if (shown.size() > kShownTextLength) {
            shown = shown.left(kShownTextLength) + QStringLiteral("...");
        }
        const Foundation::EString message = Foundation::fillText(
            language_.getString(u"Dialogs/OpenUrl/NotAnAddress"), fromQString(shown));
        showMessageBox(this, windowTitle(), toQString(message), QMessageBox::Warning);
        field_->setFocus();
        field_->selectAll();
        return;
    }
    play_(address);
    QDialog::accept();
}

void openUrl(QWidget* owner, const Foundation::EConfig& language,
             std::function<void(const QString&)> play) {
    OpenUrlDialog dialog(language, std::move(play), owner);
    dialog.adjustSize();
    centerOnScreen(dialog);
    dialog.exec();
}

} // namespace UI
