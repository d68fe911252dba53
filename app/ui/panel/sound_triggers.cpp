/*
 * Turns the look's sound settings into the panel rows that pick which sounds open windows, and
 * supplies the frequency texts and slider maths they use. soundTriggerRows reads the settings
 * once: the trigger grid and the threshold are there on each build, while the instrument, zone and
 * custom band rows come only with their trigger in the set. The callbacks hold the model by
 * reference, so it must outlive the rows, and they write through editLook. Shown values are copies
 * from build time, so a change needs a new build to appear.
 */
#include "app/ui/panel/sound_triggers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/model/app_model.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/display_titles.h"

namespace orvane::panel {

namespace {

// Both ends go through a logarithm and their difference is a divisor, so they must stay above zero
// with the lower one first.
constexpr double kLowestHz = 20;
constexpr double kHighestHz = 16000;

// printf's "%g": at most six significant digits, no trailing zeros, a point whatever the locale.
std::string shortest(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return ec == std::errc{} ? std::string(buf, end) : std::string{};
}

// A grid of check boxes over `cases`, each on while its key is in the set `field` of the look's
// sound settings; an empty set first warns that no window will come.
template <class Cases, class Key, class Set>
void setGrid(std::vector<Row>& rows, AppModel& model, std::string id, const Cases& cases, int columns,
             Set SoundSettings::*field, std::function<std::string(std::size_t)> title, Key (*key)(std::size_t),
             const char* warning, const char* hint) {
    const Set& chosen = model.motion().sound.*field;
    Row grid;
    grid.kind = RowKind::checkGrid;
    grid.id = std::move(id);
    grid.columns = columns;
    // Nothing chosen: the warning takes the grid's first cell.
    if (chosen.empty()) {
        grid.valueText = uiString(warning);
        grid.tone = Tone::orange;
    }
    // Titles and ticks are filled in the order of `cases`, so the index of a pressed box leads
    // back to its key.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        grid.options.push_back(title(i));
        grid.checked.push_back(chosen.count(key(i)) > 0);
    }
    // Outlives this call, so it keeps the count and the key function rather than references to
    // `cases` or `title`. Switching off the last key leaves the set empty, with no fallback like
    // the one in switchTrigger; the next build then shows the warning.
    grid.setChecked = [&model, field, key, n = cases.size()](int index, bool on) {
        if (index < 0 || static_cast<std::size_t>(index) >= n) return;
        const Key k = key(static_cast<std::size_t>(index));
        editLook(model, [&](MotionSettings& m) {
            if (on)
                (m.sound.*field).insert(k);
            else
                (m.sound.*field).erase(k);
        });
    };
    rows.push_back(hinted(uiString(hint), std::move(grid)));
}

std::string instrumentKey(std::size_t i) { return std::string(toString(kAllInstruments[i])); }
std::int64_t zoneKey(std::size_t i) { return rawValue(kAllSoundZones[i]); }

}  // namespace

std::string triggerTitle(SoundConductor::Trigger trigger) {
    using T = SoundConductor::Trigger;
    // No default branch, so a compiler can point out a new trigger without a title; a value
    // outside the enum falls through to the empty string.
    switch (trigger) {
        case T::loudness:
            return uiString("Любой звук");
        case T::bass:
            return uiString("Бас, бочка");
        case T::voice:
            return uiString("Голос");
        case T::high:
            return uiString("Высокие, тарелки");
        case T::custom:
            return uiString("Свой диапазон");
        case T::instrument:
            return uiString("Инструменты");
        case T::zones:
            return uiString("Полосы (7)");
        case T::beat:
            return uiString("Доля");
        case T::chord:
            return uiString("Смена аккорда");
        case T::roles:
            return uiString("Кто играет");
    }
    return {};
}

