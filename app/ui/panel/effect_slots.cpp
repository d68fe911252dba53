#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace {

class EmptySection : public PanelSection {
public:
    EmptySection(AppModel& model, PanelServices& services, std::string id, std::string header)
        : PanelSection(model, services), id_(std::move(id)), header_(std::move(header)) {}
    std::vector<FormSection> build() override { return {FormSection{id_, header_, {}, {}, {}, {}}}; }

private:
    std::string id_;
    std::string header_;
};

}  // namespace

std::unique_ptr<PanelSection> emptySection(AppModel& model, PanelServices& services, std::string id,
                                           std::string header) {
    return std::make_unique<EmptySection>(model, services, std::move(id), std::move(header));
}

// The effect panel fills these.
std::unique_ptr<PanelSection> makeEffectSection(AppModel& m, PanelServices& s) {
    return emptySection(m, s, "effect", {});
}
std::unique_ptr<PanelSection> makeMixSection(AppModel& m, PanelServices& s) { return emptySection(m, s, "mix", {}); }
std::unique_ptr<PanelSection> makeEffectSettingsSection(AppModel& m, PanelServices& s) {
    return emptySection(m, s, "effectSettings", {});
}
std::unique_ptr<PanelSection> makeGlyphsSection(AppModel& m, PanelServices& s) {
    return emptySection(m, s, "glyphs", {});
}
std::unique_ptr<PanelSection> makeCollageSection(AppModel& m, PanelServices& s) {
    return emptySection(m, s, "collage", uiText("Коллаж").toStdString());
}

}  // namespace orvane::panel
