#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_fwd.h"
#include "core/base/result.h"
#include "core/sound/instrument.h"

namespace orvane {

// One track of a stems folder.
struct Stem {
    std::string file;  // relative to the stems folder, "/" between levels
    InstrumentRole role = InstrumentRole::silent;
    double gain = 1.0;

    // Without a role, the one the file's name suggests.
    explicit Stem(std::string file, std::optional<InstrumentRole> role = std::nullopt, double gain = 1.0);

    const std::string& id() const { return file; }
    // The last path component without its extension: what panels show.
    std::string name() const;

    bool operator==(const Stem&) const = default;
};

// Orders file names as the file browser does: case-insensitive, runs of digits compared by
// their numeric value ("track 2" before "track 10"). Negative, zero or positive.
int compareFileNames(std::string_view a, std::string_view b);

// The stems of one folder, with the roles and gains remembered in its stems file.
struct StemSet {
    std::vector<Stem> stems;

    StemSet() = default;
    explicit StemSet(std::vector<Stem> stems) : stems(std::move(stems)) {}

    // The stems file inside the stems folder.
    static constexpr std::string_view fileName = "orvane-stems.json";
    // Audio file extensions taken into account, lower case.
    static const std::set<std::string, std::less<>>& extensions();
    // Finished mixes of the whole song ("Full Mix.wav", "master.wav") are not stems.
    static bool isFinishedMix(std::string_view name);

    // One entry of a folder listing.
    struct Entry {
        std::string name;
        bool isFolder = false;
    };
    // Lists the folder at a path relative to the stems folder ("" for the folder itself),
    // entries in the file system's order; none when the folder cannot be listed. The
    // application supplies it, so this model never touches the file system itself.
    using ListFolder = std::function<std::optional<std::vector<Entry>>(const std::string& relative)>;

    // The audio files under the stems folder as relative paths, in listing order, walking
    // at most `depth` levels of subfolders (callers pass 4). Hidden entries and finished
    // mixes are left out; an unlistable folder contributes nothing.
    static std::vector<std::string> audioFiles(const ListFolder& list, int depth);

    // The audio files among `files`, in file-browser order, each with its saved role and
    // gain when `saved` names it, else its standard role and gain 1. Saved entries for
    // files no longer present are dropped.
    static StemSet bind(std::span<const std::string> files, const std::optional<StemSet>& saved);

    // The role of the first stem with that file.
    std::optional<InstrumentRole> role(std::string_view file) const;
    // Sets the role of the first stem with that file; nothing when there is none.
    void set(InstrumentRole role, std::string_view file);

    // The stems file: pretty-printed UTF-8 JSON, keys sorted. Fails only for file names
    // that are not valid UTF-8.
    Result<std::string, JsonError> encoded() const;
    // Every key of every track is required; a missing key, a wrong type or an unknown role
    // makes the whole file unreadable.
    static Result<StemSet, JsonError> decode(std::string_view bytes);

    bool operator==(const StemSet&) const = default;
};

}  // namespace orvane
