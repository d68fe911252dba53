/*
 * Turns the command line into an Options value, with warnings, log lines and, for help and
 * version, a text and an exit code. A constant table has one row a switch: its name, how its value
 * is checked and the rule that writes it to the options. Options::parse finds the row, checks the
 * value and runs the rule even after a complaint, so rules cope with bad and missing values
 * themselves. The help and the spelling suggestions read the same table. clampToLimits belongs
 * after the parse, since its limits depend on the window kind the whole line settles on.
 */
#include "app/shell/options.h"

#include <locale.h>

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "app/desktop/built_in_wallpaper.h"
#include "app/desktop/wallpaper_choice.h"
#include "app/lab/swarm.h"
#include "app/model/desk_style.h"
#include "app/model/effect_kind.h"
#include "app/model/glyph_settings.h"
#include "app/model/optimization_settings.h"
#include "app/model/record_settings.h"
#include "app/model/window_skin.h"
#include "app/shell/app_info.h"
#include "app/ui/bar/bar_menus_cards.h"
#include "core/sound/sound_conductor.h"

namespace orvane {

namespace {

// Written by hand, apart from the switch table: a row added to kSwitches shows up in the generated
// part of the help by itself, but not here.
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
    // The sign is taken off first, so the loop below sees digits only and a second sign, as in
    // "--5", is refused there as a non-digit.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Catches both an empty text and a lone sign; without it the loop would not run and "-" would
    // read as 0.
    if (s.empty()) return std::nullopt;
    // Gathered as a negative number, whose range holds the positive one.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. With value at
        // -922337203685477580, the digit 8 gives a bound of -922337203685477580 and passes,
        // reaching the lowest number exactly. The digit 9 gives -922337203685477579, since the
        // division rounds towards zero, and is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest number has no positive counterpart: "9223372036854775808" without a minus ends
    // here, where negating it would overflow.
    if (value == lowest) return std::nullopt;
    return -value;
}

// The whole text through the C library's conversion in the C locale, as the platform reads
// a number: a sign, decimal or hexadecimal digits, an exponent, "inf" and "nan" read; leading
// blanks, trailing characters and an empty text do not. Too large numbers read as infinity.
std::optional<double> readReal(const std::string& s) {
    // The empty text must go before the conversion: strtod_l would consume nothing, its end would
    // equal the end of the text, and the last test would let it through as 0. The length
    // comparison refuses a text with a zero byte inside, where the C string stops early.
    if (s.empty() || s.size() != std::char_traits<char>::length(s.c_str())) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(s.front());
    // strtod_l skips leading blanks without telling, so they are refused beforehand. The range
    // runs from tab to carriage return and takes in newline, vertical tab and form feed.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    // Made once and kept for the life of the process. With it the decimal point is a dot even if
    // the process runs in a locale that writes a comma.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double v = strtod_l(s.c_str(), &end, c);
    // The conversion stops at the first character it can't use: for "12x" the end points at the x,
    // not past the text, and the value is refused.
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

// Passes a missing value on as an empty optional. A rule that assigns this result therefore clears
// what an earlier use of the same switch had stored.
std::optional<std::string> text(const std::string* value) {
    if (value == nullptr) return std::nullopt;
    return *value;
}

// Splits at the separator and drops empty pieces: "a,,b," gives a and b, while "" and "," give
// nothing. The pieces are views into the caller's text, which has to outlive them.
std::vector<std::string_view> pieces(std::string_view s, char separator) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t at = s.find(separator);
        const std::string_view piece = s.substr(0, at);
        if (!piece.empty()) out.push_back(piece);
        // The last piece has no separator after it. This test has to come before the prefix is
        // removed, as npos + 1 wraps to 0 and the loop would go on forever.
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return out;
}

// Whether `name` contains `part` without regard to case in the user's locale. An empty part
// is found nowhere, as with the platform's localised search.
bool containsIgnoringCase(const std::string& name, const std::string& part) {
    // QString finds an empty text in every string, so without this line an empty --sound-input
    // value would pick the first microphone.
    if (part.empty()) return false;
    // One locale lowers both texts, so a letter whose small form depends on the language is folded
    // the same way on both sides.
    const QLocale locale = QLocale::system();
    return locale.toLower(QString::fromStdString(name))
        .contains(locale.toLower(QString::fromStdString(part)));
}

// ---- What a switch accepts

using Names = std::vector<std::string> (*)();

// Copies an enum's names into the form the hand-written lists below have, so that a table row can
// point at either through one plain function pointer.
template <ChoiceEnum E>
std::vector<std::string> namesOf() {
    std::vector<std::string> out;
    for (const std::string_view name : allNames<E>()) out.emplace_back(name);
    return out;
}

// "none" is put in front by hand because it is a word of the switch, not one of the EffectKind
// names.
std::vector<std::string> effectNames() {
    std::vector<std::string> out{"none"};
    for (const std::string_view name : allNames<EffectKind>()) out.emplace_back(name);
    return out;
}

std::vector<std::string> onOff() { return {"on", "off"}; }
std::vector<std::string> sourceNames() { return {"camera", "test", "sync"}; }
std::vector<std::string> layerTimingNames() { return {"real", "exact"}; }
std::vector<std::string> analysisNames() { return {"1", "2"}; }
std::vector<std::string> classifierNames() { return {"macos", "yamnet", "both"}; }
std::vector<std::string> cardNames() { return barCardNames(); }
std::vector<std::string> lightCheckNames() { return {"ring", "fill"}; }

// The separator goes in once something has been written, so the result has none at either end, and
// an empty list gives an empty text.
std::string joined(const std::vector<std::string>& names, std::string_view separator = ", ") {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += separator;
        out += name;
    }
    return out;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// How a value is checked before its rule runs. `custom` values are checked by the rule.
enum class Check {
    flag,          // takes no value
    text,          // any text
    oneOf,         // one of the names
    listOf,        // comma-separated names
    integer,       // a whole number
    real,          // a number
    // Checked like `real` when a value is there. The difference lies in parse(), which gives no
    // missing-value warning for it and leaves the default to the rule.
    optionalReal,  // a number, or nothing when last
    custom,
};

// The switches in the groups of the help, in its order.
enum class Group { source, look, windows, sound, take, runs, benches, information };

// The switch has no default case, so a compiler that warns about unhandled enum values can point
// here when a group is added. The empty text at the end is for a value outside the enum.
constexpr std::string_view groupTitle(Group group) {
    switch (group) {
        case Group::source:
            return "Picture source:";
        case Group::look:
            return "Mode and look:";
        case Group::windows:
            return "Windows:";
        case Group::sound:
            return "Sound:";
        case Group::take:
            return "Takes:";
        case Group::runs:
            return "Developer runs:";
        case Group::benches:
            return "Sound benches (run without a display and end):";
        case Group::information:
            return "Information:";
    }
    return "";
}

// ---- The switches

struct Walk {
    // Everything here is a reference: three lead into the Parsed that parse() is filling and one
    // to the caller's environment. A Walk is therefore good only while that parse runs, and a rule
    // must not keep it.
    Options& options;
    const Options::Environment& environment;
    std::vector<std::string>& warnings;
    std::vector<std::string>& logLines;
};

// `value` is null when a switch that takes a value is the last argument.
using Rule = void (*)(Walk&, const std::string* value);

// One row of the table. It holds views of literals, enums and plain function pointers, and a
// lambda without captures converts to such a pointer. That is what lets the table be a
// compile-time constant; a rule that captured something would not fit.
struct Switch {
    // Spelt with its dashes, because findSwitch() compares it with the whole argument.
    std::string_view name;
    // The value's placeholder in the help; empty for a flag and for names listed inline.
    std::string_view argument;
    Group group;
    Check check;
    // Null when there is no fixed list. Rows checked as `oneOf` or `listOf` must set it, since
    // expectation() and checkValue() call it for them without a test; for a `custom` row it only
    // feeds the help and the messages.
    Names names;
    std::string_view help;
    Rule rule;

