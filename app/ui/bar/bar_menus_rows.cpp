/*
 * Turns the present state of the model and the bar's actions into lists of menu rows, which the
 * menu code later makes into real menu items. Each list is a snapshot: check marks, subtitles and
 * enabled states are read while it is built, and a click runs the closure stored in its row. Those
 * closures hold the model by reference, so it must outlive the rows, and copy whatever else they
 * need, because loop variables and arguments may be gone by the time of the click. Picking a
 * source or starting the preview also resumes a paused bar.
 */
#include "app/ui/bar/bar_menus_rows.h"

#include <filesystem>

#include "app/model/app_model.h"
#include "app/model/effect_kind.h"
#include "app/ui/bar/bar_actions.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

// Disabled so that the title can't be picked; `run` stays empty.
BarMenuRow BarMenuRow::header(QString title) {
    BarMenuRow row;
    row.kind = Kind::header;
    row.title = std::move(title);
    row.enabled = false;
    return row;
}

BarMenuRow BarMenuRow::separator() {
    BarMenuRow row;
    row.kind = Kind::separator;
    row.enabled = false;
    return row;
}

// Leaves `kind` at item and `enabled` at true, their defaults. A subtitle or shortcut is set on
// the returned row afterwards.
BarMenuRow BarMenuRow::action(QString title, QString symbol, bool checked, std::function<void()> run) {
    BarMenuRow row;
    row.title = std::move(title);
    row.symbol = std::move(symbol);
    row.checked = checked;
    row.run = std::move(run);
    return row;
}

// Comes back enabled with an empty `run`, for the caller to finish: a notice turns `enabled` off,
// a submenu title changes `kind` and fills `rows`.
BarMenuRow BarMenuRow::plain(QString title, QString symbol) {
    BarMenuRow row;
    row.title = std::move(title);
    row.symbol = std::move(symbol);
    return row;
}

namespace {

// Copies the whole motion settings, changes one field and hands them back through the setter, so
// the other settings keep their values.
void setEffect(AppModel& model, const std::string& effect) {
    MotionSettings motion = model.motion();
    motion.effects.effect = effect;
    model.setMotion(std::move(motion));
}

void setInk(AppModel& model, GlyphSettings::Ink ink) {
    MotionSettings motion = model.motion();
    motion.effects.glyphs.ink = ink;
    model.setMotion(std::move(motion));
}

// Sets the source before resuming, so the bar doesn't resume on the old one. Without the resume, a
// pick made while paused would leave the bar paused.
void useSource(AppModel& model, const ControlBarActions& actions, SourceChoice source) {
    model.setSource(std::move(source));
    resume(actions);
}

}  // namespace

