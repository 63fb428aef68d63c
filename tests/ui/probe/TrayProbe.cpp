// A program with nothing but the tray icon, for the tests that watch it
// register on a private session bus: adds the icon with the tip given as
// its argument, prints whether a tray host is there, and ends when the host
// goes away (or after 30 seconds, whatever happens).
#include "ui/ProgramIcons.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString tip = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    UI::TrayIcon tray;
    tray.setIcon(UI::programIcon(UI::ProgramIcon::Normal));
    tray.setTrayTexts(tip, QString(), QString());
    tray.trayAdd();
    std::printf("available=%d\n", tray.isAvailable() ? 1 : 0);
    std::fflush(stdout);
    QObject::connect(&tray, &UI::TrayIcon::hostChanged, &application, [](bool available) {
        if (!available) {
            QCoreApplication::exit(0);
        }
    });
    QTimer::singleShot(30000, &application, [] { QCoreApplication::exit(3); });
    return QApplication::exec();
}