    // Decides in parse() whether the next argument is consumed, so a row with the wrong check
    // would shift the reading of what follows.
    bool takesValue() const { return check != Check::flag; }
};

// Gives lines such as: --fps: invalid value "x"; expects a whole number. The last part comes from
// the caller, so rules with their own checks keep the same wording.
std::string invalidValue(std::string_view name, std::string_view value, std::string_view expects) {
    std::string line(name);
    line.append(": invalid value \"").append(value).append("\"; ").append(expects);
    return line;
}

// The second half of a warning, used for both invalid and missing values. Text and custom rows
// leave the switch statement and are described by their names if they have a list, otherwise by
// the help's placeholder: a missing --dump value reads "expects FOLDER".
std::string expectation(const Switch& s) {
    switch (s.check) {
        case Check::oneOf:
            return "one of: " + joined(s.names());
        case Check::listOf:
            return "comma-separated, any of: " + joined(s.names());
        case Check::integer:
            return "expects a whole number";
        case Check::real:
        case Check::optionalReal:
            return "expects a number";
        case Check::flag:
        case Check::text:
        case Check::custom:
            break;
    }
    if (s.names) return "one of: " + joined(s.names());
    return "expects " + std::string(s.argument.empty() ? "a value" : s.argument);
}

// "auto" and "system" are settled before the microphones are asked for, so a microphone can't be
// reached by either word alone. Without a value the input stays as it was.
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
    // The environment's function may be empty, and calling an empty std::function throws; it then
    // counts as a list without microphones.
    const std::vector<MicrophoneInfo> microphones =
        w.environment.microphones ? w.environment.microphones() : std::vector<MicrophoneInfo>{};
    // The first microphone in the list's order whose name contains the text wins, even if a later
    // one matches exactly.
    for (const MicrophoneInfo& mic : microphones) {
        if (containsIgnoringCase(mic.name, *value)) {
            w.options.soundInput = SoundInput::microphone(mic.id);
            return;
        }
    }
    // A name that matches nothing is told in the log lines, not the warnings, and leaves
    // soundInput untouched.
    w.logLines.push_back("microphone not found: " + *value + "; using the system's");
}

// The opening bracket is written with the first name and the closing one at the end, which gives a
// list like ["a", "b"].
std::string unknownSignalLine() {
    std::string list;
    for (const std::string_view name : allNames<TestSignal::Kind>())
        list.append(list.empty() ? "[" : ", ").append("\"").append(name).append("\"");
    return "unknown test signal; one of: " + list + "]";
}

// Reads KIND or KIND:BPM. Empty pieces are dropped by pieces(), so ":120" has 120 as its first
// part and is looked up as a kind; parts after the second are ignored.
void signal(Walk& w, const std::string* value) {
    // Without a value it is told as an empty one.
    const std::vector<std::string_view> parts = value ? pieces(*value, ':') : std::vector<std::string_view>{};
    const std::optional<TestSignal::Kind> kind =
        parts.empty() ? std::nullopt : parseChoice<TestSignal::Kind>(parts.front());
    // An unknown kind stores nothing, so a signal given earlier on the line stays in force.
    if (!kind) {
        w.logLines.push_back(unknownSignalLine());
        return;
    }
    Options::Signal s{*kind, std::nullopt};
    // A tempo that is no number costs only the tempo: the warning is added, bpm stays empty and
    // the signal is still stored below.
    if (parts.size() > 1) {
        s.bpm = readReal(std::string(parts[1]));
        if (!s.bpm)
            w.warnings.push_back(
                invalidValue("--signal", *value, "the beats a minute after \":\" are a number"));
    }
    w.options.signal = s;
}

// A built-in name, or the word of an own wallpaper ("own:" and its id).
void wallpaper(Walk& w, const std::string* value) {
    // Stored before the check, so a word that draws the warning stays in the options too.
    w.options.wallpaper = text(value);
    if (value == nullptr || WallpaperChoice::fromWord(*value)) return;
    w.warnings.push_back(
        invalidValue("--wallpaper", *value, "one of: " + joined(namesOf<BuiltInWallpaper>())));
}

// "off", "on", or items.
void optimize(Walk& w, const std::string* value) {
    // The whole text is kept as it was typed; the pieces are parsed here just to find mistakes and
    // are then thrown away.
    w.options.optimize = text(value);
    // "none" and "all" pass here as well as "off" and "on". The four words count only when they
    // stand alone: in a comma-separated list each piece has to be an item's name.
    if (value == nullptr || *value == "off" || *value == "on" || *value == "none" || *value == "all") return;
    for (const std::string_view piece : pieces(*value, ','))
        if (!parseChoice<OptimizationSettings::Item>(piece)) {
            // The first unknown piece ends the check, so a value with several mistakes gives one
            // warning that already lists what is accepted.
            w.warnings.push_back(invalidValue(
                "--optimize", piece,
                "off, on, or comma-separated, any of: " + joined(namesOf<OptimizationSettings::Item>())));
            return;
        }
}

