#include "core/LanguageList.h"

#include "foundation/ProgramPath.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

using Foundation::EString;

namespace {

constexpr const char16_t* kPrefix = u"lang.";
constexpr const char16_t* kSuffix = u".xml";
constexpr EString::size_type kPrefixLength = 5;
constexpr EString::size_type kSuffixLength = 4;

// The folder as an absolute file-system path, or an empty path when even the
// current directory cannot be determined.
std::filesystem::path absoluteFolder(const EString& folder) {
    std::error_code error;
    std::filesystem::path path =
        std::filesystem::absolute(Foundation::nativePath(folder).utf8(), error);
    if (error) {
        return {};
    }
    return path;
}

bool isLanguageFileName(const EString& name) {
    return name.length() > kPrefixLength + kSuffixLength && name.startsWith(kPrefix) &&
           name.endsWith(kSuffix);
}

struct Found {
    EString fileName;
    EString path;
};

// Appends the language files of one folder whose names were not seen in an
// earlier folder. Listing errors end the folder quietly: a language folder
// that cannot be read simply offers no languages.
void listFolder(const EString& folder, std::set<EString>& seen, std::vector<Found>& found) {
    const std::filesystem::path directory = absoluteFolder(folder);
    if (directory.empty()) {
        return;
    }
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        EString name = EString::fromUtf8(it->path().filename().string());
        std::error_code typeError;
        if (!isLanguageFileName(name) || !it->is_regular_file(typeError) || seen.contains(name)) {
            continue;
        }
        seen.insert(name);
        found.push_back({name, EString::fromUtf8(it->path().lexically_normal().string())});
    }
}

} // namespace

LanguageList::LanguageList(Foundation::EStringList folders) : folders_(std::move(folders)) {
    rescan();
}

void LanguageList::rescan() {
    entries_.clear();
    std::set<EString> seen;
    std::vector<Found> found;
    for (const EString& folder : folders_) {
        listFolder(folder, seen, found);
    }
    // Directory order is arbitrary here; by name the menu stays stable.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.fileName < b.fileName; });
    for (Found& file : found) {
        entries_.push_back({std::move(file.path), displayNameOf(file.fileName)});
    }
}

int LanguageList::count() const {
    return static_cast<int>(entries_.size());
}

EString LanguageList::nameAt(int index) const {
    if (index < 0 || index >= count()) {
        return {};
    }
    return entries_[static_cast<std::size_t>(index)].name;
}

EString LanguageList::pathAt(int index) const {
    if (index < 0 || index >= count()) {
        return {};
    }
    return entries_[static_cast<std::size_t>(index)].path;
}

int LanguageList::indexOfPath(const EString& path) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].path.compareNoCase(path) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

EString LanguageList::displayNameOf(const EString& fileName) {
    if (fileName.length() <= kPrefixLength + kSuffixLength) {
        return {};
    }
    EString name =
        fileName.substr(kPrefixLength, fileName.length() - kPrefixLength - kSuffixLength);
    std::u16string text = name.str();
    text[0] = static_cast<char16_t>(std::towupper(static_cast<std::wint_t>(text[0])));
    return EString(std::move(text));
}
