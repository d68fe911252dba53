/*
 * Builds the preset section of the panel and works out how a look differs from a preset. Each
 * `build` reads the store and the model afresh and returns one section: the preset menu, the
 * status, the button row and the store's error if there is one. `changedSettings` compares the
 * JSON forms of two looks and turns the changed paths into titles from `settingTitles`. Button
 * presses reach `press` by index. Saving under a new name and deleting first ask through the panel
 * services, and the answers arrive in callbacks that check `alive_`, as the section may be gone by
 * then.
 */
#include "app/ui/panel/preset_section.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "app/model/app_model.h"
#include "app/model/effect_kind.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/preset_buttons.h"
#include "app/ui/panel/sections.h"
#include "core/base/json.h"
#include "core/window/settings_format.h"

namespace orvane::panel {

namespace {

// Preset names are keys of the translation table too; without a translation the name shows.
std::string presetTitle(const std::string& name) { return uiText(name.c_str()).toStdString(); }

// Cuts a dotted path into its parts and drops empty ones. For "a.b" the first dot is at 1, which
// gives "a" and moves `start` to 2; no dot follows, so the end at 3 closes "b". "a..b" gives the
// same two parts, and an empty path gives none.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t dot = path.find('.', start);
        if (dot == std::string::npos) dot = path.size();
        if (dot > start) parts.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

// The look's stored form, or an empty object when it cannot be had.
Json stored(const MotionSettings& look) {
    Json j = look.encode();
    return j.is_object() ? j : Json::object();
}

// Gives a label's place in `settingTitles`, used as its sort key. It compares beginnings because
// effect labels carry a suffix after the title. The first match wins, so a title that begins with
// an earlier one shares that one's place: untranslated, "Лицо: новое окно" matches "Лицо" and gets
// 1. A label that matches nothing gets the table's size and sorts last.
std::size_t group(const std::string& label) {
    const auto& titles = settingTitles();
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (label.starts_with(titles[i].title)) return i;
    return titles.size();
}

}  // namespace

// The order of the entries is also the order in which `changedSettings` lists its labels. The
// table is built on the first call and kept, so each title is looked up only once.
const std::vector<SettingTitle>& settingTitles() {
    static const std::vector<SettingTitle> titles{
        {"sound", uiString("Звук")},
        {"face", uiString("Лицо")},
        {"faceTrail", uiString("Лицо: окон в стопке")},
        {"faceRespawn", uiString("Лицо: новое окно")},
        {"maxFaceSize", uiString("Лицо: макс. размер")},
        {"motionOverFace", uiString("Движение поверх лица")},
        {"parts", uiString("Части лица и тела")},
        {"partTrail", uiString("Части: окон в стопке")},
        {"partRespawn", uiString("Части: новое окно")},
        {"motion", uiString("Движение")},
        {"sensitivity", uiString("Чувствительность")},
        {"minimumSize", uiString("Мин. размер движения")},
        {"merge", uiString("Склеивание")},
        {"splitLarge", uiString("Крупное движение")},
        {"maxWindowSize", uiString("Макс. размер окна")},
        {"motionTrail", uiString("Окон в хвосте")},
        {"motionRespawn", uiString("Движение: новое окно")},
        {"lively", uiString("Живая мозаика")},
        {"echo", uiString("Эхо")},
        {"effects", uiString("Эффекты")},
        {"maxWindows", uiString("Максимум окон")},
        {"fade", uiString("Затухание")},
        {"titleBar", uiString("Заголовок окна")},
        {"windowTitles", uiString("Подпись окна")},
        {"shadows", uiString("Тени")},
        {"minWindowWidth", uiString("Мин. ширина")},
        {"minWindowHeight", uiString("Мин. высота")},
        {"stretch", uiString("Растяжение")},
        {"stretchTargets", uiString("Растяжение: на что")},
        {"stretchStyle", uiString("Как растягивать")},
        {"stretchEffects", uiString("Эффекты поверх растяжения")},
        {"smoothParts", uiString("Сглаживать рамки лица")},
    };
    return titles;
}

// Turns the changed JSON paths into unique, readable labels. The first part of a path selects the
// title; a key that the table lacks serves as its own label, so a new setting still shows up,
// under its raw key.
std::vector<std::string> changedSettings(const MotionSettings& current, const MotionSettings& preset) {
    std::vector<std::string> labels;
    for (const std::string& path : SettingsFormat::changes(stored(current), stored(preset))) {
        const auto parts = split(path);
        if (parts.empty()) continue;
        std::string label = parts[0];
        for (const auto& t : settingTitles())
            if (t.key == parts[0]) {
                label = t.title;
                break;
            }
        // A path of three or more parts under `effects` also names the effect, as in "title:
        // effect". With two parts, or a kind that does not parse, the plain title stays.
        if (parts[0] == "effects" && parts.size() > 2)
            if (auto kind = parseChoice<EffectKind>(parts[1]))
                label += ": " + uiText(std::string(title(*kind)).c_str()).toStdString();
        // Several paths can lead to one label: two changed fields of the same effect give one
        // entry, so the number in the status line counts labels, not fields.
        if (std::find(labels.begin(), labels.end(), label) == labels.end())
            labels.push_back(std::move(label));
    }
    // Sorts by place in the table, then by text, so the effects stand together in alphabetical
    // order.
    std::stable_sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
        const std::size_t ga = group(a), gb = group(b);
        return ga != gb ? ga < gb : a < b;
    });
    return labels;
}

