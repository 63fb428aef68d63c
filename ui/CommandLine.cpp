#include "ui/CommandLine.h"

#include "ui/QtText.h"

namespace UI {

Foundation::EString joinArguments(const QStringList& arguments) {
    // Only arguments that need it are quoted: a one-character argument must
    // stay unquoted so that it is skipped as on a platform that passes one
    // line. A double quote inside an argument cannot be written in this
    // syntax; it is passed through and ends or opens a quoted part there.
    QString line;
    for (const QString& argument : arguments) {
        if (!line.isEmpty()) {
            line += QLatin1Char(' ');
        }
        if (argument.isEmpty() || argument.contains(QLatin1Char(' '))) {
            line += QLatin1Char('"') + argument + QLatin1Char('"');
        } else {
            line += argument;
        }
    }
    return fromQString(line);
}

DesktopOptions parseDesktopOptions(const QStringList& words) {
    DesktopOptions options;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (!word.startsWith(QLatin1String("--"))) {
            options.addresses.push_back(word);
        } else if (word == QLatin1String("--config-dir")) {
            if (i + 1 >= words.size() || words[i + 1].isEmpty()) {
                options.error = QStringLiteral("--config-dir needs a folder");
                return options;
            }
            options.configDir = words[++i];
        } else if (word == QLatin1String("--help")) {
            options.help = true;
        } else if (word == QLatin1String("--version")) {
            options.version = true;
        } else {
            options.error = QStringLiteral("unknown option ") + word;
            return options;
        }
    }
    return options;
}

const char* desktopUsage() {
    return "Usage: kestrova [options] [address ...]\n"
           "Plays stream and playlist addresses; a running Kestrova Radio of the same\n"
           "program folder plays them instead.\n"
           "\n"
           "  --config-dir DIR    keep settings and data in DIR (portable layout)\n"
           "  --version           print the program's name and version, then exit\n"
           "  --help              show this text\n";
}

} // namespace UI
