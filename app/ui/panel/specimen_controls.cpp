/*
 * Builds the flat list of rows that edit the specimen effect: shared drawing settings first, then
 * the rows of the look in use, then the tracking overlay. Each row is tied to a member of the
 * settings through one EffectFieldRows helper. Only two values steer the list itself: the look
 * picks which middle rows exist, and the tracking switch decides whether the overlay rows are
 * enabled. Both are read once, so the list must be built again after either changes.
 */
#include <utility>

#include "app/model/app_model.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace {

using Specimen = SpecimenScanSettings;

}  // namespace

std::vector<Row> specimenControls(AppModel& model) {
    const Specimen& s = model.motion().effects.specimen;
    const EffectFieldRows<Specimen> f(model, &EffectSettings::specimen, "specimen");
    std::vector<Row> rows;
    // The three titles stand in the order of the cases in the switch below; a new look needs a
    // title here and a case there.
    rows.push_back(f.picker(
        &Specimen::look, RowKind::segments, "look", "Вид",
        "«Точки» — стиппл на бумаге со шлейфами. «Кольца» — линии вокруг центра человека на красном. "
        "«Рельеф» — линии, поднятые картинкой, ближние закрывают дальние.",
        {"Точки", "Кольца", "Рельеф"}));
    rows.push_back(f.picker(&Specimen::palette, RowKind::menu, "palette", "Палитра",
                            "«Авто» — как в референсе: кремовая бумага, красный, светло-серая бумага.",
                            {"Авто", "Бумага", "Красный", "Белый", "Ночь"}));
    rows.push_back(
        f.slider(&Specimen::exposure, "exposure", "Автоэкспозиция",
                 "Подтягивает тёмные и пересвеченные сцены к нормальной яркости, как камера. 0 — выключено.",
                 0, 1, "%.2f"));
    rows.push_back(f.slider(&Specimen::contrast, "contrast", "Контраст",
                            "Выше — меньше полутонов, резче силуэт.", 0.5, 3, "%.1f"));
    rows.push_back(
        f.slider(&Specimen::density, "density", "Плотность",
                 "Сколько краски на человеке: выше — светлая кожа и одежда заливаются, силуэт плотнее, как "
                 "тёмные звери в референсе.",
                 0.5, 4, "%.1f"));
    // The person mask here comes from a segmentation model, not from the system.
    rows.push_back(
        f.slider(&Specimen::background, "background", "Фон",
                 "Сколько рисовать вокруг человека (людей находит модель сегментации). 0 — только человек на "
                 "чистой бумаге, 1 — фон наравне.",
                 0, 1, "%.2f"));

    // Shared by the ring and relief spacing, which both count 1080p pixels but have their own
    // ranges.
    const char* spacingHint = "Расстояние между линиями в пикселях при 1080p.";
    // Settings of the other looks get no row, though their stored values stay untouched. With no
    // default branch, an unknown look adds nothing and the overlay rows still follow.
    switch (s.look) {
        case Specimen::Look::stipple:
            rows.push_back(f.slider(&Specimen::dotSize, "dotSize", "Размер точки",
                                    "В пикселях при 1080p. Крупнее — грубее печать.", 1, 6, "%.0f"));
            // The top stops short of 1, where ink would never fade. At 0.95 a mark keeps 0.95^60,
            // about 5%, after 60 frames.
            rows.push_back(
                f.slider(&Specimen::trail, "trail", "Шлейф",
                         "Призраки за движением: сколько краски остаётся на следующий кадр. 0 — без следа.",
                         0, 0.95, "%.2f"));
            rows.push_back(f.slider(
                &Specimen::boil, "boil", "Кипение",
                "Сколько раз в секунду точки рассыпаются заново. 0 — неподвижный рисунок.", 0, 30, "%.0f"));
            rows.push_back(f.slider(&Specimen::corner, "corner", "Точки в углу",
                                    "Россыпь точек из левого верхнего угла, как на референсе.", 0, 1,
                                    "%.2f"));
            break;
        case Specimen::Look::rings:
            rows.push_back(
                f.slider(&Specimen::ringSpacing, "ringSpacing", "Шаг колец", spacingHint, 3, 20, "%.0f"));
            // A share of the ring step, not pixels: 0.3 of a 10-pixel step is a 3-pixel line, so
            // it scales with the spacing.
            rows.push_back(f.slider(
                &Specimen::ringMinimum, "ringMinimum", "Тонкая линия",
                "Толщина линии на светлом, доля шага. На тёмном линии сливаются в чёрное.", 0, 0.6, "%.2f"));
            rows.push_back(f.slider(
                &Specimen::shadow, "shadow", "Клякса",
                "Человек как размытая тень: тонкое (пальцы, волосы) тает, плотное остаётся чёрным, как лось "
                "в референсе. 0 — картинка со всеми деталями, как в первой версии.",
                0, 1, "%.2f"));
            rows.push_back(f.slider(
                &Specimen::ringDetail, "ringDetail", "Детали внутри",
                "Сколько черт самого человека (лицо, складки) видно внутри тени. 0 — сплошной силуэт.", 0, 1,
                "%.2f"));
            rows.push_back(f.slider(
                &Specimen::moire, "moire", "Муар",
                "Призрачные кольца сбоку, сверху, снизу и по диагоналям, пересекающиеся друг с другом, — "
                "как референс выглядит на телефоне. Рисуются толщиной самих колец, поэтому видны в любом "
                "масштабе. 0 — одна чистая система колец.",
                0, 1.5, "%.2f"));
            // Exactly 1 is a pattern of its own between two families, so the range is centred on
            // it and the text has three decimals; with two, 1.004 would read as 1.00.
            rows.push_back(f.slider(
                &Specimen::moireShape, "moireShape", "Узор муара",
                "Форма розетки: меньше 1 — эллипсы по бокам и лепестки, ровно 1 — прямые лучи-полосы, "
                "больше 1 — веер расходящихся дуг.",
                0.85, 1.15, "%.3f"));
            break;
        case Specimen::Look::relief:
            // Depth stays selectable without its model, since the row is not disabled here.
            rows.push_back(f.picker(&Specimen::height, RowKind::segments, "height", "Высота",
                                    "Что поднимает линии: яркость или глубина (нужна модель MiDaS; без неё — "
                                    "яркость).",
                                    {"Яркость", "Глубина"}));
            rows.push_back(
                f.slider(&Specimen::lineSpacing, "lineSpacing", "Шаг линий", spacingHint, 4, 24, "%.0f"));
            // Counted in line steps, so the lift in pixels grows with the spacing: 3 steps of 10
            // pixels raise a line by 30.
            rows.push_back(f.slider(&Specimen::lift, "lift", "Подъём",
                                    "Насколько высоко поднимаются линии, в шагах между ними.", 0, 12,
                                    "%.1f"));
            rows.push_back(f.slider(&Specimen::shading, "shading", "Подложка",
                                    "Картинка бледными серыми пятнами под линиями.", 0, 1, "%.2f"));
            break;
    }

    rows.push_back(
        f.toggle(&Specimen::hud, "hud", "Трекинг поверх",
                 "Номер человека, доля кадра, обводка, крестик и путь центра, бледные номера на движении."));
    // Gathered apart so that one loop can set the enabled state for all of them. They stay in the
    // list when tracking is off, unlike the rows of an unused look.
    std::vector<Row> overlay;
    overlay.push_back(f.picker(&Specimen::outline, RowKind::menu, "outline", "Обводка", nullptr,
                               {"Авто", "Контур", "Уголки", "Нет"}));
    // The two middle options are sample labels, shown as they stand.
    overlay.push_back(f.picker(&Specimen::labels, RowKind::menu, "labels", "Подписи", nullptr,
                               {"Авто", "#1", "#1 24.6%", "Нет"}));
    // Stays enabled on the dots look too, where the hint says it is not drawn; only the tracking
    // switch disables it.
    overlay.push_back(f.toggle(&Specimen::path, "path", "Путь центра",
                               "Крестик в центре и линия пути. На «Точках» не рисуется, как в референсе."));
    overlay.push_back(
        f.toggle(&Specimen::ghosts, "ghosts", "Призраки",
                 "Бледные номера там, где что-то движется, и плавное исчезновение потерянных."));
    // Cannot be set to zero; the outline is removed by its own picker instead.
    overlay.push_back(f.slider(&Specimen::lineWidth, "lineWidth", "Толщина линий",
                               "Тоньше — ближе к референсу.", 0.5, 3, "%.1f"));
    overlay.push_back(
        f.slider(&Specimen::textSize, "textSize", "Размер текста", "Подписи и плашки.", 0.6, 2, "%.1f"));
    for (Row& r : overlay) {
        // Disabled as a group, in the standard disabled look: no dimming of its own.
        r.enabled = s.hud;
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace orvane::panel
