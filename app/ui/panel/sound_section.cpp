/*
 * Builds the panel section that chooses what the windows listen to and how sound drives them. Each
 * build reads the model's current state into a list of rows, and the rows' handlers write the
 * user's choice back to the model, so the section keeps no copy of a setting. Some rows depend on
 * the input kind, the source or the mode. The entries of the input picker come from a separate
 * function that knows nothing of rows, which keeps titles, inputs and the selected index in step.
 */
#include "app/ui/panel/sound_section.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/model/app_model.h"
#include "app/sound/yamnet_classifier.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/level_meter.h"
#include "app/ui/panel/sections.h"
#include "app/ui/panel/sound_triggers.h"
#include "core/sound/test_signal.h"

namespace orvane::panel {

namespace {

// Gives the position of `value` in `cases`, or -1 when it is absent. Choice rows fill their titles
// from the same array or in its order, so this position is also the option to mark as selected:
// the third case gives 2.
template <class E, std::size_t N>
int indexOf(const std::array<E, N>& cases, E value) {
    for (std::size_t i = 0; i < N; ++i)
        if (cases[i] == value) return static_cast<int>(i);
    return -1;
}

// Two handlers made here hold `this` (the stems button and the trigger rows' callback), so the
// section has to outlive the rows it returned. The others hold the model by reference or copies of
// their own, and need only the model to live on.
class SoundSection : public PanelSection {
public:
    using PanelSection::PanelSection;

