/*
 * Builds the panel rows that edit the receipt effect. An EffectFieldRows helper is bound to the
 * receipt part of the effect settings, and each row then names one of its fields by member
 * pointer, with a key, a title and, for sliders, a range and a number format.
 */
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

std::vector<Row> receiptRows(AppModel& model, PanelServices&) {
    using S = ReceiptSettings;
    // The rows point at ReceiptSettings members, so a renamed field stops the build here, while
    // the string keys beside them go unchecked by the compiler.
    const EffectFieldRows<S> f(model, &EffectSettings::receipt, "receipt");
    // The text and QR switches stay in both layouts.
    return {
        f.slider(&S::exposure, "exposure", "Автоэкспозиция",
                 "Подтягивает тёмные и пересвеченные сцены к нормальной яркости, как камера. 0 — выключено.",
                 0, 1, "%.2f"),
        hinted(uiString(
                   "«Чек»: фото в полосе посередине, текст чека и QR по бокам. «Во весь кадр»: фото на весь "
                   "кадр, шапка и итог узкими полосами."),
               f.picker(&S::layout, RowKind::segments, "layout", "Макет", nullptr, {"Чек", "Во весь кадр"})),
        f.slider(&S::dotSize, "dotSize", "Точки", "Размер точки печатающей головки.", 1, 4, "%.1f"),
        f.slider(&S::contrast, "contrast", "Контраст", "Выше — глубже чёрное и белее светлое.", 0.5, 3,
                 "%.1f"),
        f.slider(&S::fade, "fade", "Выцветание",
                 "Изношенная головка и мало краски: светлые полосы по столбцам.", 0, 1, "%.2f"),
        f.slider(&S::crumple, "crumple", "Мятость", "Складки и неровность бумаги.", 0, 1, "%.2f"),
        f.slider(&S::warmth, "warmth", "Желтизна", "0 — белая бумага, 1 — пожелтевшая.", 0, 1, "%.2f"),
        f.toggle(&S::text, "text", "Текст чека"),
        f.toggle(&S::qr, "qr", "QR-код"),
    };
}

}  // namespace orvane::panel
