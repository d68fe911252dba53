#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/collage/collage_library.h"
#include "app/ui/cards/collage_sets.h"
#include "app/ui/panel/panel_rows.h"

namespace orvane::panel {

// What the collage controls read besides the look and the library: the installed depth model
// and the picture loader's state. The standard ones ask the process's loader and models folder;
// tests hand in their own.
struct CollageProbes {
    std::function<bool()> depthInstalled;
    // Ids of the sets the loader could read no picture of.
    std::function<std::set<std::string>()> failedSources;
    // The id of the set the loader is reading now.
    std::function<std::optional<std::string>()> loadingSource;

    static CollageProbes standard();
};

// The collage controls with the given probes, headed `header` (none inside an effect group).
std::unique_ptr<PanelSection> makeCollageControls(AppModel& model, PanelServices& services,
                                                  CollageProbes probes, std::string header = {});

// What the collage controls keep while they are shown: open groups and the texts being typed.
struct CollageViewState {
    bool advancedOpen = false;
    bool ownBotOpen = false;
    std::string link;
    std::string token;
    std::string service;
};

// Everything the picture source rows work with.
struct CollageContext {
    AppModel& model;
    PanelServices& services;
    const CollageProbes& probes;
    CollageViewState& state;
    // Re-evaluates the rows after a change of the view state.
    std::function<void()> invalidate;
};

// The rows of "Дополнительно".
std::vector<Row> collageAdvancedRows(AppModel& model, bool depthInstalled);
// "Что на фоне": the picture sets or the custom folder, and the folder buttons. Nothing without
// a library.
std::vector<Row> collageSourcesRows(CollageContext& context);
// Adding sticker packs: the link or the token, the library's message, the downloads and the
// group with the own bot and the sticker server.
std::vector<Row> collagePackRows(CollageContext& context);

// A set's count line: "3 стикера, из них анимированных 2".
std::string collageSetDetails(const CollageLibrary::Source& source);
// The hidden-list rules are shared with the sticker picker.
using orvane::collageOnly;
using orvane::collageSwitched;

}  // namespace orvane::panel
