#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/collage_settings.h"

class QImage;

namespace orvane {

class SerialQueue;

// Turns the picture sets of the collage library folder into texture layers for the collage
// effect. A request never waits: it gets whatever sets are ready, while the folder is scanned
// (at most once every 2 s) and one set at a time is read and drawn on the loader's own queue.
// Layers are kept as bytes here; the effect uploads them on its GL thread.
class CollageImages {
public:
    static constexpr int kStillSide = 256;
    static constexpr int kFrameSide = 128;
    static constexpr int kSlots = 8;
    static constexpr std::size_t kFilesPerSet = 2000;
    static constexpr int kFramesPerSet = 2000;
    static constexpr double kClipRate = 15;
    static constexpr double kRescanInterval = 2.0;
    static constexpr const char* kBuiltIn = "built-in";

    using Fit = CollageSettings::Fit;

    struct Request {
        // Empty: the default folder; a leading "~" is the home folder.
        std::string folder;
        Fit fit = Fit::keep;
        std::vector<std::string> hidden;
    };

    // One picture's row in the table the tile shader reads: x = slot × 2 (+1 when animated),
    // y = first layer, z = frames, w = frames a second × 1000.
    using Entry = std::array<std::uint32_t, 4>;

    // Square RGBA layers, premultiplied, rows top down.
    struct Layers {
        int side = 0;
        std::vector<std::uint8_t> bytes;
        int count() const {
            return side > 0 ? static_cast<int>(bytes.size() / (static_cast<std::size_t>(side) * side * 4))
                            : 0;
        }
    };

    // One loaded set.
    struct Source {
        std::string id;
        std::uint64_t signature = 0;
        std::shared_ptr<const Layers> stills;  // at least one layer
        std::shared_ptr<const Layers> frames;  // at least one layer
        std::vector<Entry> entries;            // slot 0
    };

    // What the effect draws with: up to 8 sets in slot order and the joined table.
    struct Set {
        std::vector<std::shared_ptr<const Source>> sets;  // slot i holds sets[i]
        std::vector<Entry> table;
        std::string key;
    };

    // The process's loader (queue "orvane.collage.images").
    static CollageImages& shared();

    // `folder` replaces the default folder, `clock` the media clock and `budget` the memory
    // budget (all for tests).
    explicit CollageImages(std::filesystem::path defaultFolder = {}, std::function<double()> clock = {},
                           std::optional<std::int64_t> budget = {});
    ~CollageImages();
    CollageImages(const CollageImages&) = delete;
    CollageImages& operator=(const CollageImages&) = delete;

    // The sets to draw now, or none; queues a scan and a load when needed. Any thread.
    std::optional<Set> images(const Request& request);

    // Ids of the sets whose last load gave nothing, whatever their folder or fit.
    std::set<std::string> failedSources() const;
    // The id of the set being loaded, if any.
    std::optional<std::string> loadingSource() const;
    // The ids of the sets held now, in or out of view (tests).
    std::set<std::string> loadedSources() const;
    // Waits until every queued scan and load has run (tests and benchmarks).
    void drain();

    // The support folder's "Collage".
    static std::filesystem::path defaultFolder();
    // Texture bytes kept before sets out of view are dropped: 192 MiB on a weak machine,
    // else 768 MiB.
    static std::int64_t memoryBudget();
    // What a set of `stills` and `frames` layers counts against the budget: 4 bytes a pixel
    // and a third more for the mipmaps.
    static std::int64_t footprint(std::int64_t stills, std::int64_t frames);
    // The pictures (picture types, ".webm", ".tgs") of a folder tree whose set is not hidden,
    // hidden files left out, sorted by path. A folder that cannot be read gives none.
    static std::vector<std::filesystem::path> files(const std::filesystem::path& folder,
                                                    const std::set<std::string>& hidden);
    static bool isPicture(const std::filesystem::path& file);

    // The 79 built-in pictures (69 emoji on coloured or white squares, then 10 grey
    // mosaics) as 256 layers. Needs a GUI application for the emoji font. Gives up early,
    // with what it has drawn, once `stopped` says so.
    static Layers builtIn(const std::function<bool()>& stopped = {});
    // A picture drawn into a side × side square by `fit`; none when it has no size.
    static std::optional<std::vector<std::uint8_t>> slice(const QImage& image, Fit fit, int side);
    // The frame limit of each of `clips` animated pictures in one set.
    static int frameLimit(std::size_t clips);
    // A set's signature over its files' paths, sizes and modification times.
    static std::uint64_t signature(const std::vector<std::filesystem::path>& files);

private:
    struct Key {
        std::string root;
        std::string id;
        Fit fit = Fit::keep;
        auto operator<=>(const Key&) const = default;
    };
    struct Inventory {
        std::string root;
        std::map<std::string, std::vector<std::filesystem::path>> files;
        std::map<std::string, std::uint64_t> signatures;
    };
    struct State {
        std::map<Key, std::shared_ptr<const Source>> sources;
        std::optional<Key> loading;
        std::optional<Inventory> inventory;
        bool scanning = false;
        double lastScan = -1e300;
        std::map<Key, std::uint64_t> settling;
        std::set<Key> stale;
        std::map<Key, std::uint64_t> failed;
        std::map<Key, double> lastUsed;
        std::set<Key> visible;
        // Sets the budget dropped: loaded again only once they come into view.
        std::set<Key> evicted;
        std::optional<Set> composed;
    };

    void look(const std::string& root);
    // None when the set gives no picture, or `stopped` said so between pictures.
    static std::shared_ptr<const Source> load(const Key& key, const std::vector<std::filesystem::path>& files,
                                              const std::function<bool()>& stopped);
    void finish(const Key& key, const std::vector<std::filesystem::path>& files,
                std::shared_ptr<const Source> source);
    void trim(State& state) const;
    static std::string rootOf(const std::string& folder);

    std::filesystem::path defaultFolder_;
    std::function<double()> clock_;
    std::int64_t budget_;
    mutable std::mutex lock_;
    State state_;
    // Last: it stops before the state goes. Quitting closes it with the other painting
    // queues, so no load starts once the quit began and a running one ends at its next picture.
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace orvane
