#pragma once

#include "foundation/EString.h"

namespace Foundation {

// The folder that holds the program's data files. The core sets it once at
// start-up (portable folder or the user's configuration folder), before any
// other thread runs; until then it is the executable's own folder.
void setProgramFolder(const EString& folder);
[[nodiscard]] EString programFolder();

// Stored paths use "\\" or "/" between folders; this gives the platform form.
[[nodiscard]] EString nativePath(const EString& path);

// A relative path is taken inside the program folder; a result that names an
// existing folder ends in a separator.
[[nodiscard]] EString resolveProgramPath(const EString& path);

} // namespace Foundation
