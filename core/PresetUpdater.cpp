#include "core/PresetUpdater.h"

#include "core/PlayerLog.h"
#include "core/StationDirectoryPresets.h"
#include "core/StationTree.h"
#include "foundation/AtomicFile.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <limits>

using Foundation::EByteBuffer;
using Foundation::EString;

namespace UI {

namespace {

bool fileExists(const EString& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path.utf8(), error);
}

} // namespace

PresetUpdater::PresetUpdater(const UpdateContext& checkContext) : UpdateCheck(checkContext) {}

PresetUpdater::~PresetUpdater() {
    stop();
}

bool PresetUpdater::start(bool silentCheck) {
    silent = silentCheck ? 1 : 0;
    if (isStopped()) {
        return false;
    }
    return Foundation::startThread(this);
}

std::int32_t PresetUpdater::parseStamp(const EByteBuffer& answer) {
    const std::uint8_t* bytes = answer.getData();
    const std::uint32_t size = answer.getSize();
    std::uint32_t i = 0;
    while (i < size && std::isspace(bytes[i]) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < size && (bytes[i] == '+' || bytes[i] == '-')) {
        negative = bytes[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < size && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        value = std::min(value * 10 + (bytes[i] - '0'), limit);
    }
    if (negative) {
        value = -value;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void PresetUpdater::run() {
    result = check();
}

PresetUpdater::Result PresetUpdater::check() {
    const bool fromServer =
        context.settings.getString(Keys::AutoUpdatePresetsProvider).compareNoCase(u"server") == 0;
    if (!fromServer) {
        return checkDirectory();
    }
    EByteBuffer answer;
    if (!fetch(u"?check=presets", answer, false, maxCheckAnswer)) {
        tell(u"Main/Message/PresetsFailed");
        return Result::Failed;
    }
    const std::int32_t stamp = parseStamp(answer);
    const bool haveFile = fileExists(context.presetsPath);
    bool needed = false;
    {
        std::lock_guard guard(context.settings.lock);
        context.settings.store.setInt(Keys::LastPresetsCheck, nowSeconds());
        needed = !haveFile || context.settings.store.getInt(Keys::LastPresetsUpdate) < stamp;
        if (needed) {
            // Stored before the download, so that a failed download is not
            // tried again until the server's number grows (or the file is gone).
            context.settings.store.setInt(Keys::LastPresetsUpdate, stamp);
        }
    }
    if (!needed) {
        tell(u"Main/Message/PresetsAlready");
        return Result::UpToDate;
    }

    EByteBuffer download;
    const bool updated =
        fetch(u"?fetch=presets", download, true, maxPresetsFile) && replacePresetsFile(download);
    const char16_t* message = updated ? u"Main/Message/PresetsOk" : u"Main/Message/PresetsFailed";
    if (context.log != nullptr) {
        context.log->addLine(PlayerLog::Normal, text(message));
    }
    if (updated) {
        presetsReplaced();
    }
    tell(message);
    return updated ? Result::Updated : Result::Failed;
}

PresetUpdater::Result PresetUpdater::checkDirectory() {
    Directory::Client client(Directory::Settings::read(context.settings), cancelToken());
    std::string reason;
    const bool updated = Directory::updatePresetsFile(
        client, Directory::PresetsLimits::read(context.settings), context.presetsPath, reason);
    if (isStopped()) {
        return Result::Failed;
    }
    if (updated) {
        // A failed build is tried again at the next start, not a day later.
        std::lock_guard guard(context.settings.lock);
        context.settings.store.setInt(Keys::LastPresetsCheck, nowSeconds());
        context.settings.store.setInt(Keys::LastPresetsUpdate, nowSeconds());
    }
    const char16_t* message = updated ? u"Main/Message/PresetsOk" : u"Main/Message/PresetsFailed";
    if (context.log != nullptr) {
        context.log->addLine(PlayerLog::Normal, text(message));
        if (!updated) {
            context.log->addLine(PlayerLog::Normal, EString::fromUtf8(reason));
        }
    }
    if (updated) {
        presetsReplaced();
    }
    tell(message);
    return updated ? Result::Updated : Result::Failed;
}

void PresetUpdater::presetsReplaced() {
    // The new file, even when the tree showed the bundled presets so far.
    auto presets = std::make_unique<StationTree>();
    static_cast<void>(presets->load(context.presetsPath));
    context.ui.presetsLoaded(std::move(presets));
}

bool PresetUpdater::replacePresetsFile(const EByteBuffer& download) const {
    // The download is checked where it will live, then renamed over the old
    // file, which readers therefore see either whole or not at all.
    const EString staging = context.presetsPath + EString(u".download");
    if (!Foundation::writeFileAtomically(staging, download.getData(), download.getSize())) {
        return false;
    }
    StationTree probe;
    std::error_code error;
    const bool usable = probe.load(staging) && !probe.root().children.empty();
    if (usable) {
        std::filesystem::rename(staging.utf8(), context.presetsPath.utf8(), error);
        if (!error) {
            return true;
        }
    }
    std::filesystem::remove(staging.utf8(), error);
    return false;
}

// A message box unless silent. A stopped check is being shut down with the
// user interface and says nothing more.
void PresetUpdater::tell(const char16_t* key) {
    if (silent.load() == 0 && !isStopped()) {
        (void)context.ui.showMessage(text(key), UpdateUi::Buttons::Ok);
    }
}

} // namespace UI
