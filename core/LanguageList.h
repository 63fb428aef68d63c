#pragma once

#include "foundation/EString.h"

#include <vector>

// The installed language files, as offered by the language menu and the
// first-start language choice. The list is built on the user-interface thread
// and read only there; it has no lock.
class LanguageList {
public:
    // Folders that hold language files, searched in this order: the program
    // folder's "languages/" first, then the install's shipped one. A file in
    // an earlier folder hides a file of the same name in a later folder, so a
    // user's own copy of a shipped translation wins.
    explicit LanguageList(Foundation::EStringList folders);

    // Lists every "lang.*.xml" file of the folders again, sorted by file name.
    // A missing or unreadable folder contributes nothing.
    void rescan();

    [[nodiscard]] int count() const;
    // Both give the empty text for an index outside the list.
    [[nodiscard]] Foundation::EString nameAt(int index) const;
    [[nodiscard]] Foundation::EString pathAt(int index) const;
    // The first entry whose path equals the argument ignoring case, or -1.
    [[nodiscard]] int indexOfPath(const Foundation::EString& path) const;

    // "lang.english.xml" gives "English": the sixth character upper-cased,
    // the "lang." prefix and the ".xml" suffix dropped. Empty when the name
    // leaves nothing between prefix and suffix.
    [[nodiscard]] static Foundation::EString displayNameOf(const Foundation::EString& fileName);

private:
    struct Entry {
        Foundation::EString path; // absolute
        Foundation::EString name; // for display
    };

    Foundation::EStringList folders_;
    std::vector<Entry> entries_;
};
