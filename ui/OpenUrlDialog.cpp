#include "ui/OpenUrlDialog.h"

#include "ui/DesktopActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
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

} // namespace

QString offeredAddress(const QString& clipboardText) {
    static const std::array<QLatin1String, 4> schemes = {
        QLatin1String("http://"), QLatin1String("https://"), QLatin1String("mms://"),
        QLatin1String("rtsp://")};
    const QString text = trimLineSpace(clipboardText);
    for (const QLatin1String& scheme : schemes) {
        if (text.startsWith(scheme, Qt::CaseSensitive)) {
            return text;
        }
    }
    return {};
}

OpenUrlDialog::OpenUrlDialog(std::function<void(const QString&)> play, QWidget* owner)
    : QDialog(owner), play_(std::move(play)) {
    setObjectName(QStringLiteral("openUrlDialog"));
    setWindowTitle(QStringLiteral("Open URL"));
    setAccessibleName(windowTitle());
    setModal(true);

    field_ = new QLineEdit(offeredAddress(QGuiApplication::clipboard()->text()), this);
    field_->setObjectName(QStringLiteral("addressField"));
    field_->setAccessibleName(QStringLiteral("Address"));
    field_->setMinimumWidth(320);
    connect(field_, &QLineEdit::returnPressed, this, &OpenUrlDialog::accept);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Otherwise the dialog would make Cancel its default and Enter would
    // cancel instead of playing.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(field_, 1);
    layout->addWidget(cancel);
}

void OpenUrlDialog::accept() {
    play_(field_->text());
    QDialog::accept();
}

void openUrl(QWidget* owner, std::function<void(const QString&)> play) {
    OpenUrlDialog dialog(std::move(play), owner);
    dialog.adjustSize();
    centerOnScreen(dialog);
    dialog.exec();
}

} // namespace UI