std::vector<BarMenuRow> cameraMenuRows(AppModel& model, const ControlBarActions& actions,
                                       const CameraMenuWorld& world) {
    // Read once for the whole menu. While paused no camera or video is checked, even the one the
    // model still has as its source; the row that turns the camera off is checked instead.
    const bool paused = isPaused(actions);
    const SourceChoice& source = model.source();
    std::vector<BarMenuRow> rows;
    rows.push_back(BarMenuRow::header(uiText("Камеры")));
    // The default camera is the one a first launch would open: the first listed.
    std::optional<std::string> defaultId;
    bool any = false;
    for (const CameraInfo& camera : model.cameras()) {
        // Skipped before the default is chosen, so a desk view can't become the default. With a
        // desk view, A and B listed in that order, A gets the default suffix.
        if (camera.isDeskView) continue;
        if (!defaultId) defaultId = camera.id;
        any = true;
        QString title = modelText(camera.name);
        if (camera.id == defaultId) title += uiText(" (по умолчанию)");
        const bool on = !paused && source == SourceChoice::camera(camera.id);
        // The id is copied into the closure, since `camera` only refers to an entry of the list
        // being walked.
        rows.push_back(BarMenuRow::action(
            title, modelText(camera.icon), on,
            [&model, actions, id = camera.id] { useSource(model, actions, SourceChoice::camera(id)); }));
    }
    // Also reached when the list holds nothing but desk views, as those don't set `any`.
    if (!any) {
        BarMenuRow none = BarMenuRow::plain(uiText("Камер не найдено"), "video.slash");
        none.enabled = false;
        rows.push_back(std::move(none));
    }
    rows.push_back(BarMenuRow::separator());
    rows.push_back(BarMenuRow::header(uiText("Видео")));
    for (const std::string& path : world.recentVideos) {
        // Compared by full path, while the title shows the file name alone. Two videos with the
        // same name in different folders look alike here, but only the one in use is checked.
        const bool on = !paused && source == SourceChoice::video(path);
        const QString name = QString::fromStdString(std::filesystem::path(path).filename().string());
        rows.push_back(BarMenuRow::action(name, "film", on, [&model, actions, path] {
            useSource(model, actions, SourceChoice::video(path));
        }));
    }
    rows.push_back(BarMenuRow::action(uiText("Открыть видеофайл…"), "folder", false,
                                      [&model, actions, pick = world.pickVideo] {
                                          // Calling an empty std::function throws, so without a
                                          // picker the click does nothing.
                                          if (!pick) return;
                                          // A cancelled panel changes nothing and does not resume.
                                          if (std::optional<SourceChoice> choice = pick())
                                              useSource(model, actions, std::move(*choice));
                                      }));
    rows.push_back(BarMenuRow::separator());
    // The check mark is fixed when the menu is built, but the click flips the value the model has
    // at that moment.
    rows.push_back(BarMenuRow::action(uiText("Зеркало"),
                                      "arrow.left.and.right.righttriangle.left.righttriangle.right",
                                      model.mirror(), [&model] { model.setMirror(!model.mirror()); }));

    BarMenuRow fit = BarMenuRow::plain(uiText("Кадр на экране"), "crop");
    // Makes the plain row a submenu title: it has no action of its own, and the choices go into
    // its `rows`.
    fit.kind = BarMenuRow::Kind::submenu;
    const std::pair<const char*, CoverMapping::Fit> fits[] = {{"Авто", CoverMapping::Fit::auto_},
                                                              {"Заполнить экран", CoverMapping::Fit::fill},
                                                              {"Целиком", CoverMapping::Fit::whole}};
    for (const auto& [title, value] : fits)
        fit.rows.push_back(BarMenuRow::action(uiText(title), {}, model.fit() == value,
                                              [&model, value] { model.setFit(value); }));
    rows.push_back(std::move(fit));

    BarMenuRow resolution = BarMenuRow::plain(uiText("Разрешение камеры"), "rectangle.compress.vertical");
    resolution.kind = BarMenuRow::Kind::submenu;
    // Walks the enum's own list of cases, so a value added there gets its row without a change
    // here.
    for (const CameraResolution value : allCases<CameraResolution>())
        resolution.rows.push_back(BarMenuRow::action(QString::fromStdString(title(value)), {},
                                                     model.cameraResolution() == value,
                                                     [&model, value] { model.setCameraResolution(value); }));
    rows.push_back(std::move(resolution));
    // No system panel of camera effects exists here: the row stays, disabled.
    BarMenuRow effects = BarMenuRow::plain(uiText("Эффекты камеры…"), "camera.filters");
    effects.enabled = false;
    rows.push_back(std::move(effects));
    rows.push_back(BarMenuRow::separator());
    // The click sets the opposite of the state the menu was built with. Built while running, the
    // row is unchecked and pauses; built while paused, it is checked and resumes.
    rows.push_back(BarMenuRow::action(uiText("Выключить камеру"), "video.slash", paused,
                                      [actions, paused] { setPaused(actions, !paused); }));
    return rows;
}

std::vector<BarMenuRow> effectMenuRows(AppModel& model, const ControlBarActions& actions) {
    const std::string effect = model.motion().effects.effect;
    std::vector<BarMenuRow> rows;
    rows.push_back(BarMenuRow::header(uiText("Эффект")));
    // No effect is stored as a name of its own, so it is compared and set like the others. A
    // stored name that matches no kind leaves all the effect rows unchecked.
    const std::string none(EffectSettings::kNone);
    rows.push_back(BarMenuRow::action(uiText("Без эффекта"), {}, effect == none,
                                      [&model, none] { setEffect(model, none); }));
    for (const EffectKind kind : kAllEffectKinds) {
        const std::string raw(toString(kind));
        rows.push_back(BarMenuRow::action(uiText(std::string(title(kind)).c_str()), {}, effect == raw,
                                          [&model, raw] { setEffect(model, raw); }));
    }
    rows.push_back(BarMenuRow::separator());
    rows.push_back(
        BarMenuRow::action(uiText("Следующий по хлопку"), "hands.clap", model.clapSwitch().enabled, [&model] {
            // Read at the click and set back whole, so only the on/off flag changes and the other
            // clap settings stay.
            ClapSwitch claps = model.clapSwitch();
            claps.enabled = !claps.enabled;
            model.setClapSwitch(std::move(claps));
        }));
    rows.push_back(
        BarMenuRow::action(uiText("Следующий эффект"), "forward", false, [&model] { model.nextEffect(); }));
    rows.push_back(BarMenuRow::action(uiText("Настроить хлопок…"), {}, false,
                                      [actions] { call(actions.openFineTuning); }));
    return rows;
}

