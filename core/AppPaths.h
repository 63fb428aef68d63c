#pragma once

#include "foundation/EString.h"

// Where the program's files live. A portable install (the executable's folder
// holds "kestrova.xml" or a file named "portable", or --config-dir) keeps
// everything in one folder; otherwise the user's configuration folder holds
// the user's files, and the shipped language files and plug-ins are found in
// the install's data and library folders as well. The install folder is never
// written to.
namespace AppPaths {

// Chooses and creates the program folder and hands it to resolveProgramPath.
// Called once at start-up, before the core exists. An empty override picks
// the portable folder or the user's configuration folder.
void configure(const Foundation::EString& configDirOverride);

[[nodiscard]] Foundation::EString executableFolder();
// The install's shared data ("languages/"), module and plug-in folders. The
// build tree has the same layout, so a program run from it finds its modules.
[[nodiscard]] Foundation::EString installDataFolder();
[[nodiscard]] Foundation::EString installModuleFolder();
[[nodiscard]] Foundation::EString installPluginFolder();
// The folders that hold language files: the program folder's "languages"
// first, so a user's own copy of a shipped translation wins.
[[nodiscard]] Foundation::EStringList languageFolders();

// A stored relative path ("languages/lang.english.xml"; older settings
// separate folders with "\\") resolved in the program folder, or in the
// install's data folder when only that has it.
[[nodiscard]] Foundation::EString findDataFile(const Foundation::EString& path);

// The user's music folder plus "Kestrova Radio", or "saved" in the program
// folder when there is none. Always absolute.
[[nodiscard]] Foundation::EString defaultRecordingFolder();

// Moves an existing, non-empty file that could not be read out of the way
// ("name.bad", "name.bad.2", ...) so that the next save cannot destroy what
// the user had. Returns the new name, or empty when nothing was moved.
[[nodiscard]] Foundation::EString setAsideUnreadable(const Foundation::EString& path);

} // namespace AppPaths