// Good numbers survive bad neighbours: "10,x,30" stores 10 and 30 and warns about x. Negative
// numbers pass here and are raised to 0 in clampToLimits().
void benchCounts(Walk& w, const std::string* value) {
    if (!value) return;
    std::vector<std::int64_t> counts;
    for (const std::string_view piece : pieces(*value, ',')) {
        if (const auto n = readInteger(piece))
            counts.push_back(*n);
        else
            w.warnings.push_back(
                invalidValue("--bench-counts", piece, "expects comma-separated whole numbers"));
    }
    // An empty list never replaces the default counts. If the pieces were all bad, each has had
    // its warning in the loop; an empty value or bare commas produced no piece and get theirs
    // here.
    if (!counts.empty())
        w.options.benchCounts = std::move(counts);
    else if (pieces(*value, ',').empty())
        w.warnings.push_back(invalidValue("--bench-counts", *value, "expects comma-separated whole numbers"));
}

// Counts and rates below their valid range would divide by zero or index nothing further on:
// such a value is named like any other bad value and means the default.
bool inRange(Walk& w, std::string_view name, const std::string& value, std::int64_t n, std::int64_t minimum) {
    if (n >= minimum) return true;
    w.warnings.push_back(invalidValue(name, value, "expects a whole number from " + std::to_string(minimum)));
    return false;
}

// A value that is too small becomes the fallback, not the minimum: "--fps 0" gives the default
// rate rather than 1.
std::int64_t atLeast(Walk& w, std::string_view name, const std::string& value, std::int64_t n,
                     std::int64_t minimum, std::int64_t fallback) {
    return inRange(w, name, value, n, minimum) ? n : fallback;
}

// Stands in the rows of --help and --version, which parse() answers before it looks at the table.
// Those rows serve the help, the suggestions and switchNames(); the pointer is still set because
// parse() calls rules without a null test.
void nothing(Walk&, const std::string*) {}

