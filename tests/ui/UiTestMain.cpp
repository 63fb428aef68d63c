// The UI tests' main: one QApplication on the offscreen platform for the
// whole program, made before any widget.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

// SDL keeps a per-thread error buffer for threads it did not create (the
// player's worker) and never frees it, nor does libpulse free all it keeps;
// leak checks in sanitizer builds are about our code, as in the programs.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libpulse.so\n";
}

int main(int argc, char** argv) {
    // Qt keeps a file dialog's state and caches under the user's folders: a
    // home of the tests' own, so that no run touches the real one.
    std::string home =
        (std::filesystem::temp_directory_path() / "kestrova-ui-tests-XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr) {
        return 1;
    }
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        unsetenv(name);
    }
    setenv("HOME", home.c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A desktop's platform theme (a portal, GTK) would show its own file
    // dialogs, which a test cannot answer as widgets: it would wait forever.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