namespace {

// The values are positions in the button row, so this order has to match `options`,
// `optionEnabled` and `tips` in `buttons`; `PresetButtons` reports a press by the same index.
enum Button { save, saveAs, remove, folder, reload };

// Rows are made anew by each `build`, while the flags for an open question stay in the object, so
// a rebuild does not allow a second question on top of the first.
class PresetSection final : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        PresetStore& presets = model_.presets();
        const std::optional<Preset> selected = presets.selected();
        // Without a selected preset the look counts as modified; the test for that comes first, so
        // `selected->settings` is read only when it exists.
        const bool modified = !selected || model_.motion() != selected->settings;

        FormSection s;
        s.id = "presets";
        s.header = uiString("Пресеты");
        s.rows.push_back(picker(presets, selected.has_value()));
        status(s.rows, selected, modified);
        s.rows.push_back(buttons(selected, modified));
        if (const auto& error = presets.error()) {
            Row e = hintRow("presets.error", *error);
            e.tone = Tone::red;
            s.rows.push_back(std::move(e));
        }
        return {std::move(s)};
    }

private:
    Row picker(const PresetStore& presets, bool anySelected) {
        Row r;
        r.kind = RowKind::menu;
        r.id = "presets.preset";
        r.title = uiString("Пресет");
        r.hint = uiString(
            "Пресет — основа. Если после выбора что-то поменять, ниже видно, что именно изменено; "
            "пресет при этом не меняется, пока не нажать «Сохранить».");
        std::vector<std::string> tags;
        // `options` and `tags` grow in step. With nothing selected, the dash gets an empty tag at
        // index 0; the empty `current` matches it below, and `choose` ignores it.
        if (!anySelected) {
            r.options.push_back("—");
            tags.emplace_back();
        }
        for (const Preset& p : presets.presets()) {
            r.options.push_back(p.builtIn ? presetTitle(p.name) + uiString(" (встроенный)") : p.name);
            tags.push_back(p.name);
        }
        // A selected name that no preset has any more reads as no selection, like the status.
        const std::string current =
            anySelected ? presets.selectedName().value_or(std::string()) : std::string();
        for (std::size_t i = 0; i < tags.size(); ++i)
            if (tags[i] == current) {
                r.selected = static_cast<int>(i);
                break;
            }
        // Holds its own copy of the tags, so an index refers to the list this row showed even if
        // the store's presets have changed since.
        r.choose = [this, tags](int i) {
            if (i < 0 || i >= static_cast<int>(tags.size()) || tags[i].empty()) return;
            // Picking the selected preset again is no choice; its changes stay.
            if (model_.presets().selectedName() == tags[i]) return;
            model_.presets().choose(tags[i], model_);
        };
        return r;
    }

    // Adds one to three rows: the test-run note if nothing is persisted, exactly one status line,
    // and the revert button after a modified preset. `modified` matters only when there is a
    // selection.
    void status(std::vector<Row>& rows, const std::optional<Preset>& selected, bool modified) {
        if (!model_.persists())
            rows.push_back(
                hintRow("presets.testRun",
                        uiString("Тестовый запуск с флагами командной строки: изменения не сохраняются.")));
        if (!selected) {
            rows.push_back(hintRow("presets.status", uiString("Свои настройки, не из пресета.")));
            return;
        }
        const QString name = modelText(presetTitle(selected->name));
        if (!modified) {
            rows.push_back(hintRow("presets.status",
                                   uiText("Как в пресете «%1», ничего не изменено.", {name}).toStdString()));
            return;
        }
        const auto labels = changedSettings(model_.motion(), selected->settings);
        std::string joined;
        for (const auto& l : labels) joined += (joined.empty() ? "" : ", ") + l;
        Row line = hintRow("presets.status", uiText("Основа: «%1» · изменено %2: %3",
                                                    {name, QString::number(labels.size()), modelText(joined)})
                                                 .toStdString());
        line.tone = Tone::orange;
        rows.push_back(std::move(line));

        Row back;
        back.kind = RowKind::buttons;
        back.id = "presets.revert";
        back.options = {uiString("Вернуть как в пресете")};
        // Looks the preset up at the moment of the press, so nothing happens if the selection is
        // gone by then.
        back.choose = [this](int) {
            // Straight onto the look: the selection stays and nothing is kept aside.
            if (auto preset = model_.presets().selected()) model_.setMotion(preset->settings);
        };
        rows.push_back(std::move(back));
    }

    Row buttons(const std::optional<Preset>& selected, bool modified) {
        Row r;
        r.kind = RowKind::custom;
        r.customKind = "presetButtons";
        r.id = "presets.buttons";
        r.options = {uiString("Сохранить"), uiString("Сохранить как…"), uiString("Удалить"), uiString("Папка"),
                     uiString("Перечитать папку с пресетами")};
        // A built-in preset, or none at all, can be neither overwritten nor deleted. For a
        // built-in one the states are off, on, off, on, on; a changed preset of the user's own has
        // all five on.
        const bool stored = selected && !selected->builtIn;
        r.optionEnabled = {stored && modified, true, stored, true, true};
        // `PresetButtons` keeps and runs copies of this, which can outlast the section; the weak
        // pointer tells when `this` is no longer valid.
        r.choose = [this, alive = std::weak_ptr<int>(alive_)](int i) {
            if (alive.expired()) return;
            press(i);
        };
        // One entry per button, in the order of `options`; the first three buttons show their text
        // and have no tooltip.
        const std::vector<std::string> tips = {
            {},
            {},
            {},
            uiString("Пресеты — это JSON-файлы. Их можно переслать или положить сюда чужие."),
            uiString("Перечитать папку с пресетами")};
        r.makeView = [] { return new PresetButtons; };
        // The lambda holds copies of the row's data, so it does not depend on this `Row` staying
        // where it is.
        r.updateView = [titles = r.options, tips, enabled = r.optionEnabled, choose = r.choose](QWidget* w) {
            if (auto* b = dynamic_cast<PresetButtons*>(w)) b->apply(titles, tips, enabled, choose);
        };
        return r;
    }

    void press(int i) {
        PresetStore& presets = model_.presets();
        switch (i) {
            case save:
                // Overwrites the selected preset with the current look; without a selection
                // nothing is saved.
                if (auto name = presets.selectedName()) presets.save(model_.motion(), *name);
                break;
            case saveAs:
                askName();
                break;
            case remove:
                confirmDelete();
                break;
            case folder:
                presets.openFolder();
                break;
            case reload:
                presets.reload();
                break;
            default:
                break;
        }
    }

    void askName() {
        // Only one naming question can be open at a time, and without the service there is none.
        if (isNaming_ || !services_.askText) return;
        newPresetName_.clear();
        // Raised before the question is asked, so an answer that comes back at once can still
        // clear it.
        isNaming_ = true;
        PanelServices::Ask ask;
        ask.title = uiString("Новый пресет");
        ask.message = uiString("Сохранит текущие настройки лица, движения, эха и окон.");
        ask.placeholder = uiString("Название");
        ask.accept = uiString("Сохранить");
        services_.askText(ask, [this, alive = std::weak_ptr<int>(alive_)](std::optional<std::string> name) {
            // A section that has left the form has lost its open alert with it.
            if (alive.expired()) return;
            isNaming_ = false;
            // A blank name goes to the store as typed; the store refuses it with its message.
            if (name) {
                newPresetName_ = *name;
                model_.presets().save(model_.motion(), newPresetName_);
            }
            invalidate();
        });
    }

    void confirmDelete() {
        if (isConfirmingDelete_ || !services_.confirm) return;
        // Goes up before the call for the same reason as in `askName`, and either answer takes it
        // down.
        isConfirmingDelete_ = true;
        const QString name = modelText(model_.presets().selectedName().value_or(std::string()));
        services_.confirm(uiText("Удалить пресет «%1»?", {name}).toStdString(), uiString("Удалить"),
                          [this, alive = std::weak_ptr<int>(alive_)](bool confirmed) {
                              if (alive.expired()) return;
                              isConfirmingDelete_ = false;
                              if (confirmed)
                                  if (auto current = model_.presets().selectedName())
                                      model_.presets().remove(*current);
                              invalidate();
                          });
    }

    // The number is never read; only the lifetime counts. Callbacks hold weak pointers to it,
    // which expire when the section is destroyed. That test holds only while the callbacks run on
    // the thread that destroys the section.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The name last typed, cleared each time the question opens.
    std::string newPresetName_;
    bool isNaming_ = false;
    bool isConfirmingDelete_ = false;
};

}  // namespace

std::unique_ptr<PanelSection> makePresetSection(AppModel& model, PanelServices& services) {
    return std::make_unique<PresetSection>(model, services);
}

}  // namespace orvane::panel
