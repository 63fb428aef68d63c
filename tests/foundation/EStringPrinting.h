#pragma once

#include "foundation/EString.h"

#include <ostream>

namespace Foundation {

// Lets GoogleTest show an EString as its UTF-8 text in failure messages.
// Internal linkage, so that another test's printer cannot clash with it.
static inline void PrintTo(const EString& text, std::ostream* out) {
    *out << '"' << text.utf8() << '"';
}

} // namespace Foundation
