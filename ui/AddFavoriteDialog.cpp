#include "ui/AddFavoriteDialog.h"

#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "core/StationTree.h"
#include "ui/DesktopActions.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace UI {

AddFavoriteDialog::AddFavoriteDialog(AddFavoriteRecord& record, QWidget* owner)
    : QDialog(owner), record_(record) {
    setObjectName(QStringLiteral("addFavoriteDialog"));
    setWindowTitle(QStringLiteral("Add station to favorites"));
    setAccessibleName(windowTitle());
    setModal(true);

    auto* form = new QFormLayout;
    const Foundation::EString noSource;
    title_ = addField("titleField", QStringLiteral("Title"), record.title);
    website_ = addField("websiteField", QStringLiteral("Website"), record.url);
    source_ = addField("sourceField", QStringLiteral("Source"),
                       record.sources.empty() ? noSource : record.sources.front());
    form->addRow(QStringLiteral("&Title"), title_);
    form->addRow(QStringLiteral("&Website"), website_);
    form->addRow(QStringLiteral("&Source"), source_);

    QDialogButtonBox* buttons = addOkCancelButtons(*this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QLineEdit* AddFavoriteDialog::addField(const char* name, const QString& label,
                                       const Foundation::EString& text) {
    auto* field = new QLineEdit(toQString(text), this);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(label);
    field->setMinimumWidth(300);
    return field;
}

void AddFavoriteDialog::accept() {
    const QString title = title_->text().left(kFieldLength);
    const QString website = website_->text().left(kFieldLength);
    const QString source = source_->text().left(kFieldLength);
    if (title.isEmpty() || source.isEmpty()) {
        showMessageBox(this, QStringLiteral("Warning"),
                       QStringLiteral("The fields Title and Source must not be left blank."),
                       QMessageBox::Warning);
        return;
    }
    record_.title = fromQString(title);
    record_.url = fromQString(website);
    record_.sources = {fromQString(source)};
    QDialog::accept();
}

bool editFavorite(AddFavoriteRecord& record, QWidget* owner) {
    AddFavoriteDialog dialog(record, owner);
    dialog.adjustSize();
    centerOnScreen(dialog);
    return dialog.exec() == QDialog::Accepted;
}

bool addCurrentStationToFavorites(KestrovaCore& core, QWidget* owner) {
    const MetaManager& meta = MetaManager::instance();
    AddFavoriteRecord record{meta.stationTitle(), meta.stationUrl(), {meta.currentSource()}};
    if (!editFavorite(record, owner)) {
        return false;
    }
    addToFavorites(core, record, owner);
    return true;
}

void addToFavorites(KestrovaCore& core, const AddFavoriteRecord& record, QWidget* owner,
                    const Foundation::EString& directoryUuid) {
    auto node = std::make_unique<StationNode>();
    node->title = record.title;
    node->url = record.url;
    node->sources = record.sources;
    node->directoryUuid = directoryUuid;
    core.favorites().addStation(std::move(node), nullptr);
    // The menu shows the favorite even when the file cannot be written.
    Foundation::EString failure;
    if (!core.saveFavorites(failure)) {
        const QString caption =
            toQString(core.language().getString(u"Main/Message/KestrovaWarning"));
        static_cast<void>(showPopup(core.sharedSettings(), owner, caption, toQString(failure),
                                    QMessageBox::Warning));
    }
}

} // namespace UI
