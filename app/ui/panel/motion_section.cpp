/*
 * Builds the form section for windows that appear where something moves, from the current
 * MotionSettings. Each control takes the same way back: its row holds a setter, the setter passes
 * a small change to editLook, and editLook writes a changed copy to the model. The section keeps
 * no values of its own, so a new value shows up at the next build(). The rows are made first, with
 * their own dependencies, and only then handed to toggledSection, which switches them off together
 * when the section is off.
 */
#include "app/model/app_model.h"
#include "app/ui/panel/sections.h"
#include "app/ui/panel/shape_rows.h"

namespace orvane::panel {

namespace {

// Windows born where something moves: the detector's settings and the tail behind a moving thing.
class MotionSection : public PanelSection {
public:
    using PanelSection::PanelSection;

    // `look` is read only during this call. The setters capture the model instead, so they start
    // from the settings in force when the user acts, and the model must outlive the rows.
    std::vector<FormSection> build() override {
        AppModel& m = model_;
        const MotionSettings& look = m.motion();
        // Turns a change of one field into the one-argument setter a row expects. The generic
        // parameter lets the same helper serve sliders, which pass a double, and segments, which
        // pass an int.
        auto edit = [&m](auto change) {
            return [&m, change](auto v) { editLook(m, [&](MotionSettings& l) { change(l, v); }); };
        };
        std::vector<Row> rows;
        // The format rounds only the shown text: a stored 42.6 reads as 43 and stays 42.6.
        rows.push_back(slider(
            "motion.sensitivity", uiString("Чувствительность"),
            uiString("Насколько слабое изменение считается движением. Выше — ловит мелочи вроде "
                     "моргания, но и шум камеры."),
            look.sensitivity, 0, 100, "%.0f", edit([](MotionSettings& l, double v) { l.sensitivity = v; })));
        rows.push_back(slider(
            "motion.minimumSize", uiString("Мин. размер"),
            uiString("Отсекает мелкие пятна движения. Выше — меньше мелких окон и мигания."),
            look.minimumSize, 1, 200, "%.0f", edit([](MotionSettings& l, double v) { l.minimumSize = v; })));

        Row merge;
        merge.kind = RowKind::segments;
        merge.id = "motion.merge";
        merge.title = uiString("Склеивание");
        merge.options = {uiString("0"), uiString("1"), uiString("2"), uiString("3")};
        // A stored value outside the four (from a preset) selects nothing until one is picked.
        merge.selected = look.merge >= 0 && look.merge <= 3 ? static_cast<int>(look.merge) : -1;
        // The options are the numbers 0 to 3 in order, so the index is the stored value itself.
        // Another index leaves the field alone, though editLook still writes the copy back.
        merge.choose = edit([](MotionSettings& l, int i) {
            if (i >= 0 && i <= 3) l.merge = i;
        });
        rows.push_back(
            hinted(uiString("Как далеко друг от друга части движения склеиваются в одно окно. 0 — много "
                            "мелких окон, 3 — меньше, но крупнее."),
                   std::move(merge)));

        Row split;
        split.kind = RowKind::segments;
        split.id = "motion.splitLarge";
        split.title = uiString("Крупное движение");
        split.options = {uiString("Одно окно"), uiString("По силе движения")};
        split.selected = look.splitLarge ? 1 : 0;
        // Index 0 stores false and 1 stores true, matching the order of the options.
        split.choose = edit([](MotionSettings& l, int i) {
            if (i == 0 || i == 1) l.splitLarge = i == 1;
        });
        rows.push_back(
            hinted(uiString("Что делать, когда движется большая область (всё тело, рука с плечом). "
                            "«Одно окно» — одно окно любого размера. «По силе движения» — окна остаются "
                            "только на том, что движется сильнее всего (кисть, а не всё плечо)."),
                   std::move(split)));

        // Used by the detector only while large areas are split.
        Row maxSize = percentSlider(
            "motion.maxWindowSize", uiString("Макс. размер окна"),
            uiString("Если область больше этого размера, окна остаются только на самом "
                     "сильном движении внутри неё."),
            look.maxWindowSize, 0.1, 1.0, edit([](MotionSettings& l, double v) { l.maxWindowSize = v; }));
        // Both flags are set before toggledSection sees the row. It only ever switches rows off,
        // so this row stays off in a section that is on while large areas are not split.
        maxSize.enabled = look.splitLarge;
        maxSize.dimmed = !look.splitLarge;
        rows.push_back(std::move(maxSize));

        rows.push_back(
            trailPicker("motion.trail", uiString("Окон в хвосте"), trailCount(look.motionTrail),
                        uiString("Сколько окон тянется за движущимся объектом, например за пальцем. При "
                                 "очень резком движении хвост может выйти чуть длиннее."),
                        edit([](MotionSettings& l, int v) { l.motionTrail = v; })));
        // The unit is part of the looked-up format, and cFormat copies it after the number. The
        // interval also feeds the lifetime note below: 5 windows at 0.1 s give 5 × 0.1 + 0.02 =
        // 0.52 s.
        rows.push_back(
            slider("motion.respawn", uiString("Новое окно каждые"),
                   uiString("Как часто за движущимся объектом рождается новое окно. Меньше — хвост "
                            "плотнее и короче по расстоянию."),
                   look.motionRespawn, 0.03, 0.5, uiString("%.2f с"),
                   edit([](MotionSettings& l, double v) { l.motionRespawn = v; })));
        // Before the lively factor: the lifetime at rest.
        rows.push_back(lifetimeNote("motion.lifetime",
                                    static_cast<double>(look.motionTrail) * look.motionRespawn + 0.02));
        rows.push_back(percentSlider(
            "motion.lively", uiString("Живая мозаика"),
            uiString(
                "Время жизни окон подстраивается под движение: когда движения мало, окна живут дольше и "
                "мозаика не рассыпается; когда много — короче, и экран не забивается. 0% — выключено, как в "
                "оригинале; 100% — от ×2 в покое до ×0,5 при сильном движении."),
            look.lively, 0, 1, edit([](MotionSettings& l, double v) { l.lively = v; })));

        // toggledSection puts its hint ahead of the rows and so shifts their positions, which is
        // why the size row is then found by id. Its double dimming needs both switches off; with
        // just one of them off it is dimmed once.
        FormSection section = toggledSection(
            "motion", uiString("Движение"), look.motion,
            [&m](bool on) { editLook(m, [on](MotionSettings& l) { l.motion = on; }); },
            uiString("Окна появляются там, где что-то движется: руки, глаза, голова."), std::move(rows));
        // Off twice over: the section's switch and its own condition.
        for (Row& r : section.rows)
            if (r.id == "motion.maxWindowSize") r.dimmedTwice = !look.motion && !look.splitLarge;
        return {std::move(section)};
    }
};

}  // namespace

// The class is local to this file, so this is the way to make one. The section keeps references to
// both arguments, which have to outlive it.
std::unique_ptr<PanelSection> makeMotionSection(AppModel& model, PanelServices& services) {
    return std::make_unique<MotionSection>(model, services);
}

}  // namespace orvane::panel