// The order matters. help() prints a title whenever the group changes, so rows of one group must
// stay together, and nearestSwitch() prefers the earlier of two equally close names. A rule runs
// after checkValue() even when that gave a warning, and with null when the value is missing, so a
// new rule has to accept both.
constexpr Switch kSwitches[] = {
    // ---- Picture source
    {"--source", "", Group::source, Check::oneOf, sourceNames, "where the picture comes from",
     [](Walk& w, const std::string* v) {
         // Set even when the value is missing or unknown; both then end in the camera branch
         // below, after their warning.
         w.options.sourceGiven = true;
         if (v && *v == "test")
             w.options.source = Options::Source::test();
         else if (v && *v == "sync")
             w.options.source = Options::Source::sync();
         else
             w.options.source = Options::Source::camera();
     }},
    {"--video", "PATH", Group::source, Check::text, nullptr, "a video file, played in a loop",
     [](Walk& w, const std::string* v) {
         // A missing path marks the source as given but leaves the source itself unchanged.
         w.options.sourceGiven = true;
         if (v) w.options.source = Options::Source::video(*v);
     }},
    {"--camera", "NAME", Group::source, Check::text, nullptr, "the camera whose name this is",
     [](Walk& w, const std::string* v) {
         // Stores the name alone. The kind of source stays what an earlier --source or --video
         // made it.
         w.options.sourceGiven = true;
         w.options.cameraName = text(v);
     }},
    {"--screen", "N|NAME", Group::source, Check::text, nullptr, "the screen the stage opens on",
     [](Walk& w, const std::string* v) { w.options.screen = text(v); }},

    // ---- Mode and look
    {"--mode", "MODE", Group::look, Check::oneOf, namesOf<AppMode>, "what the run shows",
     [](Walk& w, const std::string* v) {
         if (!v) return;
         // Parsed again although checkValue() has looked at it: an unknown word reaches this rule
         // after its warning and must leave the mode alone.
         if (const auto m = parseChoice<AppMode>(*v)) w.options.mode = *m;
     }},
    {"--effect", "NAME", Group::look, Check::oneOf, effectNames, "the effect shown, for this run",
     [](Walk& w, const std::string* v) { w.options.effect = text(v); }},
    {"--mix", "", Group::look, Check::flag, nullptr, "mix the effects, for this run",
     [](Walk& w, const std::string*) { w.options.mix = true; }},
    {"--ink", "", Group::look, Check::oneOf, namesOf<GlyphSettings::Ink>, "ink of the glyphs",
     [](Walk& w, const std::string* v) { w.options.ink = text(v); }},
    {"--preset", "NAME|FILE", Group::look, Check::text, nullptr, "start from a saved look, for this run",
     [](Walk& w, const std::string* v) { w.options.preset = text(v); }},
    {"--defaults", "", Group::look, Check::flag, nullptr, "start from the default look; store nothing",
     [](Walk& w, const std::string*) { w.options.defaults = true; }},
    {"--style", "ERA", Group::look, Check::oneOf, namesOf<DeskStyle::ID>, "the desktop era, for this run",
     [](Walk& w, const std::string* v) { w.options.style = text(v); }},
    {"--vibe", "ERA", Group::look, Check::oneOf, namesOf<DeskStyle::ID>, "the same as --style",
     [](Walk& w, const std::string* v) { w.options.style = text(v); }},
    {"--style-tour", "", Group::look, Check::flag, nullptr, "show each era in turn, two seconds apart",
     [](Walk& w, const std::string*) { w.options.styleTour = true; }},
    {"--time-machine", "", Group::look, Check::flag, nullptr, "open the era browser",
     [](Walk& w, const std::string*) { w.options.timeMachine = true; }},
    {"--time-machine-first", "", Group::look, Check::flag, nullptr, "open the era browser as on a first run",
     [](Walk& w, const std::string*) {
         // Implies --time-machine, so the browser opens without the second switch.
         w.options.timeMachineFirst = true;
         w.options.timeMachine = true;
     }},
    {"--time-machine-tour", "", Group::look, Check::flag, nullptr, "open the era browser and tour it",
     [](Walk& w, const std::string*) {
         w.options.timeMachineTour = true;
         w.options.timeMachine = true;
     }},
    {"--skin", "SKIN", Group::look, Check::oneOf, namesOf<WindowSkin::Name>, "draw the windows in an era's skin",
     [](Walk& w, const std::string* v) {
         // A skin needs layer windows, so it switches to them, but without setting windowKindGiven
         // as --layers and --real do. The last switch decides the kind: "--skin 98 --real" ends
         // with real windows, the other order with layers.
         w.options.windowKind = WindowKind::layers;
         w.options.skin = text(v);
     }},
    {"--scene", "SKIN", Group::look, Check::oneOf, namesOf<WindowSkin::Name>, "show an era's desktop in the take frame",
     [](Walk& w, const std::string* v) { w.options.scene = text(v); }},
    {"--wallpaper", "ID", Group::look, Check::custom, namesOf<BuiltInWallpaper>,
     "the take's background picture (or the scene's wallpaper)", wallpaper},
    {"--performance", "", Group::look, Check::oneOf, onOff, "leave the windows' costly details out",
     [](Walk& w, const std::string* v) {
         // Three outcomes: no value clears the setting, "on" is true and other text is false. An
         // unknown word therefore means off, after its warning.
         w.options.performance = v ? std::optional<bool>(*v == "on") : std::nullopt;
     }},
    {"--light", "", Group::look, Check::oneOf, onOff, "the screen light, for this run",
     [](Walk& w, const std::string* v) { w.options.light = v ? std::optional<bool>(*v == "on") : std::nullopt; }},
    {"--desktop-icons", "FOLDER|none", Group::look, Check::text, nullptr, "desktop icons from a folder, or none",
     [](Walk& w, const std::string* v) { w.options.desktopIcons = text(v); }},
    {"--desktop-icons-raw", "", Group::look, Check::flag, nullptr, "show the icons' pictures unchanged",
     [](Walk& w, const std::string*) { w.options.desktopIconsRaw = true; }},
    {"--telegram-pack", "LINK", Group::look, Check::text, nullptr, "download a sticker pack (may repeat)",
     [](Walk& w, const std::string* v) {
         // Adds to the list instead of replacing it, which is what lets the switch be repeated.
         if (v) w.options.telegramPacks.push_back(*v);
     }},
    {"--no-panel", "", Group::look, Check::flag, nullptr, "start with the control bar hidden",
     [](Walk& w, const std::string*) { w.options.noPanel = true; }},
    {"--settings", "", Group::look, Check::flag, nullptr, "open the settings window",
     [](Walk& w, const std::string*) { w.options.settings = true; }},
    {"--onboarding", "", Group::look, Check::flag, nullptr, "open the first-run tour",
     [](Walk& w, const std::string*) { w.options.onboarding = true; }},
    {"--open-card", "", Group::look, Check::custom, cardNames, "open a card of the control bar",
     [](Walk& w, const std::string* v) {
         // The row is checked as `custom` so that a wrong card gets noCardLine()'s wording instead
         // of the general one. The name is stored either way.
         if (v && !contains(cardNames(), *v)) w.warnings.push_back(noCardLine(*v));
         w.options.openCard = text(v);
     }},
    {"--optimize", "off|on|ITEM,…", Group::look, Check::custom,
     namesOf<OptimizationSettings::Item>, "optimisations for this run", optimize},

    // ---- Windows
    {"--count", "N", Group::windows, Check::integer, nullptr, "windows of the stress swarm",
     [](Walk& w, const std::string* v) {
         if (!v) return;
         // Two kinds of bad value end differently: "--count 50 --count x" keeps 50, as x is no
         // number, while "--count 50 --count -1" goes back to the default. That default is read
         // from a fresh Options, so it follows the declaration. Zero is allowed.
         if (const auto n = readInteger(*v)) w.options.count = atLeast(w, "--count", *v, *n, 0, Options().count);
     }},
    {"--fps", "N", Group::windows, Check::integer, nullptr, "ticks a second of the stage",
     [](Walk& w, const std::string* v) {
         if (!v) return;
         // Only the lower end is held here; rates above kMostFps are cut in clampToLimits().
         if (const auto n = readInteger(*v)) w.options.fps = atLeast(w, "--fps", *v, *n, 1, Options::kDefaultFps);
     }},
    {"--still", "", Group::windows, Check::flag, nullptr, "windows neither move nor churn",
     [](Walk& w, const std::string*) { w.options.still = true; }},
    {"--move", "", Group::windows, Check::flag, nullptr, "the swarm's windows move",
     [](Walk& w, const std::string*) { w.options.move = true; }},
    {"--no-shadows", "", Group::windows, Check::flag, nullptr, "windows without shadows",
     [](Walk& w, const std::string*) { w.options.shadows = false; }},
    {"--churn", "N", Group::windows, Check::real, nullptr, "swarm windows replaced a second",
     [](Walk& w, const std::string* v) { w.options.churn = v ? readReal(*v) : std::nullopt; }},
    {"--layers", "", Group::windows, Check::flag, nullptr, "draw the windows as layers",
     [](Walk& w, const std::string*) {
         // The second flag tells a kind asked for by name from one that --skin brought along.
         w.options.windowKind = WindowKind::layers;
         w.options.windowKindGiven = true;
     }},
    {"--real", "", Group::windows, Check::flag, nullptr, "make the windows real system windows",
     [](Walk& w, const std::string*) {
         w.options.windowKind = WindowKind::real;
         w.options.windowKindGiven = true;
     }},
    {"--layer-timing", "", Group::windows, Check::oneOf, layerTimingNames,
     "layer windows lag like real ones, or follow exactly",
     [](Walk& w, const std::string* v) {
         // A word that is no LayerTiming parses to nothing and so clears the setting, as a missing
         // value does.
         w.options.layerTiming = v ? parseChoice<LayerTiming>(*v) : std::nullopt;
     }},

    // ---- Sound
    {"--sound-input", "auto|system|NAME", Group::sound, Check::custom, nullptr,
     "what the sound modes hear; NAME: part of a microphone's name", soundInput},
    {"--stems", "FOLDER", Group::sound, Check::text, nullptr, "hear the tracks of a folder, looped",
     [](Walk& w, const std::string* v) {
         // Writes the same field as --sound-input, so the later of the two on the line wins.
         if (v) w.options.soundInput = SoundInput::stems(*v);
     }},
    {"--signal", "KIND[:BPM]", Group::sound, Check::custom, namesOf<TestSignal::Kind>,
     "hear a built-in test signal", signal},
    {"--mute", "", Group::sound, Check::flag, nullptr, "play no sound",
     [](Walk& w, const std::string*) { w.options.mute = true; }},
    {"--triggers", "NAME,…", Group::sound, Check::listOf, namesOf<SoundConductor::Trigger>,
     "what in the sound makes windows, for this run",
     [](Walk& w, const std::string* v) {
         // No value clears the choice altogether. That differs from an empty value, which stores a
         // set with nothing in it.
         if (!v) {
             w.options.triggers.reset();
             return;
         }
         // A set, so a name given twice counts once. Names that drew a warning in checkValue() are
         // stored along with the good ones.
         std::set<std::string> names;
         for (const std::string_view piece : pieces(*v, ',')) names.emplace(piece);
         w.options.triggers = std::move(names);
     }},
    {"--analysis", "", Group::sound, Check::oneOf, analysisNames, "version of the sound analysis, for this run",
     [](Walk& w, const std::string* v) { w.options.analysis = v ? readInteger(*v) : std::nullopt; }},
    {"--classifier", "", Group::sound, Check::oneOf, classifierNames, "sound classifier of the track bench",
     [](Walk& w, const std::string* v) { w.options.classifier = text(v); }},
    {"--clap-sensitivity", "0...1", Group::sound, Check::real, nullptr, "clap detector sensitivity of the clap bench",
     [](Walk& w, const std::string* v) {
         if (!v) return;
         // A value that can't be read leaves the current sensitivity in place.
         if (const auto x = readReal(*v)) w.options.clapSensitivity = *x;
     }},

    // ---- Takes
    {"--record", "SECONDS", Group::take, Check::optionalReal, nullptr,
     "record a take of this length (6 s without a number)",
     [](Walk& w, const std::string* v) {
         // A length that is no number, endless or not positive would give no stop time.
         const auto seconds = v ? readReal(*v) : std::nullopt;
         // readReal() accepts "inf", "nan" and negative numbers, so reading alone is not enough
         // here. NaN fails the isfinite test.
         const bool valid = seconds && std::isfinite(*seconds) && *seconds > 0;
         // Testing `seconds` first does two things: it keeps *v from being read when v is null,
         // and it avoids a second warning for a text like "abc", which checkValue() has already
         // named.
         if (seconds && !valid) w.warnings.push_back(invalidValue("--record", *v, "expects a positive number of seconds"));
         // The field is filled in each case, so "--record", "--record abc" and "--record -3" all
         // ask for a take of 6 seconds.
         w.options.recordSeconds = valid ? *seconds : 6.0;
         // A recorded run stays in the background without the separate switch.
         w.options.background = true;
     }},
    {"--background", "", Group::take, Check::flag, nullptr, "stay in the background; show no finished take",
     [](Walk& w, const std::string*) { w.options.background = true; }},
    {"--record-stage", "", Group::take, Check::oneOf, namesOf<RecordSettings::Stage>, "what a take shows around the windows",
     [](Walk& w, const std::string* v) { w.options.recordStage = text(v); }},
    {"--record-background", "", Group::take, Check::oneOf, namesOf<RecordSettings::Background>,
     "background of a backdrop take",
     [](Walk& w, const std::string* v) { w.options.recordBackground = text(v); }},
    {"--record-color", "HEX", Group::take, Check::text, nullptr, "background colour, e.g. #1E1E1E",
     [](Walk& w, const std::string* v) { w.options.recordColor = text(v); }},
    {"--record-image", "PATH", Group::take, Check::text, nullptr, "background picture",
     [](Walk& w, const std::string* v) { w.options.recordImage = text(v); }},
    {"--record-dock", "", Group::take, Check::oneOf, onOff, "the taskbar in a take",
     [](Walk& w, const std::string* v) { w.options.recordDock = text(v); }},
    {"--record-fps", "30|60", Group::take, Check::integer, nullptr, "frames a second of a take",
     [](Walk& w, const std::string* v) {
         // Below one frame a second the take keeps its stored rate.
         const auto n = v ? readInteger(*v) : std::nullopt;
         // `n` holds a number only if there was a value, so *v is reached safely thanks to the
         // order of the tests. A missing, unreadable or too small value clears the rate.
         w.options.recordFps = n && inRange(w, "--record-fps", *v, *n, 1) ? n : std::nullopt;
     }},
    {"--record-quality", "", Group::take, Check::oneOf, namesOf<RecordSettings::Quality>, "size of a take's pictures",
     [](Walk& w, const std::string* v) { w.options.recordQuality = text(v); }},
    {"--record-frame", "FRAME", Group::take, Check::oneOf, namesOf<RecordSettings::Frame>, "shape of a take",
     [](Walk& w, const std::string* v) { w.options.recordFrame = text(v); }},
    {"--record-sound", "", Group::take, Check::oneOf, namesOf<RecordSettings::Sound>, "sound of a take",
     [](Walk& w, const std::string* v) { w.options.recordSound = text(v); }},

    // ---- Developer runs
    {"--dump", "FOLDER", Group::runs, Check::text, nullptr, "write a frame and every effect's picture as PNG",
     [](Walk& w, const std::string* v) { w.options.dumpFolder = text(v); }},
    {"--dump-frame", "N", Group::runs, Check::integer, nullptr, "the frame --dump writes (45)",
     [](Walk& w, const std::string* v) {
         if (!v) return;
         // Without a readable number the frame keeps its current setting; no range is applied.
         if (const auto n = readInteger(*v)) w.options.dumpFrame = *n;
     }},
    {"--dump-every", "N", Group::runs, Check::integer, nullptr, "--dump every N frames, each into its folder",
     [](Walk& w, const std::string* v) {
         const auto n = v ? readInteger(*v) : std::nullopt;
         // Text that is no number clears the setting, while a number below 1 gives a warning and
         // becomes 1, so a stored interval is at least 1.
         w.options.dumpEvery = n ? std::optional(atLeast(w, "--dump-every", *v, *n, 1, 1)) : std::nullopt;
     }},
    {"--annotate", "FOLDER", Group::runs, Check::text, nullptr, "write frames with what was found drawn on",
     [](Walk& w, const std::string* v) { w.options.annotateFolder = text(v); }},
    {"--annotate-every", "N", Group::runs, Check::integer, nullptr, "annotate every N frames (15)",
     [](Walk& w, const std::string* v) {
         if (!v) return;
         if (const auto n = readInteger(*v)) w.options.annotateEvery = atLeast(w, "--annotate-every", *v, *n, 1, 1);
     }},
    {"--bench", "SECONDS", Group::runs, Check::optionalReal, nullptr,
     "stress bench, seconds a count (6); prints a table, ends",
     [](Walk& w, const std::string* v) { w.options.benchSeconds = (v ? readReal(*v) : std::nullopt).value_or(6.0); }},
    {"--bench-counts", "N,N…", Group::runs, Check::custom, nullptr, "window counts of the bench", benchCounts},
    {"--pause-after", "SECONDS", Group::runs, Check::optionalReal, nullptr, "pause after this long (5 s)",
     [](Walk& w, const std::string* v) { w.options.pauseAfter = (v ? readReal(*v) : std::nullopt).value_or(5.0); }},
    {"--resume-after", "SECONDS", Group::runs, Check::optionalReal, nullptr, "resume this long after the pause (5 s)",
     [](Walk& w, const std::string* v) { w.options.resumeAfter = (v ? readReal(*v) : std::nullopt).value_or(5.0); }},
    {"--screen-fps", "", Group::runs, Check::flag, nullptr, "count the screen's frames",
     [](Walk& w, const std::string*) { w.options.screenFps = true; }},
    {"--snapshot-layers", "FOLDER", Group::runs, Check::text, nullptr, "pictures of layer windows beside real ones",
     [](Walk& w, const std::string* v) { w.options.snapshotLayers = text(v); }},
    {"--calibrate-layers", "FOLDER", Group::runs, Check::text, nullptr, "measure real windows into a layer look",
     [](Walk& w, const std::string* v) { w.options.calibrateLayers = text(v); }},
    {"--fade-probe", "FOLDER", Group::runs, Check::text, nullptr, "measure how windows fade",
     [](Walk& w, const std::string* v) { w.options.fadeProbe = text(v); }},
    {"--icon-sheet", "FOLDER", Group::runs, Check::text, nullptr, "write the sheet of every era's icons and end",
     [](Walk& w, const std::string* v) { w.options.iconSheet = text(v); }},
    {"--light-check", "", Group::runs, Check::oneOf, lightCheckNames, "show the screen light, then end",
     [](Walk& w, const std::string* v) { w.options.lightCheck = text(v); }},
    {"--mic-level-check", "", Group::runs, Check::flag, nullptr, "print the microphone's level for 4 s and end",
     [](Walk& w, const std::string*) { w.options.micLevelCheck = true; }},
    {"--snapshot-bar", "FOLDER", Group::runs, Check::text, nullptr, "pictures of the control bar",
     [](Walk& w, const std::string* v) { w.options.snapshotBar = text(v); }},
    {"--bar-screen-width", "PT", Group::runs, Check::real, nullptr, "lay the bar out for a screen this wide",
     [](Walk& w, const std::string* v) { w.options.barScreenWidth = v ? readReal(*v) : std::nullopt; }},
    {"--snapshot-hud", "FOLDER", Group::runs, Check::text, nullptr, "pictures of the performance display",
     [](Walk& w, const std::string* v) { w.options.snapshotHUD = text(v); }},
    {"--snapshot-picker", "FOLDER", Group::runs, Check::text, nullptr, "pictures of the screen picker",
     [](Walk& w, const std::string* v) { w.options.snapshotPicker = text(v); }},
    {"--snapshot-panel", "FOLDER", Group::runs, Check::text, nullptr, "pictures of the fine-tuning panel, one a mode",
     [](Walk& w, const std::string* v) { w.options.snapshotPanel = text(v); }},
    {"--preview-picker", "SECONDS", Group::runs, Check::optionalReal, nullptr, "show the screen picker this long (4 s)",
     [](Walk& w, const std::string* v) {
         // Missing and unreadable values both give 4 seconds. Having this field set also makes
         // endsOnItsOwn() true.
         w.options.previewPicker = (v ? readReal(*v) : std::nullopt).value_or(4.0);
         w.options.background = true;
     }},
    {"--snapshot-sound", "FOLDER", Group::runs, Check::text, nullptr, "pictures of the sound panels",
     [](Walk& w, const std::string* v) { w.options.snapshotSound = text(v); }},
    {"--snapshot-stickers", "FOLDER", Group::runs, Check::text, nullptr, "pictures of the sticker card",
     [](Walk& w, const std::string* v) { w.options.snapshotStickers = text(v); }},
    {"--snapshot-record", "FOLDER", Group::runs, Check::text, nullptr, "pictures of the take cards",
     [](Walk& w, const std::string* v) { w.options.snapshotRecord = text(v); }},
    {"--snapshot-language", "FOLDER", Group::runs, Check::text, nullptr, "a picture of the take-music sample",
     [](Walk& w, const std::string* v) { w.options.snapshotLanguage = text(v); }},
    {"--snapshot-settings", "FOLDER", Group::runs, Check::text, nullptr, "pictures of the settings window",
     [](Walk& w, const std::string* v) { w.options.snapshotSettings = text(v); }},
    {"--snapshot-onboarding", "FOLDER", Group::runs, Check::text, nullptr, "pictures of the first-run tour",
     [](Walk& w, const std::string* v) { w.options.snapshotOnboarding = text(v); }},
    {"--open-setup", "", Group::runs, Check::flag, nullptr, "open the take setup at 2 s; the run ends at 12 s",
     [](Walk& w, const std::string*) { w.options.openSetup = true; }},
    {"--morph-loop", "", Group::runs, Check::flag, nullptr, "loop the bar's morph",
     [](Walk& w, const std::string*) { w.options.morphLoop = true; }},

    // ---- Sound benches
    {"--sound-bench", "", Group::benches, Check::flag, nullptr, "the sound analysis bench",
     [](Walk& w, const std::string*) { w.options.soundBench = true; }},
    {"--stems-bench", "", Group::benches, Check::flag, nullptr, "the stems bench on built-in tracks",
     [](Walk& w, const std::string*) { w.options.stemsBench = std::string(); }},
    {"--stems-bench-folder", "FOLDER", Group::benches, Check::text, nullptr, "the stems bench on a folder",
     [](Walk& w, const std::string* v) { w.options.stemsBench = text(v); }},
    {"--sound-bench-tracks", "FOLDER|FILE", Group::benches, Check::text, nullptr, "the track bench",
     [](Walk& w, const std::string* v) { w.options.soundBenchTracks = text(v); }},
    {"--sound-kit", "FOLDER", Group::benches, Check::text, nullptr, "write the reference sound kit",
     [](Walk& w, const std::string* v) { w.options.soundKit = text(v); }},
    {"--sound-kit-check", "FOLDER", Group::benches, Check::text, nullptr, "check the analysis on a sound kit",
     [](Walk& w, const std::string* v) { w.options.soundKitCheck = text(v); }},
    {"--sound-voice", "FILE", Group::benches, Check::text, nullptr, "voice finding on a sound file",
     [](Walk& w, const std::string* v) { w.options.soundVoice = text(v); }},
    {"--clap-bench", "FOLDER|FILE", Group::benches, Check::text, nullptr, "the clap bench",
     [](Walk& w, const std::string* v) { w.options.clapBench = text(v); }},

    // ---- Information
    {"--log", "", Group::information, Check::flag, nullptr, "print the log to standard output",
     [](Walk& w, const std::string*) { w.options.log = true; }},
    {"--help", "", Group::information, Check::flag, nullptr, "print this help and end", nothing},
    {"--version", "", Group::information, Check::flag, nullptr, "print the version and end", nothing},
};

