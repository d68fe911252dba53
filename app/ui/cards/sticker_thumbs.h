#pragma once

#include <QImage>
#include <QObject>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/collage/collage_library.h"

namespace orvane {

// The preview piles of the sticker picker's cards: up to four pictures of a set, decoded on the
// background pool and published on the main thread. A pile is loaded once per key ("id|count")
// and run; a set whose count changes gets a new key and a new load. Main thread only, apart from
// the static loaders.
class StickerThumbs : public QObject {
    Q_OBJECT

public:
    using Pile = std::vector<QImage>;

    // Longest side of a still's thumbnail, in pixels.
    static constexpr int kThumbPixels = 192;
    static constexpr std::size_t kPileSize = 4;

    explicit StickerThumbs(std::filesystem::path root, QObject* parent = nullptr);
    // The library folder's cache, made on first use and kept for the run.
    static StickerThumbs& shared();

    static std::string key(const CollageLibrary::Source& source);

    // The pile cached for `source`, empty until it is loaded; the first call for a key starts
    // its load.
    const Pile& pile(const CollageLibrary::Source& source);
    bool loaded(const CollageLibrary::Source& source) const { return piles_.count(key(source)) > 0; }
    // Loads started, for the benchmark and tests.
    std::size_t askedCount() const { return asked_.size(); }

    // Indices of the files a pile of `n` shows: up to four spread evenly from the start.
    static std::vector<std::size_t> chosen(std::size_t n);
    // The files a set's pile chooses from, sorted by path: for the loose set the pictures lying
    // directly in `root`, for any other the set's folder tree.
    static std::vector<std::filesystem::path> candidates(const std::string& id,
                                                         const std::filesystem::path& root);
    // The pile of a set. Never on the main thread: animated stickers are drawn while it waits.
    static Pile load(const std::string& id, const std::filesystem::path& root);
    // A still's thumbnail, upright, longer side at most 192 pixels; null when it cannot be read.
    static QImage thumbnail(const std::filesystem::path& file);

signals:
    // A pile arrived.
    void pilesChanged();

private:
    std::filesystem::path root_;
    std::map<std::string, Pile> piles_;
    std::set<std::string> asked_;
};

}  // namespace orvane
