#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app_mode.h"
#include "app/model/microphone_info.h"
#include "app/model/sound_input.h"
#include "app/stage/layer_timing.h"
#include "app/stage/stage_window.h"
#include "core/sound/test_signal.h"

namespace orvane {

// The command line of one run: every switch of the usage text and the unlisted ones, read
// once by process entry before the application object exists and never changed afterwards.
// A plain value; nothing in it is written back to the user's settings.
struct Options {
    using Mode = AppMode;

    // The picture source asked for: a video file (with its path), the camera, the test
    // picture or the synchronised test picture.
    struct Source {
        enum class Kind { video, camera, test, sync };

        Kind kind = Kind::camera;
        // The path of `video`; empty for the other kinds.
        std::string path;

        static Source video(std::string path) { return {Kind::video, std::move(path)}; }
        static Source camera() { return {}; }
        static Source test() { return {Kind::test, {}}; }
        static Source sync() { return {Kind::sync, {}}; }

        bool operator==(const Source&) const = default;
    };

    // `--signal KIND[:BPM]`.
    struct Signal {
        TestSignal::Kind kind = TestSignal::Kind::metronome;
        std::optional<double> bpm;

        bool operator==(const Signal&) const = default;
    };

    // The frame loop's tick rate, checked here once and taken as is by the display link:
    // `--fps` below 1 means the default, and `clampToLimits` brings one above the most down
    // to it (past it the link's whole-millisecond timer cannot follow and the tick only
    // spins the main thread).
    static constexpr std::int64_t kDefaultFps = 60;
    static constexpr std::int64_t kMostFps = 240;

    // Every field at the default of the table.
    Options() = default;

    Source source;
    bool sourceGiven = false;
    Mode mode = Mode::motion;
    std::optional<std::string> cameraName;
    std::int64_t count = 50;
    std::int64_t fps = kDefaultFps;
    bool still = false;
    bool move = false;
    bool shadows = true;
    std::optional<double> churn;
    WindowKind windowKind = WindowKind::layers;
    bool windowKindGiven = false;
    std::optional<std::string> skin;
    std::optional<std::string> scene;
    std::optional<bool> performance;
    std::optional<std::string> wallpaper;
    std::optional<std::string> snapshotLayers;
    std::optional<std::string> calibrateLayers;
    std::optional<std::string> fadeProbe;
    std::optional<LayerTiming> layerTiming;
    bool screenFps = false;
    std::optional<std::string> effect;
    bool mix = false;
    std::optional<std::string> ink;
    bool defaults = false;
    std::optional<std::string> preset;
    bool noPanel = false;
    std::optional<std::string> dumpFolder;
    std::int64_t dumpFrame = 45;
    std::optional<std::int64_t> dumpEvery;
    std::vector<std::string> telegramPacks;
    std::optional<std::string> annotateFolder;
    std::int64_t annotateEvery = 15;
    std::optional<double> benchSeconds;
    std::vector<std::int64_t> benchCounts{0, 50, 150, 300, 500};
    std::optional<double> pauseAfter;
    std::optional<double> resumeAfter;
    std::optional<double> recordSeconds;
    bool background = false;
    std::optional<std::string> screen;
    std::optional<std::string> recordStage;
    std::optional<std::string> recordFrame;
    std::optional<std::string> recordBackground;
    std::optional<std::string> recordColor;
    std::optional<std::string> recordImage;
    std::optional<std::string> recordDock;
    std::optional<std::int64_t> recordFps;
    std::optional<std::string> recordQuality;
    std::optional<std::string> recordSound;
    std::optional<std::string> snapshotBar;
    std::optional<double> barScreenWidth;
    std::optional<std::string> snapshotStickers;
    std::optional<std::string> snapshotRecord;
    bool micLevelCheck = false;
    std::optional<std::string> lightCheck;
    bool openSetup = false;
    std::optional<bool> light;
    std::optional<std::string> openCard;
    // With `--open-card`, from the environment: ORVANE_CARD_THEN (a style or "colour" changed 5 s
    // after the launch) and ORVANE_THEN_MODE (a mode 8 s after the launch).
    std::optional<std::string> cardThen;
    std::optional<std::string> thenMode;
    // ORVANE_FLIGHT_TEST "1" or "screen": 4 s after the launch the stage flies away and back,
    // turning after 0.3 s when ORVANE_FLIGHT_TURN is "1" (else 1.6 s).
    std::optional<std::string> flightTest;
    bool flightTurn = false;
    // ORVANE_PICKER_SKETCH "1": the picker preview draws its ghost windows.
    bool pickerSketch = false;
    bool morphLoop = false;
    std::optional<std::string> snapshotLanguage;
    std::optional<std::string> iconSheet;
    std::optional<std::string> desktopIcons;
    bool desktopIconsRaw = false;
    std::optional<std::string> style;
    bool timeMachine = false;
    bool timeMachineFirst = false;
    bool timeMachineTour = false;
    bool styleTour = false;
    std::optional<std::string> snapshotHUD;
    std::optional<std::string> snapshotPicker;
    std::optional<std::string> snapshotPanel;
    std::optional<double> previewPicker;
    std::optional<std::string> snapshotSound;
    bool soundBench = false;
    // Present and empty for `--stems-bench`, the folder for `--stems-bench-folder`.
    std::optional<std::string> stemsBench;
    std::optional<std::string> soundBenchTracks;
    std::optional<std::string> soundKit;
    std::optional<std::string> soundKitCheck;
    std::optional<std::string> soundVoice;
    std::optional<std::string> clapBench;
    double clapSensitivity = 0.5;
    // "macos", "yamnet" or "both"; any text is kept.
    std::optional<std::string> classifier;
    bool onboarding = false;
    bool settings = false;
    std::optional<std::string> snapshotSettings;
    std::optional<std::string> optimize;
    std::optional<SoundInput> soundInput;
    std::optional<Signal> signal;
    bool mute = false;
    std::optional<std::set<std::string>> triggers;
    std::optional<std::int64_t> analysis;
    std::optional<std::string> snapshotOnboarding;
    bool log = false;

