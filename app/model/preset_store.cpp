/*
 * Manages the named looks: built-in ones composed in code and user ones read from JSON files in a
 * folder. reload rebuilds the list from both; save and remove change the folder and then call it.
 * choose puts a preset's look into the model, but first has keep make sure that the present look
 * is not lost. The selection is held as a name and resolved only in selected, so it may name a
 * preset that is no longer there. The setters compare before they emit, so a signal means a real
 * change.
 */
#include "app/model/preset_store.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "app/model/app_model.h"
#include "app/model/look_store.h"
#include "core/base/json.h"
#include "core/base/numeric.h"
#include "core/base/text.h"
#include "core/sound/stem_set.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/regular_file.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSelectedKey = "selectedPreset";
// Written into each saved file. read takes a file without a usable version as 1 and passes the
// number to LookStore with the settings.
constexpr int kFormatVersion = 2;
// Preset files are a few kilobytes; anything this large is not one.
constexpr std::size_t kMaxFileBytes = 16u << 20;

// An empty LogLine is a valid choice and means the process log.
void logTo(const PresetStore::LogLine& log, std::string_view line) {
    if (log)
        log(line);
    else
        Log::print(line);
}

// The built-in "Instagram оригинал": large areas split, small windows grown to a strip.
MotionSettings instagramLook() {
    // Base of the dense, lively and all four sound looks too, so a change here reaches them as
    // well.
    MotionSettings m;
    m.splitLarge = true;
    m.maxWindowSize = 0.2;
    m.motionRespawn = 0.14;
    m.maxWindows = 50;
    m.minimumSize = 6;
    m.maxFaceSize = 0.4;
    m.minWindowWidth = 110;
    m.minWindowHeight = 20;
    m.stretch = 1.0;
    return m;
}

MotionSettings livelyLook() {
    MotionSettings m = instagramLook();
    m.parts = {"eye", "brow", "mouth"};
    m.lively = 0.7;
    return m;
}

// The lively look reacting to instrument roles.
MotionSettings rolesLook() {
    MotionSettings m = livelyLook();
    m.sound.triggers = {"roles"};
    return m;
}

std::vector<Preset> makeBuiltIns() {
    std::vector<Preset> list;
    auto add = [&](std::string name, MotionSettings look) {
        list.push_back(Preset{std::move(name), std::move(look), true, std::nullopt});
    };

    add("Instagram оригинал", instagramLook());

    MotionSettings dense = instagramLook();
    dense.faceRespawn = 0.055;
    dense.faceTrail = 9;
    // Half the interval with a longer trail keeps a motion window's life close to the base look's:
    // 0.07 * 7 + 0.02 = 0.51 seconds against 0.14 * 4 + 0.02 = 0.58.
    dense.motionRespawn = 0.07;
    dense.motionTrail = 7;
    dense.maxWindows = 80;
    add("Instagram оригинал · плотный", dense);

    add("Instagram+ · живой", livelyLook());
    add("Стандартный", MotionSettings());

    MotionSettings squares;
    squares.titleBar = false;
    squares.shadows = false;
    add("Чистые квадраты", squares);

    MotionSettings chaos;
    chaos.sensitivity = 85;
    chaos.merge = 0;
    chaos.motionTrail = 10;
    // A motion window here lives 0.15 * 10 + 0.02 = 1.52 seconds, so this limit raises the allowed
    // births to 400 / 1.52, about 263 a second, above the floor of 150.
    chaos.maxWindows = 400;
    chaos.fade = 0.4;
    add("Хаос", chaos);

    MotionSettings calm;
    // The detector's threshold becomes 80 - 0.75 * 60 = 35, against 23.75 before conversion at the
    // default 75, so weaker changes no longer count as motion.
    calm.sensitivity = 60;
    calm.minimumSize = 30;
    calm.motionTrail = 3;
    calm.fade = 0.4;
    add("Спокойный", calm);

    MotionSettings head = rolesLook();
    // All instruments are silenced first, so only the ones given a role below take part. The
    // effects map is then replaced as a whole, which leaves entries for voice and hit alone.
    for (Instrument i : kAllInstruments) head.sound.roles.roles[i] = InstrumentRole::silent;
    for (Instrument i : {Instrument::voice, Instrument::singing, Instrument::shout, Instrument::laughter,
                         Instrument::whistling})
        head.sound.roles.roles[i] = InstrumentRole::voice;
    head.sound.roles.roles[Instrument::clapping] = InstrumentRole::hit;
    head.sound.roles.effects = {{InstrumentRole::voice, "nightVision"}, {InstrumentRole::hit, "dither"}};
    add("Звук · Говорящая голова", head);

    MotionSettings club = rolesLook();
    club.sound.rate = 120;
    club.sound.burst = 16;
    club.sound.roles.roles[Instrument::synth] = InstrumentRole::sparkle;
    add("Звук · Клуб", club);

    MotionSettings band = rolesLook();
    band.sound.roles.roles[Instrument::guitar] = InstrumentRole::sparkle;
    band.sound.roles.roles[Instrument::keys] = InstrumentRole::sparkle;
    // Single entries are assigned here, so the other roles keep their default effects, unlike in
    // the looks that replace the whole map.
    band.sound.roles.effects[InstrumentRole::voice] = "nightVision";
    band.sound.roles.effects[InstrumentRole::sparkle] = "slice";
    add("Звук · Группа", band);

    MotionSettings trap = rolesLook();
    trap.sound.burst = 14;
    trap.sound.roles.roles[Instrument::synth] = InstrumentRole::bass;
    trap.sound.roles.effects = {{InstrumentRole::hit, "dither"},
                                {InstrumentRole::bass, "crt"},
                                {InstrumentRole::voice, "slice"},
                                {InstrumentRole::sparkle, "datamosh"}};
    add("Звук · Трэп", trap);

    return list;
}

