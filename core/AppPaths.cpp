#include "core/AppPaths.h"

#include "foundation/ProgramPath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using Foundation::EString;

namespace {

fs::path toPath(const EString& text) {
    return fs::path(Foundation::nativePath(text).utf8());
}

EString fromPath(const fs::path& path) {
    return EString::fromUtf8(path.string());
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

fs::path userConfigFolder() {
    const std::string xdg = environment("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') {
        return fs::path(xdg) / "kestrova";
    }
    const std::string home = environment("HOME");
    if (home.empty()) {
        return {};
    }
    return fs::path(home) / ".config" / "kestrova";
}

// The music folder from the XDG user-dirs file, whose lines read
// XDG_MUSIC_DIR="$HOME/Music"; a missing entry means ~/Music.
fs::path musicFolder() {
    const std::string home = environment("HOME");
    if (home.empty()) {
        return {};
    }
    std::string configHome = environment("XDG_CONFIG_HOME");
    if (configHome.empty()) {
        configHome = home + "/.config";
    }
    std::ifstream dirs(configHome + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string prefix = "XDG_MUSIC_DIR=\"";
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        std::string value = line.substr(prefix.size());
        const auto quote = value.find('"');
        if (quote == std::string::npos) {
            break;
        }
        value.resize(quote);
        if (value.rfind("$HOME", 0) == 0) {
            value = home + value.substr(5);
        }
        // A music folder that is the home folder itself means "not set up".
        if (value.empty() || value.front() != '/' || fs::path(value) == fs::path(home)) {
            return {};
        }
        return value;
    }
    return fs::path(home) / "Music";
}

} // namespace

namespace AppPaths {

EString executableFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? EString(u".") : fromPath(exe.parent_path());
}

void configure(const EString& configDirOverride) {
    fs::path folder;
    const fs::path exeFolder = toPath(executableFolder());
    std::error_code error;
    if (!configDirOverride.isEmpty()) {
        folder = fs::absolute(toPath(configDirOverride), error);
    } else if (fs::exists(exeFolder / "kestrova.xml", error) ||
               fs::exists(exeFolder / "portable", error)) {
        folder = exeFolder;
    } else {
        folder = userConfigFolder();
        if (folder.empty()) {
            folder = exeFolder;
        }
    }
    fs::create_directories(folder, error);
    Foundation::setProgramFolder(fromPath(folder));
}

EString installDataFolder() {
    return fromPath(toPath(executableFolder()).parent_path() / "share" / "kestrova");
}

EString installModuleFolder() {
    return fromPath(toPath(executableFolder()).parent_path() / "lib" / "kestrova");
}

EString installPluginFolder() {
    return fromPath(toPath(executableFolder()).parent_path() / "lib" / "kestrova" / "plugins");
}

Foundation::EStringList languageFolders() {
    return {Foundation::resolveProgramPath(u"languages"),
            installDataFolder() + EString(u"/languages")};
}

EString findDataFile(const EString& path) {
    const EString inProgramFolder = Foundation::resolveProgramPath(path);
    std::error_code error;
    const fs::path stored = toPath(path);
    if (fs::exists(toPath(inProgramFolder), error) || stored.is_absolute()) {
        return inProgramFolder;
    }
    const fs::path installed = toPath(installDataFolder()) / stored;
    return fs::exists(installed, error) ? fromPath(installed) : inProgramFolder;
}

EString defaultRecordingFolder() {
    const fs::path music = musicFolder();
    if (music.empty()) {
        // In the program folder: a bare "saved" would land in the current
        // folder of whoever started the program, and could not even be
        // created there (a relative folder's first level is never made).
        return Foundation::resolveProgramPath(u"saved");
    }
    return fromPath(music / "Kestrova Radio");
}

EString setAsideUnreadable(const EString& path) {
    const fs::path original = toPath(path);
    std::error_code error;
    if (!fs::is_regular_file(original, error) || fs::file_size(original, error) == 0 || error) {
        return {};
    }
    for (int attempt = 1; attempt < 100; ++attempt) {
        fs::path target = original;
        target += attempt == 1 ? std::string(".bad") : ".bad." + std::to_string(attempt);
        if (fs::exists(target, error)) {
            continue;
        }
        fs::rename(original, target, error);
        return error ? EString() : fromPath(target);
    }
    return {};
}

} // namespace AppPaths
