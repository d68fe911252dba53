/*
 * Drives an AppModel through its setters and checks three things: what it stores, which signals it
 * sends and in what order. The fixture supplies a fake clock, a fake main queue and an in-memory
 * store, so a delayed save runs when a test advances the time and drains the queue. Watched models
 * append the name of each recorded signal to one shared list, which tests clear before the step
 * they care about. A second model built on the same store plays the part of a restart. The last
 * tests leave the fixture: one checks the mode table, the other uses a store whose writes fail.
 */
#include "app/model/app_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "temp_folder.h"

using namespace orvane;
using orvane::testing::TempFolder;

namespace {

// Holds what a model needs to run, and outlives the models that the test bodies create. The store
// belongs to the fixture and not to a model, so what one model writes is there for the next one.
class AppModelTest : public ::testing::Test {
protected:
    TempFolder temp;
    FakeClock clock{100.0};
    // Built from the clock, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    FakeMainQueue queue{clock};
    // Replace this pointer before calling make() to start a model from chosen contents; a model
    // already made was handed the old store.
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    // Read when make() runs, so a later change affects the next model and not one that exists.
    // Empty means that the variable is not set.
    std::optional<std::string> themeVariable;
    std::vector<std::string> lines;

    // What the model reported, in order, by property name.
    std::vector<std::string> events;

    // Builds a model on the fixture's current store and theme variable. The model gets plain
    // pointers to the queue and the clock, and its log function captures the fixture, so it must
    // be destroyed before the fixture is.
    std::unique_ptr<AppModel> make() {
        AppModel::Environment env;
        env.defaults = defaults;
        env.presetFolder = temp.path() / "Presets";
        env.queue = &queue;
        env.clock = &clock;
        env.windowThemeVariable = themeVariable;
        env.log = [this](std::string_view l) { lines.emplace_back(l); };
        return std::make_unique<AppModel>(std::move(env));
    }

    // Takes a signal with whatever arguments it has, drops their values and records the name
    // alone. The lambda keeps the pointer to the name, not a copy of the text, so pass a string
    // literal. There is no context object: the connection lasts as long as the model.
    template <class... Args>
    void watch(AppModel* model, void (AppModel::*signal)(Args...), const char* name) {
        QObject::connect(model, signal, [this, name](Args...) { events.emplace_back(name); });
    }

