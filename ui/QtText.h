#pragma once

#include "foundation/EConfig.h"
#include "foundation/EString.h"

#include <QString>

namespace UI {

// The core's texts are UTF-16 like Qt's, so both directions copy code units.
[[nodiscard]] inline QString toQString(const Foundation::EString& text) {
    return QString::fromUtf16(text.str().data(), static_cast<qsizetype>(text.length()));
}

[[nodiscard]] inline Foundation::EString fromQString(const QString& text) {
    return Foundation::EString(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                              static_cast<std::size_t>(text.size())));
}

// The text under `key` in a language store.
[[nodiscard]] inline QString uiText(const Foundation::EConfig& language, const char16_t* key) {
    return toQString(language.getString(key));
}

// A text shown in a label or a menu item: "&" would start a mnemonic.
[[nodiscard]] inline QString escapeMnemonics(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A text with "&" mnemonic markers as a screen reader should say it: each
// single "&" dropped, "&&" read as "&".
[[nodiscard]] inline QString withoutMnemonics(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        plain += text[i];
    }
    return plain;
}

} // namespace UI
