/*
 * Builds the five rows of the dither effect, three sliders and two pickers, from the current look,
 * with setters that write one field each through editLook.
 */
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

std::vector<Row> ditherRows(AppModel& model, PanelServices&) {
    using D = EffectSettings::Dither;
    // Here the settings struct is nested in EffectSettings, which changes nothing for the helper:
    // it needs only a member pointer to it. The third pattern title, "Шум", has index 2 and stores
    // the third enum case.
    const EffectFieldRows<D> f(model, &EffectSettings::dither, "dither");
    // The dot size stays a continuous double; only its value box rounds.
    return {
        f.slider(&D::exposure, "exposure", "Автоэкспозиция",
                 "Подтягивает тёмные и пересвеченные сцены к нормальной яркости, как камера. 0 — выключено.",
                 0, 1, "%.2f"),
        f.picker(&D::pattern, RowKind::segments, "pattern", "Узор",
                 "Каким рисунком точек передаются оттенки.", {"Сетка", "Растр", "Шум"}),
        f.slider(&D::dotSize, "dotSize", "Размер точки", "Крупнее — грубее и заметнее узор.", 1, 8, "%.0f"),
        f.picker(&D::palette, RowKind::segments, "palette", "Палитра", nullptr, {"Ч/Б", "Янтарь", "Зелёная"}),
        f.slider(&D::contrast, "contrast", "Контраст", "Выше — меньше полутонов, резче силуэты.", 0.5, 3.0,
                 "%.1f"),
    };
}

}  // namespace orvane::panel
