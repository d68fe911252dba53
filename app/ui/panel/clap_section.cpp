/*
 * Builds the panel section for switching effects by clapping: sensitivity, the effects in the
 * queue, the trial recording and a button for the next effect. The rows hold values read from the
 * model when build runs, while their callbacks write back through setClapSwitch or emit the
 * model's recording signal. Those callbacks capture the model, and for revealing a recording the
 * services, by reference instead of the section, so both must outlive the rows. The recording line
 * differs by state: its status is computed live while recording, its buttons are fixed until the
 * next build.
 */
#include "app/ui/panel/clap_section.h"

#include <QDateTime>
#include <QLocale>
#include <set>
#include <utility>

#include "app/model/app_model.h"
#include "app/model/effect_kind.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace {

// The time of day with seconds in the user's locale, without the zone the long style adds.
std::string clockTime(AppModel::Time t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // fromMSecsSinceEpoch gives local time, so only the hour, minute and second of the user's zone
    // are kept.
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms).time();
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    // The letter t stands for the zone in Qt's time formats. Taking it out of "HH:mm:ss t" leaves
    // a space at the end, which trimmed removes.
    format.remove(QLatin1Char('t'));
    return locale.toString(time, format.trimmed()).toStdString();
}

// Reads the switch afresh at each call, changes a copy and hands it back whole. A callback that
// sets one field therefore keeps what other rows have set since the section was built.
void setClapSwitch(AppModel& model, const std::function<void(ClapSwitch&)>& change) {
    ClapSwitch s = model.clapSwitch();
    change(s);
    model.setClapSwitch(std::move(s));
}

class ClapSection final : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        const ClapSwitch& clap = model_.clapSwitch();
        std::vector<Row> content;
        content.push_back(slider("clap.sensitivity", uiString("Чувствительность"),
                                 uiString("Выше — слышит тихие и далёкие хлопки и хлопки поверх музыки, но чаще "
                                      "принимает за хлопок стук, "
                                      "щелчок или звук в песне. 0,5 — надёжно в тихом зале и при разговоре "
                                      "рядом; с музыкой фоном подними "
                                      "до 0,7–0,9."),
                                 clap.sensitivity, 0, 1, "%.2f", [&m = model_](double v) {
                                     setClapSwitch(m, [v](ClapSwitch& s) { s.sensitivity = v; });
                                 }));

        Row original;
        original.kind = RowKind::toggle;
        original.id = "clap.includesOriginal";
        original.title = uiString("С картинкой без эффекта");
        original.on = clap.includesOriginal;
        original.setOn = [&m = model_](bool on) {
            setClapSwitch(m, [on](ClapSwitch& s) { s.includesOriginal = on; });
        };
        content.push_back(
            hinted(uiString("Исходная картинка без эффекта — тоже остановка в очереди."), std::move(original)));

        Row effects;
        effects.kind = RowKind::checkGrid;
        effects.id = "clap.effects";
        effects.columns = 2;
        const std::set<std::string> chosen(clap.effects.begin(), clap.effects.end());
        // Fills options and checked in step, so position i in both is kAllEffectKinds[i];
        // setChecked below turns its index back into a kind by the same rule.
        for (EffectKind k : kAllEffectKinds) {
            // The temporary string lives until the statement ends, which is long enough because
            // uiText copies the text into its own key.
            effects.options.push_back(uiText(std::string(title(k)).c_str()).toStdString());
            effects.checked.push_back(chosen.count(std::string(toString(k))) > 0);
        }
        // Rewrites the whole list from a set, so duplicates vanish and the order in which boxes
        // were ticked is lost. With kinds A, B, C and a stored C, A, ticking B stores A, B, C;
        // unticking A then leaves B, C.
        effects.setChecked = [&m = model_](int index, bool on) {
            if (index < 0 || index >= static_cast<int>(kAllEffectKinds.size())) return;
            setClapSwitch(m, [&](ClapSwitch& s) {
                std::set<std::string> set(s.effects.begin(), s.effects.end());
                const std::string name(toString(kAllEffectKinds[static_cast<std::size_t>(index)]));
                if (on)
                    set.insert(name);
                else
                    set.erase(name);
                // Kept in the kinds' order; names of no kind drop out here.
                s.effects.clear();
                for (EffectKind k : kAllEffectKinds)
                    if (set.count(std::string(toString(k)))) s.effects.emplace_back(toString(k));
            });
        };
        // Unticking the last box leaves an empty list, which is kept as it is: by the hint it
        // stands for all effects, though the grid then shows none ticked.
        content.push_back(
            hinted(uiString("Какие эффекты идут по очереди. Ни одного не выбрано — все."), std::move(effects)));

        content.push_back(clapRecordingRow("clap.recording", recordingLine()));
        content.push_back(
            hintRow("clap.probe", uiString("Проба: запиши 20–30 хлопков с паузами (рядом и издалека, разной "
                                       "силы), а отдельно — минуту обычного шума этого места (разговоры, "
                                       "шаги, стук, музыка). Записи сохраняются на этом компьютере — по ним "
                                       "можно точно настроить, что считается хлопком.")));

        // There is one button, so the index is ignored. It moves to the next effect without
        // waiting for a clap, and the row shows the time of the last clap only once there has been
        // one.
        Row next;
        next.kind = RowKind::buttons;
        next.id = "clap.next";
        next.options = {uiString("Следующий эффект")};
        next.choose = [&m = model_](int) { m.nextEffect(); };
        if (const auto& last = model_.lastClap())
            next.valueText =
                uiText("Последний хлопок: %1", {QString::fromStdString(clockTime(*last))}).toStdString();
        content.push_back(std::move(next));

        // The section's switch changes `enabled` alone, so the sensitivity and chosen effects are
        // still there when it is turned on again.
        FormSection s = toggledSection(
            "clap", uiString("Следующий эффект по хлопку"), clap.enabled,
            [&m = model_](bool on) { setClapSwitch(m, [on](ClapSwitch& c) { c.enabled = on; }); },
            uiString("Демо-зона: хлопни в ладоши — включится следующий эффект, хлопни ещё — следующий, по кругу. "
                 "Слушает микрофон, только пока это включено и открыт просмотр."),
            std::move(content));
        // A running recording cannot be stopped while the switch is off.
        for (Row& r : s.rows)
            if (r.kind == RowKind::custom && !r.enabled) r.choose = nullptr;
        return {std::move(s)};
    }

