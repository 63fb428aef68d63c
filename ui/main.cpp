// kestrova: the desktop program. One running program per user and program
// folder: a later start hands its addresses to the running one and exits.

#include "core/AppPaths.h"
#include "core/KestrovaCore.h"
#include "foundation/ProgramPath.h"
#include "ui/CommandLine.h"
#include "ui/MainWindow.h"
#include "ui/QtText.h"
#include "ui/SingleInstance.h"
#include "ui/UiCore.h"
#include "version/KestrovaVersion.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// SDL keeps a per-thread error buffer for threads it did not create (our
// player's worker) and never frees it, nor does libpulse free all it keeps;
// leak checks in sanitizer builds are about our code.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libpulse.so\n";
}

namespace {

// The write end of the stop pipe: the signal handler may only write to it.
int stopWriter = -1;
// Set on the UI thread when a stop signal was read.
bool stopSignalled = false;

void onStopSignal(int /*signal*/) {
    const int saved = errno;
    const char stop = 1;
    static_cast<void>(write(stopWriter, &stop, 1));
    errno = saved;
}

// SIGINT and SIGTERM end the event loop as the Exit command does, so the
// shut-down steps run: settings saved, recording closed. The handler only
// writes a byte; the loop reads it on the UI thread.
void quitOnStopSignals(QObject* owner) {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return; // the signals keep their default action
    }
    stopWriter = ends[0];
    fcntl(stopWriter, F_SETFL, fcntl(stopWriter, F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(ends[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [reader = ends[1]] {
        char stop = 0;
        static_cast<void>(read(reader, &stop, 1));
        stopSignalled = true;
        // Not quit(): a window may turn that down, a signal is not asked.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

Foundation::EStringList toEStrings(const QStringList& texts) {
    Foundation::EStringList result;
    result.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) {
        result.push_back(UI::fromQString(text));
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Answered before Qt looks for a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(UI::desktopUsage(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", Version::kProductBannerUtf8);
            return 0;
        }
    }

    // On X11 Qt hands every repaint to the server through shared memory and
    // then waits a round trip for the server to be done with it; for this
    // small window the plain image request costs less, in our process and
    // in the X server alike. A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrova"));
    QApplication::setDesktopFileName(QString::fromUtf8(Version::kDesktopIdUtf8));
    const QIcon icon = QIcon::fromTheme(QStringLiteral("kestrova"));
    if (!icon.isNull()) {
        QApplication::setWindowIcon(icon);
    }

    // Qt has taken its own options (-platform, -style) out of the arguments.
    const UI::DesktopOptions options = UI::parseDesktopOptions(QApplication::arguments().mid(1));
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "kestrova: %s\n\n%s", qPrintable(options.error), UI::desktopUsage());
        return 2;
    }

    AppPaths::configure(UI::fromQString(options.configDir));
    UI::SingleInstance single(UI::toQString(Foundation::programFolder()));
    if (single.handOverTo(options.addresses)) {
        return 0;
    }
    quitOnStopSignals(&application);

    KestrovaCore::instance();
    UI::Core& ui = UI::Core::instance();
    QObject::connect(&single, &UI::SingleInstance::addressesReceived, &application,
                     [&ui](const QStringList& addresses) {
                         // A later start without addresses only asks for the window.
                         if (!addresses.isEmpty()) {
                             ui.playCommandLine(toEStrings(addresses));
                         }
                         UI::MainWindow& window = ui.mainWindow();
                         window.showWindow();
                         window.raise();
                         window.activateWindow();
                     });

    // The program path and the addresses only: Core::start joins them into
    // one line and splits it again, as a platform that passes one line would.
    const QStringList arguments =
        QStringList{QApplication::applicationFilePath()} + options.addresses;
    if (qEnvironmentVariableIsSet("KESTROVA_REPORT_READY")) {
        // For the start-up benchmark: the first turn of the event loop comes
        // after start() has shown the window.
        QTimer::singleShot(0, &application, [] { std::fputs("kestrova: window shown\n", stderr); });
    }
    ui.start(arguments);
    // A stop that came while a start-up question was open ended only that
    // question's loop: exit() does not reach a loop that has not started yet.
    const int exitCode = stopSignalled ? 0 : QApplication::exec();
    ui.shutDown();
    UI::Core::destroyInstance();
    KestrovaCore::destroyInstance();
    return exitCode;
}