// Exact and case-sensitive. The pointer leads into the constant table and stays good for the whole
// run; null means the argument is none of ours, not that it is wrong.
const Switch* findSwitch(std::string_view name) {
    for (const Switch& s : kSwitches)
        if (s.name == name) return &s;
    return nullptr;
}

// Qt reads its own switches from the same command line (with one dash or two); they are no
// mistakes. Our "--style" wins over Qt's.
bool qtSwitch(std::string_view argument, bool& takesValue) {
    // Names without dashes, split by whether the next argument belongs to them. A name in the
    // wrong list would make parse() swallow one of our switches or report Qt's value as unknown.
    static constexpr std::string_view withValue[] = {
        "platform",    "platformpluginpath", "platformtheme", "plugin",   "qwindowgeometry",
        "qwindowicon", "qwindowtitle",       "display",       "geometry", "title",
        "session",     "stylesheet",         "style"};
    static constexpr std::string_view flags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};
    // `takesValue` is left untouched on this path, so the caller sets it beforehand.
    if (!argument.starts_with("-")) return false;
    // Both dash forms end up as the bare name. "-style" with one dash is not in our table and so
    // counts as Qt's, with its value.
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    takesValue = std::find(std::begin(withValue), std::end(withValue), argument) != std::end(withValue);
    return takesValue || std::find(std::begin(flags), std::end(flags), argument) != std::end(flags);
}

