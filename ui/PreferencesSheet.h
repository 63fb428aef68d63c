#pragma once

#include "foundation/EConfig.h"
#include "player/PlayerTypes.h"
#include "settings/SharedSettings.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace UI {

// The preferences: five pages that edit a working copy of the settings
// store, kept beside the original it was taken from. The sheet is dirty while
// a key of the working copy differs from the original, so changing a value
// back clears it. Apply and OK write only those keys into the store, after
// the objects put their live state there (the player's volume, the
// recorder's single-song mode), and post SettingsApplied to the owner (the
// main window re-reads every setting and saves the file): whatever the
// media keys, the player or the update checks wrote while the sheet was open
// stays. Cancel forgets what changed since the last Apply. One object for
// the program's life, owned by UI::Core; each opening builds the dialog anew
// from a fresh copy, in the language of the moment, and an Apply that
// switches the language re-texts the open sheet. UI thread only.
class PreferencesSheet {
public:
    PreferencesSheet() = default;
    ~PreferencesSheet();
    PreferencesSheet(const PreferencesSheet&) = delete;
    PreferencesSheet& operator=(const PreferencesSheet&) = delete;

    // Copies the store, builds the dialog over `owner` with the General page
    // in front, centres it and shows it window-modal; returns at once. The
    // dialog stays until it is closed (and is deleted at the next prepare or
    // with the sheet). `devices` are the player's output devices under its
    // numbers for them. `language` is the program's language store, which
    // must outlive the sheet.
    QDialog* prepare(QWidget* owner, const SharedSettings& settings,
                     const Foundation::EConfig& language, const Player::OutputDeviceList& devices);
    // prepare, then runs the dialog modally until OK or Cancel. While a
    // sheet is open, brings that one to the front instead.
    void open(QWidget* owner, const SharedSettings& settings, const Foundation::EConfig& language,
              const Player::OutputDeviceList& devices);

    // Sets every text of the open sheet from the language store as it is now.
    void retranslate();

    // What Apply and OK do: nothing unless something changed since the last
    // apply; else the store gets the changed keys and the owner is told.
    void applyPreferences();

    [[nodiscard]] const Foundation::EConfig& workingSettings() const { return workingSettings_; }
    [[nodiscard]] bool isDirty() const { return dirty_; }
    // The keys whose working value differs from the original, with that value.
    [[nodiscard]] std::vector<std::pair<Foundation::EString, Foundation::EConfigEntry>>
    changedEntries() const;
    [[nodiscard]] QDialog* dialog() const { return dialog_; }

private:
    void pageChanged();

    Foundation::EConfig workingSettings_;
    Foundation::EConfig originalSettings_;   // the store as it was at opening or the last Apply
    std::optional<SharedSettings> settings_; // the real store, set at each opening
    Player::OutputDeviceList devices_;
    const Foundation::EConfig* language_ = nullptr; // the core's, set at each opening
    QPointer<QWidget> owner_;
    bool dirty_ = false;
    bool centred_ = false;
    // Parented to the owner, so it may go with it; QPointer notices.
    QPointer<QDialog> dialog_;
    QPointer<QPushButton> applyButton_;
};

} // namespace UI
