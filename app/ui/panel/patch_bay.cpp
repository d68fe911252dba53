/*
 * Turns the list of blob patches in the motion settings into editable rows and writes the edits
 * back. PatchBay::build lays out the demo rows, the buttons and the list, while patchLines makes
 * one PatchLine per patch with its picker indexes and setters. The setters go through editPatch,
 * which finds the patch again in the current look, since the list may have changed after the line
 * was made. Pickers speak in indexes, so the title lists, the swatches and the enum cases must
 * keep matching orders. Lamp levels come from SoundPulse, keyed by patch id.
 */
#include "app/ui/panel/patch_bay.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "app/model/app_model.h"
#include "app/sound/sound_pulse.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/patch_bay_views.h"
#include "app/ui/panel/sections.h"
#include "core/sound/stem_set.h"

namespace orvane::panel {

namespace {

using Patches = std::vector<BlobPatch>;

// The bay's own zone titles: full words, unlike the sound section's switches.
std::string bayZoneTitle(SoundZone zone) {
    switch (zone) {
        case SoundZone::subBass:
            return uiString("суббас");
        case SoundZone::bass:
            return uiString("низ");
        case SoundZone::lowMid:
            return uiString("нижняя середина");
        case SoundZone::mid:
            return uiString("середина");
        case SoundZone::highMid:
            return uiString("верхняя середина");
        case SoundZone::presence:
            return uiString("присутствие");
        case SoundZone::air:
            return uiString("воздух");
    }
    // Reached only by a value outside the zones above; patchSourceTitle then shows its prefix
    // alone.
    return {};
}

// Numbering of exported tracks ("01_kick", "02 - Bass") says nothing about the sound.
std::string cleanTrackName(std::string_view name) {
    // Skips leading digits, underscores, hyphens and spaces. "02 - Bass" stops at index 5 and
    // gives "Bass"; a name made only of such characters gives an empty string.
    std::size_t i = 0;
    while (i < name.size() &&
           ((name[i] >= '0' && name[i] <= '9') || name[i] == '_' || name[i] == '-' || name[i] == ' '))
        ++i;
    return std::string(name.substr(i));
}

// Turns an enum value into its position among allCases, the number a picker shows; -1 when the
// value isn't listed.
template <class E>
int caseIndex(E value) {
    const auto cases = allCases<E>();
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i] == value) return static_cast<int>(i);
    return -1;
}

// The reverse of caseIndex. An index out of range, including the -1 of an empty choice, gives
// nullopt, so the setters leave the patch alone.
template <class E>
std::optional<E> caseAt(int index) {
    const auto cases = allCases<E>();
    if (index < 0 || index >= static_cast<int>(cases.size())) return std::nullopt;
    return cases[static_cast<std::size_t>(index)];
}

// Edits the patch `id`, looked up at `index` first (ids from an edited preset may repeat).
void editPatch(AppModel& model, std::int64_t id, std::size_t index,
               const std::function<void(BlobPatch&)>& change) {
    editLook(model, [&](MotionSettings& look) {
        Patches& patches = look.effects.blobScene.patches;
        // The position settles repeated ids: with id 3 at positions 0 and 1, the line for position
        // 1 edits its own patch, not the first. Once the list has shifted and this slot holds
        // another id, the search below takes the first match, or changes nothing if the patch is
        // gone.
        if (index < patches.size() && patches[index].id == id) return change(patches[index]);
        auto it =
            std::find_if(patches.begin(), patches.end(), [id](const BlobPatch& p) { return p.id == id; });
        if (it != patches.end()) change(*it);
    });
}

void setPatches(AppModel& model, Patches patches) {
    editLook(model, [&](MotionSettings& look) { look.effects.blobScene.patches = std::move(patches); });
}

std::int64_t nextId(const Patches& patches) {
    // Starting from 0 makes the first id 1 for an empty list. Gaps aren't refilled below the
    // highest id: 1 and 5 give 6.
    std::int64_t top = 0;
    for (const BlobPatch& p : patches) top = std::max(top, p.id);
    if (top < std::numeric_limits<std::int64_t>::max()) return top + 1;
    // Not reached by ids the application makes; take the smallest free one rather than wrap.
    std::set<std::int64_t> taken;
    // With ids 1, 2 and the largest int64 the loop below stops at 3. It ends because a finite list
    // can't hold every id.
    for (const BlobPatch& p : patches) taken.insert(p.id);
    std::int64_t id = 1;
    while (taken.count(id)) ++id;
    return id;
}

