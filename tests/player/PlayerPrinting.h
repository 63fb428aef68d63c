#pragma once

#include "player/PlayerTypes.h"

#include <ostream>

namespace Player {

// Lets GoogleTest show the player's enums by name ("StatePlaying (5)") in
// failure messages. Internal linkage, as the other printers here.
template <typename Enum> static inline void printEnum(Enum value, std::ostream* out) {
    *out << toString(value) << " (" << numberOf(value) << ')';
}

static inline void PrintTo(PlayerState value, std::ostream* out) {
    printEnum(value, out);
}
static inline void PrintTo(ActionKind value, std::ostream* out) {
    printEnum(value, out);
}
static inline void PrintTo(GiveUpReason value, std::ostream* out) {
    printEnum(value, out);
}
static inline void PrintTo(OpenResult value, std::ostream* out) {
    printEnum(value, out);
}
static inline void PrintTo(MetaField value, std::ostream* out) {
    printEnum(value, out);
}
static inline void PrintTo(RecorderStatus value, std::ostream* out) {
    printEnum(value, out);
}

} // namespace Player
