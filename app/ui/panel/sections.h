#pragma once

#include <memory>

#include "app/ui/panel/panel_rows.h"

namespace orvane::panel {

// The sections of the fine-tuning panel, each made when it appears in the form.
std::unique_ptr<PanelSection> makePresetSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeSoundSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeFaceSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makePartsSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeMotionSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeTrailSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeWindowsSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeResetSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeClapSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeStressSection(AppModel& model, PanelServices& services);

// The effect panel's sections.
std::unique_ptr<PanelSection> makeEffectSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeMixSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeEffectSettingsSection(AppModel& model, PanelServices& services);
std::unique_ptr<PanelSection> makeGlyphsSection(AppModel& model, PanelServices& services);
// The collage controls as the collage mode's one section, headed "Коллаж".
std::unique_ptr<PanelSection> makeCollageSection(AppModel& model, PanelServices& services);

// Views the effect settings groups host: the specimen controls (its group) and the patch bay
// (the blob scene group). Rows over the model, with their own view state where they need it.
std::vector<Row> specimenControls(AppModel& model);
std::unique_ptr<PanelSection> makePatchBay(AppModel& model, PanelServices& services);

}  // namespace orvane::panel

namespace orvane::panel {

// A section with a header and no rows: the slots of sections not built yet.
std::unique_ptr<PanelSection> emptySection(AppModel& model, PanelServices& services, std::string id,
                                           std::string header);

}  // namespace orvane::panel
