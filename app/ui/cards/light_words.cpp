/*
 * Turns an own stop's hue and softness, or a light's angle, into Russian words by looking them up
 * in fixed tables. The caption is built from the stops' names, while the direction rounds the
 * angle to one of eight table entries.
 */
#include "app/ui/cards/light_words.h"

#include <cmath>

#include "app/ui/kit/ui_text.h"

namespace orvane {

QString ColourWords::name(const LightSettings::Stop& stop) {
    // The upper bounds of each word's hues, in table order; 345 and up wraps back to red.
    struct Band {
        double below;
        const char* word;
    };
    static constexpr Band bands[] = {{15, "красный"},    {40, "оранжевый"}, {55, "янтарный"},
                                     {75, "жёлтый"},     {160, "зелёный"},  {195, "бирюзовый"},
                                     {215, "голубой"},   {250, "синий"},    {285, "фиолетовый"},
                                     {320, "пурпурный"}, {345, "розовый"}};
    const double h = stop.hue;
    QString word = uiText("красный");
    // A negative or NaN hue also ends as red: the first falls in the first band, the second fails
    // each comparison and keeps the initial word. Bounds are exclusive, so hue 40 is "янтарный",
    // not "оранжевый".
    if (!(h >= 345)) {
        for (const Band& band : bands) {
            if (h < band.below) {
                word = uiText(band.word);
                break;
            }
        }
    }
    return stop.softness > 0.55 ? uiText("мягкий %1", {word}) : word;
}

QString ColourWords::caption(const std::vector<LightSettings::Stop>& stops) {
    if (stops.empty()) return {};
    const QString first = name(stops[0]);
    if (stops.size() >= 2) {
        const QString second = name(stops[1]);
        if (second != first) return uiText("%1 и %2", {first, second});
    }
    return first;
}

QString ColourWords::direction(double angle) {
    static constexpr const char* words[] = {"слева направо", "слева сверху", "сверху вниз", "справа сверху",
                                            "справа налево", "справа снизу", "снизу вверх", "слева снизу"};
    // NaN or infinity has no valid conversion to a table index.
    if (!std::isfinite(angle)) angle = 0;
    // Negative angles (only hand-edited settings hold them) name the same direction as their
    // positive remainder.
    double k = std::fmod(std::round(angle / 45), 8);
    // For −45 the rounded step is −1 and fmod keeps the sign, so adding 8 gives 7, "слева снизу".
    if (k < 0) k += 8;
    return uiText(words[static_cast<int>(k) % 8]);
}

}  // namespace orvane
