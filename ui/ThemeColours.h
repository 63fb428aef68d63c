#pragma once

#include <QColor>
#include <QPalette>

namespace UI {

// Colours derived from the palette, so that what the log window and the link
// labels draw stays readable on light and dark themes alike.

// The least contrast a text keeps against its background: the WCAG 2 level
// for normal text.
inline constexpr double kMinimumContrast = 4.5;

// WCAG 2 relative luminance of a colour, 0 (black) to 1 (white).
[[nodiscard]] double relativeLuminance(const QColor& colour);
// WCAG 2 contrast ratio of two colours, 1 to 21, the same either way round.
[[nodiscard]] double contrastRatio(const QColor& first, const QColor& second);

// `text`, or the first of its steps towards black or white (whichever
// contrasts more with `background`) that keeps `minimum` against it. One
// of the two always reaches 4.5:1, whatever the background.
[[nodiscard]] QColor readableColour(const QColor& text, const QColor& background,
                                    double minimum = kMinimumContrast);

struct LogColourPair {
    QColor text;
    QColor background;
};

// The pair a log line of `kind` (PlayerLog::Colour: normal, alert, track,
// station) is drawn in on `palette`. Normal lines take the palette's text on
// its base; alerts red text on the base; track titles a pale yellow band and
// station names an orange one, both with dark red text. On a dark palette
// (light text on a dark base) the bands are dark and the texts light. Every
// text is moved towards black or white until it keeps kMinimumContrast
// against its background. An unknown kind is drawn as a normal line.
[[nodiscard]] LogColourPair logColours(const QPalette& palette, int kind);

} // namespace UI
