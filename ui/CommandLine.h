#pragma once

#include "foundation/EString.h"
#include "ui/SplitCommandLine.h"

#include <QStringList>

namespace UI {

// The process's arguments joined into one command line, so that
// splitCommandLine treats them as on a platform that passes one line (a Linux
// program receives them split): empty arguments and those with a space are
// quoted, the others written as they are, so a one-character argument is
// still skipped. A double quote inside an argument has no escape: it closes
// or opens a quoted part there, and that argument comes back in pieces.
[[nodiscard]] Foundation::EString joinArguments(const QStringList& arguments);

// The desktop program's own options; every word that does not start with "--"
// is an address.
struct DesktopOptions {
    QString configDir; // --config-dir DIR: the program folder (portable layout)
    bool help = false;
    bool version = false;
    QStringList addresses;
    QString error; // why the words are wrong; empty when they are fine
};

// Reads the words after the program path (Qt's own options already taken).
[[nodiscard]] DesktopOptions parseDesktopOptions(const QStringList& words);
[[nodiscard]] const char* desktopUsage();

} // namespace UI
