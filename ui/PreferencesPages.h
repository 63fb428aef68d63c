#pragma once

#include "foundation/EConfig.h"
#include "player/PlayerTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QWidget;

namespace UI {

// What every page edits: the sheet's working copy of the settings, and the
// sheet's note that something changed (it enables Apply and marks the copy
// dirty). A change writes the working copy first, then calls `changed`. The
// pages take their texts from `language`, the program's language store
// (English beneath the chosen file's texts). All three outlive the pages
// (the sheet owns the first two, the core the language). UI thread only.
struct PageContext {
    Foundation::EConfig* working = nullptr;
    std::function<void()> changed;
    const Foundation::EConfig* language = nullptr;
};

// The five pages, each filled from the working copy and the language as it
// is built. Every control carries the object name the tests and the
// accessibility tools find it by, and its text's key in the language
// (under "Preferences/").
[[nodiscard]] QWidget* buildGeneralPage(const PageContext& context, QWidget* parent);
[[nodiscard]] QWidget* buildMorePage(const PageContext& context, QWidget* parent);
[[nodiscard]] QWidget* buildRecordingPage(const PageContext& context, QWidget* parent);
[[nodiscard]] QWidget* buildEncodingPage(const PageContext& context, QWidget* parent);
// `devices` are the output devices as the player lists them, each under its
// own number: the numbers of the chosen ones are what "Sound/PlayOnDevices"
// stores, whatever their places in the list.
[[nodiscard]] QWidget* buildAdvancedPage(const PageContext& context,
                                         const Player::OutputDeviceList& devices, QWidget* parent);

// Sets the texts of `root` and of every widget inside it that has a
// language key (the pages' controls, the sheet's title and buttons, a tab
// widget's titles from its pages) from `language`, as they are now; run
// again after the language changed. The accessible names follow, without
// the mnemonic markers.
void applyPreferenceTexts(QWidget& root, const Foundation::EConfig& language);
// Gives a widget the language key of its text, for applyPreferenceTexts.
void setPreferenceTextKey(QWidget& widget, const char16_t* key);

// The encoder's bit rate for a typed value: the next valid rate at fixed
// bounds, not the nearest one (49 gives 56, 73 gives 96); above 288, 320.
[[nodiscard]] std::int32_t snapBitrate(std::uint32_t typed);

// A number field's value as the settings take it: decimal digits, optionally
// signed, surrounding white space ignored; anything else is 0.
[[nodiscard]] std::int32_t signedFieldValue(const QString& text);
[[nodiscard]] std::uint32_t unsignedFieldValue(const QString& text);

// "Sound/PlayOnDevices" and the list's selection: the player's device numbers
// in ascending order as "(1,3)", nothing as "()"; read back by splitting at
// space, "(", "," and ")", a piece that is no number counting as 0.
[[nodiscard]] QString deviceSelectionText(QList<int> numbers);
[[nodiscard]] QList<int> deviceSelectionNumbers(const QString& text);

} // namespace UI