// The pointer leads into the static built-in list, which is never rebuilt, so it stays valid
// across reload. Null means that no built-in look has this exact name.
const Preset* builtInNamed(std::string_view name) {
    for (const Preset& p : PresetStore::builtIns())
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace

PresetStore::PresetStore(fs::path folder, std::shared_ptr<UserDefaults> defaults, LogLine log,
                         QObject* parent)
    : QObject(parent), folder_(std::move(folder)), defaults_(std::move(defaults)), log_(std::move(log)) {
    std::optional<std::string> stored = defaults_->getString(kSelectedKey);
    setSelectedName(stored);
    // The standard preset's name in older builds.
    if (stored == "Как на видео") setSelectedName(std::string("Стандартный"));
    // The filter limits the cleanup to leftovers of preset files; temporaries meant for other
    // targets stay in the folder.
    if (const int n = removeStaleTemporaryFiles(
            folder_, [](std::string_view target) { return target.ends_with(".json"); }))
        logLine("presets: removed " + std::to_string(n) + " temporary file(s) left by an interrupted save");
    reload();
}

PresetStore::PresetStore(fs::path folder, QObject* parent)
    : PresetStore(std::move(folder), UserDefaults::standard(), {}, parent) {}

fs::path PresetStore::defaultFolder() { return Paths::shared().supportFolder() / "Presets"; }

const std::vector<Preset>& PresetStore::builtIns() {
    static const std::vector<Preset> list = makeBuiltIns();
    return list;
}

// Replaces the characters that cannot stand in a file name on common systems: "AC/DC: live"
// becomes "AC-DC- live". Different names can share a stem, so save pairs this with freeFile and
// keeps the real name inside the document.
std::string PresetStore::fileStem(std::string_view name) {
    std::string stem(name);
    std::replace(stem.begin(), stem.end(), '/', '-');
    std::replace(stem.begin(), stem.end(), ':', '-');
    return stem;
}

void PresetStore::logLine(std::string_view line) const { logTo(log_, line); }

void PresetStore::setPersists(bool persists) {
    if (persists == persists_) return;
    persists_ = persists;
    emit persistsChanged();
}

void PresetStore::setTemporary(std::optional<Preset> preset) {
    if (preset == temporary_) return;
    temporary_ = std::move(preset);
    emit temporaryChanged();
}

void PresetStore::setSelectedName(std::optional<std::string> name) {
    // Storing comes before the comparison on purpose of order: a name chosen while persistence was
    // off is still written when the same name is set again later. No name removes the key.
    if (persists_) {
        if (name)
            defaults_->set(kSelectedKey, *name);
        else
            defaults_->remove(kSelectedKey);
    }
    if (name == selectedName_) return;
    selectedName_ = std::move(name);
    emit selectedNameChanged();
}

void PresetStore::setError(std::optional<std::string> error) {
    if (error == error_) return;
    error_ = std::move(error);
    emit errorChanged();
}

void PresetStore::setPresets(std::vector<Preset> presets) {
    if (presets == presets_) return;
    presets_ = std::move(presets);
    emit presetsChanged();
}

std::optional<Preset> PresetStore::selected() const {
    if (!selectedName_) return std::nullopt;
    // The temporary preset goes before a listed one of the same name.
    if (temporary_ && temporary_->name == *selectedName_) return temporary_;
    for (const Preset& p : presets_)
        if (p.name == *selectedName_) return p;
    return std::nullopt;
}

// Turns one file into a user preset. Anything wrong with it is logged and gives no value, so one
// bad file costs reload only that preset.
std::optional<Preset> PresetStore::read(const fs::path& file, const LogLine& log) {
    const std::string fileName = file.filename().string();
    auto unreadable = [&] {
        logTo(log, "preset " + fileName + " unreadable, skipped");
        return std::nullopt;
    };
    // A FIFO or device under a preset's name is never opened in a way that waits.
    const RegularFileRead content = readRegularFile(file, kMaxFileBytes);
    if (content.state != RegularFileRead::State::read) return unreadable();
    auto parsed = parseJson(content.bytes);
    if (!parsed || !parsed->is_object() || parsed->empty()) return unreadable();
    const Json& doc = *parsed;
    auto settings = doc.find("settings");
    if (settings == doc.end() || !settings->is_object()) return unreadable();

    // The file name is just the fallback. A name inside the document wins, so a file renamed by
    // hand keeps its preset's name.
    std::string name = file.stem().string();
    if (auto n = doc.find("name"); n != doc.end() && n->is_string()) name = n->get<std::string>();
    std::int64_t version = 1;
    if (auto v = doc.find("formatVersion"); v != doc.end()) version = jsonInt64(*v).value_or(1);

    auto look = LookStore::decode(*settings, version);
    if (!look) {
        logTo(log, "preset " + fileName + " unreadable, skipped: " + look.error().describe());
        return std::nullopt;
    }
    return Preset{std::move(name), std::move(look).value(), false, file};
}

void PresetStore::reload() {
    std::vector<Preset> users;
    std::error_code ec;
    // An error while opening or advancing ends the loop with what was read so far; a folder that
    // does not exist yet simply gives no user presets.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".json") continue;
        if (auto p = read(path, log_)) users.push_back(std::move(*p));
    }
    std::stable_sort(users.begin(), users.end(),
                     [](const Preset& a, const Preset& b) { return compareFileNames(a.name, b.name) < 0; });

    std::vector<Preset> list = builtIns();
    std::set<std::string, std::less<>> taken;
    // Built-in names are claimed first, so a user file cannot replace a built-in look. Among user
    // files of one name the first in sorted order stays, and the stable sort leaves equals in the
    // order the folder listed them.
    for (const Preset& p : list) taken.insert(p.name);
    for (Preset& p : users) {
        if (!taken.insert(p.name).second) {
            logLine("preset " + p.file->filename().string() + ": name taken, skipped");
            continue;
        }
        list.push_back(std::move(p));
    }
    setPresets(std::move(list));
}

