// The command-line splitter on its own, without Qt, so that the fuzzer links
// it without the desktop program.
#pragma once

#include "foundation/EString.h"

namespace UI {

// Splits a command line as the program reads its arguments: a double quote
// opens a token that the next one closes (an empty pair gives an empty token),
// spaces end unquoted tokens, unquoted tokens of one character are skipped.
// Tokens keep their characters (no unescaping, no trimming). With
// dropFirst, the first token (the program's own path) is removed.
[[nodiscard]] Foundation::EStringList splitCommandLine(const Foundation::EString& text,
                                                       bool dropFirst);

} // namespace UI