    // Returns exactly one section. Rows appear in the order they are pushed; the conditional ones
    // come and go with the model's state, which changes the section's shape and has the form build
    // its widgets anew.
    std::vector<FormSection> build() override {
        FormSection s;
        s.id = "sound";
        s.header = uiString("Звук");
        auto& rows = s.rows;
        // Handlers capture this local by reference, and that stays valid after build() returns:
        // capturing a reference by reference binds to the model itself, not to the local name.
        AppModel& model = model_;
        // This and `input` serve only to fill the rows during this build. No handler captures
        // them; a later edit goes through the model, so it can't write to settings read earlier.
        const SoundSettings& sound = model.motion().sound;
        const SoundInput& input = model.soundInput();
        const bool video = model.source().kind() == SourceChoice::Kind::video;

        rows.push_back(inputPicker());
        rows.push_back(hinted(
            uiString("Папка дорожек из DAW (kick.wav, bass.wav, vocal.wav…): играют вместе, и каждая точно "
                 "знает, что "
                 "она — роль по имени файла, переназначить можно в «Кто играет». Привязка хранится рядом с "
                 "файлами (orvane-stems.json)."),
            buttonRow("sound.stems", uiString("Стемы из папки…"), [this] {
                // The picker is optional: with none set the button does nothing. An empty result
                // leaves the current input as it was; only a chosen folder replaces it with a
                // stems input.
                if (!services_.pickStemsFolder) return;
                if (auto folder = services_.pickStemsFolder())
                    model_.setSoundInput(SoundInput::stems(folder->string()));
            })));

        // With a video playing, exactly one of this row and the next is shown. Any input other
        // than automatic brings the warning that the windows aren't hearing the video; automatic
        // brings the switch for the video's sound in the room instead.
        if (video && input.kind() != SoundInput::Kind::automatic) {
            rows.push_back(
                captionRow("sound.videoWarning",
                        uiText("Играет видео, но окна слушают не его, а «%1». Выбери «Авто», чтобы "
                               "окна слышали звук видео.",
                               {modelText(model.soundSourceName())})
                            .toStdString(),
                        Tone::orange));
        }
        if (video && input.kind() == SoundInput::Kind::automatic) {
            rows.push_back(
                hinted(uiString("Окна слышат звук видео в любом случае; выключи, чтобы не звучал в комнате."),
                       toggleRow("sound.videoSound", uiString("Звук видео в колонки"), model.videoSoundAudible(),
                              [&model](bool on) { model.setVideoSoundAudible(on); })));
        }

        if (input.kind() == SoundInput::Kind::signal) testSignalRows(rows);

        if (input.kind() == SoundInput::Kind::system) {
            rows.push_back(captionRow(
                "sound.systemNote",
                uiString("Системный звук слушается с выхода по умолчанию. Если индикатор стоит на нуле, когда "
                         "играет музыка, — проверь, что она играет через выход по умолчанию."),
                Tone::secondary));
        }

        rows.push_back(
            levelMeterRow("sound.meter", levelMeterReading(model.sound(), model.soundSourceName())));
        rows.push_back(buttonRow("sound.soundPanel", uiString("Звуковая панель: графики всего, что слышно"),
                              [&model] { emit model.onToggleSoundPanel(); }));
        rows.push_back(hinted(
            uiString("Каждый инструмент играет роль: удар — крупные окна в центре на удар, основа — низкие и "
                 "долгие, "
                 "голос — изо рта, россыпь — мелкие по краям на каждое событие, молчит — окон не даёт. Кто "
                 "какую "
                 "роль играет и как роль выглядит — решаешь ты, в окне «Кто играет»; всё входит в пресет."),
            buttonRow("sound.whoPlays", uiString("Кто играет: инструмент → роль → вид"),
                   [&model] { emit model.onToggleWhoPlays(); })));

        // The scene row exists only in lab mode. Titles are made by walking `scenes`, so title i
        // belongs to scenes[i], and the handler carries its own copy of the array to turn an index
        // back into a scene after this block has ended.
        if (model.mode() == AppModel::Mode::lab) {
            constexpr auto scenes = allCases<SoundLab::Scene>();
            std::vector<std::string> titles;
            for (auto sc : scenes) titles.push_back(uiString(title(sc)));
            rows.push_back(hinted(
                uiString("Что показывает песочница, кроме датчиков сверху. «Манекен» — неподвижное лицо и "
                     "выдуманное "
                     "движение: видно, сколько окон дал бы звук, какого размера, где залпы. «Камера» — "
                     "настоящее "
                     "движение под звук, как в «Окнах + звук», но с датчиками. «Только датчики» — без окон; "
                     "звуковая панель всё равно считает, что звук сказал бы окнам."),
                choiceRow(RowKind::segments, "sound.labScene", uiString("Сцена"), std::move(titles),
                         indexOf(scenes, model.labScene()), [&model, scenes](int i) {
                             // An index outside the array, such as the -1 that stands for no
                             // selection, is dropped before it is cast to size_t, where it would
                             // turn into a huge position.
                             if (i >= 0 && i < static_cast<int>(scenes.size()))
                                 model.setLabScene(scenes[static_cast<size_t>(i)]);
                         })));
        }

        {
            constexpr auto rests = allCases<SoundSettings::Rest>();
            std::vector<std::string> titles;
            for (auto r : rests) titles.push_back(uiString(title(r)));
            rows.push_back(hinted(uiString("Что остаётся на экране, пока тихо. Со звуком появляются все окна."),
                                  choiceRow(RowKind::segments, "sound.rest", uiString("В тишине"), std::move(titles),
                                           indexOf(rests, sound.rest), [&model, rests](int i) {
                                               if (i < 0 || i >= static_cast<int>(rests.size())) return;
                                               // The inner lambda captures `i` and `rests` by
                                               // reference, so editLook has to run it before
                                               // returning and must not store it. The same holds
                                               // for the other edits in this section.
                                               editLook(model, [&](MotionSettings& m) {
                                                   m.sound.rest = rests[static_cast<size_t>(i)];
                                               });
                                           })));
        }

        // The stored number counts from 1 and the segments from 0: analysis 1 selects segment 0,
        // analysis 2 selects segment 1, and any other stored value selects none. The handler adds
        // the 1 back, so segment 1 stores 2.
        rows.push_back(hinted(
            uiString("v2 — новый анализ: удары по 32 полосам (меньше ложных, бочка слышна под басом), окна идут "
                 "от "
                 "акцента — звука по отношению к себе, а не от громкости (громкая музыка не превращается в "
                 "стену "
                 "окон), размер — от медленной волны, рот — только когда слышен голос. v1 — первый, для "
                 "сравнения."),
            choiceRow(RowKind::segments, "sound.analysis", uiString("Анализ"), {uiString("v1 · первый"), uiString("v2 · новый")},
                     sound.analysis == 1   ? 0
                     : sound.analysis == 2 ? 1
                                           : -1,
                     [&model](int i) {
                         if (i < 0 || i > 1) return;
                         editLook(model, [&](MotionSettings& m) { m.sound.analysis = i + 1; });
                     })));

        classifierRows(rows);

        // The temporary vector lives until the loop ends, so its rows can be moved out one by one.
        // The callback lets these rows ask the section for a refresh.
        for (Row& r : soundTriggerRows(model, [this] { invalidate(); })) rows.push_back(std::move(r));

        // Makes one slider for one double field of SoundSettings. The pointer to member tells the
        // handler where to write, while `value` is the reading to show now; both must name the
        // same field, or the slider would show one setting and change another.
        auto soundSlider = [&](std::string id, const char* title, const char* hint, double value, double low,
                               double high, const char* format, double SoundSettings::*field) {
            rows.push_back(slider(std::move(id), uiString(title), uiString(hint), value, low, high, format,
                                  [&model, field](double v) {
                                      // `field` is captured by value because it is a parameter of
                                      // soundSlider and is gone by the time the user moves the
                                      // slider.
                                      editLook(model, [&](MotionSettings& m) { m.sound.*field = v; });
                                  }));
        };
        soundSlider(
            "sound.sensitivity", "Чувствительность",
            "Насколько тихий звук будит окна. Тишину комнаты приложение слушает само и считает нулём.",
            sound.sensitivity, 0, 100, "%.0f", &SoundSettings::sensitivity);
        soundSlider("sound.rate", "Окон в секунду",
                    "Сколько окон движения рождается на самом громком звуке. Тише — меньше.", sound.rate, 10,
                    200, "%.0f", &SoundSettings::rate);
        soundSlider("sound.burst", "Залп на удар",
                    "Сколько окон разом добавляет удар: бочка, хлопок, слог, крик.", sound.burst, 0, 40,
                    "%.0f", &SoundSettings::burst);
        soundSlider("sound.size", "Размер от громкости",
                    "Громче и басовитее — окна крупнее, высокие звуки — мельче.", sound.size, 0, 1, "%.2f",
                    &SoundSettings::size);
        soundSlider("sound.swell", "Нарастание и спад",
                    "Звук нарастает — каждое новое окно крупнее прошлого; затихает — окна мельчают, реже "
                    "обновляются и дольше висят, как эхо.",
                    sound.swell, 0, 1, "%.2f", &SoundSettings::swell);

        rows.push_back(hinted(
            uiString("Пока звучит голос, изо рта идут окна, даже если ты не двигаешься."),
            toggleRow("sound.voiceToMouth", uiString("Голос — окна изо рта"), sound.voiceToMouth, [&model](bool on) {
                editLook(model, [&](MotionSettings& m) { m.sound.voiceToMouth = on; });
            })));
        rows.push_back(hinted(uiString("Окна движения рождаются ровно на долю такта, пачкой, а между долями ждут "
                                   "— картинка пульсирует "
                                   "в ритм. Работает, пока темп слышен уверенно (это видно на звуковой "
                                   "панели, «Доля»); иначе окна "
                                   "идут как обычно."),
                              toggleRow("sound.onBeat", uiString("Окна в такт"), sound.onBeat, [&model](bool on) {
                                  editLook(model, [&](MotionSettings& m) { m.sound.onBeat = on; });
                              })));

        std::vector<FormSection> out;
        out.push_back(std::move(s));
        return out;
    }

private:
    // Titles and inputs are parallel lists: option i in the menu stands for inputs[i]. The titles
    // move into the row and the inputs into its handler, so each row keeps the list it was built
    // with even if the microphones change afterwards.
    Row inputPicker() {
        SoundInputChoices choices = soundInputChoices(model_.soundInput(), model_.microphones());
        Row r;
        r.kind = RowKind::menu;
        r.id = "sound.input";
        r.title = uiString("Слушать");
        r.hint = uiString(
            "Откуда слушать. «Авто» — звук самого видео, когда играет видеофайл, иначе микрофон, выбранный в "
            "системе. «Системный звук компьютера» — всё, что играет на компьютере: музыка, видео в браузере, "
            "любое приложение.");
        r.options = std::move(choices.titles);
        r.selected = choices.selected;
        r.dividers = {choices.divider};
        r.choose = [&model = model_, inputs = std::move(choices.inputs)](int i) {
            if (i >= 0 && i < static_cast<int>(inputs.size()))
                model.setSoundInput(inputs[static_cast<size_t>(i)]);
        };
        return r;
    }

