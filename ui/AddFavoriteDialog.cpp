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

AddFavoriteDialog::AddFavoriteDialog(AddFavoriteRecord& record, const Foundation::EConfig& language,
                                     QWidget* owner)
    : QDialog(owner), record_(record), language_(language) {
    setObjectName(QStringLiteral("addFavoriteDialog"));
    setWindowTitle(uiText(language, u"Dialogs/AddFavorite/Title"));
    setAccessibleName(windowTitle());
    setModal(true);

    auto* form = new QFormLayout;
    const Foundation::EString noSource;
    const QString titleLabel = uiText(language, u"Dialogs/AddFavorite/TitleField");
    const QString websiteLabel = uiText(language, u"Dialogs/AddFavorite/WebsiteField");
    const QString sourceLabel = uiText(language, u"Dialogs/AddFavorite/SourceField");
    title_ = addField("titleField", withoutMnemonics(titleLabel), record.title);
    website_ = addField("websiteField", withoutMnemonics(websiteLabel), record.url);
    source_ = addField("sourceField", withoutMnemonics(sourceLabel),
                       record.sources.empty() ? noSource : record.sources.front());
    form->addRow(titleLabel, title_);
    form->addRow(websiteLabel, website_);
    form->addRow(sourceLabel, source_);

    QDialogButtonBox* buttons = addOkCancelButtons(*this, language);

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
        showMessageBox(this, uiText(language_, u"Main/Message/KestrovaWarning"),
                       uiText(language_, u"Dialogs/AddFavorite/Blank"), QMessageBox::Warning);
        return;
    }
    record_.title = fromQString(title);
    record_.url = fromQString(website);
    record_.sources = {fromQString(source)};
    QDialog::accept();
}

bool editFavorite(AddFavoriteRecord& record, const Foundation::EConfig& language, QWidget* owner) {
    AddFavoriteDialog dialog(record, language, owner);
    dialog.adjustSize();
    centerOnScreen(dialog);
    return dialog.exec() == QDialog::Accepted;
}

bool addCurrentStationToFavorites(KestrovaCore& core, QWidget* owner) {
    const MetaManager& meta = MetaManager::instance();
    AddFavoriteRecord record{meta.stationTitle(), meta.stationUrl(), {meta.currentSource()}};
    if (!editFavorite(record, core.language(), owner)) {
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
