/*
 * Builds the CRT effect's settings as one flat list of sliders and pickers, each tied to a single
 * field of the effect's settings. EffectFieldRows reads the current look while the list is built,
 * and its setters later write just their own field back through editLook. The list depends on
 * nothing but the look, so building it again gives the same rows in the same order with fresh
 * values.
 */
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

// Picker titles follow the enum's case order, and only their number is checked at compile time, so
// two swapped titles would build and then store the wrong case. Picking "Янтарь", the fourth
// palette title, calls the setter with index 3 and stores the fourth case.
std::vector<Row> crtRows(AppModel& model, PanelServices&) {
    using S = CRTSettings;
    // This builder is a local, yet its setters outlive it: they copy the effect and field pointers
    // and keep a reference to the model alone, so the model must outlive the rows. The prefix
    // turns "exposure" into "crt.exposure", distinct from the dither group's "dither.exposure".
    const EffectFieldRows<S> f(model, &EffectSettings::crt, "crt");
    // Every row shows in both modes: the mask rows and the lift are never hidden.
    return {
        f.slider(&S::exposure, "exposure", "Автоэкспозиция",
                 "Подтягивает тёмные и пересвеченные сцены к нормальной яркости, как камера. 0 — выключено.",
                 0, 1, "%.2f"),
        hinted(
            uiString("«Экран» — строки и маска кинескопа. «Развёртка» — линии, выгнутые яркостью (видеоарт "
                     "70-х, Rutt-Etra)."),
            f.picker(&S::mode, RowKind::segments, "mode", "Режим", nullptr, {"Экран", "Развёртка"})),
        f.picker(&S::palette, RowKind::menu, "palette", "Палитра", nullptr,
                 {"Бирюза", "Синий", "Зелёный", "Янтарь", "Цвет"}),
        f.slider(&S::lines, "lines", "Строк", "Разрешение сигнала. Меньше — крупнее «пиксели» и строки.", 80,
                 600, "%.0f"),
        f.slider(&S::brightness, "brightness", "Яркость", "Сила сигнала.", 0.5, 3, "%.1f"),
        f.slider(&S::contrast, "contrast", "Контраст", "Выше — глубже тёмное, ярче светлое.", 0.5, 3, "%.1f"),
        f.slider(&S::scanlines, "scanlines", "Строки развёртки", "Насколько темно между строками.", 0, 1,
                 "%.2f"),
        f.slider(&S::sharpness, "sharpness", "Резкость точек",
                 "Насколько чёткий каждый «пиксель» по горизонтали.", 0, 1, "%.2f"),
        f.picker(&S::mask, RowKind::menu, "mask", "Маска", nullptr,
                 {"Нет", "Щелевая", "Решётка", "Наклонная", "Точки"}),
        f.slider(&S::maskStrength, "maskStrength", "Сила маски",
                 "Насколько видна фактура из точек и полосок люминофора.", 0, 1, "%.2f"),
        f.slider(&S::maskScale, "maskScale", "Шаг маски", "Размер точек маски.", 1, 4, "%.1f"),
        f.slider(&S::glow, "glow", "Свечение", "Ореол вокруг светлого, как у старой трубки.", 0, 1.5, "%.2f"),
        f.slider(&S::curvature, "curvature", "Изгиб", "Выпуклое стекло кинескопа.", 0, 2, "%.2f"),
        f.slider(&S::edge, "edge", "Края", "Затемнение по краям трубки.", 0, 1, "%.2f"),
        f.slider(&S::persistence, "persistence", "Послесвечение",
                 "Светлое гаснет не сразу, за движением тянется след.", 0, 0.95, "%.2f"),
        f.slider(&S::jitter, "jitter", "Дрожь строк",
                 "Строки дёргаются и рвутся по горизонтали, как при плохой синхронизации.", 0, 1.5, "%.2f"),
        f.slider(&S::ghost, "ghost", "Эхо", "Повтор картинки правее, как отражение в кабеле.", 0, 1, "%.2f"),
        f.slider(&S::snow, "snow", "Снег", "Шум эфира.", 0, 1, "%.2f"),
        f.slider(&S::roll, "roll", "Бегущая полоса", "Тёмная полоса, ползущая по экрану.", 0, 1, "%.2f"),
        f.slider(&S::ruttLift, "ruttLift", "Подъём линий",
                 "Только для «Развёртки»: насколько яркое поднимает линии.", 0.2, 3, "%.1f"),
    };
}

}  // namespace orvane::panel
