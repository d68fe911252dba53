#include "app/shell/options.h"

#include <locale.h>

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "app/lab/swarm.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

constexpr std::string_view kUsage =
    "usage: Orvane [--mode motion|sound|lab|preview|stress|glyphs]"
    " [--sound-input auto|system|signal|NAME] [--stems FOLDER] [--signal KIND[:BPM]] [--mute]"
    " [--triggers loudness,bass,voice,high,custom,instrument,zones,beat,chord] [--analysis 1|2]"
    " [--source camera|test|sync] [--video PATH] [--camera NAME] [--count N] [--fps N] [--still]"
    " [--move] [--no-shadows] [--churn N] [--layers] [--skin 98] [--scene 98] [--performance on|off]"
    " [--wallpaper ID] [--desktop-icons FOLDER|none] [--desktop-icons-raw] [--icon-sheet FOLDER]"
    " [--snapshot-layers FOLDER] [--calibrate-layers FOLDER] [--fade-probe FOLDER]"
    " [--layer-timing real|exact] [--screen-fps] [--effect NAME] [--mix] [--ink auto|light|dark]"
    " [--defaults] [--preset NAME|FILE] [--no-panel] [--dump FOLDER] [--dump-frame N] [--dump-every N]"
    " [--telegram-pack LINK] [--annotate FOLDER] [--annotate-every N] [--bench SECONDS]"
    " [--bench-counts N,N…] [--pause-after SECONDS] [--resume-after SECONDS] [--record SECONDS]"
    " [--screen N|NAME] [--background] [--record-stage desktop|tidy|backdrop|alpha]"
    " [--record-background wallpaper|color|image] [--record-color HEX] [--record-image PATH]"
    " [--record-dock on|off] [--record-fps 30|60] [--record-frame full|vertical|square]"
    " [--record-sound none|system|microphone|both] [--snapshot-bar FOLDER] [--bar-screen-width PT]"
    " [--snapshot-hud FOLDER] [--snapshot-picker FOLDER] [--preview-picker SECONDS]"
    " [--snapshot-sound FOLDER] [--sound-bench] [--stems-bench] [--stems-bench-folder FOLDER]"
    " [--sound-bench-tracks FOLDER|FILE] [--sound-kit FOLDER] [--sound-kit-check FOLDER]"
    " [--sound-voice FILE] [--clap-bench FOLDER|FILE] [--clap-sensitivity 0...1]"
    " [--classifier macos|yamnet] [--open-card light|style|stickers|stage] [--light on|off]"
    " [--onboarding] [--settings] [--snapshot-settings FOLDER] [--optimize off|on|ITEM,…]"
    " [--snapshot-onboarding FOLDER] [--log]";

// ---- Reading values

// Optionally signed decimal digits and nothing else; none past the 64-bit range.
std::optional<std::int64_t> readInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Gathered as a negative number, whose range holds the positive one.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == lowest) return std::nullopt;
    return -value;
}

// The whole text through the C library's conversion in the C locale, as the platform reads
// a number: a sign, decimal or hexadecimal digits, an exponent, "inf" and "nan" read; leading
// blanks, trailing characters and an empty text do not. Too large numbers read as infinity.
std::optional<double> readReal(const std::string& s) {
    if (s.empty() || s.size() != std::char_traits<char>::length(s.c_str())) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(s.front());
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double v = strtod_l(s.c_str(), &end, c);
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::string> text(const std::string* value) {
    if (value == nullptr) return std::nullopt;
    return *value;
}

std::vector<std::string_view> pieces(std::string_view s, char separator) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t at = s.find(separator);
        const std::string_view piece = s.substr(0, at);
        if (!piece.empty()) out.push_back(piece);
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return out;
}

// Whether `name` contains `part` without regard to case in the user's locale. An empty part
// is found nowhere, as with the platform's localised search.
bool containsIgnoringCase(const std::string& name, const std::string& part) {
    if (part.empty()) return false;
    const QLocale locale = QLocale::system();
    return locale.toLower(QString::fromStdString(name))
        .contains(locale.toLower(QString::fromStdString(part)));
}

// ---- The switches

struct Walk {
    Options& options;
    const Options::Environment& environment;
    std::vector<std::string>& log;
};

// `value` is null when a switch that takes a value is the last argument.
using Rule = void (*)(Walk&, const std::string* value);

struct Switch {
    std::string_view name;
    bool takesValue;
    Rule rule;
};

