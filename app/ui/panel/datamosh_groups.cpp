/*
 * Builds the settings rows of two separate datamosh effects, each over its own settings struct.
 * Both functions work alike: a local EffectFieldRows takes the current values from the look, and
 * the setters it hands out write one field at a time through editLook. Several fields carry the
 * same name in both structs, such as strength, keyframe and blockSize, but nothing is shared, so
 * moving one effect's slider leaves the other's value alone.
 */
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

// Returns a description row followed by ten sliders. The services go unused; the parameter keeps
// the signature in line with the other groups' functions.
std::vector<Row> datamosh2Rows(AppModel& model, PanelServices&) {
    using S = Datamosh2Settings;
    // The member pointer and the prefix have to name the same effect: the pointer decides which
    // settings are read and written, the prefix only the ids. Nothing checks that the two agree.
    const EffectFieldRows<S> f(model, &EffectSettings::datamosh2, "datamosh2");
    // The seconds format is a text of the interface like the titles.
    const std::string seconds = uiString("%.0f с");
    // The description takes the id "datamosh2.description", so no field below may use
    // "description" as its own id.
    return {
        f.description(
            "Как ломается настоящее видео без ключевых кадров: векторы движения тащат старую картинку, "
            "а поправки нового кадра рисуют на ней новые формы старыми цветами."),
        f.slider(&S::strength, "strength", "Сила векторов", "Насколько старая картинка тащится за движением.",
                 0, 2, "%.2f"),
        f.slider(&S::bloom, "bloom", "Растекание",
                 "Движение повторяется снова и снова, как повторённые P-кадры: картинка стекает полосами.", 0,
                 3, "%.2f"),
        f.slider(&S::detail, "detail", "Формы нового кадра",
                 "Сколько краёв и фактуры нового кадра проступает сквозь старую картинку.", 0, 1.5, "%.2f"),
        f.slider(&S::colour, "colour", "Цвет нового кадра",
                 "0 — цвета остаются от старой картинки (самый сильный датамош), 1 — приходят новые.", 0, 1,
                 "%.2f"),
        f.slider(&S::quantize, "quantize", "Сжатие",
                 "Насколько грубо кодек сжимает поправки: больше — крупнее блоки и потеря деталей.", 0, 1,
                 "%.2f"),
        f.slider(&S::intra, "intra", "Новые блоки",
                 "Где предсказание провалилось (новые предметы, края движения), блок иногда приходит свежим.",
                 0, 1, "%.2f"),
        f.slider(&S::keyframe, "keyframe", "Ключевой кадр",
                 "Раз в столько секунд картинка очищается. 0 — никогда, как при удалённых ключевых кадрах.",
                 0, 20, seconds),
        f.slider(&S::blockSize, "blockSize", "Размер блока", "Блоки сжатия и новых кусков, в пикселях.", 8,
                 64, "%.0f"),
        f.slider(&S::saturation, "saturation", "Насыщенность",
                 "Сочность цвета на выходе. 1 — как декодировано.", 0, 3, "%.2f"),
        f.slider(
            &S::anchor, "anchor", "Якорь яркости",
            "Насколько яркость каждый кадр возвращается к камере, чтобы за минуты картинка не выцветала в "
            "серое. Цвет остаётся «сломанным». 0 — как настоящий кодек.",
            0, 0.2, "%.3f"),
    };
}

// Returns six sliders and, unlike datamosh2Rows, no description row.
std::vector<Row> datamoshRows(AppModel& model, PanelServices&) {
    using S = DatamoshSettings;
    // The ids begin with "datamosh." here and with "datamosh2." above, so "datamosh.strength" and
    // "datamosh2.strength" stay apart when both groups are open.
    const EffectFieldRows<S> f(model, &EffectSettings::datamosh, "datamosh");
    // The format rounds what is shown to whole seconds: 12.4 reads as 12.
    const std::string seconds = uiString("%.0f с");
    return {
        f.slider(&S::strength, "strength", "Сила",
                 "Насколько старая картинка тащится за движением. 1 — вместе с ним, больше — с перехлёстом.",
                 0, 2, "%.2f"),
        f.slider(&S::refresh, "refresh", "Обновление",
                 "Какая доля блоков за секунду берёт свежий кадр камеры. Меньше — сильнее размазывается.", 0,
                 1, "%.2f"),
        f.slider(&S::keyframe, "keyframe", "Ключевой кадр",
                 "Раз в столько секунд картинка очищается полностью. 0 — никогда.", 0, 20, seconds),
        f.slider(&S::glitch, "glitch", "Битые блоки",
                 "Как часто блок заполняется чужим куском картинки, как при потере данных.", 0, 1, "%.2f"),
        f.slider(&S::bleed, "bleed", "Проступание", "Немного живого кадра сквозь размазанное.", 0, 0.3,
                 "%.2f"),
        f.slider(&S::blockSize, "blockSize", "Размер блока",
                 "Размер блоков обновления и поломок, в пикселях.", 8, 64, "%.0f"),
    };
}

}  // namespace orvane::panel
