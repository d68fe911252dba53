/*
 * Lists the controls of the night vision effect as rows, each tied to one field of its settings.
 * One helper is bound to the model and to this effect's settings, and every entry then names a
 * field by member pointer together with its key and texts. Sliders add their range and number
 * format.
 */
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

// The order of the list is the order of the rows. A slider's last arguments are its low and high
// ends and its format: the gain runs from 0.3 to 3.0 with one decimal, while the other sliders
// show two. The services go unnamed because no row here needs them.
std::vector<Row> nightVisionRows(AppModel& model, PanelServices&) {
    using NV = EffectSettings::NightVision;
    // The helper lives only for this call, so the setters in the returned rows must not refer back
    // to it.
    const EffectFieldRows<NV> f(model, &EffectSettings::nightVision, "nightVision");
    // No row depends on another: the gain and the eyepiece size stay live with their switches off.
    return {
        f.picker(&NV::phosphor, RowKind::segments, "phosphor", "Фосфор", nullptr, {"Зелёный", "Белый"}),
        f.toggle(&NV::autoGain, "autoGain", "Автоусиление",
                 "Прибор сам подстраивает яркость под сцену, как настоящий: лица всегда видно."),
        f.slider(&NV::gain, "gain", "Усиление", "Ярче или темнее поверх автоусиления.", 0.3, 3.0, "%.1f"),
        f.slider(&NV::contrast, "contrast", "Контраст",
                 "Темнее вокруг, ярче главное. 0 — мягкая кривая трубки.", 0, 1, "%.2f"),
        f.slider(&NV::softness, "softness", "Мягкость",
                 "Низкое разрешение трубки: мелкие детали расплываются.", 0, 1, "%.2f"),
        f.slider(&NV::grain, "grain", "Зерно",
                 "Живой шум трубки, сильнее в тёмных местах, с редкими искрами.", 0, 1.5, "%.2f"),
        f.slider(&NV::bloom, "bloom", "Засветка огней", "Яркие места раздуваются в мягкие ореолы.", 0, 1.5,
                 "%.2f"),
        f.slider(&NV::lag, "lag", "Инерция", "Светлое медленно гаснет за движением, остаётся след.", 0, 0.95,
                 "%.2f"),
        f.slider(&NV::illuminator, "illuminator", "ИК-подсветка",
                 "Центр светлее, края темнее, как от фонаря на приборе.", 0, 1, "%.2f"),
        f.slider(&NV::motionLight, "motionLight", "Подсветка движения",
                 "Где ты двигаешься, там загорается мягкий свет, даже в тёмных краях — как будто ИК-фонарь "
                 "следит за движением.",
                 0, 1.5, "%.2f"),
        f.slider(&NV::lightFade, "lightFade", "Затухание подсветки",
                 "Как долго свет держится после движения. Больше — длиннее «след света».", 0, 1, "%.2f"),
        f.slider(&NV::lens, "lens", "Линза", "Лёгкое бочкообразное искривление картинки.", 0, 1, "%.2f"),
        f.toggle(&NV::eyepiece, "eyepiece", "Окуляр",
                 "Один круглый окуляр на весь кадр, чёрное вокруг. Окна показывают его куски."),
        f.slider(&NV::eyepieceSize, "eyepieceSize", "Размер окуляра",
                 "Диаметр круга относительно высоты кадра. Больше 1 — круг шире кадра по высоте.", 0.5, 2.0,
                 "%.2f"),
    };
}

}  // namespace orvane::panel
