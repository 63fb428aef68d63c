#include "ui/PreferencesSheet.h"

#include "ui/DesktopActions.h"
#include "ui/PreferencesPages.h"
#include "ui/WindowEvents.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace UI {

using Foundation::EConfig;

namespace {

// Qt's standard buttons, with our texts: Qt's own stay English without a
// translation of Qt loaded.
QPushButton* namedButton(QDialogButtonBox& buttons, QDialogButtonBox::StandardButton which,
                         const char* objectName, const char16_t* textKey) {
    QPushButton* button = buttons.button(which);
    button->setObjectName(QLatin1String(objectName));
    setPreferenceTextKey(*button, textKey);
    return button;
}

} // namespace

PreferencesSheet::~PreferencesSheet() {
    delete dialog_.data();
}

QDialog* PreferencesSheet::prepare(QWidget* owner, const SharedSettings& settings,
                                   const Foundation::EConfig& language,
                                   const Player::OutputDeviceList& devices) {
    delete dialog_.data();
    owner_ = owner;
    language_ = &language;
    settings_.emplace(settings);
    devices_ = devices;
    // The objects put what they hold into the store first (the volume, the
    // window's place), so that the pages show it.
    workingSettings_ = settings.write([](EConfig& store) {
        store.writeAll();
        return store;
    });
    originalSettings_ = workingSettings_;
    dirty_ = false;
    centred_ = false;

    auto* dialog = new QDialog(owner);
    dialog_ = dialog;
    dialog->setObjectName(QStringLiteral("preferencesSheet"));
    setPreferenceTextKey(*dialog, u"Preferences/Sheet/Title");
    dialog->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);

    PageContext context;
    context.working = &workingSettings_;
    context.changed = [this] { pageChanged(); };
    context.language = language_;
    auto* pages = new QTabWidget(dialog);
    pages->setObjectName(QStringLiteral("preferencePages"));
    setPreferenceTextKey(*pages, u"Preferences/Sheet/Pages");
    // A tab's title is its page's text, set with all the others below.
    for (QWidget* page : {buildGeneralPage(context, pages), buildMorePage(context, pages),
                          buildRecordingPage(context, pages), buildEncodingPage(context, pages),
                          buildAdvancedPage(context, devices_, pages)}) {
        pages->addTab(page, QString());
    }
    pages->setCurrentIndex(0);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, dialog);
    buttons->setObjectName(QStringLiteral("sheetButtons"));
    namedButton(*buttons, QDialogButtonBox::Ok, "okButton", u"Preferences/Sheet/OK");
    namedButton(*buttons, QDialogButtonBox::Cancel, "cancelButton", u"Preferences/Sheet/Cancel");
    applyButton_ =
        namedButton(*buttons, QDialogButtonBox::Apply, "applyButton", u"Preferences/Sheet/Apply");
    applyButton_->setEnabled(false);
    QObject::connect(applyButton_, &QPushButton::clicked, dialog, [this] { applyPreferences(); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog] {
        applyPreferences();
        dialog->accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(pages);
    layout->addWidget(buttons);
    retranslate();

    dialog->adjustSize();
    if (!centred_) {
        centerOnScreen(*dialog);
        centred_ = true;
    }
    dialog->show();
    return dialog;
}

void PreferencesSheet::open(QWidget* owner, const SharedSettings& settings,
                            const Foundation::EConfig& language,
                            const Player::OutputDeviceList& devices) {
    // The sheet blocks only its owner: the tray menu can ask again while it
    // is open, and a new sheet would throw away the open one's changes.
    if (QDialog* shown = dialog_.data(); shown != nullptr && shown->isVisible()) {
        shown->raise();
        shown->activateWindow();
        return;
    }
    QPointer<QDialog> dialog = prepare(owner, settings, language, devices);
    dialog->exec();
    // Gone already when the owner went during exec.
    delete dialog.data();
}

std::vector<std::pair<Foundation::EString, Foundation::EConfigEntry>>
PreferencesSheet::changedEntries() const {
    std::vector<std::pair<Foundation::EString, Foundation::EConfigEntry>> changed;
    const auto& original = originalSettings_.entries();
    for (const auto& [key, entry] : workingSettings_.entries()) {
        const auto before = original.find(key);
        if (before == original.end() || !(before->second == entry)) {
            changed.emplace_back(key, entry);
        }
    }
    return changed;
}

void PreferencesSheet::retranslate() {
    if (dialog_ && language_ != nullptr) {
        applyPreferenceTexts(*dialog_, *language_);
    }
}

void PreferencesSheet::pageChanged() {
    dirty_ = !changedEntries().empty();
    if (applyButton_) {
        applyButton_->setEnabled(dirty_);
    }
}

void PreferencesSheet::applyPreferences() {
    if (!dirty_ || !settings_) {
        return;
    }
    dirty_ = false;
    const auto changed = changedEntries();
    settings_->write([&changed](EConfig& store) {
        // The objects' live state first, so that re-reading the store after
        // this does not take back what they hold.
        store.writeAll();
        for (const auto& [key, entry] : changed) {
            store.setValue(key, entry.type, entry.value);
        }
    });
    originalSettings_ = workingSettings_;
    if (applyButton_) {
        applyButton_->setEnabled(false);
    }
    if (owner_) {
        QCoreApplication::postEvent(owner_, new WindowEvent(WindowEventId::SettingsApplied, 0));
    }
    // The owner loads a newly chosen language file when it re-reads the
    // settings; posted after its event, this finds the new texts in place.
    if (dialog_) {
        QMetaObject::invokeMethod(
            dialog_, [this] { retranslate(); }, Qt::QueuedConnection);
    }
}

} // namespace UI