// Letters to change, add or drop to turn one text into the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the usual distance table is enough. After round i, row[j] is the distance between
    // the first i letters of `a` and the first j of `b`. Letters are compared as bytes.
    std::vector<std::size_t> row(b.size() + 1);
    // From an empty text to j letters takes j additions; this is also the answer when `a` is
    // empty.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old value is saved before it is overwritten, because the next column needs it as
            // its diagonal.
            const std::size_t above = row[j];
            // The cheapest of dropping a letter of `a`, adding one of `b`, and changing one, which
            // is free when they are equal. Two swapped letters cost 2, so "--fsp" is 2 away from
            // "--fps".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The switch `argument` is most likely a misspelling of: at most two letters off.
const Switch* nearestSwitch(std::string_view argument) {
    const Switch* nearest = nullptr;
    // One more than the distance allowed, so that the strict comparison below admits 0 to 2 and
    // keeps the earlier row on a tie.
    std::size_t best = 3;
    for (const Switch& s : kSwitches) {
        const std::size_t d = editDistance(argument, s.name);
        if (d < best) {
            best = d;
            nearest = &s;
        }
    }
    return nearest;
}

// A word without a dash is called an argument but still gets a suggestion: "mute" is two added
// dashes from --mute. `meant` may be null, and the question is then left out.
std::string unknownArgument(std::string_view argument, const Switch* meant) {
    std::string line = argument.starts_with("-") ? "unknown switch " + std::string(argument)
                                                 : "unknown argument \"" + std::string(argument) + "\"";
    if (meant) line.append("; did you mean ").append(meant->name).append("?");
    return line + " (orvane --help lists every switch)";
}

