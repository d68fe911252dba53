#pragma once

#include <memory>
#include <vector>

#include "app/sources/model_library.h"
#include "app/ui/panel/panel_rows.h"

namespace orvane::panel {

// The rows of the effect settings groups, each over one effect's settings in the look. Row ids
// start with the effect's stored name and a point ("nightVision.gain"), so the groups' rows stay
// apart when several are open.
std::vector<Row> nightVisionRows(AppModel& model, PanelServices& services);
std::vector<Row> ditherRows(AppModel& model, PanelServices& services);
std::vector<Row> blobRows(AppModel& model, PanelServices& services);
// Ends with `patchBay`, the sound-to-blob patch bay's rows.
std::vector<Row> blobSceneRows(AppModel& model, PanelServices& services, std::vector<Row> patchBay);
std::vector<Row> crtRows(AppModel& model, PanelServices& services);
std::vector<Row> receiptRows(AppModel& model, PanelServices& services);
// Starts with the depth model's row.
std::vector<Row> depthRows(AppModel& model, PanelServices& services);
std::vector<Row> sliceRows(AppModel& model, PanelServices& services);
std::vector<Row> cctvRows(AppModel& model, PanelServices& services);
std::vector<Row> datamosh2Rows(AppModel& model, PanelServices& services);
std::vector<Row> datamoshRows(AppModel& model, PanelServices& services);

// Every glyph setting: the glyph mode's section and the "Символы (ASCII)" group show the same.
std::vector<Row> glyphControls(AppModel& model, PanelServices& services);

// The collage controls with their own view state (open groups, typed texts): the collage mode's
// section and the "Collage Trail" group.
std::unique_ptr<PanelSection> makeCollageControls(AppModel& model, PanelServices& services);

// How a model row words itself: in an effect's group the title names the model and the
// download button carries the size; in the settings' list of models the title is the model's
// own and the size follows the purpose.
enum class ModelWording { effect, list };

// One downloadable model with its state and the action that fits it; ids start with
// "model.<name>.". Nothing when the services carry no model library.
std::vector<Row> modelRow(PanelServices& services, ModelLibrary::Model model,
                          ModelWording wording = ModelWording::effect);

// The rows of `sections` in order, their headers and footers left out: a hosted view inside a group.
std::vector<Row> rowsOf(std::vector<FormSection> sections);

}  // namespace orvane::panel
