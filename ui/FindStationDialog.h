#pragma once

#include "core/StationDirectory.h"

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KestrovaCore;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace UI {

class DirectoryWorker;
class LinkLabel;
class MainWindow;
class PlayerController;

// "Find Station": searches the public station directory by name, tag and
// country, lists the hits, plays one or adds it to the favorites. Not modal;
// the main window has at most one (showFindStation).
//
// The searches run on a DirectoryWorker; their results come back to the UI
// thread as queued calls on this dialog, tagged with the search's
// generation, so that the result of a replaced search is dropped and one
// that arrives after the dialog is gone dies with its pending events. Typing
// starts a new search after a short pause (Enter at once) and cancels the one
// under way; hiding the dialog cancels it, and destroying it cancels it
// before the worker thread is joined. The popular tags and countries fill the
// filters' lists from a second worker when the dialog opens; typing works
// without them.
//
// Threads: UI thread, but for the workers' jobs, which only post.
class FindStationDialog : public QDialog {
    Q_OBJECT

public:
    // The pause after the last key before a search starts.
    static constexpr int kTypingPauseMs = 300;
    // Hits asked of the directory for one search.
    static constexpr int kResultLimit = 100;

    FindStationDialog(MainWindow& window, KestrovaCore& core);
    ~FindStationDialog() override;

    // The query the fields make now.
    [[nodiscard]] Directory::SearchQuery query() const;
    // Starts a search for the fields now, cancelling the one under way.
    void search();
    // The selected hit played as a station from the directory, or added to
    // the favorites after the Add dialog.
    void playSelected();
    void addSelectedToFavorites();
    [[nodiscard]] bool isSearching() const { return searchGeneration_ != 0; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The text under `key` in the core's language.
    [[nodiscard]] QString text(const char16_t* key) const;
    void buildWidgets();
    void loadCategories();
    void searchFinished(std::uint64_t generation, bool found,
                        const std::vector<Directory::Station>& stations, const std::string& error);
    void categoriesLoaded(const std::vector<Directory::Category>& tags,
                          const std::vector<Directory::Category>& countries);
    void showStations();
    void selectionChanged();
    [[nodiscard]] const Directory::Station* selected() const;
    void setBusy(bool busy);

    MainWindow& window_;
    KestrovaCore& core_;
    QLineEdit* nameField_ = nullptr;
    QComboBox* tagFilter_ = nullptr;
    QComboBox* countryFilter_ = nullptr;
    QTreeWidget* results_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* status_ = nullptr;
    LinkLabel* homepage_ = nullptr;
    QPushButton* playButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QTimer typingPause_;

    std::vector<Directory::Station> stations_; // the hits shown, by the items' index
    std::uint64_t searchGeneration_ = 0;       // the search under way, 0 when none
    // Last, so that they go first: their jobs post to this dialog, which must
    // outlive them.
    std::unique_ptr<DirectoryWorker> categoryWorker_;
    std::unique_ptr<DirectoryWorker> searchWorker_;
};

// Opens the main window's Find Station dialog, or brings the open one to
// the front.
void showFindStation(MainWindow& window, KestrovaCore& core);

// Plays a directory station as the presets play theirs: the stream the
// directory resolved, then the address the station entered, under the
// station's name and home page, with one click for the directory once it
// plays.
void playDirectoryStation(PlayerController& controller, const Directory::Station& station);

} // namespace UI
