#pragma once

#include "foundation/EString.h"

namespace Foundation {

// Fills the one placeholder of a translated text ("Connecting to %s",
// "Retrying in %d seconds.."). Language files are outside input: a pattern
// with another conversion, or more than one, would make the formatter read
// arguments that were never passed, so such a pattern is shown as it is with
// the value appended instead.
[[nodiscard]] EString fillText(const EString& pattern, const EString& value);
// The same for a text with two "%s" ("Could not read %s, kept it as %s.").
[[nodiscard]] EString fillTexts(const EString& pattern, const EString& first,
                                const EString& second);
[[nodiscard]] EString fillNumber(const EString& pattern, int value);

} // namespace Foundation