    bool operator==(const Options&) const = default;

    struct Environment;
    struct Exit;
    struct Parsed;

    // Reads the process's whole argument list, the program path first (skipped). Never fails
    // and never ends the process itself: help and the version come back as an `Exit` for
    // process entry, and every unknown switch or value that does not read as one line in
    // `Parsed::warnings`.
    static Parsed parse(std::span<const std::string> arguments, const Environment& environment);
    static Parsed parse(int argc, const char* const* argv, const Environment& environment);
    // With no microphones.
    static Parsed parse(std::span<const std::string> arguments);

    // Brings counts and rates past what this program can run down to the most it runs
    // (`--count` and `--bench-counts` to the swarm's most windows of the run's kind, also
    // never below 0, `--fps` to the display link's fastest tick) and gives one line saying
    // so for each switch it changed (for the counts of a bench only when one runs). Apart
    // from the parse, so that `--log` shows the lines.
    std::vector<std::string> clampToLimits();

    // Developer runs that end on their own: benches, snapshots, calibrations, probes, checks,
    // timed takes.
    bool endsOnItsOwn() const;

    // The one-line summary of the switches, the first line of the help, without its line break.
    static std::string_view usage();
    // Printed by "-h" and "--help": the usage line, then every switch the parse knows, grouped
    // by purpose, one line each with the names it accepts. Ends with a line break.
    static std::string help();
    // Printed by "--version": the program's name and version and a line break.
    static std::string version();
    // Every switch the parse knows, "-h" and "--version" included, in the order of the help.
    static std::vector<std::string_view> switchNames();
};

// What the parse needs of the process besides the arguments.
struct Options::Environment {
    // The microphones of the system, listed only when `--sound-input` names one; unset
    // means none.
    std::function<std::vector<MicrophoneInfo>()> microphones;

    // This process, with the given microphone list.
    static Environment current(std::function<std::vector<MicrophoneInfo>()> microphones = {});
};

// Where the parse leaves the process: run with the value, or end at once after writing
// `text` to standard output with `status` ("-h"/"--help": the help, "--version": the
// version, both status 0).
struct Options::Exit {
    std::string text;
    int status = 0;

    bool operator==(const Exit&) const = default;
};

struct Options::Parsed {
    // The value when the run goes on; the value read so far when it ends.
    Options options;
    // One line for each unknown switch or argument and each value that names nothing or does
    // not read, naming it and what the switch accepts, in the order they arose; for standard
    // error, whether logging is on or not. The run goes on with the value the table gives.
    std::vector<std::string> warnings;
    // "unknown test signal; one of: …" and "microphone not found: …; using the system's": log
    // lines on standard output when logging is already on during the parse, else on standard
    // error with the warnings.
    std::vector<std::string> logLines;
    std::optional<Exit> exit;
};

}  // namespace orvane