// Takes the set by value, so the caller keeps the old one to compare with. From {loudness}, bass
// on gives {bass}; bass off again empties the set and puts loudness back. Loudness switched off
// when it stands alone is erased and reinserted, so the result equals the input.
std::set<std::string> switchTrigger(std::set<std::string> triggers, SoundConductor::Trigger trigger,
                                    bool on) {
    const std::string name(toString(trigger));
    const std::string loudness(toString(SoundConductor::Trigger::loudness));
    if (on && trigger == SoundConductor::Trigger::loudness) return {loudness};
    if (on) {
        triggers.erase(loudness);
        triggers.insert(name);
    } else {
        triggers.erase(name);
        if (triggers.empty()) triggers.insert(loudness);
    }
    return triggers;
}

// Kilohertz start at exactly 1000 and keep their decimals, so 1250 reads as 1.25; below that the
// value is rounded to whole hertz.
std::string hertz(double hz) {
    if (hz >= 1000) return uiString("%1 кГц", shortest(hz / 1000));
    return uiString("%1 Гц", cFormat("%.0f", hz));
}

std::string zoneLabel(SoundZone zone) {
    const FrequencyRange range = zoneRange(zone);
    return uiText(std::string(zoneTitle(zone)).c_str()).toStdString() + " · " + hertz(range.lower) + "–" +
           hertz(range.upper);
}

// Equal ratios take equal lengths: an octave is about 0.104 of the track, and 1000 Hz sits at ln
// 50 / ln 800, about 0.585. The result is not clamped: 0 Hz gives minus infinity and a negative
// value NaN, which frequencySlider has to handle.
double frequencyPosition(double hz) {
    return (std::log(hz) - std::log(kLowestHz)) / (std::log(kHighestHz) - std::log(kLowestHz));
}

// Inverse of frequencyPosition, rounded: 0.5 gives the geometric mean of the ends, 565.7, so 566
// Hz. A NaN or infinite position counts as 0 and yields 20 Hz.
double frequencyAt(double position) {
    const double t = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    const double hz = std::exp(std::log(kLowestHz) + t * (std::log(kHighestHz) - std::log(kLowestHz)));
    return std::clamp(std::round(hz), kLowestHz, kHighestHz);
}

// The slider itself works on a position from 0 to 1, not on hertz; the value, text and setter left
// blank in the call are filled in below.
Row frequencySlider(std::string id, std::string title, double hz, std::function<void(double)> set) {
    Row r = slider(std::move(id), std::move(title), {}, 0, 0, 1, "", {});
    // A stored value beyond the ends sits at the end; the value box still shows it as stored.
    const double position = frequencyPosition(hz);
    // Clamp maps minus infinity to 0 but would pass NaN through, as comparisons with NaN are
    // false, hence the separate test.
    r.value = std::isnan(position) ? 0 : std::clamp(position, 0.0, 1.0);
    r.step = 0;
    r.valueBoxWidth = 64;
    r.valueText =
        hz >= 1000 ? uiString("%1 кГц", cFormat("%.1f", hz / 1000)) : uiString("%1 Гц", cFormat("%.0f", hz));
    // `set` gets whole hertz between 20 and 16000, so a stored value outside that range is
    // replaced only once the slider calls this.
    r.setValue = [set = std::move(set)](double t) {
        if (set) set(frequencyAt(t));
    };
    return r;
}

