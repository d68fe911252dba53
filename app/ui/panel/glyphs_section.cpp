/*
 * Builds the glyph section of the panel: a choice of ready looks, a layout menu and then the rows
 * from glyphControls(). The look is worked out from the settings by lookOf() on each build, and
 * choose() goes the other way by writing the fields a look stands for. The choice callbacks hold
 * the model by reference, so it must outlive the rows.
 */
#include <array>
#include <cstddef>
#include <utility>

#include "app/model/app_model.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace glyphs_section {

using Glyphs = GlyphSettings;

// Ready looks of the glyph effect. Never stored: read back from the layout and the show mode.
enum class Look { windows, silhouette, depth, custom };

// Only the layout and the show mode count. The screen layout showing motion is custom, and so is
// the windows layout showing people. Depth values are ignored, so moving those sliders does not
// change the look.
Look lookOf(const Glyphs& g) {
    if (g.layout == Glyphs::Layout::screen) {
        if (g.show == Glyphs::Show::people) return Look::silhouette;
        if (g.show == Glyphs::Show::depth) return Look::depth;
        return Look::custom;
    }
    return g.show == Glyphs::Show::everything ? Look::windows : Look::custom;
}

// Each step is its own write of one field, so each reads what the one before it left.
void write(AppModel& model, const std::function<void(Glyphs&)>& change) {
    // As with `change` here, the edit must run before editLook returns, since it is captured by
    // reference.
    editLook(model, [&](MotionSettings& look) { change(look.effects.glyphs); });
}

void choose(AppModel& model, Look look) {
    using L = Glyphs::Layout;
    using S = Glyphs::Show;
    switch (look) {
        case Look::windows:
            write(model, [](Glyphs& g) { g.layout = L::windows; });
            write(model, [](Glyphs& g) { g.show = S::everything; });
            break;
        case Look::silhouette:
            // Between the two writes the model holds a mix. Coming from the windows look it is the
            // screen layout showing everything, which lookOf() would call custom.
            write(model, [](Glyphs& g) { g.layout = L::screen; });
            write(model, [](Glyphs& g) { g.show = S::people; });
            break;
        case Look::depth:
            write(model, [](Glyphs& g) { g.layout = L::screen; });
            write(model, [](Glyphs& g) { g.show = S::depth; });
            // Depth needs both depth values to show anything; values the user set stay.
            if (model.motion().effects.glyphs.depthFade == 0)
                write(model, [](Glyphs& g) { g.depthFade = 0.85; });
            // Tested apart from the fade: with a fade of 0.3 and a size of 0, the fade stays 0.3
            // and only the size is filled in.
            if (model.motion().effects.glyphs.depthSize == 0)
                write(model, [](Glyphs& g) { g.depthSize = 0.6; });
            break;
        // Custom stands for no particular settings, so choosing it writes nothing.
        case Look::custom:
            break;
    }
}

class GlyphsSection : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        AppModel& m = model_;
        const Glyphs g = m.motion().effects.glyphs;
        const Look current = lookOf(g);

        // "Свой" is listed only while the look already is custom, and then it is the one selected.
        std::vector<Look> looks = {Look::windows, Look::silhouette, Look::depth};
        // Same order as `looks`: the callback turns a title's position back into a look.
        std::vector<std::string> titles = {uiString("Окна-невидимки"), uiString("Силуэт"),
                                           uiString("Глубина")};
        if (current == Look::custom) {
            looks.push_back(Look::custom);
            titles.push_back(uiString("Свой"));
        }
        // The loop always finds a match, because a custom look has just been added to the list and
        // the other three are always in it.
        int selected = -1;
        for (std::size_t i = 0; i < looks.size(); ++i)
            if (looks[i] == current) selected = static_cast<int>(i);

        FormSection s;
        s.id = "glyphs";
        s.header = uiString("Символы");
        s.rows.push_back(hinted(
            uiString(
                "Окна-невидимки — символы внутри окон, которые появляются по движению и лицу, но самих окон "
                "не видно. Силуэт — один прозрачный слой: символы там, где люди и движение. Глубина — "
                "близкое яркое и крупное, дальнее тусклое и мелкое."),
            choiceRow(RowKind::segments, "glyphs.look", uiString("Вид"), std::move(titles), selected,
                      [&m, looks](int i) {
                          // `looks` was copied into the callback, so the index is checked against
                          // the list this row was built with, whether it had three or four
                          // entries.
                          if (i < 0 || i >= static_cast<int>(looks.size())) return;
                          choose(m, looks[static_cast<std::size_t>(i)]);
                      })));
        // Must keep the order of the two titles below; the selected index, 1 for the screen
        // layout, depends on it too.
        const std::array<Glyphs::Layout, 2> layouts = {Glyphs::Layout::windows, Glyphs::Layout::screen};
        s.rows.push_back(choiceRow(RowKind::menu, "glyphs.layout", uiString("Как"),
                                   {uiString("Окна-невидимки"), uiString("Весь экран")},
                                   g.layout == Glyphs::Layout::screen ? 1 : 0, [&m, layouts](int i) {
                                       if (i < 0 || i >= static_cast<int>(layouts.size())) return;
                                       const Glyphs::Layout l = layouts[static_cast<std::size_t>(i)];
                                       // Changes the layout alone. From the silhouette look,
                                       // switching to windows leaves the show mode at people, so
                                       // the look becomes custom.
                                       write(m, [l](Glyphs& gl) { gl.layout = l; });
                                   }));
        // The returned list is a temporary that lives until the loop ends, so its rows can be
        // moved out.
        for (Row& r : glyphControls(m, services_)) s.rows.push_back(std::move(r));
        return {std::move(s)};
    }
};

}  // namespace glyphs_section

// The caller owns the section.
std::unique_ptr<PanelSection> makeGlyphsSection(AppModel& model, PanelServices& services) {
    return std::make_unique<glyphs_section::GlyphsSection>(model, services);
}

}  // namespace orvane::panel