void soundInput(Walk& w, const std::string* value) {
    if (value == nullptr) return;
    if (*value == "auto") {
        w.options.soundInput = SoundInput::automatic();
        return;
    }
    if (*value == "system") {
        w.options.soundInput = SoundInput::system();
        return;
    }
    if (w.environment.microphones) {
        for (const MicrophoneInfo& mic : w.environment.microphones()) {
            if (containsIgnoringCase(mic.name, *value)) {
                w.options.soundInput = SoundInput::microphone(mic.id);
                return;
            }
        }
    }
    if (w.environment.logging) w.log.push_back(Options::microphoneNotFoundMessage(*value));
}

void signal(Walk& w, const std::string* value) {
    const std::vector<std::string_view> parts = value ? pieces(*value, ':') : std::vector<std::string_view>{};
    const std::optional<TestSignal::Kind> kind =
        parts.empty() ? std::nullopt : parseChoice<TestSignal::Kind>(parts.front());
    if (!kind) {
        if (w.environment.logging) w.log.push_back(Options::unknownSignalMessage());
        return;
    }
    Options::Signal s{*kind, std::nullopt};
    if (parts.size() > 1) s.bpm = readReal(std::string(parts[1]));
    w.options.signal = s;
}

// Counts and rates below their valid range would divide by zero or index nothing further on:
// such a value means the default.
std::int64_t atLeast(std::int64_t value, std::int64_t minimum, std::int64_t fallback) {
    return value < minimum ? fallback : value;
}

