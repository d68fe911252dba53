/*
 * Checks the panel's sound section and the helpers it relies on: the rule for the trigger set, the
 * frequency labels, the stems title and the level meter. The fixture keeps one section over a
 * model and builds its rows anew for each question; a row's setter writes to the model, and the
 * next build shows the result. Which rows exist depends on the chosen triggers, the input, the
 * video source and the mode. Steps within a test build on the state left by the earlier ones, so
 * their order matters. Helpers that need no model are tested with plain tables.
 */
#include "app/ui/panel/sound_section.h"

#include <QWidget>
#include <cmath>

#include "app/ui/panel/level_meter.h"
#include "app/ui/panel/sections.h"
#include "app/ui/panel/sound_triggers.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using Trigger = SoundConductor::Trigger;
using Strings = std::vector<std::string>;

// One section serves a whole test, so what it shows after several changes comes from the model and
// not from a new start.
class SoundSectionTest : public testing::PanelTest {
protected:
    SoundSectionTest() {
        section = panel::makeSoundSection(*model, services);
        // Counts how often the section itself asks to be drawn again.
        section->setInvalidate([this] { ++invalidated; });
    }
    // Returns a snapshot by value. To hold a reference to one of its rows, first keep the result
    // in a variable, as the tests do with `sections`; otherwise the row is gone after the
    // statement.
    std::vector<panel::FormSection> rows() { return section->build(); }
    // The pointer is only compared with null, since the rows it points into are gone once the
    // expression ends.
    bool has(std::string_view id) { return panel::findRow(rows(), id) != nullptr; }
    Strings ids() {
        Strings out;
        // Named, because looping over a member of the temporary result would read rows that have
        // already been destroyed.
        auto sections = rows();
        for (const auto& r : sections.at(0).rows) out.push_back(r.id);
        return out;
    }
    const std::set<std::string>& triggers() const { return model->motion().sound.triggers; }
    // Presses the trigger switch `t` on the panel as it stands now.
    void press(Trigger t, bool on) {
        // Builds first, so the setter belongs to the current state. The trigger's enum value
        // doubles as its index in the grid.
        auto sections = rows();
        row(sections, "sound.triggers").setChecked(static_cast<int>(t), on);
    }

    std::unique_ptr<panel::PanelSection> section;
    int invalidated = 0;
};