    // Adds the rows that make sense only while the test signal is the input: the signal menu, a
    // tempo slider for signals that have one, and the switch that plays the signal aloud.
    void testSignalRows(std::vector<Row>& rows) {
        AppModel& model = model_;
        constexpr auto kinds = kAllTestSignalKinds;
        Row signal;
        signal.kind = RowKind::menu;
        signal.id = "sound.signal";
        signal.title = uiString("Сигнал");
        for (auto k : kinds) signal.options.push_back(uiString(signalTitle(k)));
        signal.selected = indexOf(kinds, model.testSignal());
        signal.choose = [&model, kinds](int i) {
            if (i >= 0 && i < static_cast<int>(kinds.size()))
                model.setTestSignal(kinds[static_cast<size_t>(i)]);
        };
        rows.push_back(std::move(signal));

        if (hasTempo(model.testSignal())) {
            // The slider delivers a fraction while the tempo is kept whole: 127.6 is rounded to
            // 128, then held within 60 to 180. The clamp repeats the slider's limits, so a change
            // of range has to be made in both places.
            Row tempo = slider(
                "sound.tempo", uiString("Темп"), {}, model.testSignalBPM(), 60, 180, "",
                [&model](double v) { model.setTestSignalBPM(std::clamp(std::round(v), 60.0, 180.0)); });
            tempo.step = 1;
            tempo.valueBoxWidth = 64;
            // This text supplies the reading with its unit, such as 120 BPM, which is why the
            // slider's own number format is left empty.
            tempo.valueText =
                uiText("%1 BPM", {modelText(cFormat("%d", model.testSignalBPM()))}).toStdString();
            rows.push_back(std::move(tempo));
        }

        rows.push_back(hinted(
            uiString("Звук, который приложение играет само и знает о нём всё: когда удары, какой тон, где "
                 "нарастание. "
                 "Звуковая панель показывает, насколько точно его услышали. Для настройки и проверки — в "
                 "песочнице."),
            toggleRow("sound.signalAudible", uiString("Сигнал в колонки"), model.testSignalAudible(),
                   [&model](bool on) { model.setTestSignalAudible(on); })));
    }