// Finds a file name not yet in use: with "look.json" and "look 2.json" present it returns "look
// 3.json".
fs::path PresetStore::freeFile(const std::string& stem) const {
    // A check that cannot be answered counts as free: the write then fails with the reason.
    std::error_code ec;
    fs::path candidate = folder_ / (stem + ".json");
    for (std::uint64_t n = 2; fs::exists(candidate, ec); ++n)
        candidate = folder_ / (stem + " " + std::to_string(n) + ".json");
    return candidate;
}

// Writes the look under the trimmed name and selects it. Each failure sets the error text and
// returns false before the selection is touched.
bool PresetStore::save(const MotionSettings& look, std::string_view name) {
    const std::string trimmed(trimWhitespace(name));
    if (trimmed.empty() || builtInNamed(trimmed)) {
        setError(std::string(builtInMessage));
        return false;
    }
    auto failed = [&](const std::string& why) {
        setError("Не удалось сохранить: " + why);
        return false;
    };

    Json doc = Json::object();
    doc["formatVersion"] = kFormatVersion;
    doc["name"] = trimmed;
    Json settings = look.encode();
    doc["settings"] = settings.is_object() ? std::move(settings) : Json::object();
    // Serialized before the folder is created or a file is chosen, so text that JSON cannot carry
    // leaves the disk as it was.
    auto text = serializeJson(doc, 2);
    if (!text) return failed("недопустимый текст в названии или настройках");

    // A listed preset of this name is overwritten in the file it came from, even if that file is
    // called something else. Built-in looks, which have no file, were turned away above.
    std::optional<fs::path> target;
    for (const Preset& p : presets_)
        if (p.name == trimmed) {
            target = p.file;
            break;
        }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return failed(ec.message());
    // A new name never takes over an existing file, which may belong to another preset with the
    // same stem.
    if (!target) target = freeFile(fileStem(trimmed));

    auto written = writeFileAtomically(*target, *text + "\n");
    if (!written) return failed(written.error());

    setError(std::nullopt);
    // The list is rebuilt before the name is selected, so a slot answering the selection change
    // already finds the preset.
    reload();
    setSelectedName(trimmed);
    return true;
}