// "loudness" never shares the set with another trigger: switching a different one on drops it, and
// switching it on drops the rest. Removing the last trigger brings it back, so the set cannot end
// up empty. Names without a switch, such as "mystery", are carried along, and switching on what is
// already on, or off what is already off, changes nothing.
TEST(SoundTriggers, TheTriggerSetKeepsAnySoundAloneAndIsNeverEmpty) {
    struct Case {
        std::set<std::string> before;
        Trigger trigger;
        bool on;
        std::set<std::string> after;
    } cases[] = {
        {{"loudness"}, Trigger::voice, true, {"voice"}},
        {{"voice", "bass"}, Trigger::loudness, true, {"loudness"}},
        {{"voice"}, Trigger::voice, false, {"loudness"}},
        {{"loudness"}, Trigger::loudness, false, {"loudness"}},
        {{"bass", "chord"}, Trigger::beat, true, {"bass", "chord", "beat"}},
        {{"bass", "chord"}, Trigger::chord, false, {"bass"}},
        {{"bass"}, Trigger::bass, true, {"bass"}},
        {{"bass"}, Trigger::voice, false, {"bass"}},
        // A stored set the panel would never make is mended by the next switch, not before.
        {{"loudness", "zones"}, Trigger::custom, true, {"custom", "zones"}},
        {{"mystery"}, Trigger::roles, true, {"mystery", "roles"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panel::switchTrigger(c.before, c.trigger, c.on), c.after)
            << toString(c.trigger) << (c.on ? " on" : " off");
}

TEST_F(SoundSectionTest, TriggerSwitchesWriteTheLookAndTheLoneAnySoundSpringsBack) {
    press(Trigger::voice, true);
    EXPECT_EQ(triggers(), (std::set<std::string>{"voice"}));
    press(Trigger::loudness, true);
    EXPECT_EQ(triggers(), (std::set<std::string>{"loudness"}));

    // Switching the only trigger off changes nothing in the look; the panel is asked to redraw so
    // the switch shows on again.
    press(Trigger::loudness, false);
    EXPECT_EQ(triggers(), (std::set<std::string>{"loudness"}));
    // The count covers the whole test, so the two presses that did change the look made no such
    // request of their own.
    EXPECT_EQ(invalidated, 1);
    auto sections = rows();
    const auto& grid = row(sections, "sound.triggers");
    EXPECT_EQ(grid.options.front(), "Любой звук");
    EXPECT_EQ(grid.options.size(), 10u);
    EXPECT_TRUE(grid.checked.front());
}

TEST_F(SoundSectionTest, ChosenTriggersShowTheirSettingsAndHiddenSettingsKeepTheirValues) {
    EXPECT_FALSE(has("sound.instruments"));
    EXPECT_FALSE(has("sound.zones"));
    EXPECT_FALSE(has("sound.customLow"));

    // The set is emptied before the trigger is switched on, so the grid first appears with nothing
    // chosen and has to carry the warning.
    panel::editLook(*model, [](MotionSettings& m) { m.sound.instruments = {}; });
    press(Trigger::instrument, true);
    {
        // The inner block keeps these rows alive for as long as `grid` refers to them, and ends
        // before the model is examined.
        auto sections = rows();
        // Nothing chosen: the warning stands first in the grid, then all fifteen switches.
        const auto& grid = row(sections, "sound.instruments");
        EXPECT_EQ(grid.tone, panel::Tone::orange);
        EXPECT_EQ(grid.valueText, "Выбери хотя бы один инструмент — иначе окна не появятся.");
        EXPECT_EQ(grid.options.size(), 15u);
        EXPECT_EQ(grid.options.back(), "Любая музыка");
        grid.setChecked(static_cast<int>(Instrument::drums), true);
    }
    EXPECT_EQ(model->motion().sound.instruments, (std::set<std::string>{"drums"}));
    EXPECT_EQ(row(rows(), "sound.instruments").valueText, "");
    // Names no switch shows stay in the set.
    panel::editLook(*model, [](MotionSettings& m) { m.sound.instruments.insert("mystery"); });
    row(rows(), "sound.instruments").setChecked(static_cast<int>(Instrument::drums), false);
    row(rows(), "sound.instruments").setChecked(static_cast<int>(Instrument::voice), true);
    EXPECT_EQ(model->motion().sound.instruments, (std::set<std::string>{"mystery", "voice"}));

    press(Trigger::zones, true);
    {
        auto sections = rows();
        const auto& grid = row(sections, "sound.zones");
        EXPECT_EQ(grid.options[3], "середина · 500 Гц–2 кГц");
        // By default the two lowest zones are on, so both have to be switched off to empty the
        // set.
        EXPECT_EQ(grid.checked, (std::vector<bool>{true, true, false, false, false, false, false}));
        grid.setChecked(0, false);
    }
    row(rows(), "sound.zones").setChecked(1, false);
    EXPECT_TRUE(model->motion().sound.zones.empty());  // nothing refills it
    EXPECT_EQ(row(rows(), "sound.zones").valueText, "Выбери хотя бы одну полосу — иначе окна не появятся.");

    press(Trigger::custom, true);
    auto order = ids();
    // Position of a row in the section; an id that is not there gives the number of rows.
    auto at = [&](const char* id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(at("sound.classifierHint"), at("sound.triggers"));
    EXPECT_LT(at("sound.triggers"), at("sound.instruments"));
    EXPECT_LT(at("sound.zones"), at("sound.customLow"));
    // The two ends of the custom band stand directly one after the other, followed at once by
    // threshold and sensitivity.
    EXPECT_EQ(at("sound.customLow") + 1, at("sound.customHigh"));
    EXPECT_EQ(at("sound.customHigh") + 1, at("sound.threshold"));
    EXPECT_EQ(at("sound.threshold") + 1, at("sound.sensitivity"));

    press(Trigger::instrument, false);
    EXPECT_FALSE(has("sound.instruments"));
    // Switching a trigger off hides its grid but leaves the choices stored, ready for when it is
    // switched on again.
    EXPECT_EQ(model->motion().sound.instruments, (std::set<std::string>{"mystery", "voice"}));
}

TEST(SoundTriggers, HertzAndZoneLabels) {
    // Below 1000 the number is rounded to whole hertz, so 999.4 gives 999. From 1000 on it is in
    // kilohertz with up to six significant digits and no trailing zeros: 2000 gives "2", 2500
    // gives "2.5" and 1234.5678 gives "1.23457".
    struct Case {
        double hz;
        const char* text;
    } cases[] = {
        {250, "250 Гц"},   {20, "20 Гц"},     {999.4, "999 Гц"},          {1000, "1 кГц"},   {2000, "2 кГц"},
        {2500, "2.5 кГц"}, {20000, "20 кГц"}, {1234.5678, "1.23457 кГц"}, {16000, "16 кГц"}, {0, "0 Гц"},
    };
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");  // a comma locale when installed; harmless if not
    for (const auto& c : cases) EXPECT_EQ(panel::hertz(c.hz), c.text) << c.hz;
    // The locale belongs to the whole process, so it is set back before other tests run.
    std::setlocale(LC_NUMERIC, "C");

    Strings labels;
    // Goes through the zones in order; each one starts at the frequency where the one before it
    // ends.
    for (auto z : kAllSoundZones) labels.push_back(panel::zoneLabel(z));
    EXPECT_EQ(labels, (Strings{"суб-бас · 20 Гц–60 Гц", "бас · 60 Гц–250 Гц", "низ. середина · 250 Гц–500 Гц",
                               "середина · 500 Гц–2 кГц", "верх. середина · 2 кГц–4 кГц",
                               "присутствие · 4 кГц–6 кГц", "воздух · 6 кГц–20 кГц"}));
}

TEST_F(SoundSectionTest, TheCustomBandSliderWritesWholeHertzOnALogScale) {
    // The band's sliders exist only while the custom trigger is chosen.
    press(Trigger::custom, true);
    // A position p from 0 to 1 means 20 × 800^p hertz, rounded. The middle gives 20 × √800 ≈
    // 565.7, stored as 566, and the ends give 20 and 16000. Positions outside the track are held
    // at its nearer end.
    struct Case {
        double position;
        double written;
        const char* shown;
    } cases[] = {
        {0, 20, "20 Гц"},    {1, 16000, "16.0 кГц"},   {0.5, 566, "566 Гц"},
        {-0.3, 20, "20 Гц"}, {1.7, 16000, "16.0 кГц"},
    };
    for (const auto& c : cases) {
        row(rows(), "sound.customLow").setValue(c.position);
        EXPECT_EQ(model->motion().sound.customLow, c.written) << c.position;
        auto sections = rows();
        EXPECT_EQ(row(sections, "sound.customLow").valueText, c.shown) << c.position;
    }

    // The ends are set independently, "От" above "До" included, and shown as stored.
    panel::editLook(*model, [](MotionSettings& m) {
        m.sound.customLow = 2000;
        m.sound.customHigh = 40000;
    });
    auto sections = rows();
    // The way back from hertz to position: 2000 is 100 times the lower end and the track spans a
    // factor of 800, so the knob stands at log 100 / log 800 ≈ 0.689.
    EXPECT_NEAR(row(sections, "sound.customLow").value, std::log(100.0) / std::log(800.0), 1e-9);
    EXPECT_NEAR(row(sections, "sound.customLow").value, 0.689, 5e-4);
    EXPECT_EQ(row(sections, "sound.customLow").valueText, "2.0 кГц");
    EXPECT_EQ(row(sections, "sound.customHigh").value, 1);  // beyond the end: drawn at the end
    EXPECT_EQ(row(sections, "sound.customHigh").valueText, "40.0 кГц");
    row(sections, "sound.customHigh").setValue(0.2);
    EXPECT_EQ(model->motion().sound.customLow, 2000);
    // About 76 Hz, far below the lower end of 2000, and neither value is pulled towards the other.
    EXPECT_EQ(model->motion().sound.customHigh, std::round(20 * std::pow(800.0, 0.2)));
}

TEST(SoundSection, StemsEntryIsTitledWithTheFolderName) {
    // The title takes the last part of the path. One or more trailing slashes are ignored, a bare
    // name is used as it is, and for the root the slash itself remains.
    struct Case {
        const char* folder;
        const char* title;
    } cases[] = {
        {"/home/me/Music/Song", "Стемы: Song"},
        {"/home/me/Music/Song/", "Стемы: Song"},
        {"/mnt/Ёлка в лесу//", "Стемы: Ёлка в лесу"},
        {"Song", "Стемы: Song"},
        {"/", "Стемы: /"},
    };
    for (const auto& c : cases) EXPECT_EQ(panel::stemsTitle(c.folder), c.title) << c.folder;
}

TEST_F(SoundSectionTest, InputPickerOffersTheStemsAndAbsentMicrophoneOnlyWhileInUse) {
    const std::vector<MicrophoneInfo> mics{{"usb-1", "USB микрофон"}, {"builtin", "Встроенный"}};
    model->setMicrophones(mics);
    // Returns a copy of the row, so the result stays usable after the sections it came from are
    // gone.
    auto picker = [&] {
        auto sections = rows();
        return row(sections, "sound.input");
    };
    EXPECT_EQ(picker().options,
              (Strings{"Авто", "Системный звук компьютера", "Тестовый сигнал", "USB микрофон", "Встроенный"}));
    EXPECT_EQ(picker().selected, 0);
    // The divider stands before option 3, the first microphone, and separates the devices from the
    // three fixed inputs.
    EXPECT_EQ(picker().dividers, (std::vector<int>{3}));

    // A cancelled folder chooser changes nothing.
    row(rows(), "sound.stems").choose(0);
    EXPECT_EQ(model->soundInput(), SoundInput::automatic());

    // Sets the folder that the next use of the chooser will return.
    stemsFolder = std::filesystem::path("/music/Стемы песни");
    row(rows(), "sound.stems").choose(0);
    EXPECT_EQ(model->soundInput(), SoundInput::stems("/music/Стемы песни"));
    EXPECT_EQ(picker().options[3], "Стемы: Стемы песни");
    EXPECT_EQ(picker().selected, 3);
    // The stems entry joins the fixed inputs, so the divider moves one place down to stay in front
    // of the microphones.
    EXPECT_EQ(picker().dividers, (std::vector<int>{4}));

    // With the stems listed at 3, the microphones are at 4 and 5. Choosing one ends the use of the
    // stems, their entry goes, and the same microphone is then found at 4.
    picker().choose(5);
    EXPECT_EQ(model->soundInput(), SoundInput::microphone("builtin"));
    EXPECT_EQ(picker().options.size(), 5u);  // the stems entry went
    EXPECT_EQ(picker().selected, 4);

    // The chosen device leaves the list but remains the input. A placeholder stands in for it so
    // that the picker still has something to show as selected.
    model->setMicrophones({mics[0]});  // unplugged
    EXPECT_EQ(picker().options, (Strings{"Авто", "Системный звук компьютера", "Тестовый сигнал", "USB микрофон",
                                         "Микрофон (не подключён)"}));
    EXPECT_EQ(picker().selected, 4);
    picker().choose(1);
    EXPECT_EQ(model->soundInput(), SoundInput::system());
    // Once another input is chosen, nothing needs the placeholder and it disappears.
    EXPECT_EQ(picker().options.size(), 4u);
    EXPECT_EQ(defaults->getString("soundInput"), "system");

    model->setMicrophones({});
    EXPECT_EQ(picker().options.size(), 3u);
    EXPECT_EQ(picker().dividers, (std::vector<int>{3}));
}

TEST_F(SoundSectionTest, VideoWarningSystemNoteAndTestSignalFollowTheInput) {
    model->setSoundSourceName("Микрофон ноутбука");
    // The input is still automatic, so the windows hear the video itself: its sound switch is
    // offered and no warning is needed.
    model->setSource(SourceChoice::video("/videos/clip.mp4"));
    EXPECT_TRUE(has("sound.videoSound"));
    EXPECT_FALSE(has("sound.videoWarning"));
    row(rows(), "sound.videoSound").setOn(false);
    EXPECT_FALSE(model->videoSoundAudible());

    // Listening to something other than the playing video swaps the switch for a warning that
    // names the source actually in use.
    model->setSoundInput(SoundInput::system());
    EXPECT_FALSE(has("sound.videoSound"));
    EXPECT_TRUE(has("sound.systemNote"));
    {
        auto sections = rows();
        const auto& warning = row(sections, "sound.videoWarning");
        EXPECT_EQ(warning.tone, panel::Tone::orange);
        EXPECT_EQ(
            warning.title,
            "Играет видео, но окна слушают не его, а «Микрофон ноутбука». Выбери «Авто», чтобы окна слышали "
            "звук видео.");
    }

    model->setSource(SourceChoice::test());
    model->setSoundInput(SoundInput::signal());
    EXPECT_FALSE(has("sound.videoWarning"));
    EXPECT_FALSE(has("sound.systemNote"));
    model->setTestSignal(TestSignal::Kind::drums);
    model->setTestSignalBPM(92.5);
    {
        auto sections = rows();
        EXPECT_EQ(row(sections, "sound.signal").options.size(), 9u);
        EXPECT_EQ(row(sections, "sound.signal").selected, 1);
        // 92.5 lies exactly halfway between two whole numbers, and the text expected is 92, not
        // 93.
        EXPECT_EQ(row(sections, "sound.tempo").valueText, "92 BPM");
        row(sections, "sound.tempo").setValue(200.4);
        // The request for 200.4 is held at the upper limit of 180.
        EXPECT_EQ(model->testSignalBPM(), 180);
        row(sections, "sound.signal").choose(6);
    }
    EXPECT_EQ(model->testSignal(), TestSignal::Kind::noise);
    // Skips the section's first two rows; the test signal's own rows come next, ahead of the
    // meter.
    auto order = ids();
    EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.begin() + 5),
              (Strings{"sound.signal", "sound.signalAudible", "sound.meter"}));
}

TEST_F(SoundSectionTest, PickersSlidersAndSwitchesWriteTheirSettings) {
    EXPECT_FALSE(has("sound.labScene"));
    model->setMode(AppModel::Mode::lab);
    auto order = ids();
    // The scene picker has to appear directly below the button for who plays, and only in lab
    // mode.
    auto whoPlays = std::find(order.begin(), order.end(), "sound.whoPlays");
    ASSERT_NE(whoPlays, order.end());
    EXPECT_EQ(*(whoPlays + 1), "sound.labScene");
    row(rows(), "sound.labScene").choose(2);
    EXPECT_EQ(model->labScene(), SoundLab::Scene::camera);

    // A stored value of 3 matches neither segment of the picker, so nothing is selected. Choosing
    // index 0 then stores 1: the index and the stored number differ.
    panel::editLook(*model, [](MotionSettings& m) { m.sound.analysis = 3; });
    EXPECT_EQ(row(rows(), "sound.analysis").selected, -1);
    row(rows(), "sound.analysis").choose(0);
    EXPECT_EQ(model->motion().sound.analysis, 1);

    row(rows(), "sound.rest").choose(0);
    row(rows(), "sound.burst").setValue(33);
    row(rows(), "sound.size").setValue(0.25);
    row(rows(), "sound.onBeat").setOn(true);
    row(rows(), "sound.threshold").setValue(0.4);
    const SoundSettings& s = model->motion().sound;
    EXPECT_EQ(s.rest, SoundSettings::Rest::nothing);
    EXPECT_EQ(s.burst, 33);
    EXPECT_EQ(s.size, 0.25);
    EXPECT_TRUE(s.onBeat);
    EXPECT_EQ(s.threshold, 0.4);
    // The rate was not touched, so it has to equal its default after five writes to its
    // neighbours.
    EXPECT_EQ(s.rate, SoundSettings{}.rate);
    auto sections = rows();
    EXPECT_EQ(row(sections, "sound.size").valueText, "0.25");
    EXPECT_EQ(row(sections, "sound.burst").valueText, "33");
}

TEST_F(SoundSectionTest, ClassifierNoteShowsOnlyWhileTheChosenModelDidNotStart) {
    struct Case {
        // `chosen` is what the user asked for and `inUse` is what actually runs; the note is
        // expected when the two differ.
        SoundClassifierChoice chosen, inUse;
        bool note;
    } cases[] = {
        {SoundClassifierChoice::yamnet, SoundClassifierChoice::macos, true},
        {SoundClassifierChoice::both, SoundClassifierChoice::macos, true},
        {SoundClassifierChoice::yamnet, SoundClassifierChoice::yamnet, false},
        {SoundClassifierChoice::macos, SoundClassifierChoice::macos, false},
    };
    for (const auto& c : cases) {
        model->setSoundClassifier(c.chosen);
        model->setSoundClassifierInUse(c.inUse);
        EXPECT_EQ(has("sound.classifierNote"), c.note) << toString(c.chosen) << " " << toString(c.inUse);
        // The picker keeps showing the user's choice even while another classifier is doing the
        // work.
        EXPECT_EQ(row(rows(), "sound.classifier").selected, static_cast<int>(c.chosen));
    }
    row(rows(), "sound.classifier").choose(1);
    EXPECT_EQ(model->soundClassifier(), SoundClassifierChoice::yamnet);
}

TEST_F(SoundSectionTest, PanelButtonsCallTheShellOnceAndNothingWithoutIt) {
    row(rows(), "sound.soundPanel").choose(0);  // nobody listening: nothing happens
    int soundPanel = 0, whoPlays = 0;
    QObject::connect(model.get(), &AppModel::onToggleSoundPanel, [&] { ++soundPanel; });
    QObject::connect(model.get(), &AppModel::onToggleWhoPlays, [&] { ++whoPlays; });
    row(rows(), "sound.soundPanel").choose(0);
    row(rows(), "sound.whoPlays").choose(0);
    // The press made before the connection was neither kept nor delivered later, so the count is 1
    // and not 2.
    EXPECT_EQ(soundPanel, 1);
    EXPECT_EQ(whoPlays, 1);
}

TEST(SoundSection, LevelMeterReadsTheSound) {
    using Tint = panel::LevelMeterReading::Tint;
    // A state with default values: closed, so it reads as silence, with a noise floor of -120 dB
    // and empty bars.
    SoundReactor::State quiet;  // nothing measured yet
    auto r = panel::levelMeterReading(quiet, "Авто");
    EXPECT_EQ(r.source, "Авто");
    EXPECT_EQ(r.status, "Тишина · шум комнаты -120 дБ");
    for (const auto& bar : r.bars) EXPECT_EQ(bar.fill, 0);
    EXPECT_EQ(r.bars[0].tint, Tint::grey);
    EXPECT_EQ(r.bars[0].title, "Громкость");

    struct Case {
        // The limit itself still counts as steady: 0.15 either way gives plain sound, 0.16 is
        // rising and -0.2 is falling.
        double trend;
        const char* status;
    } trends[] = {{0.15, "Звук"}, {-0.15, "Звук"}, {0.16, "Звук нарастает"}, {-0.2, "Звук затихает"}};
    SoundReactor::State loud;
    // An open state changes the status from silence to sound and turns the loudness bar from grey
    // to green.
    loud.open = true;
    for (const auto& c : trends) {
        loud.trend = c.trend;
        EXPECT_EQ(panel::levelMeterReading(loud, "").status, c.status) << c.trend;
    }
    EXPECT_EQ(panel::levelMeterReading(loud, "").bars[0].tint, Tint::green);

    struct Fill {
        // Fill is held between 0 and 1. NaN compares false with every number, so its result
        // depends on the order of the comparisons in the clamp; a full bar is expected.
        double value, fill;
    } fills[] = {{1.7, 1}, {-0.2, 0}, {0.4, 0.4}, {std::nan(""), 1}};
    for (const auto& f : fills) EXPECT_EQ(panel::meterFill(f.value), f.fill) << f.value;
}

TEST_F(SoundSectionTest, ALongSourceNameDoesNotWidenTheMeter) {
    // A row wider than the form squeezes every row of its section.
    auto meter = panel::levelMeterRow(
        "m", panel::levelMeterReading({}, std::string(40, 'x') + " · " + std::string(40, 'y')));
    // makeView returns a plain pointer and the widget gets no parent here, so the test has to
    // delete it.
    std::unique_ptr<QWidget> view(meter.makeView());
    meter.updateView(view.get());
    // The name is 83 characters long with a break in the middle. Layouts respect the minimum size
    // hint, so this is the number that would push the row beyond the form's width.
    EXPECT_LT(view->minimumSizeHint().width(), 250);
}

}  // namespace
}  // namespace orvane
