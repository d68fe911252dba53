/*
 * Builds the control rows of the slice glitch effect: a blurred picture under thin, sharp
 * horizontal stripes. A helper bound to the model and to the slice member of EffectSettings makes
 * the rows, so each call names just one settings field with its key, texts, range and number
 * format.
 */
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

// The services parameter is unnamed because no row here needs it. Rows come back in the order of
// the list below.
std::vector<Row> sliceRows(AppModel& model, PanelServices&) {
    using S = SliceGlitchSettings;
    const EffectFieldRows<S> f(model, &EffectSettings::slice, "slice");
    // The vector copies its rows out of the braced list, so Row has to stay copyable. Ranges are
    // in the field's own unit: angle runs from 0 to 180 degrees, and its format writes 90 as 90°.
    return {
        f.description(
            "Картинка смазана движением, поверх — тонкие резкие горизонтальные полосы, сдвинутые вбок; "
            "гуще на лице и там, где движение."),
        f.toggle(&S::mono, "mono", "Чёрно-белый"),
        f.slider(&S::blur, "blur", "Смаз", "Длина размытия под полосами. 0 — резкая картинка.", 0, 1.5,
                 "%.2f"),
        f.slider(&S::angle, "angle", "Направление смаза", "0° — поперёк, 90° — вниз.", 0, 180, "%.0f°"),
        f.slider(&S::density, "density", "Полосы", "Сколько полос.", 0, 1, "%.2f"),
        f.slider(&S::sliceSize, "sliceSize", "Толщина полос", "1 — самые тонкие 9 px при 1080p.", 0.4, 4,
                 "%.1f"),
        f.slider(&S::shift, "shift", "Сдвиг", "Насколько полосы уезжают вбок.", 0, 1.5, "%.2f"),
        f.slider(&S::stretch, "stretch", "Растянутые",
                 "Доля полос, растянутых в штрих (один столбец пикселей).", 0, 1, "%.2f"),
        f.slider(&S::dark, "dark", "Тёмные планки", "Доля тонких полос — чёрных планок.", 0, 0.5, "%.2f"),
        f.slider(&S::rate, "rate", "Смена в секунду", "Как часто полосы меняют раскладку.", 1, 30, "%.0f"),
        f.slider(&S::focus, "focus", "На лице и движении",
                 "Насколько полосы собираются на лицах и движении. 0 — по всему кадру.", 0, 1, "%.2f"),
        f.slider(&S::sharpSubject, "sharpSubject", "Резкость на лице",
                 "Насколько лицо и движение остаются резкими под смазом, как в референсе.", 0, 1, "%.2f"),
        f.slider(&S::grain, "grain", "Зерно", "Шум плёнки.", 0, 1, "%.2f"),
    };
}

}  // namespace orvane::panel