void addPatch(AppModel& model) {
    const std::vector<std::string> tracks = stemTrackNames(model.stems());
    editLook(model, [&](MotionSettings& look) {
        Patches& patches = look.effects.blobScene.patches;
        // A new line listens to the first playing track, or to the kick when no stems play.
        std::string source =
            tracks.empty() ? std::string(BlobPatch::Sources::kick) : BlobPatch::Sources::track(tracks[0]);
        patches.emplace_back(nextId(patches), std::move(source), BlobPatch::Reaction::burst,
                             BlobPatch::Place::anywhere, BlobPatch::Mode::hits, 0.7, 0.3, BlobPatch::white);
    });
}

// Keeps no copy of the patches: build() reads the look afresh. The row callbacks capture the model
// and the pulse, not the section, so those two must outlive the rows.
class PatchBay final : public PanelSection {
public:
    PatchBay(AppModel& model, PanelServices& services, SoundPulse& pulse)
        : PanelSection(model, services), pulse_(pulse) {}

    std::vector<FormSection> build() override {
        const BlobSceneLook& scene = model_.motion().effects.blobScene;
        FormSection s;
        s.id = "patchBay";

        Row demo;
        demo.kind = RowKind::toggle;
        demo.id = "patchBay.demo";
        demo.title = uiString("Свой ритм (без звука)");
        demo.on = scene.demo;
        demo.setOn = [&m = model_](bool on) {
            editLook(m, [on](MotionSettings& l) { l.effects.blobScene.demo = on; });
        };
        s.rows.push_back(
            hinted(uiString("Сцена играет от собственного бита — бочка, малый, хэты, бас, аккорды, голос, "
                        "нарастание и дроп каждые 16 тактов, — вместо звука. Чтобы попробовать всё без "
                        "музыки; ▶ у строк работает и так."),
                   std::move(demo)));
        // The tempo row exists only while the demo runs, so switching the demo takes another build
        // to show or hide it.
        if (scene.demo)
            s.rows.push_back(slider("patchBay.demoBPM", uiString("Темп"), uiString("Ударов в минуту."), scene.demoBPM,
                                    60, 180, "%.0f", [&m = model_](double v) {
                                        editLook(m,
                                                 [v](MotionSettings& l) { l.effects.blobScene.demoBPM = v; });
                                    }));
        s.rows.push_back(dividerRow("patchBay.divider"));

        Row title;
        title.kind = RowKind::text;
        title.id = "patchBay.title";
        title.title = uiString("Коммутатор");
        title.tone = Tone::headline;
        s.rows.push_back(std::move(title));
        s.rows.push_back(
            hintRow("patchBay.caption",
                    uiString("Каждая строка: звук → что делает картинка, где, как сильно, как быстро гаснет. "
                         "Огонёк слева горит, когда строка играет; ▶ — сыграть её вручную.")));

        const bool haveTracks = !stemTrackNames(model_.stems()).empty();
        // The button list, the enabled flags and the switch cases share one order; moving a button
        // means moving all three.
        s.rows.push_back(patchBayButtons(
            "patchBay.buttons",
            {{uiString("Строка"), "plus", {}},
             {uiString("По дорожкам"), "wand.and.stars",
              uiString("Разложить реакции по названиям дорожек стемов: ударные зажигают и вспыхивают, бас растит "
                   "рамки, "
                   "эффекты играют внутри рамок, синты оставляют следы, голос подписывает рот.")},
             {uiString("Как было"),
              {},
              uiString("Четыре строки по умолчанию: импульс → пачка, малый → связи, хэты → мерцание и "
                   "искры.")}},
            {true, haveTracks, true}, [&m = model_](int i) {
                switch (i) {
                    case 0:
                        addPatch(m);
                        break;
                    case 1: {
                        // Read again at the press, since the stems may have changed after this row
                        // was built.
                        const auto tracks = stemTrackNames(m.stems());
                        // Only offered while tracks play: no tracks would empty the list.
                        if (!tracks.empty()) setPatches(m, BlobPatch::suggested(tracks));
                        break;
                    }
                    case 2:
                        setPatches(m, BlobPatch::standard());
                        break;
                    default:
                        break;
                }
            }));

        SoundPulse* pulse = &pulse_;
        // The lines start with the levels of this moment; the callback hands out later ones
        // without making the lines again.
        s.rows.push_back(patchListRow("patchBay.patches", patchLines(model_, pulse_, pulse_.lines()),
                                      [pulse] { return pulse->lines(); }));
        return {std::move(s)};
    }

private:
    // Borrowed, not owned.
    SoundPulse& pulse_;
};

}  // namespace

