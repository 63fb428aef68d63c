#pragma once

#include <QString>

class KestrovaCore;
class MetaManager;

namespace Foundation {
class EConfig;
}
namespace Player {
class ControlInterface;
}

namespace UI {

// The messenger string: `pattern` with its fields replaced one after the
// other in this order, so a replacement may hold a later field:
// "%title%" station title, "%url%" station web address, "%track%" track
// title, "%source%" the address playing (no stand-in), "%version%" the
// product banner, "%time%" progressText, "%tracktime%" trackTimeText.
// Nothing is escaped for mnemonics.
[[nodiscard]] QString expandMessengerString(const QString& pattern, const MetaManager& meta,
                                            const Foundation::EConfig& language,
                                            Player::ControlInterface& player);

// The same for "General/IRCString" and what the core plays now.
[[nodiscard]] QString expandMessengerString(KestrovaCore& core);

} // namespace UI
