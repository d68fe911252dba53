/*
 * Builds and stores the list of stems, the separate audio tracks of a song, each with a role and a
 * gain. A folder walk collects candidate paths, binding sorts them naturally and carries over
 * roles and gains from a saved set, and the JSON functions write and read that set. File paths are
 * the key throughout, compared exactly, so a renamed file counts as new.
 */
#include "core/sound/stem_set.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "core/base/json.h"
#include "core/base/unicode.h"

namespace orvane {

namespace {

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The dot that starts the extension of a file name, if any; a leading dot (".hidden") or a
// trailing one starts none.
std::string_view::size_type extensionDot(std::string_view name) {
    // Only the last dot counts: "a.b.wav" has the extension "wav".
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
    return dot;
}

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through untouched and the
// locale plays no part.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string lowerExtension(std::string_view path) {
    const std::string_view name = lastComponent(path);
    const auto dot = extensionDot(name);
    return dot == std::string_view::npos ? std::string() : asciiLower(name.substr(dot + 1));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Without a given role, one is derived from the file name. The body reads the member, since the
// parameter has already been moved from.
Stem::Stem(std::string file_, std::optional<InstrumentRole> role_, double gain_)
    : file(std::move(file_)), gain(gain_) {
    role = role_ ? *role_ : standardRoleForFileName(file);
}

// Drops folders and extension: "drums/Kick 1.wav" gives "Kick 1".
std::string Stem::name() const {
    const std::string_view last = lastComponent(file);
    const auto dot = extensionDot(last);
    return std::string(dot == std::string_view::npos ? last : last.substr(0, dot));
}

// Natural order without regard to case, returning -1, 0 or 1: "Tom 2" comes before "tom 10",
// because 2 is less than 10 although the character '2' is greater than '1'.
int compareFileNames(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare digit runs by value: skip leading zeros, then the longer run is larger,
            // then the first differing digit decides.
            size_t ie = i;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            size_t je = j;
            while (je < b.size() && isDigit(b[je])) ++je;
            // Stops at the last digit, so "000" is compared as "0" and not as an empty run.
            size_t is = i;
            while (is + 1 < ie && a[is] == '0') ++is;
            size_t js = j;
            while (js + 1 < je && b[js] == '0') ++js;
            // Comparing lengths and then digits avoids converting to an integer, so a run of any
            // length cannot overflow.
            if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
            const int c = a.substr(is, ie - is).compare(b.substr(js, je - js));
            if (c != 0) return c < 0 ? -1 : 1;
            // Equal values move on whatever their zeros, so "01.wav" and "1.wav" compare as equal
            // although the names differ.
            i = ie;
            j = je;
            continue;
        }
        // Each call also advances its index past the character it read, which is what moves the
        // loop forward.
        const char32_t ca = toLower(nextCodePoint(a, i));
        const char32_t cb = toLower(nextCodePoint(b, j));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // One name is the beginning of the other here, and the shorter one sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

const std::set<std::string, std::less<>>& StemSet::extensions() {
    // Entries are lower case and without the dot, matching what lowerExtension returns; the
    // transparent comparator allows lookups by string view.
    static const std::set<std::string, std::less<>> kExtensions = {"wav", "aif", "aiff", "caf",
                                                                   "m4a", "mp3", "flac"};
    return kExtensions;
}

bool StemSet::isFinishedMix(std::string_view name) {
    // Must stay in lower case, because the name is lowered before the search. A match anywhere
    // counts, so "Song FULL MIX v2.wav" is a finished mix.
    static constexpr std::array<std::string_view, 5> kMixes = {"reference mix", "ruff mix", "rough mix",
                                                               "full mix", "master"};
    const std::string lower = asciiLower(name);
    return std::any_of(kMixes.begin(), kMixes.end(),
                       [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

namespace {

// Adds the audio files below one folder, going into subfolders. The finished-mix test applies to
// file names only, so a folder named "Master" is still entered.
void walk(const StemSet::ListFolder& list, const std::string& prefix, int level, int depth,
          std::vector<std::string>& files) {
    // A depth of 0 reads just the top folder, 1 also its direct subfolders; the limit also ends
    // the recursion if folders lead back to themselves.
    if (level > depth) return;
    // A folder that cannot be listed is skipped, and its siblings are still read.
    const auto entries = list(prefix);
    if (!entries) return;
    for (const StemSet::Entry& e : *entries) {
        if (e.name.empty() || e.name[0] == '.') continue;
        // Paths are relative to the top folder and have no leading slash; these strings later
        // serve as the keys of the stems.
        const std::string relative = prefix.empty() ? e.name : prefix + "/" + e.name;
        if (e.isFolder)
            walk(list, relative, level + 1, depth, files);
        else if (StemSet::extensions().contains(lowerExtension(e.name)) && !StemSet::isFinishedMix(e.name))
            files.push_back(relative);
    }
}

}  // namespace

std::vector<std::string> StemSet::audioFiles(const ListFolder& list, int depth) {
    std::vector<std::string> files;
    if (list) walk(list, "", 0, depth, files);
    return files;
}

// The given files decide what the set holds: saved stems whose file is gone are dropped, known
// ones keep role and gain, and new ones get a role from their name and a gain of 1. Finished mixes
// are not filtered here, only by the folder walk.
StemSet StemSet::bind(std::span<const std::string> files, const std::optional<StemSet>& saved) {
    std::vector<std::string> audio;
    for (const std::string& f : files)
        if (extensions().contains(lowerExtension(f))) audio.push_back(f);
    // Stable, because different names can compare as equal; those keep the order in which they
    // were given.
    std::stable_sort(audio.begin(), audio.end(),
                     [](const std::string& a, const std::string& b) { return compareFileNames(a, b) < 0; });

    // A file named twice in the saved set: the first entry wins.
    std::map<std::string_view, const Stem*> known;
    // Keys and pointers refer into the saved set, which stays unchanged until this function
    // returns.
    if (saved)
        for (const Stem& s : saved->stems) known.emplace(s.file, &s);

    StemSet set;
    set.stems.reserve(audio.size());
    // Not const, so that a new file's name can be moved into its stem; the lookup comes first,
    // while the string is still intact.
    for (std::string& f : audio) {
        const auto it = known.find(f);
        if (it != known.end())
            set.stems.push_back(*it->second);
        else
            set.stems.emplace_back(std::move(f), std::nullopt, 1.0);
    }
    return set;
}

std::optional<InstrumentRole> StemSet::role(std::string_view file) const {
    for (const Stem& s : stems)
        if (s.file == file) return s.role;
    return std::nullopt;
}

// Changes the first stem with exactly this path; an unknown file leaves the set as it was.
void StemSet::set(InstrumentRole role, std::string_view file) {
    for (Stem& s : stems)
        if (s.file == file) {
            s.role = role;
            return;
        }
}

Result<std::string, JsonError> StemSet::encoded() const {
    Json list = Json::array();
    for (const Stem& s : stems)
        list.push_back(Json{{"file", s.file}, {"gain", s.gain}, {"role", std::string(toString(s.role))}});
    const Json root = {{"stems", std::move(list)}};
    // Dumping throws when a string is not valid UTF-8, which a file name may be; the exception
    // becomes an error result.
    try {
        return root.dump(2);
    } catch (const Json::exception& e) {
        return fail(JsonError{"$", e.what()});
    }
}

// Stops at the first problem and returns its path, such as "$.stems[2]" for the third entry, so a
// partly read set never gets out. Stems keep their stored order.
Result<StemSet, JsonError> StemSet::decode(std::string_view bytes) {
    auto parsed = parseJson(bytes);
    if (!parsed) return fail(parsed.error());
    const Json& root = *parsed;
    if (!root.is_object()) return fail(JsonError{"$", "expected an object"});
    const auto it = root.find("stems");
    if (it == root.end()) return fail(JsonError{"$.stems", "missing"});
    if (!it->is_array()) return fail(JsonError{"$.stems", "expected an array"});

    StemSet set;
    for (size_t k = 0; k < it->size(); ++k) {
        const Json& item = (*it)[k];
        const std::string path = "$.stems[" + std::to_string(k) + "]";
        if (!item.is_object()) return fail(JsonError{path, "expected an object"});
        JsonReader r(item, path);
        std::string file;
        InstrumentRole role = InstrumentRole::silent;
        double gain = 1.0;
        r.get("file", file);
        // Gives no role for a value that is not a string or names no known role.
        r.get("role", role, [](const Json& v) -> std::optional<InstrumentRole> {
            const auto s = jsonString(v);
            return s ? parseChoice<InstrumentRole>(*s) : std::nullopt;
        });
        r.get("gain", gain);
        if (!r.ok()) return fail(*r.error());
        // The role is passed explicitly, which keeps the constructor from deriving one from the
        // file name and overriding the stored choice.
        set.stems.emplace_back(std::move(file), role, gain);
    }
    return set;
}

}  // namespace orvane
