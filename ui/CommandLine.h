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

// The process's arguments joined into one command line, so that
// splitCommandLine treats them as on a platform that passes one line (a Linux
// program receives them split): empty arguments and those with a space are
// quoted, the others written as they are, so a one-character argument is
// still skipped. A double quote inside an argument has no escape: it closes
// or opens a quoted part there, and that argument comes back in pieces.
[[nodiscard]] Foundation::EString joinArguments(const QStringList& arguments);

} // namespace UI
