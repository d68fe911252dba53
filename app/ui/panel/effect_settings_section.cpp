#include <array>
#include <set>

#include "app/model/app_model.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace effect_settings_section {

// The groups in their fixed order: neither the order of the kinds nor of the settings' fields.
enum class Group {
    models,
    nightVision,
    dither,
    blob,
    blobScene,
    crt,
    receipt,
    depth,
    glyphs,
    collage,
    specimen,
    slice,
    cctv,
    datamosh2,
    datamosh,
};

struct GroupTitle {
    Group group;
    const char* key;
    const char* title;
};

constexpr std::array<GroupTitle, 15> kGroups{{
    {Group::models, "models", "Модели нейросетей"},
    {Group::nightVision, "nightVision", "Night Vision"},
    {Group::dither, "dither", "1-bit Dither"},
    {Group::blob, "blob", "Blob Tracking"},
    {Group::blobScene, "blobScene", "Blob · сцена"},
    {Group::crt, "crt", "CRT v2 · Lottes"},
    {Group::receipt, "receipt", "Receipt Paper"},
    {Group::depth, "depth", "Depth Map"},
    {Group::glyphs, "glyphs", "Символы (ASCII)"},
    {Group::collage, "collage", "Collage Trail"},
    {Group::specimen, "specimen", "Specimen Scan"},
    {Group::slice, "slice", "Slice Glitch"},
    {Group::cctv, "cctv", "CCTV Tracking"},
    {Group::datamosh2, "datamosh2", "Datamosh v2 · кодек"},
    {Group::datamosh, "datamosh", "Datamosh"},
}};

// Every effect tuned in one collapsible group. Its only state is which groups are open; a
// closed group builds nothing and reads nothing of the look. The collage controls hosted in
// "Collage Trail" keep their view state while the section lives, the patch bay of the blob
// scene while its group stays open.
class EffectSettingsSection : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        // Dropped here rather than at the click: the form's rows of the last evaluation, which
        // may reach into it, are replaced by these.
        if (!open_.contains(Group::blobScene)) patchBay_.reset();
        std::vector<Row> rows;
        std::set<std::string> ids;
        for (const GroupTitle& g : kGroups) {
            const std::string id = std::string("effectSettings.") + g.key;
            const bool open = open_.contains(g.group);
            rows.push_back(disclosureRow(id, uiString(g.title), open,
                                         [this, group = g.group](bool on) { setOpen(group, on); }));
            ids.insert(id);
            if (!open) continue;
            std::vector<Row> content = contentOf(g.group, id);
            // A model's row may stand in two open groups: the later one's ids carry its group.
            for (Row& r : content)
                if (!ids.insert(r.id).second) {
                    r.id = std::string(g.key) + "/" + r.id;
                    ids.insert(r.id);
                }
            appendIndented(rows, std::move(content));
        }
        return {FormSection{"effectSettings", uiString("Настройки эффектов"), {}, {}, {}, std::move(rows)}};
    }

    void shown() override {
        if (collage_ && open_.contains(Group::collage)) collage_->shown();
    }

private:
    void setOpen(Group group, bool on) {
        if (on == open_.contains(group)) return;
        if (on)
            open_.insert(group);
        else
            open_.erase(group);
        if (on && group == Group::collage) {
            if (!collage_) collage_ = hosted(makeCollageControls(model_, services_));
            collage_->shown();
        }
        invalidate();
    }

    // A hosted section's own view changes show in this one.
    std::unique_ptr<PanelSection> hosted(std::unique_ptr<PanelSection> section) {
        section->setInvalidate([this] { invalidate(); });
        return section;
    }

    std::vector<Row> contentOf(Group group, const std::string& id) {
        AppModel& m = model_;
        PanelServices& s = services_;
        switch (group) {
            case Group::models: {
                std::vector<Row> rows{
                    hintRow(id + ".caption", uiString("Не входят в приложение, чтобы оно было "
                                                      "лёгким. Скачиваются один раз, работают "
                                                      "без интернета."))};
                // Every model of the catalogue the library fetches from.
                for (ModelLibrary::Model model : ModelLibrary::allModels)
                    if (s.models && s.models->settings().catalogue.contains(model))
                        for (Row& r : modelRow(s, model)) rows.push_back(std::move(r));
                return rows;
            }
            case Group::nightVision:
                return nightVisionRows(m, s);
            case Group::dither:
                return ditherRows(m, s);
            case Group::blob:
                return blobRows(m, s);
            case Group::blobScene:
                if (!patchBay_) patchBay_ = hosted(makePatchBay(m, s));
                return blobSceneRows(m, s, rowsOf(patchBay_->build()));
            case Group::crt:
                return crtRows(m, s);
            case Group::receipt:
                return receiptRows(m, s);
            case Group::depth:
                return depthRows(m, s);
            case Group::glyphs:
                return withCaption(id,
                                   "Картинка цветными символами на прозрачном фоне. В просмотре фон чёрный; "
                                   "прозрачность видна в режиме «Символы».",
                                   glyphControls(m, s));
            case Group::collage:
                if (!collage_) collage_ = hosted(makeCollageControls(m, s));
                return withCaption(
                    id,
                    "След человека превращается в квадраты с картинками из папки (мемы), человек "
                    "поверх. Перенос сети TouchDesigner, значения по умолчанию — из туториала.",
                    rowsOf(collage_->build()));
            case Group::specimen:
                return withCaption(
                    id,
                    "Человек как печать — точками, кольцами или рельефом линий — под разметкой "
                    "слежения: номер, доля кадра, обводка, путь.",
                    specimenControls(m));
            case Group::slice:
                return sliceRows(m, s);
            case Group::cctv:
                return cctvRows(m, s);
            case Group::datamosh2:
                return datamosh2Rows(m, s);
            case Group::datamosh:
                return datamoshRows(m, s);
        }
        return {};
    }

    static std::vector<Row> withCaption(const std::string& id, const char* caption,
                                        std::vector<Row> content) {
        std::vector<Row> rows{hintRow(id + ".caption", uiString(caption))};
        for (Row& r : content) rows.push_back(std::move(r));
        return rows;
    }

    std::set<Group> open_;
    std::unique_ptr<PanelSection> collage_;
    std::unique_ptr<PanelSection> patchBay_;
};

}  // namespace effect_settings_section

std::unique_ptr<PanelSection> makeEffectSettingsSection(AppModel& model, PanelServices& services) {
    return std::make_unique<effect_settings_section::EffectSettingsSection>(model, services);
}

}  // namespace orvane::panel