// A swatch's position is what PatchLine::swatch holds and chooseSwatch receives. The first two
// entries take their values from BlobPatch constants and the others are plain hues.
const std::array<PatchSwatch, 10>& patchSwatches() {
    static const std::array<PatchSwatch, 10> swatches{{
        {BlobPatch::white, "Белый", nullptr},
        {BlobPatch::harmony, "От гармонии", "music.note"},
        {0, "", nullptr},
        {0.08, "", nullptr},
        {0.16, "", nullptr},
        {0.33, "", nullptr},
        {0.5, "", nullptr},
        {0.6, "", nullptr},
        {0.75, "", nullptr},
        {0.88, "", nullptr},
    }};
    return swatches;
}

std::string patchSourceTitle(std::string_view key) {
    // Track keys are tried first, then the fixed keys, then the zones. Only the title drops the
    // numbering; the key keeps the full track name, so it still matches the stem.
    if (auto name = BlobPatch::Sources::trackName(key)) return uiString("Дорожка: ") + cleanTrackName(*name);
    using S = BlobPatch::Sources;
    static const std::pair<std::string_view, const char*> fixed[] = {
        {S::pulse, "Импульс (бочка или доля)"},
        {S::kick, "Бочка"},
        {S::snare, "Малый"},
        {S::hats, "Хэты"},
        {S::bass, "Бас"},
        {S::voice, "Голос"},
        {S::beat, "Доля"},
        {S::bar, "Такт"},
        {S::chord, "Смена аккорда"},
        {S::drop, "Дроп"},
        {S::loudness, "Громкость"},
    };
    for (const auto& [k, t] : fixed)
        if (k == key) return uiString(t);
    // Zone keys are rebuilt and compared rather than parsed, so their format stays known to
    // Sources::zone alone.
    for (SoundZone z : kAllSoundZones)
        if (S::zone(z) == key) return uiString("Зона: ") + bayZoneTitle(z);
    return std::string(key);
}

// Must follow the order of allCases for Reaction, because the picker's index goes through
// caseIndex and caseAt. A new reaction needs its title at the same position. The texts pass
// through uiString once, at the first call, and are then kept.
const std::vector<std::string>& patchReactionTitles() {
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> t;
        for (const char* s : {"Пачка рамок", "Мерцание", "Вспышка связей", "Инверсия внутри",
                              "Мозаика внутри", "Блоки внутри", "Штриховка внутри", "Отставание во времени",
                              "Размытие внутри", "Рост рамок", "Тряска", "След рамок", "Искры",
                              "Вспышка кадра", "Скан-линия", "Цвет рамок", "Подписи", "Перестроить связи"})
            t.push_back(uiString(s));
        return t;
    }();
    return titles;
}

// Bound to the order of the Place cases in the same way, and also filled once.
const std::vector<std::string>& patchPlaceTitles() {
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> t;
        for (const char* s : {"Везде", "Точки", "Лицо", "Глаза", "Рот", "Руки", "Движение"})
            t.push_back(uiString(s));
        return t;
    }();
    return titles;
}

// Bound to the order of the Mode cases.
const std::vector<std::string>& patchModeTitles() {
    static const std::vector<std::string> titles{uiString("Удары"), uiString("Громкость")};
    return titles;
}

std::vector<std::string> patchSources(const std::string& current,
                                      const std::vector<std::string>& trackNames) {
    std::vector<std::string> keys = BlobPatch::Sources::all();
    for (const std::string& name : trackNames) keys.push_back(BlobPatch::Sources::track(name));
    // Keeps a source whose track no longer plays in the picker, so opening the panel doesn't lose
    // the choice. It also guarantees that patchLines finds the current key.
    if (std::find(keys.begin(), keys.end(), current) == keys.end()) keys.push_back(current);
    return keys;
}

// Keeps the order of the stems and any repeated names; addPatch relies on the order when it takes
// the first.
std::vector<std::string> stemTrackNames(const StemSet& stems) {
    std::vector<std::string> names;
    names.reserve(stems.stems.size());
    for (const Stem& s : stems.stems) names.push_back(s.name());
    return names;
}

double lampOpacity(bool on, double level) {
    if (!on) return 0.1;
    // A lit lamp at level 0 gives 0.15, still brighter than an off one. Level 0.5 gives 0.575, and
    // anything above 1 is held at 1.
    return 0.15 + 0.85 * std::clamp(level, 0.0, 1.0);
}