    void classifierRows(std::vector<Row>& rows) {
        AppModel& model = model_;
        constexpr auto choices = allCases<SoundClassifierChoice>();
        // These titles are written by hand, unlike the scene titles, and matched to the cases by
        // position. Adding or reordering a case of SoundClassifierChoice means changing this list
        // too, or a segment would choose the wrong classifier.
        rows.push_back(choiceRow(RowKind::segments, "sound.classifier", uiString("Распознавание"),
                                {uiString("Встроенный"), uiString("YAMNet"), uiString("YAMNet + голос системы")},
                                indexOf(choices, model.soundClassifier()), [&model, choices](int i) {
                                    if (i >= 0 && i < static_cast<int>(choices.size()))
                                        model.setSoundClassifier(choices[static_cast<size_t>(i)]);
                                }));
        // A chosen classifier that could not start is reported here only; the choice stays.
        if (model.soundClassifier() != SoundClassifierChoice::macos &&
            model.soundClassifierInUse() == SoundClassifierChoice::macos) {
            rows.push_back(captionRow("sound.classifierNote",
                                   uiString("Модель YAMNet не установлена — звуки не распознаются. Её место: %1",
                                            YAMNet::modelFile().string()),
                                   Tone::orange));
        }
        rows.push_back(
            hintRow("sound.classifierHint", uiString("Кто называет, что звучит (голос, пение, инструменты): "
                                                 "встроенный классификатор системы или YAMNet "
                                                 "(Google) — на нашей проверке он точнее (57 % против 39 %). "
                                                 "Нужен для триггера «Инструменты», рта "
                                                 "и звуковой панели.")));
    }
};

}  // namespace

// Names a stems input after the last part of its folder path. Trailing slashes go first, so
// "/music/song/" becomes "/music/song" and yields "song"; without that step the name would be
// empty. The loop stops at one character, so the root stays "/" and is shown whole.
std::string stemsTitle(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    const std::string name = (slash == std::string::npos || path.size() == 1) ? path : path.substr(slash + 1);
    return uiText("Стемы: %1", {modelText(name)}).toStdString();
}

// Lists the fixed inputs first, then a stems input if one is in use, then the microphones. The
// order matters: the selected index and the divider are positions in this list.
SoundInputChoices soundInputChoices(const SoundInput& current,
                                    const std::vector<MicrophoneInfo>& microphones) {
    SoundInputChoices c;
    auto add = [&](std::string title, SoundInput input) {
        // The index is taken before the title is added, so it equals the position the entry is
        // about to get. Only the first entry equal to the current input is marked; this relies on
        // `selected` starting out negative.
        if (input == current && c.selected < 0) c.selected = static_cast<int>(c.titles.size());
        c.titles.push_back(std::move(title));
        c.inputs.push_back(std::move(input));
    };
    add(uiString("Авто"), SoundInput::automatic());
    add(uiString("Системный звук компьютера"), SoundInput::system());
    add(uiString("Тестовый сигнал"), SoundInput::signal());
    // Only the stems button makes a stems input; the picker keeps the one in use.
    if (current.kind() == SoundInput::Kind::stems) add(stemsTitle(current.text()), current);
    // Taken after the fixed entries and before the microphones, so it is the position of the first
    // microphone: 3 normally, 4 when a stems entry is listed.
    c.divider = static_cast<int>(c.titles.size());
    bool known = false;
    for (const auto& mic : microphones) {
        // The id is compared whatever the kind of the current input; the kind check after the loop
        // makes the result count for microphones alone.
        known = known || mic.id == current.text();
        add(mic.name, SoundInput::microphone(mic.id));
    }
    // A chosen microphone that is no longer connected still gets an entry, so the menu can show
    // what is selected. With one other microphone connected it lands at 4, after the three fixed
    // entries and that microphone.
    if (current.kind() == SoundInput::Kind::microphone && !known)
        add(uiString("Микрофон (не подключён)"), current);
    return c;
}

std::unique_ptr<PanelSection> makeSoundSection(AppModel& model, PanelServices& services) {
    return std::make_unique<SoundSection>(model, services);
}

}  // namespace orvane::panel
