#pragma once

#include <QString>
#include <cstdint>

class MetaManager;

namespace Foundation {
class EConfig;
}
namespace Player {
class ControlInterface;
}

// The texts the main window, the tray and the menus show for what is playing,
// each made afresh from the MetaManager, the player and the language store.
// None is escaped for mnemonics: a caller that puts one into a label or a
// menu item runs it through escapeMnemonics first.
namespace UI {

// The station's name, else the product banner.
[[nodiscard]] QString currentStationTitle(const MetaManager& meta);
// The track title, else "Main/Text/NoTitle".
[[nodiscard]] QString currentTrackTitle(const MetaManager& meta,
                                        const Foundation::EConfig& language);
// The station's web address; empty when it gave none.
[[nodiscard]] QString currentStationWebsite(const MetaManager& meta);
// The stream's type and bit rate, else "Main/Text/UnknownType".
[[nodiscard]] QString currentStreamInfo(const MetaManager& meta,
                                        const Foundation::EConfig& language);
// Time since the track began, as formatElapsed gives it.
[[nodiscard]] QString trackTimeText(const MetaManager& meta);
// The rounded percent played of a stream with a length ("42%"), else the
// time since the connection, as formatElapsed gives it.
[[nodiscard]] QString progressText(const MetaManager& meta, Player::ControlInterface& player);

// "MM:SS" with whole minutes that do not wrap at 60 ("75:46"); a negative
// time counts as none.
[[nodiscard]] QString formatElapsed(std::int64_t ms);

// The station directory's page for a station identifier, or empty when the
// identifier names no directory station (empty or "0").
[[nodiscard]] QString stationDirectoryPage(const QString& stationId);

} // namespace UI