constexpr Switch kSwitches[] = {
    {"--source", true,
     [](Walk& w, const std::string* v) {
         w.options.sourceGiven = true;
         if (v && *v == "test")
             w.options.source = Options::Source::test();
         else if (v && *v == "sync")
             w.options.source = Options::Source::sync();
         else
             w.options.source = Options::Source::camera();
     }},
    {"--video", true,
     [](Walk& w, const std::string* v) {
         w.options.sourceGiven = true;
         if (v) w.options.source = Options::Source::video(*v);
     }},
    {"--camera", true,
     [](Walk& w, const std::string* v) {
         w.options.sourceGiven = true;
         w.options.cameraName = text(v);
     }},
    {"--mode", true,
     [](Walk& w, const std::string* v) {
         if (!v) return;
         if (const auto m = parseChoice<AppMode>(*v)) w.options.mode = *m;
     }},
    {"--count", true,
     [](Walk& w, const std::string* v) {
         if (!v) return;
         if (const auto n = readInteger(*v)) w.options.count = atLeast(*n, 0, Options().count);
     }},
    {"--fps", true,
     [](Walk& w, const std::string* v) {
         if (!v) return;
         if (const auto n = readInteger(*v)) w.options.fps = atLeast(*n, 1, Options::kDefaultFps);
     }},
    {"--still", false, [](Walk& w, const std::string*) { w.options.still = true; }},
    {"--move", false, [](Walk& w, const std::string*) { w.options.move = true; }},
    {"--no-shadows", false, [](Walk& w, const std::string*) { w.options.shadows = false; }},
    {"--churn", true,
     [](Walk& w, const std::string* v) { w.options.churn = v ? readReal(*v) : std::nullopt; }},
    {"--layers", false,
     [](Walk& w, const std::string*) {
         w.options.windowKind = WindowKind::layers;
         w.options.windowKindGiven = true;
     }},
    {"--real", false,
     [](Walk& w, const std::string*) {
         w.options.windowKind = WindowKind::real;
         w.options.windowKindGiven = true;
     }},
    {"--skin", true,
     [](Walk& w, const std::string* v) {
         w.options.windowKind = WindowKind::layers;
         w.options.skin = text(v);
     }},
    {"--scene", true, [](Walk& w, const std::string* v) { w.options.scene = text(v); }},
    {"--performance", true,
     [](Walk& w, const std::string* v) {
         w.options.performance = v ? std::optional<bool>(*v == "on") : std::nullopt;
     }},
    {"--wallpaper", true, [](Walk& w, const std::string* v) { w.options.wallpaper = text(v); }},
    {"--snapshot-layers", true, [](Walk& w, const std::string* v) { w.options.snapshotLayers = text(v); }},
    {"--calibrate-layers", true, [](Walk& w, const std::string* v) { w.options.calibrateLayers = text(v); }},
    {"--fade-probe", true, [](Walk& w, const std::string* v) { w.options.fadeProbe = text(v); }},
    {"--layer-timing", true,
     [](Walk& w, const std::string* v) {
         w.options.layerTiming = v ? parseChoice<LayerTiming>(*v) : std::nullopt;
     }},
    {"--screen-fps", false, [](Walk& w, const std::string*) { w.options.screenFps = true; }},
    {"--effect", true, [](Walk& w, const std::string* v) { w.options.effect = text(v); }},
    {"--mix", false, [](Walk& w, const std::string*) { w.options.mix = true; }},
    {"--ink", true, [](Walk& w, const std::string* v) { w.options.ink = text(v); }},
    {"--defaults", false, [](Walk& w, const std::string*) { w.options.defaults = true; }},
    {"--preset", true, [](Walk& w, const std::string* v) { w.options.preset = text(v); }},
    {"--no-panel", false, [](Walk& w, const std::string*) { w.options.noPanel = true; }},
    {"--dump", true, [](Walk& w, const std::string* v) { w.options.dumpFolder = text(v); }},
    {"--dump-frame", true,
     [](Walk& w, const std::string* v) {
         if (!v) return;
         if (const auto n = readInteger(*v)) w.options.dumpFrame = *n;
     }},
    {"--dump-every", true,
     [](Walk& w, const std::string* v) {
         const auto n = v ? readInteger(*v) : std::nullopt;
         w.options.dumpEvery = n ? std::optional<std::int64_t>(std::max<std::int64_t>(*n, 1)) : std::nullopt;
     }},
    {"--telegram-pack", true,
     [](Walk& w, const std::string* v) {
         if (v) w.options.telegramPacks.push_back(*v);
     }},
    {"--annotate", true, [](Walk& w, const std::string* v) { w.options.annotateFolder = text(v); }},
    {"--annotate-every", true,
     [](Walk& w, const std::string* v) {
         if (!v) return;
         if (const auto n = readInteger(*v)) w.options.annotateEvery = *n;
         w.options.annotateEvery = std::max<std::int64_t>(w.options.annotateEvery, 1);
     }},
    {"--bench", true,
     [](Walk& w, const std::string* v) { w.options.benchSeconds = (v ? readReal(*v) : std::nullopt).value_or(6.0); }},
    {"--bench-counts", true,
     [](Walk& w, const std::string* v) {
         if (!v) return;
         std::vector<std::int64_t> counts;
         for (const std::string_view piece : pieces(*v, ','))
             if (const auto n = readInteger(piece)) counts.push_back(*n);
         if (!counts.empty()) w.options.benchCounts = std::move(counts);
     }},
    {"--pause-after", true,
     [](Walk& w, const std::string* v) { w.options.pauseAfter = (v ? readReal(*v) : std::nullopt).value_or(5.0); }},
    {"--resume-after", true,
     [](Walk& w, const std::string* v) { w.options.resumeAfter = (v ? readReal(*v) : std::nullopt).value_or(5.0); }},
    {"--record", true,
     [](Walk& w, const std::string* v) {
         // A length that is no number, endless or not positive would give no stop time.
         const auto seconds = v ? readReal(*v) : std::nullopt;
         w.options.recordSeconds = seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 6.0;
         w.options.background = true;
     }},
    {"--background", false, [](Walk& w, const std::string*) { w.options.background = true; }},
    {"--screen", true, [](Walk& w, const std::string* v) { w.options.screen = text(v); }},
    {"--record-stage", true, [](Walk& w, const std::string* v) { w.options.recordStage = text(v); }},
    {"--record-frame", true, [](Walk& w, const std::string* v) { w.options.recordFrame = text(v); }},
    {"--record-background", true, [](Walk& w, const std::string* v) { w.options.recordBackground = text(v); }},
    {"--record-color", true, [](Walk& w, const std::string* v) { w.options.recordColor = text(v); }},
    {"--record-image", true, [](Walk& w, const std::string* v) { w.options.recordImage = text(v); }},
    {"--record-dock", true, [](Walk& w, const std::string* v) { w.options.recordDock = text(v); }},
    {"--record-fps", true,
     [](Walk& w, const std::string* v) { w.options.recordFps = v ? readInteger(*v) : std::nullopt; }},
    {"--record-quality", true, [](Walk& w, const std::string* v) { w.options.recordQuality = text(v); }},
    {"--record-sound", true, [](Walk& w, const std::string* v) { w.options.recordSound = text(v); }},
    {"--snapshot-bar", true, [](Walk& w, const std::string* v) { w.options.snapshotBar = text(v); }},
    {"--bar-screen-width", true,
     [](Walk& w, const std::string* v) { w.options.barScreenWidth = v ? readReal(*v) : std::nullopt; }},
    {"--snapshot-stickers", true, [](Walk& w, const std::string* v) { w.options.snapshotStickers = text(v); }},
    {"--snapshot-record", true, [](Walk& w, const std::string* v) { w.options.snapshotRecord = text(v); }},
    {"--mic-level-check", false, [](Walk& w, const std::string*) { w.options.micLevelCheck = true; }},
    {"--light-check", true, [](Walk& w, const std::string* v) { w.options.lightCheck = text(v); }},
    {"--open-setup", false, [](Walk& w, const std::string*) { w.options.openSetup = true; }},
    {"--light", true,
     [](Walk& w, const std::string* v) { w.options.light = v ? std::optional<bool>(*v == "on") : std::nullopt; }},
    {"--open-card", true, [](Walk& w, const std::string* v) { w.options.openCard = text(v); }},
    {"--morph-loop", false, [](Walk& w, const std::string*) { w.options.morphLoop = true; }},
    {"--snapshot-language", true, [](Walk& w, const std::string* v) { w.options.snapshotLanguage = text(v); }},
    {"--icon-sheet", true, [](Walk& w, const std::string* v) { w.options.iconSheet = text(v); }},
    {"--desktop-icons", true, [](Walk& w, const std::string* v) { w.options.desktopIcons = text(v); }},
    {"--desktop-icons-raw", false, [](Walk& w, const std::string*) { w.options.desktopIconsRaw = true; }},
    {"--style", true, [](Walk& w, const std::string* v) { w.options.style = text(v); }},
    {"--vibe", true, [](Walk& w, const std::string* v) { w.options.style = text(v); }},
    {"--time-machine", false, [](Walk& w, const std::string*) { w.options.timeMachine = true; }},
    {"--time-machine-first", false,
     [](Walk& w, const std::string*) {
         w.options.timeMachineFirst = true;
         w.options.timeMachine = true;
     }},
    {"--time-machine-tour", false,
     [](Walk& w, const std::string*) {
         w.options.timeMachineTour = true;
         w.options.timeMachine = true;
     }},
    {"--style-tour", false, [](Walk& w, const std::string*) { w.options.styleTour = true; }},
    {"--snapshot-hud", true, [](Walk& w, const std::string* v) { w.options.snapshotHUD = text(v); }},
    {"--snapshot-picker", true, [](Walk& w, const std::string* v) { w.options.snapshotPicker = text(v); }},
    {"--preview-picker", true,
     [](Walk& w, const std::string* v) {
         w.options.previewPicker = (v ? readReal(*v) : std::nullopt).value_or(4.0);
         w.options.background = true;
     }},
    {"--snapshot-sound", true, [](Walk& w, const std::string* v) { w.options.snapshotSound = text(v); }},
    {"--sound-bench", false, [](Walk& w, const std::string*) { w.options.soundBench = true; }},
    {"--stems-bench", false, [](Walk& w, const std::string*) { w.options.stemsBench = std::string(); }},
    {"--stems-bench-folder", true, [](Walk& w, const std::string* v) { w.options.stemsBench = text(v); }},
    {"--sound-bench-tracks", true, [](Walk& w, const std::string* v) { w.options.soundBenchTracks = text(v); }},
    {"--sound-kit", true, [](Walk& w, const std::string* v) { w.options.soundKit = text(v); }},
    {"--sound-kit-check", true, [](Walk& w, const std::string* v) { w.options.soundKitCheck = text(v); }},
    {"--sound-voice", true, [](Walk& w, const std::string* v) { w.options.soundVoice = text(v); }},
    {"--clap-bench", true, [](Walk& w, const std::string* v) { w.options.clapBench = text(v); }},
    {"--clap-sensitivity", true,
     [](Walk& w, const std::string* v) {
         if (!v) return;
         if (const auto x = readReal(*v)) w.options.clapSensitivity = *x;
     }},
    {"--classifier", true, [](Walk& w, const std::string* v) { w.options.classifier = text(v); }},
    {"--onboarding", false, [](Walk& w, const std::string*) { w.options.onboarding = true; }},
    {"--settings", false, [](Walk& w, const std::string*) { w.options.settings = true; }},
    {"--snapshot-settings", true, [](Walk& w, const std::string* v) { w.options.snapshotSettings = text(v); }},
    {"--optimize", true, [](Walk& w, const std::string* v) { w.options.optimize = text(v); }},
    {"--sound-input", true, soundInput},
    {"--stems", true,
     [](Walk& w, const std::string* v) {
         if (v) w.options.soundInput = SoundInput::stems(*v);
     }},
    {"--signal", true, signal},
    {"--mute", false, [](Walk& w, const std::string*) { w.options.mute = true; }},
    {"--triggers", true,
     [](Walk& w, const std::string* v) {
         if (!v) {
             w.options.triggers.reset();
             return;
         }
         std::set<std::string> names;
         for (const std::string_view piece : pieces(*v, ',')) names.emplace(piece);
         w.options.triggers = std::move(names);
     }},
    {"--analysis", true,
     [](Walk& w, const std::string* v) { w.options.analysis = v ? readInteger(*v) : std::nullopt; }},
    {"--snapshot-onboarding", true,
     [](Walk& w, const std::string* v) { w.options.snapshotOnboarding = text(v); }},
    {"--log", false, [](Walk& w, const std::string*) { w.options.log = true; }},
};

