/*
 * Puts the collage section together: the source rows first, then the main controls, then the
 * advanced rows while their group is open. Each build() wraps the section's members in a fresh
 * CollageContext and mainRows turns that into rows. A handler either writes the look through
 * editLook or changes the view state and asks for a rebuild. The view state belongs to the section
 * and not to the context, so open groups and half-typed texts survive rebuilds.
 */
#include "app/ui/panel/collage_controls.h"

#include <utility>

#include "app/collage/collage_images.h"
#include "app/model/app_model.h"
#include "app/sources/model_library.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/collage_views.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace collage_controls {

using Collage = CollageSettings;

// The writes to the collage settings in this file all pass through here, so each press or drag is
// one edit of the look.
void editCollage(AppModel& model, const std::function<void(Collage&)>& change) {
    editLook(model, [&](MotionSettings& look) { change(look.effects.collage); });
}

// format is a bare pointer that may belong to a temporary, so it is handed straight to slider and
// must not be captured by the handler.
Row number(AppModel& model, double Collage::*field, const char* id, const char* title, const char* hint,
           double low, double high, const char* format) {
    return slider(std::string("collage.") + id, uiString(title), uiString(hint),
                  model.motion().effects.collage.*field, low, high, format,
                  [&model, field](double v) { editCollage(model, [&](Collage& c) { c.*field = v; }); });
}

// A null hint leaves the row as toggleRow made it; personOnTop uses that.
Row toggle(AppModel& model, bool Collage::*field, const char* id, const char* title, const char* hint) {
    Row r = toggleRow(std::string("collage.") + id, uiString(title), model.motion().effects.collage.*field,
                      [&model, field](bool on) { editCollage(model, [&](Collage& c) { c.*field = on; }); });
    if (hint) r.hint = uiString(hint);
    return r;
}

// The controls a user tunes first, around the sources and the advanced group.
std::vector<Row> mainRows(CollageContext& context) {
    AppModel& model = context.model;
    // A reference into the model, read while the rows are built. The handlers below do not capture
    // it and reach the settings through the model when they run.
    const Collage& c = model.motion().effects.collage;
    std::vector<Row> rows = collageSourcesRows(context);

    // These are plain buttons with no selected one, unlike the quality segments further down.
    Row styles;
    styles.kind = RowKind::buttons;
    styles.id = "collage.style";
    styles.title = uiString("Стиль");
    for (Collage::Style s : allCases<Collage::Style>()) styles.options.push_back(uiString(title(s)));
    // Nothing remembers the style: a press rewrites the nine tile fields in one assignment.
    styles.choose = [&model](int i) {
        // The index counts in the order of allCases, the same order in which the loop above filled
        // the options.
        const auto all = allCases<Collage::Style>();
        if (i < 0 || i >= static_cast<int>(all.size())) return;
        editCollage(model, [&](Collage& s) { s = s.styled(all[static_cast<std::size_t>(i)]); });
    };
    rows.push_back(
        hinted(uiString("Готовые наборы размеров и времени: можно начать с них и подкрутить ниже."),
               collageButtonsRow(std::move(styles))));

    rows.push_back(
        number(model, &Collage::size, "size", "Размер", "Насколько крупные картинки.", 0.01, 0.15, "%.3f"));
    // By the factors in the hint, a size of 0.05 ends up between 0.02 and 0.1.
    rows.push_back(
        toggle(model, &Collage::autoSize, "autoSize", "Размер по расстоянию",
               "Картинки крупнее, когда вы близко к камере, и мельче, когда отошли: по тому, сколько "
               "кадра вы занимаете. «Размер» остаётся основой, авто его умножает (от ×0.4 до ×2)."));
    // Shown only while it has an effect. Switching autoSize off removes the row but leaves the
    // strength stored for the next time.
    if (c.autoSize)
        rows.push_back(number(model, &Collage::autoSizeStrength, "autoSizeStrength", "Насколько сильно",
                              "0 — размер как вручную, 1 — полностью следует за расстоянием.", 0, 1, "%.2f"));
    // The translated format is a temporary that lives until the end of this statement, long enough
    // for number() to pass it on.
    rows.push_back(
        number(model, &Collage::hold, "hold", "Сколько держится",
               "Сколько секунд картинка остаётся, даже если шлейф уже ушёл. Больше — спокойнее; 0 — "
               "меняются каждый кадр.",
               0, 3, uiString("%.2f с").c_str()));
    rows.push_back(
        toggle(model, &Collage::motionOnly, "motionOnly", "Шлейф только от движения",
               "Включено — коллаж появляется только там, откуда вы ушли; стоите неподвижно — от тела "
               "ничего не тянется. Выключено — как в туториале: шлейф всё время сносится от краёв "
               "тела в одну сторону, как дым."));
    rows.push_back(toggle(model, &Collage::personOnTop, "personOnTop", "Человек поверх коллажа", nullptr));

    Row quality;
    quality.kind = RowKind::segments;
    quality.id = "collage.quality";
    quality.title = uiString("Качество маски");
    // Selection and change go through quality() and setQuality() instead of a member pointer, so
    // the helpers above do not fit this row. If no case equals quality(), selected keeps its
    // default.
    const auto qualities = allCases<Collage::Quality>();
    for (std::size_t i = 0; i < qualities.size(); ++i) {
        quality.options.push_back(uiString(title(qualities[i])));
        if (qualities[i] == c.quality()) quality.selected = static_cast<int>(i);
    }
    quality.choose = [&model](int i) {
        const auto all = allCases<Collage::Quality>();
        if (i < 0 || i >= static_cast<int>(all.size())) return;
        editCollage(model, [&](Collage& s) { s.setQuality(all[static_cast<std::size_t>(i)]); });
    };
    rows.push_back(hinted(uiString("Как точно отделяется человек. «Точно» — маска на каждом кадре и глубина "
                                   "отрезает предметы за спиной (дороже всего). «Быстро» — грубее маска, без "
                                   "глубины. «Экономно» — почти бесплатно, но у быстрой руки может мелькать "
                                   "пустое пятно."),
                          std::move(quality)));

    // Taken out of the context because the handlers outlive it: the context is a local of build(),
    // while the state is a member of the section. Capturing the context itself would leave the
    // handlers with a dangling reference.
    CollageViewState& state = context.state;
    rows.push_back(disclosureRow("collage.advanced", uiString("Дополнительно"), state.advancedOpen,
                                 [&state, invalidate = context.invalidate](bool open) {
                                     state.advancedOpen = open;
                                     // The open flag is not part of the look, so the rows of the
                                     // group come or go only once a rebuild is asked for.
                                     if (invalidate) invalidate();
                                 }));
    if (state.advancedOpen) {
        // The probe is asked on each build while the group is open. Without a probe the model
        // counts as not installed and the advanced rows show their notice.
        const bool depth = context.probes.depthInstalled ? context.probes.depthInstalled() : false;
        appendIndented(rows, collageAdvancedRows(model, depth));
    }
    return rows;
}