private:
    // Chooses the buttons from the model's state at this moment. The presses only emit a request;
    // the line changes when build runs again and finds clapRecording set or cleared.
    ClapRecordingLine recordingLine() {
        ClapRecordingLine line;
        AppModel& m = model_;
        line.recording = model_.clapRecording().has_value();
        if (line.recording) {
            line.buttons = {uiString("Остановить")};
            line.press = [&m](int) { emit m.onClapRecording(false); };
            // Called repeatedly while the line is shown, so it reads the model each time. The
            // recording may have ended since the line was built, and then the text is empty.
            line.status = [&m] {
                const auto& r = m.clapRecording();
                if (!r) return std::string();
                // The recording holds the clap counter's value to count from: with 5 stored and 12
                // heard by now, the line reports 7.
                return clapRecordingStatus(std::chrono::system_clock::now() - r->since,
                                           m.clapsHeard() - r->claps);
            };
            return line;
        }
        line.buttons = {uiString("Записать пробу")};
        // The newest recording, shown in the desktop's file manager.
        if (!model_.clapRecordings().empty()) line.buttons.push_back(uiString("Показать в папке"));
        // Index 0 records and index 1 reveals, matching the order of the buttons above. The list
        // is checked again at the press because it may have changed since, and back() on an empty
        // one is undefined; without a reveal service the press does nothing.
        line.press = [&m, &services = services_](int i) {
            if (i == 0) {
                emit m.onClapRecording(true);
            } else if (i == 1 && !m.clapRecordings().empty() && services.reveal) {
                services.reveal(m.clapRecordings().back());
            }
        };
        return line;
    }
};

}  // namespace

// Formats minutes and padded seconds: 75 seconds with 7 claps read "Запись 1:15 · услышано
// хлопков: 7". Part seconds are cut off, and there is no hours field, so 3605 seconds read 60:05.
std::string clapRecordingStatus(std::chrono::system_clock::duration elapsed, std::int64_t claps) {
    // The caller measures with the system clock, which can be set back during a recording; a
    // negative time is shown as 0:00.
    const auto seconds =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    // Two digits filled with zeros, so 5 seconds read 05 and the colon format stays right.
    const QString ss = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // uiText fills the lowest marker left with each value in turn, so the list must follow %1, %2,
    // %3; the values are plain numbers and bring in no markers of their own.
    return uiText("Запись %1:%2 · услышано хлопков: %3",
                  {QString::number(seconds / 60), ss, QString::number(claps)})
        .toStdString();
}

// The section class is local to this unit, so callers can only hold it as a PanelSection.
std::unique_ptr<PanelSection> makeClapSection(AppModel& model, PanelServices& services) {
    return std::make_unique<ClapSection>(model, services);
}

}  // namespace orvane::panel