// The value's warning, unless the rule checks it itself.
std::optional<std::string> checkValue(const Switch& s, const std::string& value) {
    // Looks at the form alone; ranges are for the rules, so "-5" passes as an integer. Cases that
    // break out of the switch share the general warning at the end.
    switch (s.check) {
        case Check::oneOf:
            if (contains(s.names(), value)) return std::nullopt;
            break;
        case Check::listOf: {
            const std::vector<std::string> names = s.names();
            // The warning names the first unknown piece, not the whole value. A list with no
            // pieces passes.
            for (const std::string_view piece : pieces(value, ','))
                if (!contains(names, piece)) return invalidValue(s.name, piece, expectation(s));
            return std::nullopt;
        }
        case Check::integer:
            if (readInteger(value)) return std::nullopt;
            break;
        case Check::real:
        case Check::optionalReal:
            if (readReal(value)) return std::nullopt;
            break;
        case Check::flag:
        case Check::text:
        case Check::custom:
            return std::nullopt;
    }
    return invalidValue(s.name, value, expectation(s));
}

// Characters on screen: UTF-8 continuation bytes take no column.
std::size_t columns(std::string_view text) {
    // Continuation bytes have 10 as their top two bits, which the mask 0xC0 picks out. "NAME,…" is
    // 8 bytes but 6 columns, since the ellipsis takes three bytes; counting bytes would put the
    // help texts out of line.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

constexpr std::size_t kHelpColumn = 36;
// Applied only where the accepted names are wrapped; a row's help text itself is not broken.
constexpr std::size_t kHelpWidth = 100;

// "  --name ARGUMENT", the help from the column on, then the names the switch accepts, carried
// on to further lines at the help's column when they do not fit.
std::string helpEntry(const Switch& s) {
    std::string left = "  ";
    // The short form has no row of its own, as parse() compares it directly, so it is shown here.
    if (s.name == "--help") left += "-h, ";
    left += s.name;
    const std::vector<std::string> names = s.names ? s.names() : std::vector<std::string>{};
    // Short lists read best in place of the argument.
    const bool inline_ = s.argument.empty() && !names.empty();
    if (inline_)
        left += " " + joined(names, "|");
    else if (!s.argument.empty())
        left.append(" ").append(s.argument);
    std::string line = left;
    // Fills up to the help's column: "  --fps N" is 9 columns wide and gets 27 blanks. A left part
    // over 34 columns gets two blanks and pushes its help text to the right; the subtraction would
    // wrap around for one wider than 36.
    line.append(columns(left) + 2 > kHelpColumn ? 2 : kHelpColumn - columns(left), ' ');
    line += s.help;
    if (inline_ || names.empty()) return line + "\n";
    // The argument's word in capitals names the list: "KIND[:BPM]" gives KIND.
    const std::size_t from = s.argument.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // For "off|on|ITEM,…" the capitals start at 7 and end at 11, giving ITEM. In an argument that
    // is capitals to its end, such as SKIN, this is npos, and substr() cuts the oversized length
    // to what is there.
    const std::size_t to = s.argument.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", from);
    line.append("; ").append(from == std::string_view::npos ? "one of" : s.argument.substr(from, to - from));
    line.append(s.check == Check::listOf ? ": any of" : ":");
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The comma is part of the word, so a break falls after it and no line starts with one.
        const std::string word = " " + names[i] + (i + 1 < names.size() ? "," : "");
        if (columns(line) + columns(word) > kHelpWidth) {
            text += line + "\n";
            line = std::string(kHelpColumn + 1, ' ');
            // The blank that parted the word from the one before is dropped at the start of a
            // line; the indent has one blank more to make up for it.
            line += word.substr(1);
        } else {
            line += word;
        }
    }
    return text + line + "\n";
}

}  // namespace