// Makes sure the given look exists in some preset. Equal settings under any name are enough;
// otherwise it is saved as keptName, replacing what a user preset of that name held.
bool PresetStore::keep(const MotionSettings& look) {
    // A run that must not persist leaves the preset folder alone.
    if (!persists_) return true;
    for (const Preset& p : presets_)
        if (p.settings == look) return true;
    // save selects what it wrote, so the earlier selection is put back afterwards, also when
    // saving failed.
    std::optional<std::string> remembered = selectedName_;
    const bool saved = save(look, keptName);
    setSelectedName(std::move(remembered));
    return saved;
}

bool PresetStore::choose(std::string_view name, AppModel& model) {
    // A copy, because keep may reload and so replace the list. It also still holds the wanted
    // settings when the chosen preset is the very one that keep overwrites.
    std::optional<Preset> preset;
    for (const Preset& p : presets_)
        if (p.name == name) {
            preset = p;
            break;
        }
    if (!preset && temporary_ && temporary_->name == name) preset = temporary_;
    if (!preset) return false;
    // The look on screen is replaced only once it is safe in a preset.
    if (!keep(model.motion())) return false;
    setSelectedName(std::string(name));
    model.setMotion(preset->settings);
    return true;
}

bool PresetStore::remove(std::string_view name) {
    const Preset* found = nullptr;
    for (const Preset& p : presets_)
        if (p.name == name) {
            found = &p;
            break;
        }
    if (!found || found->builtIn || !found->file) return false;
    std::error_code ec;
    // A file that is already gone is not an error for fs::remove, so its preset just leaves the
    // list on reload.
    fs::remove(*found->file, ec);
    if (ec) {
        setError("Не удалось удалить: " + ec.message());
        return false;
    }
    // The found pointer leads into the list that reload replaces, so nothing may use it after that
    // call.
    if (selectedName_ == name) setSelectedName(std::nullopt);
    reload();
    return true;
}

void PresetStore::openFolder() {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // Only whether the folder is there now counts; the result of creating it is overwritten by
    // this check.
    if (!fs::is_directory(folder_, ec)) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder_.string())));
}

// Tries a built-in name, then a path if the argument ends in ".json", then a file in the folder.
// The last step goes by file name, not by the name inside: "a:b" looks for "a-b.json", and a
// preset that freeFile put into "a-b 2.json" is not found by its name.
std::optional<Preset> PresetStore::find(std::string_view argument, const fs::path& folder,
                                        const LogLine& log) {
    if (const Preset* p = builtInNamed(argument)) return *p;
    if (argument.ends_with(".json"))
        if (auto p = read(fs::path(std::string(argument)), log)) return p;
    return read(folder / (fileStem(argument) + ".json"), log);
}

std::optional<Preset> PresetStore::find(std::string_view argument) { return find(argument, defaultFolder()); }

}  // namespace orvane
