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

QPushButton* namedButton(QDialogButtonBox& buttons, QDialogButtonBox::StandardButton which,
                         const char* objectName) {
    QPushButton* button = buttons.button(which);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(button->text().remove(QLatin1Char('&')));
    return button;
}

} // namespace

PreferencesSheet::~PreferencesSheet() {
    delete dialog_.data();
}

QDialog* PreferencesSheet::prepare(QWidget* owner, const SharedSettings& settings,
                                   const Player::OutputDeviceList& devices) {
    delete dialog_.data();
    owner_ = owner;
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
    dialog->setWindowTitle(QStringLiteral("Kestrova Preferences"));
    dialog->setAccessibleName(dialog->windowTitle());
    dialog->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);

    PageContext context;
    context.working = &workingSettings_;
    context.changed = [this] { pageChanged(); };
    auto* pages = new QTabWidget(dialog);
    pages->setObjectName(QStringLiteral("preferencePages"));
    pages->setAccessibleName(QStringLiteral("Pages"));
    pages->addTab(buildGeneralPage(context, pages), QStringLiteral("General"));
    pages->addTab(buildMorePage(context, pages), QStringLiteral("More"));
    pages->addTab(buildRecordingPage(context, pages), QStringLiteral("Recording"));
    pages->addTab(buildEncodingPage(context, pages), QStringLiteral("Encoding"));
    pages->addTab(buildAdvancedPage(context, devices_, pages), QStringLiteral("Advanced"));
    pages->setCurrentIndex(0);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, dialog);
    buttons->setObjectName(QStringLiteral("sheetButtons"));
    namedButton(*buttons, QDialogButtonBox::Ok, "okButton");
    namedButton(*buttons, QDialogButtonBox::Cancel, "cancelButton");
    applyButton_ = namedButton(*buttons, QDialogButtonBox::Apply, "applyButton");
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

    dialog->adjustSize();
    if (!centred_) {
        centerOnScreen(*dialog);
        centred_ = true;
    }
    dialog->show();
    return dialog;
}

void PreferencesSheet::open(QWidget* owner, const SharedSettings& settings,
                            const Player::OutputDeviceList& devices) {
    // The sheet blocks only its owner: the tray menu can ask again while it
    // is open, and a new sheet would throw away the open one's changes.
    if (QDialog* shown = dialog_.data(); shown != nullptr && shown->isVisible()) {
        shown->raise();
        shown->activateWindow();
        return;
    }
    QPointer<QDialog> dialog = prepare(owner, settings, devices);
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
}

} // namespace UI
