#pragma once

#include "foundation/EString.h"

#include <QStringList>

namespace UI {

// Splits a command line as the program reads its arguments: a double quote
// opens a token that the next one closes (an empty pair gives an empty token),
// spaces end unquoted tokens, unquoted tokens of one character are skipped.
// Tokens keep their characters (no unescaping, no trimming). With
// dropFirst, the first token (the program's own path) is removed.
[[nodiscard]] Foundation::EStringList splitCommandLine(const Foundation::EString& text,
                                                       bool dropFirst);

// The process's arguments joined into one command line, each quoted, so that
// splitCommandLine gives them back (a Linux program receives them split).
[[nodiscard]] Foundation::EString joinArguments(const QStringList& arguments);

} // namespace UI
