/*
 * Builds the depth effect's rows: first the row of the neural model it relies on, then four
 * sliders and a toggle over its settings.
 */
#include "app/ui/panel/effect_field_rows.h"
#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

// Without a model library modelRow gives nothing, and the list is just the five settings. The
// model's row keeps its own "model." id rather than the "depth." prefix, since it can also stand
// in the group of models.
std::vector<Row> depthRows(AppModel& model, PanelServices& services) {
    using S = DepthSettings;
    const EffectFieldRows<S> f(model, &EffectSettings::depth, "depth");
    // The settings stay editable whatever the model's state: they apply once it is there.
    std::vector<Row> rows = modelRow(services, ModelLibrary::Model::depth);
    // The temporary vector lives until the loop ends, so its rows can be moved out one by one.
    for (Row& r : std::vector<Row>{
             f.slider(&S::contrast, "contrast", "Контраст", "Больше — фон темнее, близкое ярче.", 0.3, 3,
                      "%.1f"),
             f.slider(
                 &S::smoothing, "smoothing", "Плавность",
                 "Насколько плавно карта следует за движением. 0 — сразу, больше — мягче и без мерцания.", 0,
                 0.9, "%.2f"),
             f.slider(&S::detail, "detail", "Детали", "Немного фактуры картинки поверх глубины.", 0, 1,
                      "%.2f"),
             f.slider(&S::edges, "edges", "Чёткость краёв",
                      "Края глубины прилипают к краям картинки: силуэты чётче и не отстают от движения. 0 — "
                      "просто растянутая карта.",
                      0, 1, "%.2f"),
             f.toggle(&S::invert, "invert", "Наоборот: далёкое белое"),
         })
        rows.push_back(std::move(r));
    return rows;
}

}  // namespace orvane::panel
