#include "ui/ThemeColours.h"

#include "core/PlayerLog.h"

#include <algorithm>
#include <cmath>

namespace UI {

namespace {

double linearChannel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor& from, const QColor& to, double share) {
    const auto channel = [share](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(static_cast<float>(channel(from.redF(), to.redF())),
                            static_cast<float>(channel(from.greenF(), to.greenF())),
                            static_cast<float>(channel(from.blueF(), to.blueF())));
}

// The original pairs, made for a white base, keep their hues on any palette.
const QColor kAlertText(0xc0, 0x30, 0x30);
const QColor kTrackText(0x40, 0x20, 0x20);
const QColor kTrackBand(0xf4, 0xe6, 0xb5);
const QColor kStationText(0x70, 0x20, 0x20);
const QColor kStationBand(0xef, 0xb5, 0x37);

// The colour's hue and saturation at another lightness.
QColor atLightness(const QColor& colour, double lightness) {
    return QColor::fromHslF(colour.hslHueF(), colour.hslSaturationF(),
                            static_cast<float>(lightness));
}

} // namespace

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF()) +
           0.0722 * linearChannel(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableColour(const QColor& text, const QColor& background, double minimum) {
    const QColor extreme =
        contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background)
            ? QColor(Qt::black)
            : QColor(Qt::white);
    constexpr int kSteps = 20;
    for (int step = 0; step < kSteps; ++step) {
        const QColor candidate = mixed(text, extreme, static_cast<double>(step) / kSteps);
        if (contrastRatio(candidate, background) >= minimum) {
            return candidate;
        }
    }
    return extreme;
}

LogColourPair logColours(const QPalette& palette, int kind) {
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor plain = palette.color(QPalette::Active, QPalette::Text);
    const bool dark = relativeLuminance(plain) > relativeLuminance(base);
    LogColourPair pair{plain, base};
    switch (kind) {
    case PlayerLog::Alert:
        pair.text = dark ? atLightness(kAlertText, 0.68) : kAlertText;
        break;
    case PlayerLog::Track:
        pair.background = dark ? mixed(base, atLightness(kTrackBand, 0.24), 0.85) : kTrackBand;
        pair.text = dark ? atLightness(kTrackText, 0.86) : kTrackText;
        break;
    case PlayerLog::Station:
        pair.background = dark ? mixed(base, atLightness(kStationBand, 0.30), 0.9) : kStationBand;
        pair.text = dark ? atLightness(kStationText, 0.82) : kStationText;
        break;
    default:
        break;
    }
    pair.text = readableColour(pair.text, pair.background);
    return pair;
}

} // namespace UI
