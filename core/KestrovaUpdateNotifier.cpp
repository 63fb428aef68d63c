#include "core/KestrovaUpdateNotifier.h"

#include "core/KestrovaCore.h"
#include "core/PresetUpdater.h"
#include "core/SettingDefaults.h"

using Foundation::EByteBuffer;
using Foundation::EString;

namespace UI {

KestrovaUpdateNotifier::KestrovaUpdateNotifier(const UpdateContext& checkContext)
    : UpdateCheck(checkContext) {}

KestrovaUpdateNotifier::~KestrovaUpdateNotifier() {
    stop();
}

bool KestrovaUpdateNotifier::start() {
    return !isStopped() && Foundation::startThread(this);
}

bool KestrovaUpdateNotifier::isNewer(const EString& answer, const EString& current) {
    EString version = answer;
    version.trim(u" \t\r\n");
    // compareNoCase is negative when its argument sorts first.
    return version.compareNoCase(current) < 0;
}

void KestrovaUpdateNotifier::run() {
    EByteBuffer answer;
    if (!fetch(u"?check=kestrovaversion", answer, false, maxCheckAnswer)) {
        return;
    }
    {
        std::lock_guard guard(context.settings.lock);
        context.settings.store.setInt(Keys::LastVersionCheck, nowSeconds());
    }
    const std::uint8_t terminator = 0;
    if (!answer.append(&terminator, 1) || !isNewer(answer.toText(), KestrovaCore::kFullVersion) ||
        isStopped()) {
        return;
    }
    if (context.ui.showMessage(text(u"Main/Message/NewVersion"), UpdateUi::Buttons::OkCancel) ==
        UpdateUi::Answer::Ok) {
        context.ui.openWebPage(Web::DownloadPage);
    }
}

namespace {

bool due(const Foundation::EConfig& settings, const char16_t* switchKey, const char16_t* lastKey,
         std::int32_t now) {
    const std::int64_t next = std::int64_t{settings.getInt(lastKey)} +
                              std::int64_t{settings.getInt(Keys::AutoUpdateDelay)};
    return settings.getBool(switchKey) && now > next;
}

} // namespace

void startDueChecks(PresetUpdater& presets, KestrovaUpdateNotifier& version,
                    const UpdateContext& context, std::int32_t now) {
    bool presetsDue = false;
    bool versionDue = false;
    {
        std::lock_guard guard(context.settings.lock);
        presetsDue =
            due(context.settings.store, Keys::AutoUpdatePresets, Keys::LastPresetsCheck, now);
        versionDue = due(context.settings.store, Keys::AutoUpdateKestrovaVersion,
                         Keys::LastVersionCheck, now);
    }
    if (presetsDue) {
        (void)presets.start(true);
    }
    if (versionDue) {
        (void)version.start();
    }
}

} // namespace UI
