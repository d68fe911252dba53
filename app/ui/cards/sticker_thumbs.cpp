/*
 * Builds the small preview images of a sticker set and caches them by set id and picture count. A
 * request for a pile answers at once from the cache; the first one for a key also sends listing,
 * picking and decoding to a background thread. The result is stored under the same key before the
 * signal goes out. Requests and stores share the cache and the asked keys without a lock, so both
 * belong on the main thread, while the static loaders touch no member.
 */
#include "app/ui/cards/sticker_thumbs.h"

#include <QImageReader>
#include <QPointer>
#include <algorithm>
#include <system_error>

#include "app/collage/collage_images.h"
#include "app/collage/sticker_frames.h"
#include "app/model/collage_sources.h"
#include "platform/defaults/regular_file.h"
#include "platform/dispatch/background_pool.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    // The cast to unsigned char matters: std::tolower is undefined for the negative values that
    // bytes of a non-ASCII name can have.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool isClip(const fs::path& file) {
    const std::string ext = lowerExtension(file);
    return ext == ".webm" || ext == ".tgs";
}

}  // namespace

StickerThumbs::StickerThumbs(fs::path root, QObject* parent) : QObject(parent), root_(std::move(root)) {}

StickerThumbs& StickerThumbs::shared() {
    static StickerThumbs* const made = new StickerThumbs(CollageImages::defaultFolder());
    return *made;
}

std::string StickerThumbs::key(const CollageLibrary::Source& source) {
    return source.id + "|" + std::to_string(source.pictures);
}

const StickerThumbs::Pile& StickerThumbs::pile(const CollageLibrary::Source& source) {
    static const Pile none;
    const std::string k = key(source);
    if (asked_.insert(k).second) {
        // Marked before the load starts, so a second card asking in the same pass starts nothing.
        QPointer<StickerThumbs> self(this);
        // The id and root are copied into the task, so the load does not depend on this object or
        // on the caller's source staying alive.
        inBackground<Pile>([id = source.id, root = root_] { return load(id, root); },
                           [self, k](Pile loaded) {
                               if (!self) return;
                               // An empty pile is stored too. Its key stays asked, so a set that
                               // gave no pictures is not loaded again until its count changes.
                               self->piles_[k] = std::move(loaded);
                               emit self->pilesChanged();
                           });
    }
    const auto it = piles_.find(k);
    return it == piles_.end() ? none : it->second;
}

std::vector<std::size_t> StickerThumbs::chosen(std::size_t n) {
    const std::size_t c = std::min(n, kPileSize);
    std::vector<std::size_t> out;
    // For 10 files this gives 0, 2, 5 and 7; for 3 files it gives 0, 1 and 2. With no files the
    // loop never runs, so nothing is divided by zero.
    for (std::size_t i = 0; i < c; ++i) out.push_back(n * i / c);
    return out;
}

std::vector<fs::path> StickerThumbs::candidates(const std::string& id, const fs::path& root) {
    if (id != CollageSources::loose) return CollageImages::files(root / id, {});
    std::vector<fs::path> out;
    std::error_code error;
    // An error ends the listing quietly, keeping whatever was found before it.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        // Only regular files: a FIFO named like a picture would hold the loader for ever.
        std::error_code kind;
        if (!it->is_regular_file(kind) || kind) continue;
        if (CollageImages::isPicture(path) || isClip(path)) out.push_back(path);
    }
    // Directory order is unspecified; sorting makes the evenly spread choice repeatable.
    std::stable_sort(out.begin(), out.end(),
                     [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return out;
}

QImage StickerThumbs::thumbnail(const fs::path& file) {
    // What the listing saw may have been replaced since; Qt's reader would wait on a FIFO's writer.
    if (notRegularFile(file)) return {};
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid()) {
        // The stored size is before the orientation turns it; the longer side is the same.
        if (std::max(size.width(), size.height()) > kThumbPixels)
            reader.setScaledSize(size.scaled(kThumbPixels, kThumbPixels, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Readers that cannot scale while decoding hand back the full picture.
    if (std::max(image.width(), image.height()) > kThumbPixels)
        image = image.scaled(kThumbPixels, kThumbPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

StickerThumbs::Pile StickerThumbs::load(const std::string& id, const fs::path& root) {
    const std::vector<fs::path> files = candidates(id, root);
    Pile pile;
    // A chosen file that cannot be decoded is skipped, not replaced, so the pile may be shorter
    // than four.
    for (std::size_t index : chosen(files.size())) {
        const fs::path& file = files[index];
        if (isClip(file)) {
            const auto clip = StickerFrames::clip(QString::fromStdString(file.string()), 1.0, 1);
            if (clip && !clip->frames.empty() && !clip->frames.front().isNull())
                pile.push_back(clip->frames.front());
        } else if (QImage still = thumbnail(file); !still.isNull()) {
            pile.push_back(std::move(still));
        }
    }
    return pile;
}

}  // namespace orvane