    // A model whose every signal is recorded in `events`.
    std::unique_ptr<AppModel> makeWatched() {
        // The connections are made after construction, so a signal sent while the model is being
        // built would not show up in the list.
        auto m = make();
        AppModel* model = m.get();
        watch(model, &AppModel::sourceNameChanged, "sourceName");
        watch(model, &AppModel::sourceChanged, "source");
        watch(model, &AppModel::camerasChanged, "cameras");
        watch(model, &AppModel::pausedChanged, "paused");
        watch(model, &AppModel::fitChanged, "fit");
        watch(model, &AppModel::windowThemeChanged, "windowTheme");
        watch(model, &AppModel::cameraResolutionChanged, "cameraResolution");
        watch(model, &AppModel::mirrorChanged, "mirror");
        watch(model, &AppModel::errorChanged, "error");
        watch(model, &AppModel::noticeChanged, "notice");
        watch(model, &AppModel::darkThemeChanged, "darkTheme");
        watch(model, &AppModel::displayFpsChanged, "displayFps");
        watch(model, &AppModel::cameraFpsChanged, "cameraFps");
        watch(model, &AppModel::averageWorkMsChanged, "averageWorkMs");
        watch(model, &AppModel::maxWorkMsChanged, "maxWorkMs");
        watch(model, &AppModel::hitchesChanged, "hitches");
        watch(model, &AppModel::liveWindowsChanged, "liveWindows");
        watch(model, &AppModel::detectMsChanged, "detectMs");
        watch(model, &AppModel::regionsPerSecondChanged, "regionsPerSecond");
        watch(model, &AppModel::facesChanged, "faces");
        watch(model, &AppModel::faceMsChanged, "faceMs");
        watch(model, &AppModel::freezeMsChanged, "freezeMs");
        watch(model, &AppModel::effectMsChanged, "effectMs");
        watch(model, &AppModel::soundInputChanged, "soundInput");
        watch(model, &AppModel::clapSwitchChanged, "clapSwitch");
        watch(model, &AppModel::lastClapChanged, "lastClap");
        watch(model, &AppModel::clapsHeardChanged, "clapsHeard");
        watch(model, &AppModel::clapRecordingChanged, "clapRecording");
        watch(model, &AppModel::clapRecordingsChanged, "clapRecordings");
        watch(model, &AppModel::videoSoundAudibleChanged, "videoSoundAudible");
        watch(model, &AppModel::microphonesChanged, "microphones");
        watch(model, &AppModel::testSignalChanged, "testSignal");
        watch(model, &AppModel::testSignalBPMChanged, "testSignalBPM");
        watch(model, &AppModel::soundClassifierChanged, "soundClassifier");
        watch(model, &AppModel::soundClassifierInUseChanged, "soundClassifierInUse");
        watch(model, &AppModel::testSignalAudibleChanged, "testSignalAudible");
        watch(model, &AppModel::labSceneChanged, "labScene");
        watch(model, &AppModel::soundChanged, "sound");
        watch(model, &AppModel::soundSourceNameChanged, "soundSourceName");
        watch(model, &AppModel::recordingChanged, "recording");
        watch(model, &AppModel::recordSecondsChanged, "recordSeconds");
        watch(model, &AppModel::countdownChanged, "countdown");
        watch(model, &AppModel::recordSetupChanged, "recordSetup");
        watch(model, &AppModel::recordSetupScreenChanged, "recordSetupScreen");
        watch(model, &AppModel::eraLineChanged, "eraLine");
        watch(model, &AppModel::eraBrowsedChanged, "eraBrowsed");
        watch(model, &AppModel::eraCommittedChanged, "eraCommitted");
        watch(model, &AppModel::eraBranchChanged, "eraBranch");
        watch(model, &AppModel::eraGoingBackChanged, "eraGoingBack");
        watch(model, &AppModel::eraFirstChanged, "eraFirst");
        watch(model, &AppModel::lightChanged, "light");
        watch(model, &AppModel::styleChanged, "style");
        watch(model, &AppModel::styleApplyingChanged, "styleApplying");
        watch(model, &AppModel::recordSettingsChanged, "recordSettings");
        watch(model, &AppModel::stemsChanged, "stems");
        watch(model, &AppModel::modeChanged, "mode");
        // The look gets its own handler because the moment of the signal matters: the recorded
        // text tells whether a save was already scheduled when observers heard of the change. It
        // also checks that the model returns the new look by then, so an observer may read it from
        // either place.
        QObject::connect(model, &AppModel::motionChanged, [this, model](const MotionSettings& look) {
            events.emplace_back(model->isSavePending() ? "motion(save pending)" : "motion");
            EXPECT_EQ(look, model->motion());
        });
        watch(model, &AppModel::windowCapChanged, "windowCap");
        watch(model, &AppModel::settingsChanged, "settings");
        watch(model, &AppModel::persistsChanged, "persists");
        watch(model, &AppModel::lightInForceChanged, "lightInForce");
        watch(model, &AppModel::takeShapeChanged, "takeShape");
        return m;
    }

