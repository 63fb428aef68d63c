#include "ui/SplitCommandLine.h"

namespace UI {

Foundation::EStringList splitCommandLine(const Foundation::EString& text, bool dropFirst) {
    const std::u16string& chars = text.str();
    Foundation::EStringList tokens;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char16_t c = chars[i];
        if (quoted) {
            if (c == u'"') {
                tokens.emplace_back(chars.substr(start, i - start));
                quoted = false;
                start = i + 1;
            }
        } else if (c == u'"') {
            quoted = true;
            start = i + 1;
        } else if (c == u' ') {
            if (i - start >= 2) {
                tokens.emplace_back(chars.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    // An unclosed quote ends with the text, like an unquoted token.
    if (chars.size() - start >= 2) {
        tokens.emplace_back(chars.substr(start));
    }
    if (dropFirst && !tokens.empty()) {
        tokens.erase(tokens.begin());
    }
    return tokens;
}

} // namespace UI