std::vector<BarMenuRow> presetRows(const std::vector<Preset>& presets,
                                   const std::optional<std::string>& selected,
                                   const std::function<void(const std::string& name)>& choose) {
    std::vector<BarMenuRow> rows;
    // Two passes over the same list put built-in presets first and keep the given order inside
    // each group. From U1, B1, U2, B2, with B built in, come B1, B2, a separator, U1, U2.
    for (const bool builtIn : {true, false}) {
        bool first = true;
        for (const Preset& preset : presets) {
            if (preset.builtIn != builtIn) continue;
            // Added only before the first preset of a group that follows other rows. If either
            // group is empty, there is no stray separator at the top or the bottom.
            if (first && !rows.empty()) rows.push_back(BarMenuRow::separator());
            first = false;
            // Built-in names go through the interface texts, the user's through `modelText`. The
            // check mark and the click use the raw name, so the shown title doesn't affect which
            // preset is chosen.
            const QString title = builtIn ? uiText(preset.name.c_str()) : modelText(preset.name);
            // With nothing selected, the empty optional equals no name and no row is checked.
            rows.push_back(BarMenuRow::action(title, {}, selected == preset.name,
                                              [choose, name = preset.name] { choose(name); }));
        }
    }
    return rows;
}

std::vector<BarMenuRow> presetMenuRows(AppModel& model) {
    return presetRows(model.presets().presets(), model.presets().selectedName(),
                      [&model](const std::string& name) { model.presets().choose(name, model); });
}

std::vector<BarMenuRow> settingsMenuRows(AppModel& model, const ControlBarActions& actions) {
    const bool paused = isPaused(actions);
    std::vector<BarMenuRow> rows;
    // The same switch as the camera menu's last row, seen from the other side: checked while
    // running, and a click then pauses.
    rows.push_back(BarMenuRow::action(uiText("Показывать эффект"), {}, !paused,
                                      [actions, paused] { setPaused(actions, !paused); }));
    rows.push_back(BarMenuRow::action(uiText("Зеркало"), {}, model.mirror(),
                                      [&model] { model.setMirror(!model.mirror()); }));
    // Preview mode on a paused bar doesn't count as previewing. The row is then unchecked, and a
    // click sets the mode again and resumes.
    const bool previewing = !paused && model.mode() == AppModel::Mode::preview;
    rows.push_back(BarMenuRow::action(uiText("Просмотр эффекта"), "play.rectangle", previewing,
                                      [&model, actions, previewing] {
                                          if (previewing) {
                                              // Leaving the preview goes back to motion mode and
                                              // returns early, without touching the pause.
                                              model.setMode(AppModel::Mode::motion);
                                              return;
                                          }
                                          model.setMode(AppModel::Mode::preview);
                                          resume(actions);
                                      }));
    rows.push_back(BarMenuRow::separator());
    rows.push_back(BarMenuRow::action(uiText("Тонкая настройка…"), "slider.horizontal.3", false,
                                      [actions] { call(actions.openFineTuning); }));
    BarMenuRow settings =
        BarMenuRow::action(uiText("Настройки…"), {}, false, [actions] { call(actions.openSettings); });
    settings.shortcut = "Ctrl+,";
    rows.push_back(std::move(settings));
    rows.push_back(BarMenuRow::separator());
    rows.push_back(BarMenuRow::action(uiText("О Orvane"), {}, false, [actions] { call(actions.showAbout); }));
    return rows;
}

std::vector<BarMenuRow> inkMenuRows(AppModel& model) {
    using Ink = GlyphSettings::Ink;
    const Ink ink = model.motion().effects.glyphs.ink;
    struct InkRow {
        Ink ink;
        const char* symbol;
        QString subtitle;
    };
    // The automatic row also names the ink in force as the menu opens: light symbols on a dark
    // theme, dark ones otherwise.
    const InkRow choices[] = {
        {Ink::automatic, "circle.lefthalf.filled",
         uiText("Как тема системы — сейчас %1", {model.darkTheme() ? uiText("светлые") : uiText("тёмные")})},
        {Ink::light, "circle.fill", uiText("Для тёмного фона")},
        {Ink::dark, "circle", uiText("Для светлого фона")},
    };
    std::vector<BarMenuRow> rows;
    rows.push_back(BarMenuRow::header(uiText("Символы")));
    for (const InkRow& c : choices) {
        BarMenuRow row = BarMenuRow::action(uiText(std::string(title(c.ink)).c_str()), c.symbol, ink == c.ink,
                                            [&model, value = c.ink] { setInk(model, value); });
        // Set after the row is made, as `action` takes no subtitle.
        row.subtitle = c.subtitle;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace orvane
