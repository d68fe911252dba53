/*
 * Checks the smaller stored choices: sound settings, sound input, video source, recent videos,
 * camera resolution, clap switch and desk style. The tests fill an in-memory store, call load or
 * save, and compare either the loaded value or the raw stored form, because that raw form has to
 * stay readable between runs. Some values are plain strings, others are JSON kept as bytes, and
 * the helpers holding, data and storedJson build and read both kinds. Input of the wrong type is
 * expected to give a default or nothing. RecentVideos also needs real files on disk, which its
 * fixture creates and removes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/model/camera_resolution.h"
#include "app/model/clap_switch.h"
#include "app/model/desk_style.h"
#include "app/model/sound_input.h"
#include "app/model/sound_settings.h"
#include "app/model/source_choice.h"
#include "core/base/json.h"
#include "platform/defaults/in_memory_defaults.h"

using namespace orvane;

namespace {

// A store holding one value.
InMemoryDefaults holding(const std::string& key, DefaultsValue value) {
    return InMemoryDefaults(DefaultsValue::Dictionary{{key, std::move(value)}});
}

// Gives the text as a bytes value. A plain string would be stored as another type, and storedJson
// reads its key with getData.
DefaultsValue data(const std::string& text) { return DefaultsValue::Bytes(text.begin(), text.end()); }

Json storedJson(const UserDefaults& d, const char* key) {
    auto bytes = d.getData(key);
    EXPECT_TRUE(bytes.has_value()) << key;
    // The check above is not fatal, so this return keeps the missing value from being
    // dereferenced; the caller then compares against an empty Json and fails too.
    if (!bytes) return {};
    return Json::parse(std::string(bytes->begin(), bytes->end()));
}

TEST(SoundSettings, CustomBandAndReactor) {
    struct Case {
        double low, high, bandLow, bandHigh;
    } cases[] = {{4990, 5000, 4990, 5000}, {5000, 100, 90, 100}, {5, 12, 20, 30}, {2000, 5000, 2000, 5000}};
    // The band stays at or above 20 and at least 10 wide. With 5000 and 100 the high edge holds
    // and the low one drops to 90; with 5 and 12 the low edge rises to 20 and pushes the high one
    // to 30.
    for (const Case& c : cases) {
        SoundSettings s;
        s.customLow = c.low;
        s.customHigh = c.high;
        EXPECT_EQ(s.customBand(), (FrequencyRange{c.bandLow, c.bandHigh})) << c.low << " " << c.high;
    }

    SoundSettings s;
    EXPECT_EQ(s.reactor().gate, 10);
    // More sensitivity means a lower gate: the untouched settings give 10, and 100 gives 2.
    s.sensitivity = 100;
    s.analysis = 1;
    s.roles.effects[InstrumentRole::voice] = "crt";
    // The reactor gets analysis as its version and the corrected customBand() as its range, not
    // the raw customLow and customHigh.
    const SoundReactor::Settings r = s.reactor();
    EXPECT_DOUBLE_EQ(r.gate, 2);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.roleMap, s.roles);
    EXPECT_EQ(r.customRange, s.customBand());
    EXPECT_EQ(title(SoundSettings::Rest::eyesMouth), "Глаза и рот");
}

TEST(SoundSettings, Conductor) {
    using T = SoundConductor::Trigger;
    // Triggers are stored as strings, and names that match no case are dropped, "Beat" with a
    // capital included. "loudness" gives way when "beat" is also chosen, but an unknown name such
    // as "thunder" does not push it out.
    struct Case {
        std::set<std::string> triggers;
        std::set<T> expected;
    } cases[] = {
        {{"loudness", "beat"}, {T::beat}},
        {{"loudness"}, {T::loudness}},
        {{"loudness", "thunder"}, {T::loudness}},
        {{}, {}},
        {{"Beat", "chord", "roles"}, {T::chord, T::roles}},
    };
    for (const Case& c : cases) {
        SoundSettings s;
        s.triggers = c.triggers;
        EXPECT_EQ(s.conductor().triggers, c.expected);
    }

    SoundSettings s;
    // Zones are stored as numbers: 0 and 1 are the two lowest and 6 is air, while 7 and −1 lie
    // outside the list and are skipped without an error.
    s.zones = {0, 1, 7, -1, 6};
    s.instruments = {"drums", "kazoo", "bassGuitar"};
    s.analysis = 3;
    s.onBeat = true;
    s.rate = 12;
    const SoundConductor::Settings c = s.conductor();
    EXPECT_EQ(c.zones, (std::set<SoundZone>{SoundZone::subBass, SoundZone::bass, SoundZone::air}));
    EXPECT_EQ(c.instruments, (std::set<Instrument>{Instrument::drums, Instrument::bassGuitar}));
    EXPECT_EQ(c.version, 3);
    EXPECT_TRUE(c.onBeat);
    EXPECT_EQ(c.rate, 12);
    EXPECT_EQ(c.roleMap, s.roles);
    // beatLock has no counterpart set here, so it must keep the conductor's own default.
    EXPECT_EQ(c.beatLock, SoundConductor::Settings().beatLock);
}

TEST(SoundInput, StoredForms) {
    struct Case {
        SoundInput input;
        std::optional<std::string> stored;
    } cases[] = {
        {SoundInput::automatic(), std::nullopt},   {SoundInput::system(), "system"},
        {SoundInput::signal(), "signal"},          {SoundInput::microphone("usb-mic-1"), "usb-mic-1"},
        {SoundInput::stems("/a/b"), "stems:/a/b"},
    };
    for (const Case& c : cases) {
        // The store starts with an old value, so the automatic row shows that saving it removes
        // the key instead of leaving the former choice. Text that is neither a keyword nor starts
        // with "stems:" is read back as a microphone id.
        auto d = holding("soundInput", "old");
        c.input.save(d);
        EXPECT_EQ(d.getString("soundInput"), c.stored);
        EXPECT_EQ(SoundInput::load(d), c.input);
    }
    // A microphone whose id is literally a keyword loads as that keyword.
    EXPECT_EQ(SoundInput::fromStored("system"), SoundInput::system());
    EXPECT_EQ(SoundInput::fromStored(""), SoundInput::automatic());
    EXPECT_EQ(SoundInput::load(holding("soundInput", 7)), SoundInput::automatic());
}

TEST(SoundInput, SaveDoesNothingWhileNotPersisting) {
    auto d = holding("soundInput", "signal");
    // Two saves are tried because they act differently: system would overwrite the value and
    // automatic would remove it. Both must leave "signal" alone while the static flag is off, and
    // the flag is set back for later tests.
    SoundInput::persists = false;
    SoundInput::system().save(d);
    SoundInput::automatic().save(d);
    SoundInput::persists = true;
    EXPECT_EQ(d.getString("soundInput"), "signal");
}

TEST(SourceChoice, StoredForms) {
    InMemoryDefaults d;
    SourceChoice::camera("X").save(d);
    // The stored form is an object whose one key names the kind and whose inner object holds its
    // data. The test source has no data but still gets an empty object.
    EXPECT_EQ(storedJson(d, "source"), (Json{{"camera", {{"id", "X"}}}}));
    EXPECT_EQ(SourceChoice::load(d), SourceChoice::camera("X"));

    SourceChoice::test().save(d);
    EXPECT_EQ(storedJson(d, "source"), (Json{{"test", Json::object()}}));
    EXPECT_EQ(SourceChoice::load(d), SourceChoice::test());

    SourceChoice::video("/v/a.mov").save(d);
    EXPECT_EQ(SourceChoice::load(d), SourceChoice::video("/v/a.mov"));

    // A path that cannot be written as JSON writes nothing.
    SourceChoice::video("/v/\xff.mov").save(d);
    // The byte 0xFF cannot occur in UTF-8, so the path has no JSON form. The save is skipped as a
    // whole, and the earlier a.mov remains the stored choice.
    EXPECT_EQ(SourceChoice::load(d), SourceChoice::video("/v/a.mov"));
}

TEST(SourceChoice, UnreadableDataLoadsAsNothing) {
    // Exactly one known kind must be present, with its field there and of string type. The second
    // text names two kinds at once, so it is refused rather than one being picked.
    const char* bad[] = {
        "{}",
        R"({"camera": {"id": "x"}, "test": {}})",
        R"({"video": {}})",
        R"({"camera": {"id": 5}})",
        R"({"camera": "x"})",
        R"(["test"])",
        "not json",
    };
    for (const char* text : bad)
        EXPECT_EQ(SourceChoice::load(holding("source", data(text))), std::nullopt) << text;
    EXPECT_EQ(SourceChoice::load(InMemoryDefaults()), std::nullopt);
    // Other keys are ignored, outside and inside.
    EXPECT_EQ(SourceChoice::load(holding("source", data(R"({"v": 1, "video": {"path": "/p", "x": 2}})"))),
              SourceChoice::video("/p"));
}

TEST(SourceChoice, MirrorDefaultsToOn) {
    EXPECT_TRUE(SourceChoice::loadMirror(InMemoryDefaults()));
    // A value of the wrong type counts as absent, so the string "no" leaves mirroring on; a stored
    // boolean false turns it off.
    EXPECT_TRUE(SourceChoice::loadMirror(holding("mirror", "no")));
    EXPECT_FALSE(SourceChoice::loadMirror(holding("mirror", false)));
}

// Gives each test its own temporary folder, since recentVideos leaves out paths with no file
// behind them and made-up paths would vanish from the results.
class RecentVideos : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder name, so tests running side by side do not delete
        // each other's files in TearDown.
        dir_ = std::filesystem::temp_directory_path() /
               ("orvane-recent-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // With create set to false the path is returned but nothing is written, which stands for a
    // video that has since been deleted.
    std::string file(const std::string& name, bool create = true) {
        const auto p = dir_ / name;
        if (create) std::ofstream(p) << "x";
        return p.string();
    }

    DefaultsValue list(const std::vector<std::string>& paths) {
        DefaultsValue::Array a;
        for (const auto& p : paths) a.emplace_back(p);
        return a;
    }

    std::filesystem::path dir_;
};

TEST_F(RecentVideos, RememberPutsThePathFirstWithoutRepeats) {
    const std::string a = file("a.mov"), b = file("b.mov"), c = file("c.mov"), dd = file("d.mov");
    auto d = holding("recentVideos", list({b, a, c}));
    SourceChoice::rememberVideo(a, d);
    EXPECT_EQ(SourceChoice::recentVideos(d), (std::vector<std::string>{a, b, c}));
    SourceChoice::rememberVideo(dd, d);
    // The list holds three paths: a fourth goes to the front and the oldest, c, falls off.
    // Remembering a, which was already listed, moved it forward instead of adding it twice.
    EXPECT_EQ(SourceChoice::recentVideos(d), (std::vector<std::string>{dd, a, b}));
}

TEST_F(RecentVideos, MissingFilesDropOut) {
    const std::string gone = file("gone.mov", false), a = file("a.mov"), b = file("b.mov");
    auto d = holding("recentVideos", list({gone, a}));
    EXPECT_EQ(SourceChoice::recentVideos(d), std::vector<std::string>{a});
    SourceChoice::rememberVideo(b, d);
    // Reads the raw array, because recentVideos would hide a missing file anyway. Remembering a
    // video also cleans the stored list: gone.mov is no longer in it.
    EXPECT_EQ(d.getArray("recentVideos"), (DefaultsValue::Array{b, a}));
    EXPECT_TRUE(SourceChoice::recentVideos(holding("recentVideos", "a.mov")).empty());
}

TEST(CameraResolution, StoredAndTitled) {
    EXPECT_EQ(loadCameraResolution(InMemoryDefaults()), CameraResolution::automatic);
    EXPECT_EQ(loadCameraResolution(holding("cameraResolution", "4k")), CameraResolution::automatic);
    EXPECT_EQ(loadCameraResolution(holding("cameraResolution", 720)), CameraResolution::automatic);
    InMemoryDefaults d;
    saveCameraResolution(CameraResolution::hd1080, d);
    EXPECT_EQ(d.getString("cameraResolution"), "hd1080");
    EXPECT_EQ(loadCameraResolution(d), CameraResolution::hd1080);
    saveCameraResolution(CameraResolution::automatic, d);
    // Automatic is written out as "auto", unlike the automatic sound input, which removes its key.
    EXPECT_EQ(d.getString("cameraResolution"), "auto");
    EXPECT_EQ(parseChoice<CameraResolution>("HD720"), std::nullopt);

    // The second argument decides which height the automatic title names: true gives 720p, false
    // 1080p.
    EXPECT_EQ(title(CameraResolution::automatic, true), "Авто (720p на этом компьютере)");
    EXPECT_EQ(title(CameraResolution::automatic, false), "Авто (1080p на этом компьютере)");
    EXPECT_EQ(title(CameraResolution::hd720, true), "720p");
}

TEST(ClapSwitch, Rounds) {
    const std::vector<std::string> all = {"nightVision", "dither",  "crt",       "blob",     "receipt",
                                          "datamosh",    "depth",   "datamosh2", "cctv",     "slice",
                                          "glyphs",      "collage", "specimen",  "blobScene"};
    ClapSwitch s;
    // An empty effects list stands for all effects, so a fresh switch goes through the whole
    // round, and next wraps from the last stop to the first.
    EXPECT_EQ(s.stops(), all);
    EXPECT_EQ(s.next("none"), "nightVision");
    EXPECT_EQ(s.next("blobScene"), "nightVision");

    // Stops come in the order of the full effect list and without repeats, whatever order was
    // stored. The current effect may be outside the round: from "crt" the next stop is the first
    // one.
    s.effects = {"slice", "dither", "slice"};
    EXPECT_EQ(s.stops(), (std::vector<std::string>{"dither", "slice"}));
    EXPECT_EQ(s.next("dither"), "slice");
    EXPECT_EQ(s.next("slice"), "dither");
    EXPECT_EQ(s.next("crt"), "dither");
    s.includesOriginal = true;
    // The original picture joins the round as "none", placed before the effects.
    EXPECT_EQ(s.stops(), (std::vector<std::string>{"none", "dither", "slice"}));
    EXPECT_EQ(s.next("slice"), "none");

    // A list whose names all fail to match is not the same as an empty one: it gives no effects
    // instead of all of them, so just "none" is left.
    s.effects = {"Dither"};
    EXPECT_EQ(s.stops(), std::vector<std::string>{"none"});
    EXPECT_EQ(s.next("crt"), "none");
    EXPECT_EQ(s.next("none"), "none");
    s.includesOriginal = false;
    EXPECT_TRUE(s.stops().empty());
    // With no stops at all, next returns the current effect, so a clap changes nothing.
    EXPECT_EQ(s.next("crt"), "crt");
}

TEST(ClapSwitch, LoadsFieldByField) {
    // Each expected value lists enabled, sensitivity, effects and includesOriginal in that order;
    // fields that are absent or of the wrong type take their own default.
    struct Case {
        std::optional<std::string> stored;
        ClapSwitch expected;
    } cases[] = {
        {std::nullopt, {}},
        {"[1, 2]", {}},
        {"not json", {}},
        {R"({"enabled": true})", {true, 0.5, {}, false}},
        {R"({"enabled": "yes", "sensitivity": 0.8})", {false, 0.8, {}, false}},
        {R"({"sensitivity": 7, "effects": ["crt", 1], "includesOriginal": true})", {false, 7, {}, true}},
        {R"({"enabled": true, "sensitivity": null, "effects": ["crt", "x"]})",
         {true, 0.5, {"crt", "x"}, false}},
    };
    // The effects list is taken whole or not at all: the number in ["crt", 1] empties it, whereas
    // the unknown name "x" is kept, since names are matched later in stops(). A sensitivity of 7
    // is loaded unclamped.
    for (const Case& c : cases) {
        InMemoryDefaults d;
        if (c.stored) d.set("clapSwitch", data(*c.stored));
        EXPECT_EQ(ClapSwitch::load(d), c.expected) << c.stored.value_or("(absent)");
    }

    InMemoryDefaults d;
    const ClapSwitch s{true, 0.25, {"glyphs", "crt"}, true};
    s.save(d);
    // Checks the written JSON as well as the reload, because a key renamed in both save and load
    // would still pass the round trip. The effects keep the order they were given in.
    EXPECT_EQ(storedJson(d, "clapSwitch"), (Json{{"enabled", true},
                                                 {"sensitivity", 0.25},
                                                 {"effects", {"glyphs", "crt"}},
                                                 {"includesOriginal", true}}));
    EXPECT_EQ(ClapSwitch::load(d), s);
}

TEST(DeskStyle, SavesTheVibe) {
    InMemoryDefaults d;
    DeskStyle::save(DeskStyle::ID::glass2007, d);
    EXPECT_EQ(d.getString("vibe"), "glass2007");
    EXPECT_EQ(parseChoice<DeskStyle::ID>("glass2007"), DeskStyle::ID::glass2007);
    EXPECT_EQ(parseChoice<DeskStyle::ID>("Today"), std::nullopt);
    // Writing a case as text and parsing it again must give the same case; otherwise a saved style
    // could not be restored.
    for (auto id : allCases<DeskStyle::ID>()) EXPECT_EQ(parseChoice<DeskStyle::ID>(toString(id)), id);
    for (auto b : allCases<DeskStyle::Branch>()) EXPECT_EQ(parseChoice<DeskStyle::Branch>(toString(b)), b);
}

}  // namespace