    // Moves the time first and drains second, so that work falling due within these seconds is run
    // by the drain.
    void runDueWork(double seconds) {
        clock.advance(seconds);
        queue.drain();
    }
};

// Pins the defaults that later tests lean on, such as the equal writes, which pass only if they
// match these values. The chosen classifier and the one in use are separate values and already
// differ here: both against macos.
TEST_F(AppModelTest, FreshModelFromEmptyDefaults) {
    auto m = make();
    EXPECT_EQ(m->fit(), CoverMapping::Fit::auto_);
    EXPECT_TRUE(m->videoSoundAudible());
    EXPECT_EQ(m->testSignal(), TestSignal::Kind::drums);
    EXPECT_EQ(m->testSignalBPM(), 120);
    EXPECT_EQ(m->soundClassifier(), SoundClassifierChoice::both);
    EXPECT_EQ(m->soundClassifierInUse(), SoundClassifierChoice::macos);
    EXPECT_TRUE(m->testSignalAudible());
    EXPECT_EQ(m->style(), DeskStyle::ID::today);
    EXPECT_EQ(m->mode(), AppModel::Mode::motion);
    EXPECT_TRUE(m->persists());
    EXPECT_EQ(m->effectMs(), 0.0);
    EXPECT_TRUE(m->darkTheme());
    EXPECT_EQ(m->windowTheme(), WindowTheme::system);
    EXPECT_EQ(m->sourceName(), "—");
    EXPECT_EQ(m->source(), SourceChoice::test());
    EXPECT_TRUE(m->mirror());
    EXPECT_EQ(m->labScene(), SoundLab::Scene::sensors);
    EXPECT_EQ(m->settings(), (SwarmSettings{50, false, false, true, 30, WindowKind::real}));
    EXPECT_EQ(m->motion(), MotionSettings());
    EXPECT_EQ(m->recordSettings(), RecordSettings());
    EXPECT_EQ(m->light(), LightSettings());
    EXPECT_EQ(m->hud().level(), HUDData::Level::off);
    // The test puts nothing into the preset folder, so a new model has eleven presets without any
    // file of the user's.
    EXPECT_EQ(m->presets().presets().size(), 11u);
    // Creation writes nothing.
    EXPECT_TRUE(defaults->allValues().empty());
    // Nothing is scheduled either; a save waiting in the queue would write to the store later,
    // after the check above had passed.
    EXPECT_EQ(queue.pending(), 0u);
}

// Each row stores one value under one key and checks what a new model makes of it. A wrong
// spelling or a wrong type gives the default: "Fill" is not a fit, the text "90" leaves the tempo
// at 120, and the integer 0 does not count as false. A number of the right type is taken as it is,
// even 0 or -5.5, with no limit applied on reading.
TEST_F(AppModelTest, StoredValuesAreReadExactly) {
    struct Row {
        const char* key;
        DefaultsValue stored;
        std::function<bool(const AppModel&)> check;
    };
    const Row rows[] = {
        {"pictureFit", "whole", [](const AppModel& m) { return m.fit() == CoverMapping::Fit::whole; }},
        {"pictureFit", "Fill", [](const AppModel& m) { return m.fit() == CoverMapping::Fit::auto_; }},
        {"testSignal", "sweep", [](const AppModel& m) { return m.testSignal() == TestSignal::Kind::sweep; }},
        {"testSignal", "Sweep", [](const AppModel& m) { return m.testSignal() == TestSignal::Kind::drums; }},
        {"testSignalBPM", "90", [](const AppModel& m) { return m.testSignalBPM() == 120; }},
        {"testSignalBPM", 90, [](const AppModel& m) { return m.testSignalBPM() == 90; }},
        {"testSignalBPM", -5.5, [](const AppModel& m) { return m.testSignalBPM() == -5.5; }},
        {"testSignalBPM", 0, [](const AppModel& m) { return m.testSignalBPM() == 0; }},
        {"videoSoundAudible", "no", [](const AppModel& m) { return m.videoSoundAudible(); }},
        {"videoSoundAudible", false, [](const AppModel& m) { return !m.videoSoundAudible(); }},
        {"testSignalAudible", 0, [](const AppModel& m) { return m.testSignalAudible(); }},
        {"soundClassifier", "yamnet",
         [](const AppModel& m) { return m.soundClassifier() == SoundClassifierChoice::yamnet; }},
        {"soundClassifier", "apple",
         [](const AppModel& m) { return m.soundClassifier() == SoundClassifierChoice::both; }},
        {"vibe", "office98", [](const AppModel& m) { return m.style() == DeskStyle::ID::office98; }},
        {"vibe", "office2000", [](const AppModel& m) { return m.style() == DeskStyle::ID::today; }},
        {"windowTheme", "dark", [](const AppModel& m) { return m.windowTheme() == WindowTheme::dark; }},
        {"mirror", false, [](const AppModel& m) { return !m.mirror(); }},
        {"labScene", "camera", [](const AppModel& m) { return m.labScene() == SoundLab::Scene::camera; }},
        {"labDummy", true, [](const AppModel& m) { return m.labScene() == SoundLab::Scene::dummy; }},
        {"hudCorner", "bottomLeft",
         [](const AppModel& m) { return m.hud().corner() == HUDData::Corner::bottomLeft; }},
    };
    for (const Row& r : rows) {
        // A new store for each row keeps an earlier key from reaching the next check.
        // "testSignalBPM" alone occurs four times, with different results.
        defaults = std::make_shared<InMemoryDefaults>(DefaultsValue::Dictionary{{r.key, r.stored}});
        EXPECT_TRUE(r.check(*make())) << r.key;
    }

    // The environment decides the window theme over what is stored, and exactly.
    defaults = std::make_shared<InMemoryDefaults>(DefaultsValue::Dictionary{{"windowTheme", "dark"}});
    // A variable that is set but not recognised still wins over the store: "Dark" gives the system
    // theme, not the stored dark one. Only the exact lower-case spelling selects a theme.
    themeVariable = "Dark";
    EXPECT_EQ(make()->windowTheme(), WindowTheme::system);
    themeVariable = "light";
    EXPECT_EQ(make()->windowTheme(), WindowTheme::light);
}

// Writes to a new model the values it already has. The setters have to compare before they act, or
// observers would be woken and the store filled with defaults that nobody chose.
TEST_F(AppModelTest, EqualWritesNotifyNobodyAndStoreNothing) {
    auto m = makeWatched();
    m->setFit(CoverMapping::Fit::auto_);
    m->setMotion(MotionSettings());
    m->setLight(LightSettings());
    m->setRecordSettings(RecordSettings());
    m->setCameras({});
    m->setSource(SourceChoice::test());
    m->setEffectMs(0.0);
    m->setWindowCap(std::nullopt);
    m->setSettings(SwarmSettings());
    m->setSound(SoundReactor::State());
    m->setStyle(DeskStyle::ID::today);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(defaults->allValues().empty());
    // The look is saved with a delay, so an empty store alone would not prove that nothing was
    // going to be written.
    EXPECT_FALSE(m->isSavePending());

    // A different value is stored, then signalled once with the new value.
    bool passed = true;
    // Reads the store from inside the signal, which proves the order: an observer that looks there
    // finds the new value. The flag starts as true, so it can become false only if this handler
    // ran and was given the new value.
    QObject::connect(m.get(), &AppModel::mirrorChanged, [&](bool v) {
        passed = v;
        EXPECT_EQ(defaults->getBool("mirror"), false);
    });
    m->setMirror(false);
    EXPECT_FALSE(passed);
    m->setFit(CoverMapping::Fit::whole);
    EXPECT_EQ(defaults->getString("pictureFit"), "whole");
    // Two entries in all, so the eleven equal writes above left no trace.
    EXPECT_EQ(events, (std::vector<std::string>{"mirror", "fit"}));
}

// Changes each property to something other than its default, since an equal value would not be
// written, then checks the keys one by one and finally through a second model. The keys and
// spellings are what existing stores contain; renaming one would lose the user's setting.
TEST_F(AppModelTest, EveryStoredPropertyWritesItsKey) {
    auto m = makeWatched();
    m->setWindowTheme(WindowTheme::light);
    m->setCameraResolution(CameraResolution::hd720);
    m->setSoundInput(SoundInput::system());
    ClapSwitch claps;
    claps.enabled = true;
    m->setClapSwitch(claps);
    m->setVideoSoundAudible(false);
    m->setTestSignal(TestSignal::Kind::song);
    m->setTestSignalBPM(95.5);
    // Reports the choice alone. The list at the end has no "soundClassifierInUse" entry, because
    // choosing a classifier does not by itself change the one in use.
    m->setSoundClassifier(SoundClassifierChoice::yamnet);
    m->setTestSignalAudible(false);
    m->setLabScene(SoundLab::Scene::camera);
    LightSettings light;
    light.on = true;
    // The one setter here that produces two entries: "light" for the stored settings, then
    // "lightInForce" for the light that results from them.
    m->setLight(light);
    m->setStyle(DeskStyle::ID::glass2007);
    RecordSettings record;
    record.fps = 60;
    m->setRecordSettings(record);

    const UserDefaults& d = *defaults;
    EXPECT_EQ(d.getString("windowTheme"), "light");
    EXPECT_EQ(d.getString("cameraResolution"), "hd720");
    EXPECT_EQ(d.getString("soundInput"), "system");
    // Checked only for being there; the contents are compared below, when the second model returns
    // an equal switch.
    EXPECT_TRUE(d.getData("clapSwitch").has_value());
    EXPECT_EQ(d.getBool("videoSoundAudible"), false);
    EXPECT_EQ(d.getString("testSignal"), "song");
    EXPECT_EQ(d.getDouble("testSignalBPM"), 95.5);
    EXPECT_EQ(d.getString("soundClassifier"), "yamnet");
    EXPECT_EQ(d.getBool("testSignalAudible"), false);
    EXPECT_EQ(d.getString("labScene"), "camera");
    EXPECT_EQ(d.getString("vibe"), "glass2007");
    EXPECT_EQ(LightSettings::load(d), light);
    EXPECT_EQ(RecordSettings::load(d), record);

    // A new model reads them all back.
    auto again = make();
    // The second model is not watched, so the list compared at the end holds the signals of the
    // first one only.
    EXPECT_EQ(again->windowTheme(), WindowTheme::light);
    EXPECT_EQ(again->cameraResolution(), CameraResolution::hd720);
    EXPECT_EQ(again->soundInput(), SoundInput::system());
    EXPECT_EQ(again->clapSwitch(), claps);
    EXPECT_EQ(again->testSignalBPM(), 95.5);
    EXPECT_EQ(again->labScene(), SoundLab::Scene::camera);
    EXPECT_EQ(again->light(), light);
    EXPECT_EQ(again->style(), DeskStyle::ID::glass2007);
    EXPECT_EQ(again->recordSettings(), record);

    // The record settings changed only their frame rate: saved, no take signal.
    EXPECT_EQ(events, (std::vector<std::string>{"windowTheme", "cameraResolution", "soundInput", "clapSwitch",
                                                "videoSoundAudible", "testSignal", "testSignalBPM",
                                                "soundClassifier", "testSignalAudible", "labScene", "light",
                                                "lightInForce", "style", "recordSettings"}));
}

TEST_F(AppModelTest, ClearingTheWindowCapReportsTheLookTwice) {
    auto m = makeWatched();
    // A cap is a value apart from the look's own window limit, and setting a new limit removes it.
    m->setWindowCap(12);
    events.clear();

    MotionSettings look = m->motion();
    look.maxWindows = 60;
    m->setMotion(look);
    EXPECT_FALSE(m->windowCap().has_value());
    // The cap is cleared first; the look is reported once its save is scheduled.
    EXPECT_EQ(events, (std::vector<std::string>{"windowCap", "motion(save pending)"}));

    // A change that keeps the window limit leaves the cap alone.
    m->setWindowCap(12);
    // The local look still has the limit of 60 that the model took above, so only the fade differs
    // and the cap of 12 stays.
    look.fade = 0.5;
    m->setMotion(look);
    EXPECT_EQ(m->windowCap(), 12);
}

// Follows three looks, told apart by sensitivity. The one with 10 is scheduled before persistence
// is turned off and reaches the store; those with 20 and 30 come after and do not. Properties
// other than the look are still written at once.
TEST_F(AppModelTest, PersistsOffSavesNoLookButStoresTheRest) {
    auto m = makeWatched();
    MotionSettings look = m->motion();
    look.sensitivity = 10;
    m->setMotion(look);
    EXPECT_TRUE(m->isSavePending());

    m->setPersists(false);
    // The switch is passed on to the presets as well, so both stop storing together.
    EXPECT_FALSE(m->presets().persists());
    look.sensitivity = 20;
    events.clear();
    m->setMotion(look);
    // The save named here is the earlier one for 10, still waiting; the change to 20 schedules
    // none of its own.
    EXPECT_EQ(events, (std::vector<std::string>{"motion(save pending)"}));
    m->setFit(CoverMapping::Fit::fill);
    EXPECT_EQ(defaults->getString("pictureFit"), "fill");

    // The save already pending still runs, with the look it was scheduled for.
    runDueWork(0.5);
    // Finding 10 and not 20 shows that a scheduled save carries its own copy of the look and does
    // not read the model when it runs.
    EXPECT_EQ(LookStore::load(*defaults).sensitivity, 10);
    look.sensitivity = 30;
    m->setMotion(look);
    runDueWork(0.5);
    EXPECT_EQ(LookStore::load(*defaults).sensitivity, 10);
}

TEST_F(AppModelTest, ALookSurvivesASaveAndARestartByteForByte) {
    MotionSettings look;
    look.sensitivity = 61.5;
    look.parts = {"hand", "eye"};
    look.effects.effect = "glyphs";
    look.sound.burst = 12;
    {
        auto m = make();
        m->setMotion(look);
        EXPECT_FALSE(defaults->getData("motionSettings").has_value());
        // Brackets the delay of the save: nothing is written at 0.39 s, and the data is there at
        // 0.41 s. A changed delay has to stay between these two or the test needs new times.
        runDueWork(0.39);
        EXPECT_FALSE(defaults->getData("motionSettings").has_value());
        runDueWork(0.02);
        EXPECT_EQ(defaults->getInteger("motionSettingsVersion"), 2);
    }
    const auto bytes = defaults->getData("motionSettings");
    auto again = make();
    EXPECT_EQ(again->motion(), look);
    // Encodes the reloaded look into a separate store and compares the bytes, which is stricter
    // than equal values: a restart followed by a save must not alter the stored data.
    InMemoryDefaults copy;
    LookStore::save(again->motion(), copy);
    EXPECT_EQ(copy.getData("motionSettings"), bytes);

    // Quitting right after a change still stores it.
    look.fade = 0.05;
    again->setMotion(look);
    // Well short of the delay, so the look can only have been stored by the explicit call that
    // follows, which also leaves no save pending.
    runDueWork(0.1);
    again->saveLookNow();
    EXPECT_FALSE(again->isSavePending());
    EXPECT_EQ(LookStore::load(*defaults), look);
}

// Follows the two signals that depend on several properties at once. Both must fire when their
// result may have changed and stay silent otherwise, so each step changes one thing and names what
// is expected.
TEST_F(AppModelTest, TakeSignals) {
    auto m = makeWatched();
    // Returns the two signals of interest since the last call and empties the list, so each
    // expectation covers just the step before it. Leaving out a call would let its signals run
    // into the next check.
    auto calls = [&] {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e == "lightInForce" || e == "takeShape") out.push_back(e);
        events.clear();
        return out;
    };
    using V = std::vector<std::string>;

