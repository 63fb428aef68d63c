#pragma once

#include <span>

namespace Foundation {
class EConfig;
}

// One text of the user interface: its key in the language store and the
// built-in English text that stays in force wherever a language file is
// silent.
struct LanguageText {
    const char16_t* key;
    const char16_t* text;
};

// Every language key with its English text, in registration order. The texts
// are exactly what the user sees: "&" marks a menu or button mnemonic, "%s"
// and "%d" are filled in by the caller, and line breaks are CR LF.
[[nodiscard]] std::span<const LanguageText> languageDefaults();

// Stores every English text as a string entry, in table order, replacing
// whatever the store held for those keys. Run it before each language file
// is loaded so that keys the file lacks fall back to English rather than to
// the previously loaded language.
void registerLanguageDefaults(Foundation::EConfig& language);

// A store holding only the English texts, for windows made without the
// core's language (on their own, in tests). Filled once, never changed.
[[nodiscard]] const Foundation::EConfig& defaultLanguage();