std::vector<Row> soundTriggerRows(AppModel& model, std::function<void()> unchanged) {
    const SoundSettings& sound = model.motion().sound;
    std::vector<Row> rows;

    Row triggers;
    triggers.kind = RowKind::checkGrid;
    triggers.id = "sound.triggers";
    triggers.columns = 2;
    for (auto t : kAllSoundConductorTriggers) {
        triggers.options.push_back(triggerTitle(t));
        triggers.checked.push_back(sound.triggers.count(std::string(toString(t))) > 0);
    }
    triggers.setChecked = [&model, unchanged](int index, bool on) {
        if (index < 0 || index >= static_cast<int>(kAllSoundConductorTriggers.size())) return;
        const auto before = model.motion().sound.triggers;
        auto after = switchTrigger(before, kAllSoundConductorTriggers[static_cast<size_t>(index)], on);
        // Nothing to store, so no edit is made, and `unchanged` is the only sign to the panel that
        // the pressed switch no longer matches the set.
        if (after == before) {
            if (unchanged) unchanged();
            return;
        }
        // The edit moves `after` out, so it may run only once.
        editLook(model, [&](MotionSettings& m) { m.sound.triggers = std::move(after); });
    };
    rows.push_back(hinted(
        uiString(
            "На что появляются окна. «Любой звук» — на всё. Выбери бас, голос, высокие или свой диапазон — и "
            "окна пойдут только на них: на бочку, на голос, на тарелки, а остальная мелодия их не тронет. "
            "Можно "
            "несколько сразу; удары тоже считаются только в выбранном. «Доля» — всплеск окон ровно на каждую "
            "долю, пока темп уверенно слышен (иначе — на удары). «Смена аккорда» — всплеск, когда меняется "
            "аккорд."),
        std::move(triggers)));

    // Triggers combine, so several of the blocks below can appear together, in this fixed order.
    auto chosen = [&](SoundConductor::Trigger t) {
        return sound.triggers.count(std::string(toString(t))) > 0;
    };

    if (chosen(SoundConductor::Trigger::instrument))
        setGrid(rows, model, "sound.instruments", kAllInstruments, 2, &SoundSettings::instruments,
                [](std::size_t i) { return instrumentTitle(kAllInstruments[i]); }, &instrumentKey,
                "Выбери хотя бы один инструмент — иначе окна не появятся.",
                "Окна идут, только пока звучит выбранное: его узнаёт распознаватель звуков YAMNet. Он слушает "
                "полсекунды, поэтому решает «звучит или нет» с задержкой ~0,5 с, а сами окна всё равно рождаются "
                "точно на ударах. Что он слышит сейчас — на звуковой панели.");

    if (chosen(SoundConductor::Trigger::zones))
        setGrid(rows, model, "sound.zones", kAllSoundZones, 2, &SoundSettings::zones,
                [](std::size_t i) { return zoneLabel(kAllSoundZones[i]); }, &zoneKey,
                "Выбери хотя бы одну полосу — иначе окна не появятся.",
                "Окна идут от громкости выбранных полос, всплеск — на удар в них. Суб-бас и бас — бочка и "
                "бас-гитара, середина — голос и гитары, присутствие и воздух — тарелки, хэты, «с» и «ш».");

    if (chosen(SoundConductor::Trigger::custom)) {
        // The two ends are set independently; the sound settings make a valid band of them.
        rows.push_back(frequencySlider("sound.customLow", uiString("От"), sound.customLow, [&model](double hz) {
            editLook(model, [&](MotionSettings& m) { m.sound.customLow = hz; });
        }));
        rows.push_back(
            hinted(uiString("Свой диапазон частот. Ориентиры: бочка 50–100 Гц, бас-гитара 60–250, малый "
                        "барабан 150–250 и щелчок 2–5 кГц, голос 300–3000, хлопки 1–4 кГц, хэты и "
                        "тарелки 6–12 кГц."),
                   frequencySlider("sound.customHigh", uiString("До"), sound.customHigh, [&model](double hz) {
                       editLook(model, [&](MotionSettings& m) { m.sound.customHigh = hz; });
                   })));
    }

    // Stands outside the conditions because the threshold applies whichever trigger is chosen.
    rows.push_back(
        slider("sound.threshold", uiString("Порог"),
               uiString("Насколько сильно должен звучать выбранный триггер, чтобы пошли окна. Выше — окна "
                    "только на самые яркие моменты."),
               sound.threshold, 0, 0.8, "%.2f",
               [&model](double v) { editLook(model, [&](MotionSettings& m) { m.sound.threshold = v; }); }));
    return rows;
}

}  // namespace orvane::panel