    m->setCountdown(3);
    EXPECT_EQ(calls(), V{"takeShape"});
    // Only the change between counting and not counting matters. From 0 to 3 signals, 3 to 2 to 1
    // does not, 1 to 0 signals again, and 0 to -1 does not, as both mean that no countdown runs.
    m->setCountdown(2);
    m->setCountdown(1);
    EXPECT_EQ(calls(), V{});
    m->setCountdown(0);
    EXPECT_EQ(calls(), V{"takeShape"});
    m->setCountdown(-1);
    EXPECT_EQ(calls(), V{});

    m->setRecording(true);
    EXPECT_EQ(calls(), V{"takeShape"});

    // Outside the setup the light is not concerned.
    RecordSettings r = m->recordSettings();
    // The same kind of change is repeated below with the setup open, where it concerns the light
    // too.
    r.setFrame(RecordSettings::Frame::vertical);
    m->setRecordSettings(r);
    EXPECT_EQ(calls(), V{"takeShape"});

    m->setRecordSetup(true);
    EXPECT_EQ(calls(), (V{"lightInForce", "takeShape"}));
    r.setFrame(RecordSettings::Frame::full);
    m->setRecordSettings(r);
    EXPECT_EQ(calls(), (V{"lightInForce", "takeShape"}));
    r.setFrame(RecordSettings::Frame::vertical);
    m->setRecordSettings(r);
    EXPECT_EQ(calls(), (V{"lightInForce", "takeShape"}));
    // Vertical to square changes the take's shape but not the light, while a step to or from the
    // full frame changed both.
    r.setFrame(RecordSettings::Frame::square);
    m->setRecordSettings(r);
    EXPECT_EQ(calls(), V{"takeShape"});
    r.stage = RecordSettings::Stage::alpha;
    m->setRecordSettings(r);
    EXPECT_EQ(calls(), (V{"lightInForce", "takeShape"}));
    // Saved, but no change of the take's shape.
    r.quality = RecordSettings::Quality::uhd;
    // The countdown length kept in the settings, not the running countdown of the model set at the
    // start, which does signal.
    r.countdown = 10;
    r.screenAreas["x"] = Rect(0, 0, 1, 1);
    m->setRecordSettings(r);
    EXPECT_EQ(calls(), V{});
    EXPECT_EQ(RecordSettings::load(*defaults), r);
}

