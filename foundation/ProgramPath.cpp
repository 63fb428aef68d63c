#include "foundation/ProgramPath.h"

#include <climits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Foundation {

namespace {

// The program folder, set once by the core at start-up and read by every
// thread that locates a data file.
struct ProgramFolderState {
    std::mutex lock;    // Guards `folder` and `known`.
    EString folder;     // Without a trailing separator (except "/" itself).
    bool known = false; // False until set or first read from /proc/self/exe.
};

ProgramFolderState& state() {
    static ProgramFolderState instance;
    return instance;
}

EString executableFolder() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t size = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size()) {
        return EString(u".");
    }
    buffer.resize(static_cast<std::size_t>(size));
    const std::size_t slash = buffer.rfind('/');
    if (slash == std::string::npos) {
        return EString(u".");
    }
    buffer.resize(slash == 0 ? 1 : slash);
    return EString::fromUtf8(buffer);
}

bool isDirectory(const EString& path) {
    struct stat info {};
    return stat(path.utf8().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void setProgramFolder(const EString& folder) {
    ProgramFolderState& s = state();
    const std::lock_guard guard(s.lock);
    s.folder = folder;
    s.known = true;
}

EString programFolder() {
    ProgramFolderState& s = state();
    const std::lock_guard guard(s.lock);
    if (!s.known) {
        s.folder = executableFolder();
        s.known = true;
    }
    return s.folder;
}

EString nativePath(const EString& path) {
    EString result = path;
    result.replaceChar(u'\\', u'/');
    return result;
}

EString resolveProgramPath(const EString& path) {
    EString result = nativePath(path);
    if (!result.startsWith(u"/")) {
        EString joined = programFolder();
        if (!joined.endsWith(u"/")) {
            joined += u'/';
        }
        joined += result;
        result = joined;
    }
    if (!result.endsWith(u"/") && isDirectory(result)) {
        result += u'/';
    }
    return result;
}

} // namespace Foundation
