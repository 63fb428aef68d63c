#include "ui/NowPlayingTexts.h"

#include "core/KestrovaCore.h"
#include "core/MetaManager.h"
#include "core/SettingDefaults.h"
#include "player/ControlInterface.h"
#include "ui/QtText.h"

namespace UI {

namespace {

QString orElse(const Foundation::EString& text, const QString& fallback) {
    return text.isEmpty() ? fallback : toQString(text);
}

std::int64_t since(std::int64_t start) {
    return MetaManager::processClock() - start;
}

} // namespace

QString currentStationTitle(const MetaManager& meta) {
    return orElse(meta.stationTitle(), QString::fromUtf16(KestrovaCore::kProductBanner));
}

QString currentTrackTitle(const MetaManager& meta, const Foundation::EConfig& language) {
    return orElse(meta.trackTitle(), toQString(language.getString(u"Main/Text/NoTitle")));
}

QString currentStationWebsite(const MetaManager& meta) {
    // No stand-in: our own home page is not the station's.
    return toQString(meta.stationUrl());
}

QString currentStreamInfo(const MetaManager& meta, const Foundation::EConfig& language) {
    return orElse(meta.streamDescription(language),
                  toQString(language.getString(u"Main/Text/UnknownType")));
}

QString trackTimeText(const MetaManager& meta) {
    return formatElapsed(since(meta.trackStartTime()));
}

QString progressText(const MetaManager& meta, Player::ControlInterface& player) {
    const double progress = player.getProgress();
    if (progress != -1.0) {
        return QStringLiteral("%1%").arg(static_cast<int>(progress + 0.5));
    }
    return formatElapsed(since(meta.connectTime()));
}

QString formatElapsed(std::int64_t ms) {
    const std::int64_t elapsed = ms < 0 ? 0 : ms;
    const std::int64_t minutes = elapsed / 60000;
    const std::int64_t seconds = elapsed / 1000 % 60;
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

QString stationDirectoryPage(const QString& stationId) {
    if (stationId.isEmpty() || stationId == QLatin1String("0")) {
        return {};
    }
    return QString::fromUtf16(Web::HomePage) + QLatin1String("directory/show/station/") +
           stationId + QLatin1Char('/');
}

} // namespace UI