const Switch* findSwitch(std::string_view name) {
    for (const Switch& s : kSwitches)
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace

Options::Parsed Options::parse(std::span<const std::string> arguments, const Environment& environment) {
    Parsed parsed;
    Walk walk{parsed.options, environment, parsed.log};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            parsed.exit = Exit{std::string(kUsage) + "\n", 0};
            return parsed;
        }
        const Switch* s = findSwitch(argument);
        if (s == nullptr) continue;
        if (!s->takesValue) {
            s->rule(walk, nullptr);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            s->rule(walk, nullptr);
            break;
        }
        ++i;
        s->rule(walk, &arguments[i]);
    }
    return parsed;
}

Options::Parsed Options::parse(std::span<const std::string> arguments) {
    return parse(arguments, Environment{});
}

Options::Environment Options::Environment::current(
    std::function<std::vector<MicrophoneInfo>()> microphones) {
    return Environment{Log::enabled(), std::move(microphones)};
}

Options::Parsed Options::parse(int argc, const char* const* argv, const Environment& environment) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return parse(arguments, environment);
}

std::vector<std::string> Options::clampToLimits() {
    std::vector<std::string> lines;
    const std::int64_t mostWindows = Swarm::mostWindows(windowKind);
    std::string windowsLimit = std::to_string(mostWindows);
    windowsLimit += windowKind == WindowKind::real ? ", the most real" : ", the most layer";
    windowsLimit += " windows the stress swarm makes at once";
    if (count > mostWindows) {
        lines.push_back(std::string("--count ")
                            .append(std::to_string(count))
                            .append(" clamped to ")
                            .append(windowsLimit));
        count = mostWindows;
    }
    if (fps > kMostFps) {
        lines.push_back(std::string("--fps ")
                            .append(std::to_string(fps))
                            .append(" clamped to ")
                            .append(std::to_string(kMostFps))
                            .append(", the fastest tick"));
        fps = kMostFps;
    }
    bool benchClamped = false;
    std::string benchList;
    for (std::int64_t& n : benchCounts) {
        const std::int64_t within = std::clamp<std::int64_t>(n, 0, mostWindows);
        benchClamped = benchClamped || within != n;
        n = within;
        if (!benchList.empty()) benchList += ',';
        benchList += std::to_string(n);
    }
    // The list has a default, so it is named only when a bench runs.
    if (benchClamped && benchSeconds)
        lines.push_back(std::string("--bench-counts clamped to ")
                            .append(benchList)
                            .append(" (0 to ")
                            .append(windowsLimit)
                            .append(")"));
    return lines;
}

std::string_view Options::usage() { return kUsage; }

std::string Options::unknownSignalMessage() {
    std::string line = "unknown test signal; one of: [";
    bool first = true;
    for (const TestSignal::Kind kind : kAllTestSignalKinds) {
        if (!first) line += ", ";
        first = false;
        line += '"';
        line += toString(kind);
        line += '"';
    }
    return line + "]";
}

std::string Options::microphoneNotFoundMessage(std::string_view name) {
    return "microphone not found: " + std::string(name) + "; using the system's";
}

}  // namespace orvane
