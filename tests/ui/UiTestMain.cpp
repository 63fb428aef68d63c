// The UI tests' main: one QApplication on the offscreen platform for the
// whole program, made before any widget.
#include <QApplication>
#include <gtest/gtest.h>

// SDL keeps a per-thread error buffer for threads it did not create (the
// player's worker) and never frees it, nor does libpulse free all it keeps;
// leak checks in sanitizer builds are about our code, as in the programs.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libpulse.so\n";
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A desktop's platform theme (a portal, GTK) would show its own file
    // dialogs, which a test cannot answer as widgets: it would wait forever.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
