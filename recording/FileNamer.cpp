#include "recording/FileNamer.h"

#include "foundation/ProgramPath.h"
#include "recording/RecordingFile.h"
#include "settings/SettingsKeys.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace Recording {

using Foundation::EString;

namespace {

// A single file name may take 255 bytes here, counter and extension included.
constexpr std::size_t kNameBytes = 255;

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// The first `count` units, without leaving half of a surrogate pair behind.
EString cutAt(const EString& text, std::size_t count) {
    if (text.length() <= count) {
        return text;
    }
    if (count > 0 && isHighSurrogate(text[count - 1])) {
        --count;
    }
    return text.substr(0, count);
}

std::size_t utf8Length(const EString& text) {
    return text.utf8().size();
}

// Cuts one path component so that its UTF-8 form fits `bytes`.
EString fitBytes(const EString& component, std::size_t bytes) {
    if (utf8Length(component) <= bytes) {
        return component;
    }
    std::size_t keep = component.length();
    while (keep > 0 && utf8Length(cutAt(component, keep)) > bytes) {
        --keep;
    }
    return cutAt(component, keep);
}

bool isOnlyDots(const EString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (std::size_t i = 0; i < text.length(); ++i) {
        if (text[i] != u'.') {
            return false;
        }
    }
    return true;
}

// Joins the components of `name` with "/": each "." or ".." (or longer run
// of dots) the pattern and the texts produced together becomes underscores,
// and every component is cut to what the file system takes, the last one
// leaving room for `suffixBytes` (counter and extension).
EString confineName(const EString& name, std::size_t suffixBytes) {
    std::vector<EString> parts;
    EString part;
    for (std::size_t i = 0; i <= name.length(); ++i) {
        if (i == name.length() || name[i] == u'/' || name[i] == u'\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part.append(name[i]);
        }
    }
    EString result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EString component = parts[i];
        if (isOnlyDots(component)) {
            component.replaceChar(u'.', u'_');
        }
        const bool last = i + 1 == parts.size();
        const std::size_t reserve = last ? suffixBytes : 0;
        component = fitBytes(component, kNameBytes > reserve ? kNameBytes - reserve : 0);
        if (i > 0) {
            result.append(u'/');
        }
        result.append(component);
    }
    return result;
}

bool pathExists(const std::string& path) {
    struct stat info {};
    // lstat: a dangling link is taken as well, since opening it would create
    // its target somewhere else.
    return lstat(path.c_str(), &info) == 0;
}

bool createFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty()) {
        return false;
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) {
        return false; // the parent of a relative name is empty
    }
    if (!createFolder(slash == 0 ? std::string("/") : folder.substr(0, slash))) {
        return false;
    }
    return mkdir(folder.c_str(), 0755) == 0 ||
           (errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

} // namespace

FileNamer::FileNamer(const Player::StreamMeta& streamMeta, const SharedSettings& shared)
    : meta(streamMeta), settings(shared),
      clock_([] { return static_cast<std::int64_t>(std::time(nullptr)); }) {}

void FileNamer::setBaseFolder(const EString& folder) {
    EString base = Foundation::nativePath(folder);
    if (base.isEmpty()) {
        base = u".";
    } else {
        base.trimRight(u"/");
    }
    base.append(u'/');
    baseFolder_ = base;
}

EString FileNamer::makeSafe(const EString& text) {
    std::u16string safe = cutAt(text, kSafeLength).str();
    for (char16_t& c : safe) {
        if (c < 32 || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' ||
            c == u'?' || c == u'\\' || c == u'|') {
            c = u'_';
        }
    }
    EString result(std::move(safe));
    if (isOnlyDots(result)) {
        result.replaceChar(u'.', u'_');
    }
    return result;
}

EString FileNamer::trackName() const {
    return trackName(meta.trackTitle());
}

EString FileNamer::trackName(const EString& title) const {
    EString name = pattern_;
    const EString station = makeSafe(meta.stationTitle());
    name.replaceAll(u"%station%", station);
    name.replaceAll(u"%title%", station);
    const EString track = title.isEmpty() ? EString(u"untitled") : makeSafe(title);
    name.replaceAll(u"%songname%", track);
    name.replaceAll(u"%track%", track);
    return name;
}

EString FileNamer::readFormat(const char16_t* key) const {
    return settings.getString(key);
}

EString FileNamer::withTimes(const EString& name) const {
    EString result = name;
    const std::int64_t now = clock_();
    const auto seconds = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&seconds, &local);

    EString unixSeconds;
    unixSeconds.format(u"%d", static_cast<std::int32_t>(static_cast<std::uint32_t>(now)));
    result.replaceAll(u"%unix%", unixSeconds);

    const auto formatted = [&local](const EString& format) {
        const std::string narrow = format.utf8();
        if (narrow.empty()) {
            return EString();
        }
        // strftime gives 0 both for an empty result and for one that does not
        // fit; a larger buffer settles which.
        for (std::size_t size = 260; size <= 4096; size *= 4) {
            std::string buffer(size, '\0');
            // The format is the user's setting by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            const std::size_t length = std::strftime(buffer.data(), size, narrow.c_str(), &local);
#pragma GCC diagnostic pop
            if (length > 0) {
                buffer.resize(length);
                return EString::fromUtf8(buffer);
            }
        }
        return EString();
    };
    if (result.find(u"%time%") != EString::npos) {
        result.replaceAll(u"%time%", formatted(readFormat(Keys::RecTimeFormat)));
    }
    if (result.find(u"%date%") != EString::npos) {
        result.replaceAll(u"%date%", formatted(readFormat(Keys::RecDateFormat)));
    }
    return result;
}

FileNamer::PlannedName FileNamer::plannedName() const {
    return plannedName(meta.trackTitle());
}

FileNamer::PlannedName FileNamer::plannedName(const EString& trackTitle) const {
    EString name = withTimes(trackName(trackTitle));
    const std::size_t room =
        baseFolder_.length() < kMaxPathLength ? kMaxPathLength - baseFolder_.length() : 0;
    name = cutAt(name, room);
    name.trim(u" \t\n\r");
    return {baseFolder_, name, extension_};
}

EString FileNamer::uniquePath(const PlannedName& planned) {
    EString suffix = u"." + planned.extension;
    EString path = planned.baseFolder + confineName(planned.name, utf8Length(suffix)) + suffix;
    const auto taken = [](const EString& candidate) {
        return pathExists(RecordingFile::systemPath(candidate)) ||
               pathExists(RecordingFile::systemPath(RecordingFile::partPath(candidate)));
    };
    for (int i = 1; i > 0 && taken(path); ++i) {
        suffix.clear();
        suffix.format(u" [%d].", i);
        suffix.append(planned.extension);
        path = planned.baseFolder + confineName(planned.name, utf8Length(suffix)) + suffix;
    }
    return path;
}

bool FileNamer::createFolders(const EString& filePath) {
    const std::string path = Foundation::nativePath(filePath).utf8();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    return createFolder(slash == 0 ? std::string("/") : path.substr(0, slash));
}

} // namespace Recording