// An exception to the rule that equal writes are silent: these two setters do not compare, so even
// writing an empty value to a new model is signalled. Their observers must put up with repeated
// calls.
TEST_F(AppModelTest, PairsWithoutEqualityAlwaysSignal) {
    auto m = makeWatched();
    m->setClapRecording(std::nullopt);
    m->setRecordSetupScreen(std::nullopt);
    EXPECT_EQ(events, (std::vector<std::string>{"clapRecording", "recordSetupScreen"}));
}

TEST_F(AppModelTest, StyleIsStoredOnlyWhileStylesPersist) {
    auto m = makeWatched();
    // A static switch shared by the whole process, so it has to be turned back on here; left off,
    // later tests that expect a stored style would fail.
    DeskStyle::persists = false;
    m->setStyle(DeskStyle::ID::noughties);
    DeskStyle::persists = true;
    EXPECT_FALSE(defaults->get("vibe").has_value());
    EXPECT_EQ(events.back(), "style");
}

// Steps through the effects chosen for claps, both by a clap and by a direct call. The two move
// the look in the same way, but only the clap raises the count and sets the time of the last one.
TEST_F(AppModelTest, ClapsStepThroughTheRound) {
    auto m = makeWatched();
    ClapSwitch claps;
    claps.effects = {"crt", "dither"};
    m->setClapSwitch(claps);
    events.clear();

    // Not in the round: the first stop (kinds in their fixed order).
    m->clapped();
    const std::string first = m->motion().effects.effect;
    // Compared with the front of the computed stops and not with a name, since the order comes
    // from the kinds and not from how the set above was written.
    EXPECT_EQ(first, claps.stops().front());
    EXPECT_EQ(m->clapsHeard(), 1);
    EXPECT_EQ(m->lastClap(), clock.wallTime());
    // The last stop wraps to the first.
    m->nextEffect();
    // With two effects in the round, one step from the first stop reaches the last, and the next
    // step has to wrap.
    EXPECT_EQ(m->motion().effects.effect, claps.stops().back());
    m->nextEffect();
    EXPECT_EQ(m->motion().effects.effect, first);
    EXPECT_EQ(m->clapsHeard(), 1);
    EXPECT_TRUE(m->isSavePending());

    // An empty round: the clap is counted and the look's observers hear of it, but nothing
    // is saved or reported.
    runDueWork(1);
    // A name that matches no effect leaves the round without stops. The save from the earlier
    // steps was run just before, so a pending save found below could only come from this clap.
    claps.effects = {"no such effect"};
    m->setClapSwitch(claps);
    events.clear();
    // Moves the time so that the second clap gets a different time from the first; otherwise a
    // stale value could pass.
    clock.advance(3);
    m->clapped();
    EXPECT_EQ(m->clapsHeard(), 2);
    EXPECT_EQ(m->lastClap(), clock.wallTime());
    EXPECT_EQ(events, (std::vector<std::string>{"clapsHeard", "lastClap", "motion"}));
    EXPECT_FALSE(m->isSavePending());

    // Persists off: reported, not saved.
    claps.effects = {"crt"};
    m->setClapSwitch(claps);
    m->setPersists(false);
    events.clear();
    m->nextEffect();
    EXPECT_EQ(m->motion().effects.effect, "crt");
    // The plain entry, without the note about a save, shows that none was pending at the moment of
    // the signal either.
    EXPECT_EQ(events.back(), "motion");
    EXPECT_FALSE(m->isSavePending());
}

