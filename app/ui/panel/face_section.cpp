/*
 * Builds the form section for the stack of windows kept on the face: how many there are, how often
 * a new one is born, how large they may grow and whether motion windows lie above them. Values
 * come from the look at build time, and each setter changes one field through editLook. The
 * section keeps no state of its own.
 */
#include "app/model/app_model.h"
#include "app/ui/panel/sections.h"
#include "app/ui/panel/shape_rows.h"

namespace orvane::panel {

namespace {

// The stack of windows kept on the face.
class FaceSection : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        // The setters capture `m` by reference, which binds to the model and not to this local
        // name, so they still work after build() returns, as long as the model lives.
        AppModel& m = model_;
        const MotionSettings& look = m.motion();
        std::vector<Row> rows;
        rows.push_back(
            trailPicker("face.trail", uiString("Окон в стопке"), trailCount(look.faceTrail),
                        uiString("Сколько окон лежит на лице одновременно. Больше — толще стопка и длиннее "
                                 "хвост, когда поворачиваешь голову."),
                        [&m](int v) { editLook(m, [v](MotionSettings& s) { s.faceTrail = v; }); }));
        rows.push_back(
            slider("face.respawn", uiString("Новое окно каждые"),
                   uiString("Как часто на лице рождается новое окно поверх старых. Меньше — стопка плотнее и "
                            "точнее следует за головой."),
                   look.faceRespawn, 0.03, 0.5, uiString("%.2f с"),
                   [&m](double v) { editLook(m, [v](MotionSettings& s) { s.faceRespawn = v; }); }));
        // The note's time follows from the two settings above: the number of windows times the
        // interval, plus 0.02 s. Six windows born every 0.1 s give 0.62 s.
        rows.push_back(
            lifetimeNote("face.lifetime", static_cast<double>(look.faceTrail) * look.faceRespawn + 0.02));
        // The setting is a fraction of the frame height, from 0.1 to 1.0, although the row shows
        // it as a percentage.
        rows.push_back(percentSlider("face.maxSize", uiString("Макс. размер окна"),
                                     uiString("Когда лицо близко к камере, окно не растёт больше этого (доля "
                                              "высоты кадра) и показывает середину "
                                              "лица: глаза, нос, рот. 100% — без ограничения."),
                                     look.maxFaceSize, 0.1, 1.0, [&m](double v) {
                                         editLook(m, [v](MotionSettings& s) { s.maxFaceSize = v; });
                                     }));

        Row over;
        over.kind = RowKind::toggle;
        over.id = "face.motionOverFace";
        over.title = uiString("Движение поверх лица");
        over.on = look.motionOverFace;
        over.setOn = [&m](bool on) { editLook(m, [on](MotionSettings& s) { s.motionOverFace = on; }); };
        rows.push_back(
            hinted(uiString("Окна движения лежат поверх окон лица, как в оригинале: моргание и губы видны на "
                            "лице. Выключено — новое окно лица накрывает всё."),
                   std::move(over)));

        // The section's own switch writes `face`. The rows are built whether it is on or off, so
        // their values do not depend on it.
        return {toggledSection(
            "face", uiString("Лицо"), look.face,
            [&m](bool on) { editLook(m, [on](MotionSettings& s) { s.face = on; }); },
            uiString("Держит стопку окон на лице, даже когда ты не двигаешься."), std::move(rows))};
    }
};

}  // namespace

std::unique_ptr<PanelSection> makeFaceSection(AppModel& model, PanelServices& services) {
    return std::make_unique<FaceSection>(model, services);
}

}  // namespace orvane::panel
