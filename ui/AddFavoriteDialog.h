#pragma once

#include "foundation/EConfig.h"
#include "foundation/EString.h"

#include <QDialog>

class KestrovaCore;
class QLineEdit;

namespace UI {

// What the Add dialog edits: filled from the current station, read back
// after OK. The dialog shows and writes only the first source.
struct AddFavoriteRecord {
    Foundation::EString title;
    Foundation::EString url;
    Foundation::EStringList sources;
};

// "Add station to favorites": Title, Website and Source. OK refuses an empty
// title or source with a warning box and stays open; otherwise it writes the
// fields into the record (the source list becomes the one source, as
// typed) and ends Accepted.
class AddFavoriteDialog : public QDialog {
    Q_OBJECT

public:
    // Longest text each field gives back.
    static constexpr int kFieldLength = 512;

    // `language` gives the texts and must outlive the dialog.
    AddFavoriteDialog(AddFavoriteRecord& record, const Foundation::EConfig& language,
                      QWidget* owner);

    void accept() override;

private:
    QLineEdit* addField(const char* name, const QString& label, const Foundation::EString& text);

    AddFavoriteRecord& record_;
    const Foundation::EConfig& language_;
    QLineEdit* title_ = nullptr;
    QLineEdit* website_ = nullptr;
    QLineEdit* source_ = nullptr;
};

// Runs the dialog modally, centred on the screen; true after OK.
[[nodiscard]] bool editFavorite(AddFavoriteRecord& record, const Foundation::EConfig& language,
                                QWidget* owner);

// The Favorites menu's Add: the current station as the MetaManager has it
// (no stand-ins), edited in the dialog, then added at the top level of the
// favorites and saved. True when a favorite was added (the menus then need
// rebuilding). UI thread.
bool addCurrentStationToFavorites(KestrovaCore& core, QWidget* owner);

// Adds the station at the top level of the favorites and saves them; a file
// that cannot be written keeps it in memory, still marked modified, and the
// failure is told in the log and, unless popups are off, in a box over
// `owner`. directoryUuid is the station directory's identifier, if it came
// from there. UI thread.
void addToFavorites(KestrovaCore& core, const AddFavoriteRecord& record, QWidget* owner,
                    const Foundation::EString& directoryUuid = {});

} // namespace UI
