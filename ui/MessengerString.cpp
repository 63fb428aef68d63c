#include "ui/MessengerString.h"

#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "settings/SettingsKeys.h"
#include "ui/NowPlayingTexts.h"
#include "ui/QtText.h"

namespace UI {

QString expandMessengerString(const QString& pattern, const MetaManager& meta,
                              const Foundation::EConfig& language,
                              Player::ControlInterface& player) {
    QString text = pattern;
    text.replace(QLatin1String("%title%"), currentStationTitle(meta));
    text.replace(QLatin1String("%url%"), currentStationWebsite(meta));
    text.replace(QLatin1String("%track%"), currentTrackTitle(meta, language));
    text.replace(QLatin1String("%source%"), toQString(meta.currentSource()));
    text.replace(QLatin1String("%version%"), QString::fromUtf16(KestrovaCore::kProductBanner));
    text.replace(QLatin1String("%time%"), progressText(meta, player));
    text.replace(QLatin1String("%tracktime%"), trackTimeText(meta));
    return text;
}

QString expandMessengerString(KestrovaCore& core) {
    return expandMessengerString(toQString(core.sharedSettings().getString(Keys::IRCString)),
                                 MetaManager::instance(), core.language(), core.player());
}

} // namespace UI