// Owns what the rows point into: their handlers hold references to state_ and the invalidate
// callback holds this, so the section has to outlive the rows it built.
class CollageControls final : public PanelSection {
public:
    CollageControls(AppModel& model, PanelServices& services, CollageProbes probes, std::string header)
        : PanelSection(model, services), probes_(std::move(probes)), header_(std::move(header)) {}

    // Sets added to or removed from the folder on disk show when the controls come on screen.
    void shown() override {
        // There may be no library; collageSourcesRows then returns no rows either.
        if (services_.collage) services_.collage->refresh();
    }

    std::vector<FormSection> build() override {
        // The initialisers follow the member order of CollageContext. Apart from the callback
        // these are references, so the context costs little to make on each build.
        CollageContext context{model_, services_, probes_, state_, [this] { invalidate(); }};
        FormSection s;
        s.id = "collage";
        s.header = header_;
        s.rows = mainRows(context);
        return {std::move(s)};
    }

private:
    CollageProbes probes_;
    std::string header_;
    CollageViewState state_;
};

}  // namespace collage_controls

// The lambdas ask anew on each call and store no answer, so a model installed later is seen at the
// next build.
CollageProbes CollageProbes::standard() {
    CollageProbes p;
    p.depthInstalled = [] { return ModelLibrary::isInstalled(ModelLibrary::Model::depth); };
    p.failedSources = [] { return CollageImages::shared().failedSources(); };
    p.loadingSource = [] { return CollageImages::shared().loadingSource(); };
    return p;
}

// The two overloads below end up here with the standard probes; passing other probes replaces the
// model check and the loader.
std::unique_ptr<PanelSection> makeCollageControls(AppModel& model, PanelServices& services,
                                                  CollageProbes probes, std::string header) {
    return std::make_unique<collage_controls::CollageControls>(model, services, std::move(probes),
                                                               std::move(header));
}

// For use inside an effect group: the header stays empty.
std::unique_ptr<PanelSection> makeCollageControls(AppModel& model, PanelServices& services) {
    return makeCollageControls(model, services, CollageProbes::standard());
}

// The same controls standing on their own, so they bring a header.
std::unique_ptr<PanelSection> makeCollageSection(AppModel& model, PanelServices& services) {
    return makeCollageControls(model, services, CollageProbes::standard(), uiString("Коллаж"));
}

}  // namespace orvane::panel
