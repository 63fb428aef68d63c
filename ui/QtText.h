#pragma once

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

// A text shown in a label or a menu item: "&" would start a mnemonic.
[[nodiscard]] inline QString escapeMnemonics(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace UI
