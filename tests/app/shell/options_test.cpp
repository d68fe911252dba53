/*
 * Feeds made-up command lines to Options::parse and compares what comes back: the options, an exit
 * for help or version, the warnings and the log lines. Tests of plain fields go through parse,
 * which hands on the options alone, while those that look at the exit or the messages use run or
 * call Options::parse themselves. The tests share constants and helpers but no changing state, so
 * their order does not matter. A recurring pattern gives a switch twice, first with a good value
 * and then with a bad one or none, to show whether the earlier value is kept, dropped or replaced
 * by a default.
 */
#include "app/shell/options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "app/desktop/built_in_wallpaper.h"
#include "app/lab/swarm.h"
#include "app/model/desk_style.h"
#include "app/model/effect_kind.h"
#include "app/model/record_settings.h"
#include "app/shell/app_info.h"
#include "tests/support/text_lines.h"

namespace orvane {
namespace {

// Expected in logLines, not in warnings. The whole line is compared, so a signal kind added,
// renamed or moved has to be changed here too.
constexpr const char* kUnknownSignal =
    "unknown test signal; one of: [\"metronome\", \"drums\", \"sweep\", \"swell\", \"speech\", \"bursts\", "
    "\"noise\", \"song\", \"quiet\"]";

// The program path comes first and is skipped.
Options::Parsed run(std::initializer_list<const char*> args, const Options::Environment& env = {}) {
    std::vector<std::string> list{"/usr/bin/orvane"};
    for (const char* a : args) list.emplace_back(a);
    return Options::parse(list, env);
}

// For tests that look at fields alone: warnings and log lines are dropped here, so a bad value
// passes silently and shows only in the field. The check is an EXPECT because an ASSERT cannot be
// used in a function that returns a value; after a failed check the options read so far are still
// returned.
Options parse(std::initializer_list<const char*> args) {
    const Options::Parsed p = run(args);
    EXPECT_FALSE(p.exit.has_value());
    return p.options;
}

// Gives the parser a fixed list of microphones, so the result does not depend on the machine. The
// list is captured by value because the function is called after this helper has returned.
Options::Environment withMicrophones(std::vector<MicrophoneInfo> mics = {}) {
    Options::Environment env;
    env.microphones = [mics] { return mics; };
    return env;
}

// Written out by hand so that a change to the parser's table shows up as a difference. The escaped
// bytes are the UTF-8 ellipsis. A hex escape swallows every hex digit after it, so the character
// that follows must not be one; here it is a bracket. Some accepted switches are left out of this
// text on purpose of the comparison: UnlistedSwitchesAreKnown covers them.
const char* const kUsage =
    "usage: Orvane [--mode motion|sound|lab|preview|stress|glyphs] [--sound-input auto|system|signal|NAME] "
    "[--stems FOLDER] [--signal KIND[:BPM]] [--mute] [--triggers "
    "loudness,bass,voice,high,custom,instrument,zones,beat,chord] [--analysis 1|2] [--source "
    "camera|test|sync] [--video PATH] [--camera NAME] [--count N] [--fps N] [--still] [--move] "
    "[--no-shadows] [--churn N] [--layers] [--skin 98] [--scene 98] [--performance on|off] [--wallpaper "
    "ID] [--desktop-icons FOLDER|none] [--desktop-icons-raw] [--icon-sheet FOLDER] [--snapshot-layers "
    "FOLDER] [--calibrate-layers FOLDER] [--fade-probe FOLDER] [--layer-timing real|exact] [--screen-fps] "
    "[--effect NAME] [--mix] [--ink auto|light|dark] [--defaults] [--preset NAME|FILE] [--no-panel] "
    "[--dump FOLDER] [--dump-frame N] [--dump-every N] [--telegram-pack LINK] [--annotate FOLDER] "
    "[--annotate-every N] [--bench SECONDS] [--bench-counts N,N\xE2\x80\xA6] [--pause-after SECONDS] "
    "[--resume-after SECONDS] [--record SECONDS] [--screen N|NAME] [--background] [--record-stage "
    "desktop|tidy|backdrop|alpha] [--record-background wallpaper|color|image] [--record-color HEX] "
    "[--record-image PATH] [--record-dock on|off] [--record-fps 30|60] [--record-frame "
    "full|vertical|square] [--record-sound none|system|microphone|both] [--snapshot-bar FOLDER] "
    "[--bar-screen-width PT] [--snapshot-hud FOLDER] [--snapshot-picker FOLDER] [--preview-picker "
    "SECONDS] [--snapshot-sound FOLDER] [--sound-bench] [--stems-bench] [--stems-bench-folder FOLDER] "
    "[--sound-bench-tracks FOLDER|FILE] [--sound-kit FOLDER] [--sound-kit-check FOLDER] [--sound-voice "
    "FILE] [--clap-bench FOLDER|FILE] [--clap-sensitivity 0...1] [--classifier macos|yamnet] [--open-card "
    "light|style|stickers|stage] [--light on|off] [--onboarding] [--settings] [--snapshot-settings "
    "FOLDER] [--optimize off|on|ITEM,\xE2\x80\xA6] [--snapshot-onboarding FOLDER] [--log]";

// ---- Defaults and the usage text

TEST(OptionsTest, NoArgumentsGiveTheDefaultsOfTheTable) {
    const Options o = parse({});
    // Equality with a fresh Options shows that an empty walk changes nothing, but it would hold
    // for whatever the defaults are. The checks below pin the values themselves.
    EXPECT_EQ(o, Options{});
    EXPECT_EQ(o.source, Options::Source::camera());
    EXPECT_FALSE(o.sourceGiven);
    EXPECT_EQ(o.mode, Options::Mode::motion);
    EXPECT_EQ(o.count, 50);
    EXPECT_EQ(o.fps, 60);
    EXPECT_TRUE(o.shadows);
    EXPECT_EQ(o.windowKind, WindowKind::layers);
    EXPECT_FALSE(o.windowKindGiven);
    EXPECT_EQ(o.dumpFrame, 45);
    EXPECT_EQ(o.annotateEvery, 15);
    EXPECT_EQ(o.benchCounts, (std::vector<std::int64_t>{0, 50, 150, 300, 500}));
    EXPECT_DOUBLE_EQ(o.clapSensitivity, 0.5);
    EXPECT_TRUE(o.telegramPacks.empty());
    // An optional in a condition tells whether it holds a value, not what the value is, so
    // performance or light set to off would also fail this check.
    EXPECT_FALSE(o.cameraName || o.churn || o.skin || o.performance || o.layerTiming || o.dumpEvery ||
                 o.benchSeconds || o.recordSeconds || o.recordFps || o.light || o.stemsBench ||
                 o.soundInput || o.signal || o.triggers || o.analysis || o.classifier);
    EXPECT_FALSE(o.still || o.move || o.mix || o.defaults || o.noPanel || o.background || o.timeMachine ||
                 o.mute || o.log || o.soundBench || o.onboarding || o.settings);
}

TEST(OptionsTest, ProgramPathIsSkipped) {
    // The only element stands where the program path belongs, so it is skipped and mute stays off.
    // The second check covers a list without even a path, where there is no first element to skip.
    const std::vector<std::string> args{"--mute"};
    EXPECT_FALSE(Options::parse(args).options.mute);
    EXPECT_TRUE(Options::parse(std::vector<std::string>{}).options == Options{});
}

TEST(OptionsTest, UsageTextByteForByte) {
    EXPECT_EQ(Options::usage(), kUsage);
    // The size counts bytes, so each ellipsis weighs three. A switch added to the usage changes
    // this number, kUsage and the count of 80 in EveryUsageSwitchIsKnown.
    EXPECT_EQ(Options::usage().size(), 1830u);
}

TEST(OptionsTest, HelpBeginsWithTheUsageLineAndEndsWithStatusZero) {
    for (const char* help : {"-h", "--help"}) {
        const Options::Parsed p = run({help});
        ASSERT_TRUE(p.exit.has_value()) << help;
        EXPECT_EQ(p.exit->text, Options::help());
        // The usage line must be followed by a blank line before the list of switches, since the
        // help test further down takes the first line to be the usage and skips it when measuring
        // widths.
        EXPECT_TRUE(p.exit->text.starts_with(std::string(kUsage) + "\n\n")) << p.exit->text;
        EXPECT_TRUE(p.exit->text.ends_with("\n"));
        EXPECT_EQ(p.exit->status, 0);
    }
}

TEST(OptionsTest, HelpEndsTheWalkWhereItStands) {
    // The first switch that ends the walk decides: --log stands before it and is applied, --mute
    // stands after it and is not read. The options gathered up to that point are still handed back
    // beside the exit.
    const Options::Parsed p = run({"--log", "--help", "--mute", "-h"});
    ASSERT_TRUE(p.exit.has_value());
    EXPECT_EQ(p.exit->status, 0);
    EXPECT_TRUE(p.options.log);
    EXPECT_FALSE(p.options.mute);
}

TEST(OptionsTest, HelpAsTheValueOfASwitchIsOnlyAValue) {
    // A switch that takes a value consumes the next argument before anyone asks whether that is a
    // switch itself, so no exit is set here.
    const Options::Parsed p = run({"--effect", "--help"});
    EXPECT_FALSE(p.exit.has_value());
    EXPECT_EQ(p.options.effect, "--help");
}

TEST(OptionsTest, WarningsBeforeHelpAreKept) {
    // An unknown signal is reported through logLines, so the line made before the help is found
    // there and warnings stays empty.
    const Options::Parsed p = run({"--signal", "bogus", "-h"});
    ASSERT_TRUE(p.exit.has_value());
    EXPECT_TRUE(p.warnings.empty());
    EXPECT_EQ(p.logLines, std::vector<std::string>{kUnknownSignal});
}

// ---- The walk

TEST(OptionsTest, UnknownArgumentsAndMisspeltSwitchesAreIgnored) {
    // Switch names are compared with their case, and nothing is split at an equals sign, so none
    // of these reaches a field. The warnings they cause are dropped by parse and checked in the
    // next test.
    EXPECT_EQ(parse({"stray", "--Mute", "--mut", "--mute=1", "-mute", "--count=7", ""}), Options{});
}

// Every mistake gives one line naming it and what the switch accepts; the value then falls
// back as the table says.
TEST(OptionsTest, EachMistakeGivesOneWarningNamingItAndTheValidValues) {
    // Ends the lines about unknown switches and unknown arguments. Lines about a bad or missing
    // value do not carry it, because they name the accepted values themselves.
    const std::string help = " (orvane --help lists every switch)";
    struct Case {
        std::vector<const char*> args;
        std::string warning;
    };
    // The wording depends on how far the value got. For --count, "abc" is no number and the line
    // asks for a whole number, while "-5" is one but too low, so the line adds the range. In a
    // comma-separated list just the failing item is quoted: "beat,snare" names "snare". A name
    // close to a known switch gets a suggestion, and one like --colour gets none.
    const Case cases[] = {
        // The value of a misspelt switch belongs to the same mistake.
        {{"--efect", "dither"}, "unknown switch --efect; did you mean --effect?" + help},
        {{"--Mute"}, "unknown switch --Mute; did you mean --mute?" + help},
        {{"--count=7"}, "unknown switch --count=7; did you mean --count?" + help},
        {{"--colour"}, "unknown switch --colour" + help},
        {{"stray"}, "unknown argument \"stray\"" + help},
        {{"--effect", "Dither"},
         "--effect: invalid value \"Dither\"; one of: none, nightVision, dither, crt, blob, receipt, "
         "datamosh, "
         "depth, datamosh2, cctv, slice, glyphs, collage, specimen, blobScene"},
        {{"--mode", "foo"},
         "--mode: invalid value \"foo\"; one of: motion, preview, stress, glyphs, collage, sound, lab"},
        {{"--count", "abc"}, "--count: invalid value \"abc\"; expects a whole number"},
        // Numbers below their range are bad values too (the default stands in for them).
        {{"--count", "-5"}, "--count: invalid value \"-5\"; expects a whole number from 0"},
        {{"--fps", "0"}, "--fps: invalid value \"0\"; expects a whole number from 1"},
        {{"--record-fps", "-30"}, "--record-fps: invalid value \"-30\"; expects a whole number from 1"},
        {{"--record", "-5"}, "--record: invalid value \"-5\"; expects a positive number of seconds"},
        {{"--record", "inf"}, "--record: invalid value \"inf\"; expects a positive number of seconds"},
        {{"--churn", "fast"}, "--churn: invalid value \"fast\"; expects a number"},
        {{"--bench", "long"}, "--bench: invalid value \"long\"; expects a number"},
        {{"--record-stage", "nope"},
         "--record-stage: invalid value \"nope\"; one of: desktop, tidy, backdrop, alpha"},
        {{"--style", "office95"},
         "--style: invalid value \"office95\"; one of: today, office98, noughties, glass2007"},
        {{"--performance", "yes"}, "--performance: invalid value \"yes\"; one of: on, off"},
        // Names differing only in case are other names.
        {{"--open-card", "Light"}, "open-card: no card Light (light, style, stickers, stage)"},
        {{"--triggers", "beat,snare"},
         "--triggers: invalid value \"snare\"; comma-separated, any of: loudness, bass, voice, high, custom, "
         "instrument, zones, beat, chord, roles"},
        {{"--wallpaper", "98-tea"},
         "--wallpaper: invalid value \"98-tea\"; one of: macos-dawn, macos-depth, macos-sand, "
         "macos-graphite, "
         "neutral-mist, neutral-night, 98-teal, 98-sky, 2001-hill, 2001-azure, glass2007-water, "
         "glass2007-aurora"},
        {{"--signal", "drums:fast"},
         "--signal: invalid value \"drums:fast\"; the beats a minute after \":\" are a number"},
        {{"--bench-counts", "10,x"},
         "--bench-counts: invalid value \"x\"; expects comma-separated whole numbers"},
        {{"--optimize", "camera30,fast"},
         "--optimize: invalid value \"fast\"; off, on, or comma-separated, any of: lightWindows, camera30, "
         "slowNets, "
         "fade12, noGroupOpacity, history8, noWidePass, opaqueBar, pool60"},
        {{"--count"}, "--count: missing value; expects a whole number"},
        {{"--video"}, "--video: missing value; expects PATH"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list{"/usr/bin/orvane"};
        list.insert(list.end(), c.args.begin(), c.args.end());
        const Options::Parsed p = Options::parse(list);
        EXPECT_FALSE(p.exit.has_value());
        // Comparing with a list of one element also proves that there is no second line, for
        // example one about "dither" after the misspelt --efect.
        EXPECT_EQ(p.warnings, std::vector<std::string>{c.warning}) << c.args[0];
    }

    // Right values, Qt's own switches and a number left out where it may be say nothing.
    for (const std::vector<const char*>& args : std::vector<std::vector<const char*>>{
             {"--effect", "none", "--effect", "dither", "--mode", "collage", "--count", "0"},
             {"--skin", "mac", "--scene", "98", "--style", "glass2007", "--vibe", "today"},
             {"--wallpaper", "98-teal", "--wallpaper", "own:6F9619FF-8B86-D011-B42D-00C04FC964FF"},
             {"--optimize", "off", "--optimize", "camera30,pool60", "--triggers", "beat,bass", "--analysis",
              "2"},
             {"--signal", "drums:120", "--record-frame", "vertical", "--ink", "auto", "--layer-timing",
              "exact"},
             {"-platform", "offscreen", "--display", ":1", "-reverse", "--record"},
         }) {
        std::vector<std::string> list{"/usr/bin/orvane"};
        list.insert(list.end(), args.begin(), args.end());
        // The label reads the first two arguments, so every list above needs at least two entries.
        EXPECT_EQ(Options::parse(list).warnings, std::vector<std::string>{}) << args[0] << " " << args[1];
    }
}

// The help is made from the parse's own table: every switch it knows has a line of its own,
// and the lists the parse checks against are the lists the help names.
TEST(OptionsTest, HelpHasALineForEverySwitchWithTheNamesItAccepts) {
    const std::vector<std::string> lines = testing::splitLines(Options::help());
    // A switch's line and the lines that carry its list on.
    const auto lineOf = [&lines](std::string_view name) -> std::string {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string_view rest = lines[i];
            // A switch's own line is indented by exactly two spaces. A deeper indent marks the
            // continuation of the entry above, which must not be taken for a switch.
            if (!rest.starts_with("  ") || rest.starts_with("   ")) continue;
            rest.remove_prefix(2);
            // The short and long help switches share one line, so the four characters of "-h, "
            // are stepped over when a long name is looked for.
            if (name != "-h" && rest.starts_with("-h, ")) rest.remove_prefix(4);
            // The name has to end where the match ends, otherwise "--style" would also be found on
            // the line of "--style-tour". After the short help switch comes a comma, after the
            // others a space.
            if (!rest.starts_with(name) || !rest.substr(name.size()).starts_with(name == "-h" ? "," : " "))
                continue;
            std::string entry = lines[i];
            // Thirty-seven spaces or more mark a continuation line. The bound is tested first, so
            // an entry at the very end of the help does not read past the list.
            while (i + 1 < lines.size() && lines[i + 1].starts_with(std::string(37, ' ')))
                entry += "\n" + lines[++i];
            return entry;
        }
        return {};
    };
    for (const std::string_view name : Options::switchNames())
        EXPECT_NE(lineOf(name), "") << name << " has no line in the help";
    // These are missing from the usage line and are named by hand, so they stay checked even if
    // switchNames should stop returning one of them.
    for (const char* name : {"--style", "--style-tour", "--vibe", "--record-quality", "--real",
                             "--time-machine", "--time-machine-first", "--time-machine-tour", "--version"})
        EXPECT_NE(lineOf(name), "") << name;

    // Generic because the name lists are made from different enums. The search runs over the
    // joined entry, so a name may stand on a continuation line, but a line break must not fall
    // inside a name.
    const auto namesAll = [&](std::string_view name, const auto& names) {
        const std::string line = lineOf(name);
        for (const std::string_view n : names)
            EXPECT_NE(line.find(n), std::string::npos) << name << ": " << n;
    };
    namesAll("--mode", allNames<AppMode>());
    namesAll("--effect", allNames<EffectKind>());
    namesAll("--style", allNames<DeskStyle::ID>());
    namesAll("--signal", allNames<TestSignal::Kind>());
    namesAll("--record-stage", allNames<RecordSettings::Stage>());
    namesAll("--wallpaper", allNames<BuiltInWallpaper>());
    // This entry and the next pin the exact layout, padding included: one that fits on a single
    // line and one whose names wrap over three.
    EXPECT_EQ(lineOf("--ink"), "  --ink auto|light|dark             ink of the glyphs");
    EXPECT_EQ(
        lineOf("--effect"),
        "  --effect NAME                     the effect shown, for this run; NAME: none, nightVision, "
        "dither,\n"
        "                                     crt, blob, receipt, datamosh, depth, datamosh2, cctv, slice,\n"
        "                                     glyphs, collage, specimen, blobScene");
    // Starts at 1 because the first line is the usage, which is one long line far beyond the
    // limit. The width is counted in bytes.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 100u) << lines[i];
}

TEST(OptionsTest, VersionGivesTheNameAndVersionAndStatusZero) {
    // --version comes before --help and ends the walk, so the text is the version and not the
    // help.
    const Options::Parsed p = run({"--mute", "--version", "--help"});
    ASSERT_TRUE(p.exit.has_value());
    EXPECT_EQ(p.exit->text, "Orvane " + std::string(appVersion()) + "\n");
    EXPECT_EQ(p.exit->status, 0);
    // regex_match has to cover the whole text, so the version is three numbers with dots between
    // them and no suffix.
    EXPECT_TRUE(std::regex_match(std::string(appVersion()), std::regex(R"(\d+\.\d+\.\d+)"))) << appVersion();
}

TEST(OptionsTest, ASwitchValueIsTakenWhateverItIs) {
    // --effect takes "--mute" as its value, and the walk goes on behind it, which is why --still
    // is applied and mute is not.
    const Options o = parse({"--effect", "--mute", "--still"});
    EXPECT_EQ(o.effect, "--mute");
    EXPECT_FALSE(o.mute);
    EXPECT_TRUE(o.still);
}

TEST(OptionsTest, LaterSwitchOverridesEarlier) {
    const Options o = parse({"--effect", "dither", "--effect", "crt", "--mode", "sound", "--mode", "lab"});
    EXPECT_EQ(o.effect, "crt");
    EXPECT_EQ(o.mode, Options::Mode::lab);
}

// ---- Flags

TEST(OptionsTest, EveryFlagSetsItsField) {
    // The field is a pointer to a member, so one loop can both read it from the parsed options and
    // set it in a fresh Options. The expected value is part of the table because --no-shadows
    // clears its field where the other flags set theirs.
    struct Case {
        const char* name;
        bool Options::*field;
        bool expected;
    };
    const Case cases[] = {
        {"--still", &Options::still, true},
        {"--move", &Options::move, true},
        {"--no-shadows", &Options::shadows, false},
        {"--screen-fps", &Options::screenFps, true},
        {"--mix", &Options::mix, true},
        {"--defaults", &Options::defaults, true},
        {"--no-panel", &Options::noPanel, true},
        {"--background", &Options::background, true},
        {"--mic-level-check", &Options::micLevelCheck, true},
        {"--open-setup", &Options::openSetup, true},
        {"--morph-loop", &Options::morphLoop, true},
        {"--desktop-icons-raw", &Options::desktopIconsRaw, true},
        {"--time-machine", &Options::timeMachine, true},
        {"--style-tour", &Options::styleTour, true},
        {"--sound-bench", &Options::soundBench, true},
        {"--onboarding", &Options::onboarding, true},
        {"--settings", &Options::settings, true},
        {"--mute", &Options::mute, true},
        {"--log", &Options::log, true},
    };
    for (const Case& c : cases) {
        const Options o = parse({c.name});
        EXPECT_EQ(o.*(c.field), c.expected) << c.name;
        // Starts from the defaults, changes the one field and compares everything, so a flag that
        // also touched a second field would fail. Switches that do set two fields, such as --real
        // or --time-machine-first, cannot be in this table and have tests of their own.
        Options expected;
        expected.*(c.field) = c.expected;
        EXPECT_EQ(o, expected) << c.name << " changes only its own field";
    }
}

TEST(OptionsTest, TimeMachineVariantsSetTimeMachineToo) {
    // Each variant turns on timeMachine beside its own field and leaves the other variant off.
    const Options first = parse({"--time-machine-first"});
    EXPECT_TRUE(first.timeMachine);
    EXPECT_TRUE(first.timeMachineFirst);
    EXPECT_FALSE(first.timeMachineTour);
    const Options tour = parse({"--time-machine-tour"});
    EXPECT_TRUE(tour.timeMachine);
    EXPECT_TRUE(tour.timeMachineTour);
    EXPECT_FALSE(tour.timeMachineFirst);
}

TEST(OptionsTest, WindowKindSwitches) {
    // Of --layers and --real the later one wins, and both record that the kind was asked for by
    // name.
    const Options layersThenReal = parse({"--layers", "--real"});
    EXPECT_EQ(layersThenReal.windowKind, WindowKind::real);
    EXPECT_TRUE(layersThenReal.windowKindGiven);
    const Options realThenLayers = parse({"--real", "--layers"});
    EXPECT_EQ(realThenLayers.windowKind, WindowKind::layers);
    EXPECT_TRUE(realThenLayers.windowKindGiven);
    // --skin brings the layers back, even after --real, but does not count as naming the kind:
    // windowKindGiven stays false when --skin stands alone and stays true when --real has already
    // set it.
    const Options skin = parse({"--skin", "98"});
    EXPECT_EQ(skin.windowKind, WindowKind::layers);
    EXPECT_FALSE(skin.windowKindGiven);
    EXPECT_EQ(skin.skin, "98");
    const Options realThenSkin = parse({"--real", "--skin", "98"});
    EXPECT_EQ(realThenSkin.windowKind, WindowKind::layers);
    EXPECT_TRUE(realThenSkin.windowKindGiven);
}

TEST(OptionsTest, StemsBenchIsPresentAndEmpty) {
    const Options o = parse({"--stems-bench"});
    // Presence and content say different things here: --stems-bench alone leaves the field present
    // without a folder, while an absent field means that neither switch was given a say.
    ASSERT_TRUE(o.stemsBench.has_value());
    EXPECT_EQ(*o.stemsBench, "");
    EXPECT_EQ(parse({"--stems-bench-folder", "/x"}).stemsBench, "/x");
    // Both switches write the same field, so the plain one wipes a folder given earlier. On the
    // next line --stems-bench-folder has no value and resets the field to none, which also undoes
    // the --stems-bench before it.
    EXPECT_EQ(parse({"--stems-bench-folder", "/x", "--stems-bench"}).stemsBench, "");
    EXPECT_EQ(parse({"--stems-bench", "--stems-bench-folder"}).stemsBench, std::nullopt);
}

// ---- Text values

TEST(OptionsTest, EveryTextSwitchTakesItsValueAndBecomesNoneWhenLast) {
    struct Case {
        const char* name;
        std::optional<std::string> Options::*field;
    };
    const Case cases[] = {
        {"--camera", &Options::cameraName},
        {"--skin", &Options::skin},
        {"--scene", &Options::scene},
        {"--wallpaper", &Options::wallpaper},
        {"--snapshot-layers", &Options::snapshotLayers},
        {"--calibrate-layers", &Options::calibrateLayers},
        {"--fade-probe", &Options::fadeProbe},
        {"--effect", &Options::effect},
        {"--ink", &Options::ink},
        {"--preset", &Options::preset},
        {"--dump", &Options::dumpFolder},
        {"--annotate", &Options::annotateFolder},
        {"--screen", &Options::screen},
        {"--record-stage", &Options::recordStage},
        {"--record-frame", &Options::recordFrame},
        {"--record-background", &Options::recordBackground},
        {"--record-color", &Options::recordColor},
        {"--record-image", &Options::recordImage},
        {"--record-dock", &Options::recordDock},
        {"--record-quality", &Options::recordQuality},
        {"--record-sound", &Options::recordSound},
        {"--snapshot-bar", &Options::snapshotBar},
        {"--snapshot-stickers", &Options::snapshotStickers},
        {"--snapshot-record", &Options::snapshotRecord},
        {"--light-check", &Options::lightCheck},
        {"--open-card", &Options::openCard},
        {"--snapshot-language", &Options::snapshotLanguage},
        {"--icon-sheet", &Options::iconSheet},
        {"--desktop-icons", &Options::desktopIcons},
        {"--style", &Options::style},
        {"--vibe", &Options::style},
        {"--snapshot-hud", &Options::snapshotHUD},
        {"--snapshot-picker", &Options::snapshotPicker},
        {"--snapshot-panel", &Options::snapshotPanel},
        {"--snapshot-sound", &Options::snapshotSound},
        {"--stems-bench-folder", &Options::stemsBench},
        {"--sound-bench-tracks", &Options::soundBenchTracks},
        {"--sound-kit", &Options::soundKit},
        {"--sound-kit-check", &Options::soundKitCheck},
        {"--sound-voice", &Options::soundVoice},
        {"--clap-bench", &Options::clapBench},
        {"--classifier", &Options::classifier},
        {"--snapshot-settings", &Options::snapshotSettings},
        {"--optimize", &Options::optimize},
        {"--snapshot-onboarding", &Options::snapshotOnboarding},
    };
    // These switches store their text as it stands: "some value" is not an accepted ink, yet the
    // field holds it, and the complaint goes to the warnings. In the third check the first use
    // stores "a" and the second, being last and without a value, clears it again. An empty
    // argument still counts as a value.
    for (const Case& c : cases) {
        EXPECT_EQ(parse({c.name, "some value"}).*(c.field), "some value") << c.name;
        EXPECT_EQ(parse({c.name, ""}).*(c.field), "") << c.name;
        EXPECT_EQ(parse({c.name, "a", c.name}).*(c.field), std::nullopt) << c.name << " last";
    }
}

TEST(OptionsTest, StyleAndVibeAreSynonyms) {
    // Both names write the style field, so the order on the command line decides and neither name
    // outranks the other.
    EXPECT_EQ(parse({"--style", "a", "--vibe", "b"}).style, "b");
    EXPECT_EQ(parse({"--vibe", "b", "--style", "a"}).style, "a");
}

TEST(OptionsTest, ClassifierAcceptsAnyTextBothIncluded) {
    EXPECT_EQ(parse({"--classifier", "macos"}).classifier, "macos");
    EXPECT_EQ(parse({"--classifier", "yamnet"}).classifier, "yamnet");
    // The usage names just the first two values, but the field takes this one as well.
    EXPECT_EQ(parse({"--classifier", "both"}).classifier, "both");
}

TEST(OptionsTest, TelegramPacksAccumulateInOrder) {
    EXPECT_EQ(parse({"--telegram-pack", "a", "--telegram-pack", "b"}).telegramPacks,
              (std::vector<std::string>{"a", "b"}));
    // Unlike the switches that hold a single text, a last --telegram-pack without a value leaves
    // the packs collected so far alone.
    EXPECT_EQ(parse({"--telegram-pack", "a", "--telegram-pack"}).telegramPacks,
              (std::vector<std::string>{"a"}));
}

// ---- Source and mode

TEST(OptionsTest, SourceValues) {
    EXPECT_EQ(parse({"--source", "test"}).source, Options::Source::test());
    EXPECT_EQ(parse({"--source", "sync"}).source, Options::Source::sync());
    EXPECT_EQ(parse({"--source", "camera"}).source, Options::Source::camera());
    // An unknown source does not keep the earlier one: the video is replaced by the camera. A
    // --source without a value does the same, as the last check here shows. The mode behaves
    // differently and keeps its earlier value.
    EXPECT_EQ(parse({"--video", "/a.mov", "--source", "nonsense"}).source, Options::Source::camera());
    EXPECT_TRUE(parse({"--source", "test"}).sourceGiven);
    const Options last = parse({"--source", "test", "--source"});
    EXPECT_TRUE(last.sourceGiven);
    EXPECT_EQ(last.source, Options::Source::camera());
}

TEST(OptionsTest, VideoCarriesItsPath) {
    const Options o = parse({"--video", "/clips/a.mov"});
    EXPECT_EQ(o.source, Options::Source::video("/clips/a.mov"));
    // Needed beside the equality above, which would also hold if two videos were compared by kind
    // and not by path.
    EXPECT_NE(o.source, Options::Source::video("/clips/b.mov"));
    EXPECT_TRUE(o.sourceGiven);
}

TEST(OptionsTest, VideoAsLastArgumentSetsSourceGivenOnly) {
    const Options o = parse({"--video"});
    // A missing path marks the source as given but leaves the source itself as it was: the camera
    // by default, or the test picture when that was chosen before.
    EXPECT_TRUE(o.sourceGiven);
    EXPECT_EQ(o.source, Options::Source::camera());
    EXPECT_EQ(parse({"--source", "test", "--video"}).source, Options::Source::test());
}

TEST(OptionsTest, CameraSetsSourceGivenAlsoWithoutAValue) {
    const Options named = parse({"--camera", "FaceTime"});
    EXPECT_TRUE(named.sourceGiven);
    EXPECT_EQ(named.cameraName, "FaceTime");
    const Options bare = parse({"--camera"});
    // The name is absent, but asking for a camera at all already counts as choosing the source.
    EXPECT_TRUE(bare.sourceGiven);
    EXPECT_EQ(bare.cameraName, std::nullopt);
}

TEST(OptionsTest, ModeNamesIncludingCollage) {
    // Runs over the modes themselves, so a new mode is checked for a name that can be read back
    // without touching this loop.
    for (const Options::Mode m : allCases<AppMode>()) {
        const std::string name(toString(m));
        EXPECT_EQ(parse({"--mode", name.c_str()}).mode, m) << name;
        EXPECT_EQ(parseChoice<AppMode>(name), m);
    }
    EXPECT_EQ(parse({"--mode", "collage"}).mode, Options::Mode::collage);
    // An unknown mode keeps the one chosen earlier, here lab. With nothing chosen before, as in
    // the next check, that leaves the default, motion. Case matters, so "Stress" is unknown.
    EXPECT_EQ(parse({"--mode", "lab", "--mode", "warp"}).mode, Options::Mode::lab);
    EXPECT_EQ(parse({"--mode", "Stress"}).mode, Options::Mode::motion);
    EXPECT_EQ(parse({"--mode", "sound", "--mode"}).mode, Options::Mode::sound);
    EXPECT_EQ(parseChoice<AppMode>("Motion"), std::nullopt);
}

TEST(OptionsTest, ModeTextFormsInOrder) {
    // In the order of the enum and with one entry for each mode: the loop below indexes this array
    // by the position of the mode, so a new mode needs its name added here.
    const char* const names[] = {"motion", "preview", "stress", "glyphs", "collage", "sound", "lab"};
    for (std::size_t i = 0; i < allCases<AppMode>().size(); ++i)
        EXPECT_EQ(toString(allCases<AppMode>()[i]), names[i]);
}

// ---- Integers

TEST(OptionsTest, CountReplacesOrKeeps) {
    EXPECT_EQ(parse({"--count", "7"}).count, 7);
    EXPECT_EQ(parse({"--count", "+7"}).count, 7);
    EXPECT_EQ(parse({"--count", "0"}).count, 0);
    EXPECT_EQ(parse({"--count", "seven"}).count, 50);
    // Text that is no number, or no text at all, leaves the earlier count standing. A number below
    // the range is treated differently, see CountAndFpsBelowTheirRangeMeanTheDefault.
    EXPECT_EQ(parse({"--count", "7", "--count", "x"}).count, 7);
    EXPECT_EQ(parse({"--count", "7", "--count"}).count, 7);
}

TEST(OptionsTest, IntegersAreDigitsAndNothingElse) {
    // Each bad text is tried on two switches because they fall back in different ways: dumpFrame
    // keeps its 45, analysis becomes none. The first of the long numbers is one above the largest
    // 64-bit value and is refused, not cut down to it.
    for (const char* bad : {"", "+", "-", " 7", "7 ", "0x10", "7.0", "1e3", "--7", "+-7", "7a",
                            "9223372036854775808", "99999999999999999999"}) {
        EXPECT_EQ(parse({"--dump-frame", bad}).dumpFrame, 45) << "'" << bad << "'";
        EXPECT_EQ(parse({"--analysis", bad}).analysis, std::nullopt) << "'" << bad << "'";
    }
    // Both ends of the 64-bit range are still accepted, and one step below the smallest falls back
    // to 45. Leading zeros do not mean octal: "007" is 7.
    EXPECT_EQ(parse({"--dump-frame", "9223372036854775807"}).dumpFrame, INT64_MAX);
    EXPECT_EQ(parse({"--dump-frame", "-9223372036854775808"}).dumpFrame, INT64_MIN);
    EXPECT_EQ(parse({"--dump-frame", "-9223372036854775809"}).dumpFrame, 45);
    EXPECT_EQ(parse({"--dump-frame", "007"}).dumpFrame, 7);
    EXPECT_EQ(parse({"--dump-frame", "-0"}).dumpFrame, 0);
}

// A count or rate below its valid range would divide by zero or index nothing
// further on, and means the default.
TEST(OptionsTest, CountAndFpsBelowTheirRangeMeanTheDefault) {
    EXPECT_EQ(parse({"--count", "-3"}).count, 50);
    // A whole number below the range puts the default back even after a good value, so the earlier
    // 7 gives way to 50. "x" in its place would have kept the 7. For --fps, "0.5" is not a whole
    // number and finds the default 60 still standing.
    EXPECT_EQ(parse({"--count", "7", "--count", "-1"}).count, 50);
    EXPECT_EQ(parse({"--fps", "30"}).fps, 30);
    EXPECT_EQ(parse({"--fps", "1"}).fps, 1);
    EXPECT_EQ(parse({"--fps", "0"}).fps, 60);
    EXPECT_EQ(parse({"--fps", "-30"}).fps, 60);
    EXPECT_EQ(parse({"--fps", "0.5"}).fps, 60);
    EXPECT_EQ(parse({"--fps", "30", "--fps", "x"}).fps, 30);
    EXPECT_EQ(parse({"--fps", "30", "--fps"}).fps, 30);
}

TEST(OptionsTest, DumpFrameTakesAnyInteger) {
    // There is no range here: a negative frame is stored as given.
    EXPECT_EQ(parse({"--dump-frame", "-5"}).dumpFrame, -5);
    EXPECT_EQ(parse({"--dump-frame", "90", "--dump-frame", "x"}).dumpFrame, 90);
    EXPECT_EQ(parse({"--dump-frame", "90", "--dump-frame"}).dumpFrame, 90);
}

TEST(OptionsTest, DumpEveryIsAtLeastOne) {
    EXPECT_EQ(parse({"--dump-every", "5"}).dumpEvery, 5);
    // Numbers below one are raised to one. Text that is no number makes the field none, and that
    // also drops an earlier 5, since the field is optional and has no default to return to.
    EXPECT_EQ(parse({"--dump-every", "0"}).dumpEvery, 1);
    EXPECT_EQ(parse({"--dump-every", "-4"}).dumpEvery, 1);
    EXPECT_EQ(parse({"--dump-every", "x"}).dumpEvery, std::nullopt);
    EXPECT_EQ(parse({"--dump-every", "5", "--dump-every", "x"}).dumpEvery, std::nullopt);
    EXPECT_EQ(parse({"--dump-every", "5", "--dump-every"}).dumpEvery, std::nullopt);
}

TEST(OptionsTest, AnnotateEveryKeepsOnANonNumberAndIsAtLeastOne) {
    EXPECT_EQ(parse({"--annotate-every", "30"}).annotateEvery, 30);
    // Raised to one like --dump-every, but this field has a default of 15, so a bad or missing
    // value keeps what stood before.
    EXPECT_EQ(parse({"--annotate-every", "0"}).annotateEvery, 1);
    EXPECT_EQ(parse({"--annotate-every", "-9"}).annotateEvery, 1);
    EXPECT_EQ(parse({"--annotate-every", "x"}).annotateEvery, 15);
    EXPECT_EQ(parse({"--annotate-every", "30", "--annotate-every", "x"}).annotateEvery, 30);
    EXPECT_EQ(parse({"--annotate-every"}).annotateEvery, 15);
}

TEST(OptionsTest, RecordFpsFromOneAndAnalysisAreIntegers) {
    EXPECT_EQ(parse({"--record-fps", "30"}).recordFps, 30);
    EXPECT_EQ(parse({"--record-fps", "45"}).recordFps, 45);
    // A rate below one gives none and not a default number. The usage offers 30 and 60, yet any
    // whole number from one is stored, as 45 shows.
    EXPECT_EQ(parse({"--record-fps", "0"}).recordFps, std::nullopt);
    EXPECT_EQ(parse({"--record-fps", "sixty"}).recordFps, std::nullopt);
    EXPECT_EQ(parse({"--record-fps", "30", "--record-fps"}).recordFps, std::nullopt);
    EXPECT_EQ(parse({"--analysis", "2"}).analysis, 2);
    EXPECT_EQ(parse({"--analysis", "7"}).analysis, 7);
    EXPECT_EQ(parse({"--analysis", "2", "--analysis"}).analysis, std::nullopt);
}

TEST(OptionsTest, BenchCounts) {
    // Each piece is read by itself: "x" is left out and the 10 and 20 around it stay. Empty pieces
    // are passed over, and a negative count is kept at this point; clampToLimits raises it later.
    // When no piece is usable the earlier list stays, be it the defaults or one given before.
    EXPECT_EQ(parse({"--bench-counts", "10,x,20"}).benchCounts, (std::vector<std::int64_t>{10, 20}));
    EXPECT_EQ(parse({"--bench-counts", ",,5,,"}).benchCounts, (std::vector<std::int64_t>{5}));
    EXPECT_EQ(parse({"--bench-counts", "-5,7"}).benchCounts, (std::vector<std::int64_t>{-5, 7}));
    const std::vector<std::int64_t> defaults{0, 50, 150, 300, 500};
    EXPECT_EQ(parse({"--bench-counts", "x,y"}).benchCounts, defaults);
    EXPECT_EQ(parse({"--bench-counts", ""}).benchCounts, defaults);
    EXPECT_EQ(parse({"--bench-counts", ",,"}).benchCounts, defaults);
    EXPECT_EQ(parse({"--bench-counts"}).benchCounts, defaults);
    EXPECT_EQ(parse({"--bench-counts", "1,2", "--bench-counts", "z"}).benchCounts,
              (std::vector<std::int64_t>{1, 2}));
}

// Counts and rates the machine cannot hold: more windows than the swarm makes at once stall the
// main thread into the watchdog, a faster tick only spins it.
TEST(OptionsTest, ClampToLimitsBringsCountsAndRatesDownWithALineEach) {
    // Taken from the swarm and not written as numbers, so a moved limit moves the expected values
    // and lines with it.
    const std::int64_t layers = Swarm::mostWindows(WindowKind::layers);
    const std::int64_t real = Swarm::mostWindows(WindowKind::real);
    // Has to outlive the cases, because the last one stores a pointer to its characters.
    const auto most = std::to_string(layers);
    struct Case {
        std::vector<const char*> args;
        std::int64_t count;
        std::int64_t fps;
        std::vector<std::int64_t> benchCounts;
        std::vector<std::string> lines;
    };
    const std::vector<std::int64_t> defaults{0, 50, 150, 300, 500};
    // The rows assume some distances: the layer limit lies from 500 up to below 5000, since the
    // default bench counts pass unchanged and 5000 does not, and the real limit lies from 50 to
    // 150, since 50 stays and 150 comes down to it. A rate of 240 is allowed without a line. In
    // "-5,50,99999" the first count is raised to 0 and the last lowered to the layer limit.
    const std::vector<Case> cases = {
        {{"--mode", "stress", "--count", "5000", "--fps", "240"},
         layers,
         240,
         defaults,
         {"--count 5000 clamped to " + most + ", the most layer windows the stress swarm makes at once"}},
        {{"--fps", "9223372036854775807"},
         50,
         240,
         defaults,
         {"--fps 9223372036854775807 clamped to 240, the fastest tick"}},
        {{"--real", "--count", "5000"},
         real,
         60,
         {0, 50, real, real, real},
         {"--count 5000 clamped to " + std::to_string(real) +
          ", the most real windows the stress swarm makes at once"}},
        {{"--bench", "2", "--bench-counts", "-5,50,99999"},
         50,
         60,
         {0, 50, layers},
         {"--bench-counts clamped to 0,50," + most + " (0 to " + most +
          ", the most layer windows the stress swarm makes at once)"}},
        // Without a bench its counts are not named.
        {{"--bench-counts", "99999"}, 50, 60, {layers}, {}},
        {{"--count", most.c_str(), "--fps", "239", "--bench", "1"}, layers, 239, defaults, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list{"/usr/bin/orvane"};
        for (const char* a : c.args) list.emplace_back(a);
        Options o = Options::parse(list).options;
        // Changes the options in place and returns the lines to be told, so it must run before the
        // fields are compared and the options cannot be const.
        const std::vector<std::string> lines = o.clampToLimits();
        const std::string label = c.args[0] + std::string(" ") + c.args[1];
        EXPECT_EQ(o.count, c.count) << label;
        EXPECT_EQ(o.fps, c.fps) << label;
        EXPECT_EQ(o.benchCounts, c.benchCounts) << label;
        EXPECT_EQ(lines, c.lines) << label;
    }
}

// ---- Reals

TEST(OptionsTest, RealsAreWholeNumbers) {
    EXPECT_EQ(parse({"--churn", "12.5"}).churn, 12.5);
    EXPECT_EQ(parse({"--churn", "-3"}).churn, -3.0);
    EXPECT_EQ(parse({"--churn", "+2"}).churn, 2.0);
    // Exponents and a point at either end are accepted, but the whole text has to be the number: a
    // space, a trailing letter or a decimal comma makes the field none. A bad value also drops an
    // earlier good one.
    EXPECT_EQ(parse({"--churn", "1e2"}).churn, 100.0);
    EXPECT_EQ(parse({"--churn", ".5"}).churn, 0.5);
    EXPECT_EQ(parse({"--churn", "5."}).churn, 5.0);
    for (const char* bad : {"", " 5", "5 ", "5x", "five", "1,5", "1e", "--1"})
        EXPECT_EQ(parse({"--churn", bad}).churn, std::nullopt) << "'" << bad << "'";
    EXPECT_EQ(parse({"--churn", "5", "--churn", "x"}).churn, std::nullopt);
    EXPECT_EQ(parse({"--churn", "5", "--churn"}).churn, std::nullopt);
}

TEST(OptionsTest, BarScreenWidthIsARealOrNone) {
    EXPECT_EQ(parse({"--bar-screen-width", "1512"}).barScreenWidth, 1512.0);
    EXPECT_EQ(parse({"--bar-screen-width", "wide"}).barScreenWidth, std::nullopt);
    EXPECT_EQ(parse({"--bar-screen-width", "1", "--bar-screen-width"}).barScreenWidth, std::nullopt);
}

TEST(OptionsTest, RealsWithAFallback) {
    EXPECT_EQ(parse({"--bench", "3"}).benchSeconds, 3.0);
    // Giving the switch is already a request, so a bad or missing number falls back to a fixed
    // time instead of none: 6 seconds for the bench, 5 for pausing and resuming.
    EXPECT_EQ(parse({"--bench", "x"}).benchSeconds, 6.0);
    EXPECT_EQ(parse({"--bench"}).benchSeconds, 6.0);
    EXPECT_EQ(parse({"--pause-after", "2"}).pauseAfter, 2.0);
    EXPECT_EQ(parse({"--pause-after", "x"}).pauseAfter, 5.0);
    EXPECT_EQ(parse({"--pause-after"}).pauseAfter, 5.0);
    EXPECT_EQ(parse({"--resume-after", "1.5"}).resumeAfter, 1.5);
    EXPECT_EQ(parse({"--resume-after", "x"}).resumeAfter, 5.0);
    EXPECT_EQ(parse({"--resume-after"}).resumeAfter, 5.0);
}

TEST(OptionsTest, RecordSetsBackground) {
    // Asking for a recording turns on background as well, with or without a number, and the time
    // falls back to 6 seconds.
    const Options last = parse({"--record"});
    EXPECT_EQ(last.recordSeconds, 6.0);
    EXPECT_TRUE(last.background);
    const Options timed = parse({"--record", "2.5"});
    EXPECT_EQ(timed.recordSeconds, 2.5);
    EXPECT_TRUE(timed.background);
    EXPECT_EQ(parse({"--record", "soon"}).recordSeconds, 6.0);
}

TEST(OptionsTest, PreviewPickerSetsBackground) {
    const Options timed = parse({"--preview-picker", "2"});
    EXPECT_EQ(timed.previewPicker, 2.0);
    EXPECT_TRUE(timed.background);
    // Follows the same pattern as --record, with a fallback of 4 seconds.
    const Options last = parse({"--preview-picker"});
    EXPECT_EQ(last.previewPicker, 4.0);
    EXPECT_TRUE(last.background);
    EXPECT_EQ(parse({"--preview-picker", "x"}).previewPicker, 4.0);
}

TEST(OptionsTest, ClapSensitivityReplacesOrKeepsWithoutClamping) {
    EXPECT_DOUBLE_EQ(parse({"--clap-sensitivity", "0.8"}).clapSensitivity, 0.8);
    // The usage gives 0 to 1, but the parser stores 3 as it is, so whoever reads this field has to
    // expect values outside that range.
    EXPECT_DOUBLE_EQ(parse({"--clap-sensitivity", "3"}).clapSensitivity, 3.0);
    EXPECT_DOUBLE_EQ(parse({"--clap-sensitivity", "0.8", "--clap-sensitivity", "x"}).clapSensitivity, 0.8);
    EXPECT_DOUBLE_EQ(parse({"--clap-sensitivity", "0.8", "--clap-sensitivity"}).clapSensitivity, 0.8);
}

// ---- On/off, timing, triggers

TEST(OptionsTest, OnOffSwitches) {
    EXPECT_EQ(parse({"--performance", "on"}).performance, true);
    EXPECT_EQ(parse({"--performance", "off"}).performance, false);
    // Exactly "on" gives true. Any other text gives false and not none, so a misspelt value still
    // counts as a choice. The field returns to none when the switch comes last without a value.
    EXPECT_EQ(parse({"--performance", "ON"}).performance, false);
    EXPECT_EQ(parse({"--performance", "yes"}).performance, false);
    EXPECT_EQ(parse({"--performance", "on", "--performance"}).performance, std::nullopt);
    EXPECT_EQ(parse({"--light", "on"}).light, true);
    EXPECT_EQ(parse({"--light", "dim"}).light, false);
    EXPECT_EQ(parse({"--light", "on", "--light"}).light, std::nullopt);
}

TEST(OptionsTest, LayerTiming) {
    // The word on the command line is "real", while the enum calls it likeReal. The enum's own
    // name is not accepted and, like a missing value, drops the timing chosen before.
    EXPECT_EQ(parse({"--layer-timing", "real"}).layerTiming, LayerTiming::likeReal);
    EXPECT_EQ(parse({"--layer-timing", "exact"}).layerTiming, LayerTiming::exact);
    EXPECT_EQ(parse({"--layer-timing", "exact", "--layer-timing", "likeReal"}).layerTiming, std::nullopt);
    EXPECT_EQ(parse({"--layer-timing", "exact", "--layer-timing"}).layerTiming, std::nullopt);
}

TEST(OptionsTest, TriggersAreASetOfNames) {
    // Repeated names merge and empty pieces are skipped, but an unknown name stays in the set; the
    // complaint about it is a warning. A lone comma gives a set that is present and empty, which
    // is not the same as no --triggers at all.
    EXPECT_EQ(parse({"--triggers", "beat,bass,,beat,unknown"}).triggers,
              (std::set<std::string>{"bass", "beat", "unknown"}));
    EXPECT_EQ(parse({"--triggers", ","}).triggers, std::set<std::string>{});
    EXPECT_EQ(parse({"--triggers", "beat", "--triggers"}).triggers, std::nullopt);
}

// ---- Sound input, stems and signal

TEST(OptionsTest, SoundInputAutoAndSystem) {
    EXPECT_EQ(parse({"--sound-input", "auto"}).soundInput, SoundInput::automatic());
    EXPECT_EQ(parse({"--sound-input", "system"}).soundInput, SoundInput::system());
    EXPECT_EQ(parse({"--sound-input", "system", "--sound-input"}).soundInput, SoundInput::system());
}

TEST(OptionsTest, SoundInputNamesAMicrophoneByPartOfItsName) {
    const std::vector<MicrophoneInfo> mics{
        {"dev-1", "Built-in Microphone"}, {"dev-2", "USB Audio Interface"}, {"dev-3", "Second USB Audio"}};
    // Names match by a part and without regard to case. "usb audio" occurs in both the second and
    // the third device, and the first match in list order is taken, hence dev-2.
    const Options::Parsed p = run({"--sound-input", "usb audio"}, withMicrophones(mics));
    EXPECT_EQ(p.options.soundInput, SoundInput::microphone("dev-2"));
    EXPECT_TRUE(p.warnings.empty());
    EXPECT_EQ(run({"--sound-input", "MICRO"}, withMicrophones(mics)).options.soundInput,
              SoundInput::microphone("dev-1"));
}

TEST(OptionsTest, SoundInputSignalIsAMicrophoneName) {
    const std::vector<MicrophoneInfo> mics{{"dev-1", "Built-in"}, {"dev-9", "Signal Generator"}};
    // "signal" is not a keyword here: it is looked up like any other name and finds "Signal
    // Generator". With no such device the field stays none, and the line about it goes to
    // logLines, not to warnings.
    EXPECT_EQ(run({"--sound-input", "signal"}, withMicrophones(mics)).options.soundInput,
              SoundInput::microphone("dev-9"));
    const Options::Parsed none = run({"--sound-input", "signal"}, withMicrophones({{"dev-1", "Built-in"}}));
    EXPECT_EQ(none.options.soundInput, std::nullopt);
    EXPECT_TRUE(none.warnings.empty());
    EXPECT_EQ(none.logLines, std::vector<std::string>{"microphone not found: signal; using the system's"});
}

TEST(OptionsTest, MicrophoneNotFoundKeepsTheEarlierValue) {
    const Options::Parsed p =
        run({"--sound-input", "system", "--sound-input", "Nowhere"}, withMicrophones({}));
    // A failed lookup does not touch the field, so the input chosen by the earlier switch remains.
    EXPECT_EQ(p.options.soundInput, SoundInput::system());
    EXPECT_EQ(p.logLines, std::vector<std::string>{"microphone not found: Nowhere; using the system's"});
}

TEST(OptionsTest, MicrophonesAreListedOnlyForAName) {
    int listed = 0;
    Options::Environment env;
    env.microphones = [&listed] {
        ++listed;
        return std::vector<MicrophoneInfo>{};
    };
    // Covers the two keywords and the missing value, none of which needs the list. The counter is
    // captured by reference, so it adds up over both runs: none here, then one for the name below.
    run({"--sound-input", "auto", "--sound-input", "system", "--sound-input"}, env);
    EXPECT_EQ(listed, 0);
    run({"--sound-input", "Mic"}, env);
    EXPECT_EQ(listed, 1);
}

TEST(OptionsTest, StemsGiveAStemsInput) {
    EXPECT_EQ(parse({"--stems", "/music/song"}).soundInput, SoundInput::stems("/music/song"));
    // --stems and --sound-input write the same field, so the later one wins whatever its kind. A
    // last --stems without a folder keeps the earlier input.
    EXPECT_EQ(parse({"--stems", "/a", "--sound-input", "auto"}).soundInput, SoundInput::automatic());
    EXPECT_EQ(parse({"--sound-input", "auto", "--stems", "/a"}).soundInput, SoundInput::stems("/a"));
    EXPECT_EQ(parse({"--stems", "/a", "--stems"}).soundInput, SoundInput::stems("/a"));
}

TEST(OptionsTest, SignalKindAndTempo) {
    EXPECT_EQ(parse({"--signal", "drums:120"}).signal, (Options::Signal{TestSignal::Kind::drums, 120.0}));
    // A tempo that is no number costs just the tempo: the kind is kept and the default pace is
    // left to whoever plays it.
    EXPECT_EQ(parse({"--signal", "drums:fast"}).signal,
              (Options::Signal{TestSignal::Kind::drums, std::nullopt}));
    EXPECT_EQ(parse({"--signal", "song"}).signal, (Options::Signal{TestSignal::Kind::song, std::nullopt}));
    // The text is split at colons and empty pieces are dropped, which leaves "sweep", "90" and
    // "7". The first is the kind, the second the tempo, and the third is ignored.
    EXPECT_EQ(parse({"--signal", "::sweep::90:7"}).signal, (Options::Signal{TestSignal::Kind::sweep, 90.0}));
    for (const TestSignal::Kind k : kAllTestSignalKinds) {
        const std::string name(toString(k));
        EXPECT_EQ(parse({"--signal", name.c_str()}).signal, (Options::Signal{k, std::nullopt})) << name;
    }
}

TEST(OptionsTest, UnknownSignalKeepsTheEarlierValue) {
    EXPECT_EQ(parse({"--signal", "violin:120"}).signal, std::nullopt);
    // Told in the log's own words, also for a missing value; no second warning beside it.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--signal", "violin:120"}, {"--signal", ""}, {"--signal"}}) {
        std::vector<std::string> list{"/usr/bin/orvane"};
        list.insert(list.end(), args.begin(), args.end());
        const Options::Parsed p = Options::parse(list);
        EXPECT_EQ(p.logLines, std::vector<std::string>{kUnknownSignal}) << args.size();
        EXPECT_TRUE(p.warnings.empty()) << args.size();
    }
    // Kinds are compared with their case, so "Drums" is unknown and the noise chosen before it
    // stays.
    EXPECT_EQ(parse({"--signal", "noise", "--signal", "Drums"}).signal,
              (Options::Signal{TestSignal::Kind::noise, std::nullopt}));
    EXPECT_EQ(parse({"--signal", "quiet", "--signal"}).signal,
              (Options::Signal{TestSignal::Kind::quiet, std::nullopt}));
}

// ---- The value switches as the last argument (step 4 of the walk)

TEST(OptionsTest, ASwitchWithoutItsValueEndsTheWalk) {
    // --mute was applied before the walk came to the end, and --count without a value changes
    // nothing.
    const Options o = parse({"--mute", "--count"});
    EXPECT_TRUE(o.mute);
    EXPECT_EQ(o.count, 50);
}

TEST(OptionsTest, EveryUsageSwitchIsKnown) {
    // A known switch either sets its field or swallows the following "--mute" as its value;
    // an unknown one would leave only the mute behind.
    const std::string usage(Options::usage());
    // The yardstick for an unknown switch. "--still --mute" sets both fields, and "--count --mute"
    // reads the second word as a bad number, leaving mute off, so both differ from it.
    const Options muteOnly = parse({"--mute"});
    std::size_t at = 0;
    int seen = 0;
    // Cuts the names out of the brackets: from "[--mode motion" the name runs to the space, from
    // "[--mute]" to the closing bracket. The search goes on from that end, so it moves forward
    // with each round.
    while ((at = usage.find("[--", at)) != std::string::npos) {
        const std::size_t end = usage.find_first_of(" ]", at + 1);
        const std::string name = usage.substr(at + 1, end - at - 1);
        at = end;
        ++seen;
        // --mute given twice equals the yardstick by its nature, so this method cannot tell it
        // from an unknown switch.
        if (name == "--mute") continue;
        EXPECT_NE(parse({name.c_str(), "--mute"}), muteOnly) << name;
    }
    // Guards the scan itself: if the bracket form changed and fewer names were found, the checks
    // in the loop would be skipped without a failure.
    EXPECT_EQ(seen, 80);
}

TEST(OptionsTest, UnlistedSwitchesAreKnown) {
    // The same test for switches the usage leaves out, which therefore have to be listed by hand.
    // --version is left out of the list because it ends the walk, and parse expects no exit.
    const Options muteOnly = parse({"--mute"});
    for (const char* name :
         {"--real", "--record-quality", "--snapshot-stickers", "--snapshot-record", "--mic-level-check",
          "--light-check", "--open-setup", "--morph-loop", "--snapshot-language", "--style", "--vibe",
          "--time-machine", "--time-machine-first", "--time-machine-tour", "--style-tour",
          "--snapshot-panel"})
        EXPECT_NE(parse({name, "--mute"}), muteOnly) << name;
}

}  // namespace
}  // namespace orvane