TEST(AppModelMode, Cases) {
    struct Row {
        const char* name;
        bool hears;
        bool windows;
    };
    // The rows must stand in the same order as the cases of the mode, because the loop pairs them
    // by index.
    const Row rows[] = {{"motion", false, true},  {"preview", false, false}, {"stress", false, false},
                        {"glyphs", false, false}, {"collage", false, false}, {"sound", true, true},
                        {"lab", true, true}};
    constexpr auto modes = allCases<AppMode>();
    // Stops the test instead of going on: with a mode added and no row for it, the loop would read
    // past the end of the table.
    ASSERT_EQ(std::size(rows), modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const AppModel::Mode m = modes[i];
        EXPECT_EQ(toString(m), rows[i].name);
        EXPECT_EQ(parseChoice<AppMode>(rows[i].name), m);
        EXPECT_EQ(hearsSound(m), rows[i].hears);
        EXPECT_EQ(isWindows(m), rows[i].windows);
    }
    EXPECT_EQ(parseChoice<AppMode>("Motion"), std::nullopt);
}

}  // namespace

namespace {

// A store on a full disk: it keeps changes in memory and reports each failed write from a thread
// of its own, as the file store's writer does.
class FullDiskDefaults final : public UserDefaults {
public:
    std::optional<DefaultsValue> get(std::string_view key) const override { return memory_.get(key); }
    // The change is kept before the failure is reported, so whoever handles the report can already
    // read the new value. The result is true all the same: a caller learns of the failed write
    // through the handler and not from here.
    bool set(std::string_view key, DefaultsValue value) override {
        memory_.set(key, std::move(value));
        fail();
        return true;
    }
    void remove(std::string_view key) override {
        memory_.remove(key);
        fail();
    }
    DefaultsValue::Dictionary allValues() const override { return memory_.allValues(); }
    bool synchronize() override { return false; }
    void setSaveFailure(SaveFailure onFailure) override { onFailure_ = std::move(onFailure); }
    // Tells whether a handler is installed, which lets a test see that a destroyed model has taken
    // its own away.
    bool watched() const { return static_cast<bool>(onFailure_); }

private:
    // Calls the handler on another thread but waits for it to end, so the report is complete when
    // set() or remove() returns and the test has no race. A handler that waited for the calling
    // thread would block forever.
    void fail() {
        if (onFailure_) std::thread([this] { onFailure_("No space left on device"); }).join();
    }
    InMemoryDefaults memory_;
    SaveFailure onFailure_;
};

// Uses its own store in place of the fixture's. The failure must reach the user once as a notice,
// while the changed value stays in force and the message stays available after the notice is
// cleared.
TEST(AppModelSaving, AStoreThatCannotWriteIsSaidOnceARun) {
    FakeClock clock;
    FakeMainQueue queue{clock};
    auto store = std::make_shared<FullDiskDefaults>();
    AppModel::Environment env;
    env.defaults = store;
    env.presetFolder = std::filesystem::temp_directory_path() / "orvane-no-presets";
    env.queue = &queue;
    env.clock = &clock;
    env.log = [](std::string_view) {};
    auto model = std::make_unique<AppModel>(std::move(env));

    model->setMirror(false);
    // The handler has already finished on its thread by now, yet the notice is still empty: the
    // model may change its state only from the main queue, so it waits for the drain.
    EXPECT_FALSE(model->notice()) << "said on the main queue";
    queue.drain();
    EXPECT_EQ(model->notice(), "Настройки не сохраняются: No space left on device. Изменения действуют до "
                               "выхода из программы.");
    EXPECT_FALSE(model->mirror()) << "the change holds for the run";
    EXPECT_EQ(model->saveFailure(), model->notice());

    // Cleared (a mode switch), it does not come back with every change.
    model->setNotice(std::nullopt);
    // Fails a second time. The drain after it matters, since a repeated notice would appear only
    // once the queue had run.
    model->setMirror(true);
    queue.drain();
    EXPECT_FALSE(model->notice());
    EXPECT_TRUE(model->saveFailure()) << "kept for the places that say it";

    // The test still holds the store, which therefore outlives the model. The model has to remove
    // its handler when destroyed, or the next failed write would call into an object that is gone.
    model.reset();
    EXPECT_FALSE(store->watched());
}

}  // namespace