std::vector<PatchLine> patchLines(AppModel& model, SoundPulse& pulse,
                                  const std::map<std::int64_t, double>& levels) {
    const Patches& patches = model.motion().effects.blobScene.patches;
    const std::vector<std::string> tracks = stemTrackNames(model.stems());
    std::vector<PatchLine> lines;
    lines.reserve(patches.size());
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const BlobPatch& p = patches[i];
        const std::int64_t id = p.id;
        PatchLine l;
        l.id = id;
        l.on = p.on;
        l.sources = patchSources(p.source, tracks);
        for (const std::string& key : l.sources) l.sourceTitles.push_back(patchSourceTitle(key));
        // The key is certain to be in the list, so this is a valid index. When two tracks share a
        // name their keys are equal and the first is shown as chosen.
        l.source =
            static_cast<int>(std::find(l.sources.begin(), l.sources.end(), p.source) - l.sources.begin());
        l.reaction = caseIndex(p.reaction);
        l.place = caseIndex(p.place);
        l.mode = caseIndex(p.mode);
        l.amount = p.amount;
        l.decay = p.decay;
        l.decayText = cFormat(uiString("%.2fс"), p.decay);
        const auto& swatches = patchSwatches();
        // Exact comparison of doubles works here because chooseSwatch copies the hue from this
        // same table.
        for (std::size_t k = 0; k < swatches.size(); ++k)
            if (swatches[k].hue == p.hue) l.swatch = static_cast<int>(k);
        // Patches that share an id also share a lamp level.
        if (auto it = levels.find(id); it != levels.end()) l.level = it->second;

        // Captures the id and position by value, and each setter copies this helper, so the
        // setters stay usable after the loop and the patch reference `p` are gone.
        auto edit = [&model, id, i](std::function<void(BlobPatch&)> change) {
            editPatch(model, id, i, change);
        };
        l.setOn = [edit](bool on) { edit([on](BlobPatch& q) { q.on = on; }); };
        // Holds its own copy of the keys: the index refers to the list as it was shown, even if
        // the tracks have changed since.
        l.chooseSource = [edit, keys = l.sources](int k) {
            if (k < 0 || k >= static_cast<int>(keys.size())) return;
            edit([&](BlobPatch& q) { q.source = keys[static_cast<std::size_t>(k)]; });
        };
        l.chooseReaction = [edit](int k) {
            if (auto r = caseAt<BlobPatch::Reaction>(k)) edit([r](BlobPatch& q) { q.reaction = *r; });
        };
        l.choosePlace = [edit](int k) {
            if (auto pl = caseAt<BlobPatch::Place>(k)) edit([pl](BlobPatch& q) { q.place = *pl; });
        };
        l.chooseMode = [edit](int k) {
            if (auto m = caseAt<BlobPatch::Mode>(k)) edit([m](BlobPatch& q) { q.mode = *m; });
        };
        // Values are limited here whatever the control sends: an amount of 1.4 is stored as 1, and
        // below a decay of 0 as 0.03.
        l.setAmount = [edit](double v) { edit([v](BlobPatch& q) { q.amount = std::clamp(v, 0.0, 1.0); }); };
        l.setDecay = [edit](double v) { edit([v](BlobPatch& q) { q.decay = std::clamp(v, 0.03, 2.0); }); };
        l.chooseSwatch = [edit](int k) {
            if (k < 0 || k >= static_cast<int>(patchSwatches().size())) return;
            const double hue = patchSwatches()[static_cast<std::size_t>(k)].hue;
            edit([hue](BlobPatch& q) { q.hue = hue; });
        };
        l.play = [&pulse, id] {
            // The pulse counts presses by int; ids the application makes are small.
            if (id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max())
                pulse.press(static_cast<int>(id));
        };
        // An id that is already gone matches nothing, so a late second press removes no other
        // patch.
        l.remove = [&model, id] {
            editLook(model, [id](MotionSettings& look) {
                std::erase_if(look.effects.blobScene.patches,
                              [id](const BlobPatch& q) { return q.id == id; });
            });
        };
        lines.push_back(std::move(l));
    }
    return lines;
}

// The section keeps a reference to `pulse`, so the caller must keep it alive for as long as the
// section and its rows.
std::unique_ptr<PanelSection> makePatchBay(AppModel& model, PanelServices& services, SoundPulse& pulse) {
    return std::make_unique<PatchBay>(model, services, pulse);
}

std::unique_ptr<PanelSection> makePatchBay(AppModel& model, PanelServices& services) {
    return makePatchBay(model, services, SoundPulse::shared());
}

}  // namespace orvane::panel