Options::Parsed Options::parse(std::span<const std::string> arguments, const Environment& environment) {
    Parsed parsed;
    // Refers into `parsed`, so what the rules write lands directly in the result.
    Walk walk{parsed.options, environment, parsed.warnings, parsed.logLines};
    // Argument 0 is the program's name. The index also moves inside the loop, wherever a switch
    // takes the argument after it.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Ends the walk at once: warnings gathered so far stay in the result and later arguments
        // are not read. It is seen only where a switch may stand; in "--camera --help" the second
        // word is the camera's name.
        if (argument == "-h" || argument == "--help") {
            parsed.exit = Exit{help(), 0};
            return parsed;
        }
        if (argument == "--version") {
            parsed.exit = Exit{version(), 0};
            return parsed;
        }
        // Our table is asked before Qt's names, which is how our --style comes first.
        const Switch* s = findSwitch(argument);
        if (s == nullptr) {
            bool qtValue = false;
            if (qtSwitch(argument, qtValue)) {
                // Steps over the value of Qt's switch, which would otherwise be reported as an
                // unknown argument. If there is none, the index passes the end and the loop stops.
                i += qtValue ? 1 : 0;
                continue;
            }
            // For "--camra Front" this finds --camera, which takes a value, so Front is skipped as
            // well. Without a near match the next argument is read in its own right, since nothing
            // tells whether it was a value.
            const Switch* meant = nearestSwitch(argument);
            parsed.warnings.push_back(unknownArgument(argument, meant));
            // The value of a misspelt switch is part of the same mistake.
            if (meant && argument.starts_with("-") && meant->takesValue() && i + 1 < arguments.size() &&
                !arguments[i + 1].starts_with("-"))
                ++i;
            continue;
        }
        if (!s->takesValue()) {
            s->rule(walk, nullptr);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            // `--signal` tells its own line.
            if (s->check != Check::optionalReal && s->name != "--signal")
                parsed.warnings.push_back(std::string(s->name) + ": missing value; " + expectation(*s));
            // The rule runs even without a value: that is where --record and the other
            // `optionalReal` switches fill in their default, and where others clear their field.
            s->rule(walk, nullptr);
            break;
        }
        // The next argument is taken as the value whatever it looks like, so "--count -5" reaches
        // the count's range check, and a forgotten value swallows the following switch.
        ++i;
        // A complaint does not stop the rule, and its line comes before those the rule adds.
        if (auto warning = checkValue(*s, arguments[i])) parsed.warnings.push_back(std::move(*warning));
        s->rule(walk, &arguments[i]);
    }
    return parsed;
}

// Without a microphone function, --sound-input can match no device by name; the rest parses as
// usual.
Options::Parsed Options::parse(std::span<const std::string> arguments) {
    return parse(arguments, Environment{});
}

Options::Environment Options::Environment::current(
    std::function<std::vector<MicrophoneInfo>()> microphones) {
    // The function is stored, not called: parsing asks for the microphones only if --sound-input
    // carries something other than "auto" or "system".
    return Environment{std::move(microphones)};
}

Options::Parsed Options::parse(int argc, const char* const* argv, const Environment& environment) {
    std::vector<std::string> arguments;
    // A null entry becomes an empty text, because building a string from null is undefined, and
    // the positions of the others stay the same.
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return parse(arguments, environment);
}

std::string Options::help() {
    std::string text(kUsage);
    text += "\n";
    // Starts without a value, which differs from each group, so the first row gets its title too.
    std::optional<Group> group;
    for (const Switch& s : kSwitches) {
        if (s.group != group) {
            group = s.group;
            text.append("\n").append(groupTitle(s.group)).append("\n");
        }
        text += helpEntry(s);
    }
    return text;
}

std::string Options::version() { return std::string(kAppName) + " " + std::string(appVersion()) + "\n"; }

// In the order of the table, with "-h" added before --help because it has no row. The views point
// at literals and stay good for the whole run.
std::vector<std::string_view> Options::switchNames() {
    std::vector<std::string_view> names;
    for (const Switch& s : kSwitches) {
        if (s.name == "--help") names.push_back("-h");
        names.push_back(s.name);
    }
    return names;
}

// For the folder options it is their presence that counts, not the text in them. A bare --record
// or --bench is included, as their rules fill in a length. A new switch whose run stops by itself
// has to be added here by hand.
bool Options::endsOnItsOwn() const {
    return benchSeconds || recordSeconds || snapshotLayers || calibrateLayers || fadeProbe || iconSheet ||
           lightCheck || micLevelCheck || snapshotBar || snapshotHUD || snapshotSettings ||
           snapshotLanguage || snapshotRecord || snapshotStickers || snapshotPicker || snapshotSound ||
           snapshotPanel || snapshotOnboarding || previewPicker || openSetup || morphLoop;
}

// Changes the options in place and returns one line for each kind of cut, or none. Call it once
// the whole command line is read: the limit follows windowKind, which a later --layers, --real or
// --skin may still change.
std::vector<std::string> Options::clampToLimits() {
    std::vector<std::string> lines;
    const std::int64_t mostWindows = Swarm::mostWindows(windowKind);
    // One text for both the count and the bench line. With a limit of 40 for real windows the
    // first reads: --count 900 clamped to 40, the most real windows the stress swarm makes at
    // once.
    std::string windowsLimit = std::to_string(mostWindows);
    windowsLimit += windowKind == WindowKind::real ? ", the most real" : ", the most layer";
    windowsLimit += " windows the stress swarm makes at once";
    // Only the upper end needs a look, as the rule for --count has already turned away negative
    // numbers.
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
    // By reference, so the stored counts themselves change. The rule for --bench-counts lets
    // negative numbers through, hence the lower bound: with a limit of 40, "-5,20,900" becomes 0,
    // 20 and 40.
    for (std::int64_t& n : benchCounts) {
        const std::int64_t within = std::clamp<std::int64_t>(n, 0, mostWindows);
        // Compared before `n` is overwritten; afterwards the two would be equal and the change
        // would go unnoticed.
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

}  // namespace orvane
