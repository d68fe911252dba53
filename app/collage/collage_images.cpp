/*
 * Turns a folder tree of pictures and clips into square RGBA layers, one set of layers for each
 * group of files that CollageSources::source names. images() is the way in: it decodes nothing
 * itself but queues look() to list the folder and load() to decode one set, and returns what is
 * ready so far. A call starts at most one scan and one load, so a folder fills in over repeated
 * calls. The calling thread and the queue share state_ under lock_; listing, hashing and decoding
 * run outside it. Loaded sources are shared and const, so one dropped from state_ lives on in the
 * sets that still hold it.
 */
#include "app/collage/collage_images.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "app/collage/sticker_frames.h"
#include "app/effects/glyph_atlas.h"
#include "app/model/collage_sources.h"
#include "core/base/choice.h"
#include "core/base/split_mix64.h"
#include "platform/clock/clock.h"
#include "platform/defaults/regular_file.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/machine.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Four bytes a pixel. The first factor is widened to 64 bits so that the whole product is computed
// there and not in int.
constexpr std::int64_t kStillBytes = std::int64_t{CollageImages::kStillSide} * CollageImages::kStillSide * 4;
constexpr std::int64_t kStillPixels = std::int64_t{CollageImages::kStillSide} * CollageImages::kStillSide;
constexpr std::int64_t kFramePixels = std::int64_t{CollageImages::kFrameSide} * CollageImages::kFrameSide;

// builtIn() draws one tile for each of these in this order, and the position decides the tile's
// colour, so inserting one recolours the tiles after it.
constexpr const char* kEmoji =
    "😀😂🤪😎🥶👽👾🤖💀👻🎃🐸🐱🐶🐼🐵🦄🐙🦋🌈🔥⭐️🌙☁️🍄🌸🍓🍒🍕🍩🍭🧃📀💿📼📺📷☎️💾🖥️🎮🕹️🎧🎀💖💔💎🔮🧸🪩🛸🚀"
    "🎸"
    "🥤🍜🍣🧿👁️👄💅🦷🫧🌀💊🧠🫀🎲♟️🪐";

// Goes by the suffix alone, whatever its case, so ".WEBM" counts too. The lambda takes an unsigned
// char because std::tolower is undefined for negative values.
bool isClip(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".webm" || ext == ".tgs";
}

QString qPath(const fs::path& p) { return QString::fromStdString(p.string()); }

// The path of `file` below `root`, or its name when it does not lie there.
std::string relativeTo(const fs::path& file, const std::string& root) {
    // Both paths are normalized as text, without looking at the disk, so "a/./b" and "a/b" compare
    // equal but links are not resolved.
    const std::string full = file.lexically_normal().string();
    std::string prefix = fs::path(root).lexically_normal().string();
    // The closing slash keeps a sibling with the same beginning out: below "/p/Collage",
    // "/p/Collage/cats/a.png" gives "cats/a.png", while "/p/Collage2/a.png" does not match and
    // gives "a.png".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    if (full.size() > prefix.size() && full.compare(0, prefix.size(), prefix) == 0)
        return full.substr(prefix.size());
    return file.filename().string();
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& layer) {
    to.insert(to.end(), layer.begin(), layer.end());
}

// Without bytes the result is one layer of zeros, which is fully transparent, so neither array of
// a source is ever empty: a set made of clips alone still carries one blank still layer.
std::shared_ptr<const CollageImages::Layers> layers(int side, std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) bytes.assign(static_cast<std::size_t>(side) * side * 4, 0);
    return std::make_shared<const CollageImages::Layers>(CollageImages::Layers{side, std::move(bytes)});
}

// A picture file decoded as at most 512 pixels a side, turned upright.
std::optional<QImage> thumbnail(const fs::path& file) {
    // The folder's listing saw a regular file; what is there now may differ, and Qt's reader
    // would wait on a FIFO's writer.
    if (notRegularFile(file)) return std::nullopt;
    QImageReader reader(qPath(file));
    // Applies the orientation stored in the file. The limit of 512 is the same for both axes, so a
    // quarter turn cannot break it.
    reader.setAutoTransform(true);
    // The size is asked for before decoding, so a large picture can be decoded straight to the
    // smaller size: 4000 by 3000 becomes 512 by 384. Some formats cannot tell their size up front;
    // those are decoded whole and scaled after the read.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > 512) {
        reader.setScaledSize(size.scaled(512, 512, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (std::max(image.width(), image.height()) > 512)
        image = image.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Null when the memory cannot be had, which callers must check. The fill is needed because a new
// QImage holds undefined pixels, and slice() leaves some of them uncovered.
QImage squareBitmap(int side) {
    QImage bitmap(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (!bitmap.isNull()) bitmap.fill(Qt::transparent);
    return bitmap;
}

// Expects a square bitmap of four bytes a pixel: the width serves as the row count too. Copying
// row by row packs the layer tightly whatever the image's own line length.
std::vector<std::uint8_t> bytesOf(const QImage& bitmap) {
    const int side = bitmap.width();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(y) * side * 4, bitmap.constScanLine(y),
                    static_cast<std::size_t>(side) * 4);
    return out;
}

// One of 0, 0.001 up to 0.999. Each call takes exactly one draw, so adding or dropping a call
// changes all the built-in pictures drawn after it.
double fraction(SplitMix64& random) { return static_cast<double>(random.next() % 1000) / 1000.0; }

}  // namespace

// Made on first use and never deleted, so code that still runs while statics are destroyed at exit
// finds it alive.
CollageImages& CollageImages::shared() {
    static CollageImages* images = new CollageImages();
    return *images;
}

// An empty folder, an empty clock or no budget picks the default. A budget of 0 is a real value:
// trim() then drops each set that is out of view. The parameter hides the static function of the
// same name, hence the qualified call.
CollageImages::CollageImages(fs::path defaultFolder, std::function<double()> clock,
                             std::optional<std::int64_t> budget)
    : defaultFolder_(defaultFolder.empty() ? CollageImages::defaultFolder() : std::move(defaultFolder)),
      clock_(clock ? std::move(clock) : [] { return mediaTime(); }),
      budget_(budget.value_or(memoryBudget())),
      queue_(std::make_unique<SerialQueue>("orvane.collage.images", SerialQueue::AtQuit::close)) {}

// The queued jobs capture `this` and work on the members, so the queue is stopped before any
// member is destroyed.
CollageImages::~CollageImages() { queue_->stop(SerialQueue::StopMode::drop); }

fs::path CollageImages::defaultFolder() {
    static const fs::path folder = Paths::shared().supportFolder() / "Collage";
    return folder;
}

// 192 MiB on a weak machine and 768 MiB on others, decided once per run.
std::int64_t CollageImages::memoryBudget() {
    static const std::int64_t budget = Machine::shared().isWeak ? 201'326'592 : 805'306'368;
    return budget;
}

// Charges 16/3 bytes a pixel, a third more than the four bytes of raw RGBA: 65,536 pixels count as
// 349,525 bytes, not 262,144. Multiplying before dividing keeps the rounding to a single step at
// the end.
std::int64_t CollageImages::footprint(std::int64_t stills, std::int64_t frames) {
    return (stills * kStillPixels + frames * kFramePixels) * 16 / 3;
}

// Expands a leading "~" only when it stands alone or before a slash: "~/Pics" becomes Pics below
// the home folder, "~bob/Pics" stays as it is. For a bare "~" the rest starts at 1, since substr
// throws when asked to start past the end. The result is compared as text wherever roots are
// matched.
std::string CollageImages::rootOf(const std::string& folder) {
    if (folder.empty()) return {};
    if (folder[0] == '~' && (folder.size() == 1 || folder[1] == '/'))
        return (Paths::shared().home / folder.substr(folder.size() > 1 ? 2 : 1)).lexically_normal().string();
    return folder;
}

// ---------------------------------------------------------------------------------------------
// Listing

bool CollageImages::isPicture(const fs::path& file) {
    // Clips are let in first because their types, such as video/webm, would fail the image test
    // below.
    if (isClip(file)) return true;
    static const QMimeDatabase database;
    // Matching by name opens no file, which keeps the scan cheap. A file whose content does not
    // fit its suffix passes here and is left out when load() cannot decode it.
    const QMimeType type = database.mimeTypeForFile(qPath(file), QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QStringLiteral("image/"));
}

std::vector<fs::path> CollageImages::files(const fs::path& folder, const std::set<std::string>& hidden) {
    const std::string root = rootOf(folder.string());
    std::vector<fs::path> out;
    std::error_code error;
    // A folder that is missing or cannot be opened gives an empty list, not an exception.
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    if (error) return out;
    for (auto it = walk; it != fs::recursive_directory_iterator(); it.increment(error)) {
        // A failed step ends the walk, and the files found up to then are still returned.
        if (error) break;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        std::error_code statusError;
        // symlink_status describes a link itself, where status would describe its target; the test
        // for regular files below relies on that.
        const fs::file_status status = it->symlink_status(statusError);
        if (!name.empty() && name[0] == '.') {
            // Skipping a dot folder's own entry is not enough: without this the walk would still
            // go down into it.
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        // Links are not followed: a set holds only what lies in the library itself.
        if (statusError || !fs::is_regular_file(status) || !isPicture(path)) continue;
        if (!CollageSources::isShown(relativeTo(path, root), hidden)) continue;
        out.push_back(path);
    }
    // The order in which a directory lists its entries is unspecified. Sorting makes signature()
    // come out equal for equal files, and makes the cut at kFilesPerSet pick the same ones on each
    // scan.
    std::stable_sort(out.begin(), out.end(),
                     [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return out;
}

// Depends on the order of `files` and on what the disk says at the moment of the call, not at the
// time of listing. Equal results are taken to mean unchanged files, both for loaded sets and for
// failed ones.
std::uint64_t CollageImages::signature(const std::vector<fs::path>& files) {
    // FNV-1a over path, size and modification time; compared only within one run.
    std::uint64_t h = 1469598103934665603ull;
    auto feed = [&h](const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    };
    for (const fs::path& file : files) {
        const std::string s = file.string();
        // The extra byte is the string's closing zero, which marks where one path ends and the
        // next field begins.
        feed(s.data(), s.size() + 1);
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        // A flag goes in before each value, so a file whose size or time cannot be read hashes
        // differently from one where it can, and no undefined value is fed in.
        const unsigned char known = error ? 0 : 1;
        feed(&known, 1);
        if (!error) feed(&size, sizeof size);
        const auto time = fs::last_write_time(file, error);
        const unsigned char dated = error ? 0 : 1;
        feed(&dated, 1);
        if (!error) {
            const auto ticks = time.time_since_epoch().count();
            feed(&ticks, sizeof ticks);
        }
    }
    return h;
}

// Shares about 2000 frames among the clips of a set: 22 clips get 90 each, 1980 in all; 23 get 86
// each, 1978 in all. Above 2000 clips each still gets one, so the sum can pass 2000; load() checks
// its own limit, kFramesPerSet, as well.
int CollageImages::frameLimit(std::size_t clips) {
    if (clips == 0) return 0;
    if (clips <= 22) return 90;
    if (clips <= 2000) return static_cast<int>(2000 / clips);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Drawing

std::optional<std::vector<std::uint8_t>> CollageImages::slice(const QImage& image, Fit fit, int side) {
    if (image.isNull() || image.width() < 1 || image.height() < 1 || side < 1) return std::nullopt;
    QImage bitmap = squareBitmap(side);
    if (bitmap.isNull()) return std::nullopt;
    QRectF target(0, 0, side, side);
    if (fit != Fit::squeeze) {
        const double w = image.width();
        const double h = image.height();
        // Keep scales by the longer side and leaves transparent bars; the remaining fit scales by
        // the shorter side and lets the rest fall outside. For a 200 by 100 picture and side 100,
        // keep gives 100 by 50 placed at y 25, the other 200 by 100 placed at x -50, which loses
        // 50 pixels at either end. Squeeze skips this and stretches to the full square.
        const double scale = fit == Fit::keep ? side / std::max(w, h) : side / std::min(w, h);
        target = QRectF((side - scale * w) / 2, (side - scale * h) / 2, scale * w, scale * h);
    }
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(target, image);
    painter.end();
    return bytesOf(bitmap);
}

// One tile for each emoji, followed by ten grids of grey squares. The fixed seed makes each run
// draw the same colours and grids. When stopped midway it returns the tiles made so far; load()
// then asks `stopped` again and discards them.
CollageImages::Layers CollageImages::builtIn(const std::function<bool()>& stopped) {
    Layers out{kStillSide, {}};
    SplitMix64 random(7);
    const std::vector<QString> emoji = glyphCharacters(kEmoji);
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(static_cast<int>(std::lround(kStillSide * 0.68)));
    for (std::size_t i = 0; i < emoji.size(); ++i) {
        if (stopped && stopped()) return out;
        // Drawn even for the tiles that turn out near-white, so the random sequence does not
        // depend on which tiles use it.
        const double hue = fraction(random);
        QImage bitmap = squareBitmap(kStillSide);
        if (bitmap.isNull()) continue;
        // Tiles 0, 3, 6 and so on are near-white, the others get a random hue at fixed strength.
        const QColor fill = i % 3 == 0 ? QColor::fromRgbF(0.97f, 0.97f, 0.97f)
                                       : QColor::fromHsvF(static_cast<float>(hue), 0.55f, 0.95f);
        bitmap.fill(fill);
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QRectF bounds = metrics.boundingRect(emoji[i]);
        // The bounding box is measured from the text's origin, so its offset is taken off to
        // centre the box itself. With a side of 100, a width of 60 and a left of 5, x is 15 and
        // the box spans 20 to 80.
        const double x = (kStillSide - bounds.width()) / 2 - bounds.left();
        const double y = (kStillSide - bounds.height()) / 2 - bounds.top();
        painter.drawText(QPointF(x, y), emoji[i]);
        painter.end();
        append(out.bytes, bytesOf(bitmap));
    }
    for (int m = 0; m < 10; ++m) {
        const std::uint64_t draw = random.next();
        QImage bitmap = squareBitmap(kStillSide);
        if (bitmap.isNull()) continue;
        // From 8 to 15 squares a side, so a cell's width is often not a whole number of pixels.
        const int n = 8 + static_cast<int>(draw % 8);
        const double cell = static_cast<double>(kStillSide) / n;
        QPainter painter(&bitmap);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                // Greys run from 0.25 to just under 0.95, so no square is pure black or white.
                const double grey = fraction(random) * 0.7 + 0.25;
                // Rows count from the bottom; the bitmap's rows from the top.
                const QRectF square(cell * c, kStillSide - cell * r - (cell + 1), cell + 1, cell + 1);
                // Each square is a pixel larger than its cell and overlaps its neighbours, so
                // fractional cell edges leave no gaps.
                painter.fillRect(square, QColor::fromRgbF(static_cast<float>(grey), static_cast<float>(grey),
                                                          static_cast<float>(grey)));
            }
        }
        painter.end();
        append(out.bytes, bytesOf(bitmap));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Loading

std::shared_ptr<const CollageImages::Source> CollageImages::load(const Key& key,
                                                                 const std::vector<fs::path>& files,
                                                                 const std::function<bool()>& stopped) {
    // A decoded clip waiting for its place: its frames cut to frame size, and the first usable
    // frame uncut, so that it can be redrawn at still size if the clip does not fit.
    struct Clip {
        std::vector<std::vector<std::uint8_t>> frames;
        QImage first;
        double rate = 0;
    };
    std::vector<std::vector<std::uint8_t>> stills;
    std::vector<std::optional<Clip>> items;  // none: the still at the next still index
    std::vector<std::size_t> stillOf;

    // This set has no files of its own, so its pictures are drawn here and queued as stills; the
    // file loop below then finds nothing to do.
    if (key.id == kBuiltIn) {
        const Layers pictures = builtIn(stopped);
        const std::size_t layer = static_cast<std::size_t>(kStillBytes);
        for (int i = 0; i < pictures.count(); ++i) {
            stills.emplace_back(pictures.bytes.begin() + static_cast<std::ptrdiff_t>(i * layer),
                                pictures.bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * layer));
            items.emplace_back();
        }
    }
    const std::size_t clips = static_cast<std::size_t>(std::count_if(files.begin(), files.end(), isClip));
    // Worked out from the number of clips before any is decoded, so the files' order does not
    // favour the early ones.
    const int limit = frameLimit(clips);
    const std::size_t count = std::min(files.size(), kFilesPerSet);
    for (std::size_t i = 0; i < count; ++i) {
        if (stopped && stopped()) return nullptr;
        const fs::path& file = files[i];
        if (isClip(file)) {
            std::optional<StickerFrames::Clip> decoded = StickerFrames::clip(qPath(file), kClipRate, limit);
            // A file that cannot be decoded is passed over and the rest of the set still loads.
            if (!decoded) continue;
            Clip clip;
            clip.rate = decoded->rate;
            for (const QImage& frame : decoded->frames) {
                if (auto bytes = slice(frame, key.fit, kFrameSide)) {
                    if (clip.first.isNull()) clip.first = frame;
                    clip.frames.push_back(std::move(*bytes));
                }
            }
            if (clip.frames.empty()) continue;
            items.emplace_back(std::move(clip));
        } else {
            const std::optional<QImage> image = thumbnail(file);
            if (!image) continue;
            auto bytes = slice(*image, key.fit, kStillSide);
            if (!bytes) continue;
            stills.push_back(std::move(*bytes));
            items.emplace_back();
        }
    }
    // Null means either that nothing was usable or that the queue is stopping. images() tells the
    // two apart by asking `stopped` again before it calls finish().
    if (items.empty() || (stopped && stopped())) return nullptr;

    auto source = std::make_shared<Source>();
    source->id = key.id;
    source->signature = signature(files);
    std::vector<std::uint8_t> stillBytes;
    std::vector<std::uint8_t> frameBytes;
    // The next free layer in the still array and in the frame array.
    std::uint32_t S = 0;
    std::uint32_t F = 0;
    std::size_t nextStill = 0;
    // Entries keep the order of the files. A still, a clip of 3 frames at rate 30 and another
    // still become {0, 0, 1, 0}, {1, 0, 3, 30000} and {0, 1, 1, 0}: which array, first layer,
    // number of layers, and the rate in thousandths.
    for (std::optional<Clip>& item : items) {
        if (!item) {
            append(stillBytes, stills[nextStill++]);
            source->entries.push_back({0, S++, 1, 0});
            continue;
        }
        const auto n = static_cast<std::uint32_t>(item->frames.size());
        // Tested clip by clip, so a short clip can still fit after a longer one was turned away.
        if (F + n <= static_cast<std::uint32_t>(kFramesPerSet)) {
            for (const auto& frame : item->frames) append(frameBytes, frame);
            source->entries.push_back({1, F, n, static_cast<std::uint32_t>(item->rate * 1000)});
            F += n;
        } else {
            // Past the set's frame budget a clip shows its first frame, redrawn at still size.
            auto first = slice(item->first, key.fit, kStillSide);
            if (!first) continue;
            append(stillBytes, *first);
            source->entries.push_back({0, S++, 1, 0});
        }
    }
    if (source->entries.empty()) return nullptr;
    source->stills = layers(kStillSide, std::move(stillBytes));
    source->frames = layers(kFrameSide, std::move(frameBytes));
    return source;
}

// Ends the load that images() marked in state_.loading, which lets the next one start. A failure
// is kept with the files' signature, so the set is left alone until its files change. The built-in
// set is never marked as failed, since it stands in when no other set is left.
void CollageImages::finish(const Key& key, const std::vector<fs::path>& files,
                           std::shared_ptr<const Source> source) {
    // Taken before the lock because it reads the disk, and a caller of images() would have to wait
    // for it.
    const std::uint64_t now = signature(files);
    std::lock_guard hold(lock_);
    state_.loading.reset();
    state_.stale.erase(key);
    if (source) {
        state_.failed.erase(key);
        state_.sources[key] = std::move(source);
        trim(state_);
    } else if (key.id != kBuiltIn) {
        state_.failed[key] = now;
    }
}

// The caller must hold lock_. Sets in view are counted but never dropped, so the total can stay
// above the budget. With a budget of 100, 60 in view and 20, 20 and 30 out of view from oldest to
// newest, the total of 130 falls to 110 and then 90, and the newest stays.
void CollageImages::trim(State& state) const {
    auto bytesOf = [](const Source& s) { return footprint(s.stills->count(), s.frames->count()); };
    std::int64_t used = 0;
    std::vector<std::pair<double, Key>> candidates;
    for (const auto& [key, source] : state.sources) {
        used += bytesOf(*source);
        if (state.visible.contains(key)) continue;
        const auto seen = state.lastUsed.find(key);
        // A set that was never handed out counts as used at time 0 and so goes before those that
        // were.
        candidates.emplace_back(seen == state.lastUsed.end() ? 0.0 : seen->second, key);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [time, key] : candidates) {
        if (used <= budget_) break;
        used -= bytesOf(*state.sources.at(key));
        state.sources.erase(key);
        // Remembered so that images() does not load the set again while it is still out of view.
        state.evicted.insert(key);
    }
}

// Runs on the queue. It lists the folder without regard to hidden sets, because images() filters
// those for each request, then compares the loaded sources with what it found.
void CollageImages::look(const std::string& root) {
    Inventory inventory{root, {}, {}};
    for (const fs::path& file : files(root, {})) {
        auto& group = inventory.files[CollageSources::source(relativeTo(file, root))];
        // The files arrive sorted, so a group over the limit keeps the first ones by path.
        if (group.size() < kFilesPerSet) group.push_back(file);
    }
    for (const auto& [id, group] : inventory.files) inventory.signatures[id] = signature(group);

    std::lock_guard hold(lock_);
    state_.scanning = false;
    for (auto it = state_.sources.begin(); it != state_.sources.end();) {
        const Key& key = it->first;
        if (key.root != root) {
            it = state_.sources.erase(it);
            continue;
        }
        // The built-in set has no files in the folder, so the lookup below would take it for a
        // deleted one.
        if (key.id == kBuiltIn) {
            ++it;
            continue;
        }
        const auto found = inventory.signatures.find(key.id);
        if (found == inventory.signatures.end()) {
            state_.settling.erase(key);
            it = state_.sources.erase(it);
            continue;
        }
        // A changed set is read again only once two scans agree on its new files.
        if (found->second == it->second->signature) {
            state_.settling.erase(key);
        } else if (const auto s = state_.settling.find(key);
                   s != state_.settling.end() && s->second == found->second) {
            // The old source stays in place and goes on being shown until finish() replaces it.
            state_.stale.insert(key);
        } else {
            // First sight of this signature. While a file is being copied in, scans may see A, B
            // and B: the first two are just noted here, and the third marks the set for reading.
            state_.settling[key] = found->second;
        }
        ++it;
    }
    std::erase_if(state_.evicted, [&](const Key& key) { return key.root != root; });
    state_.inventory = std::move(inventory);
}

std::optional<CollageImages::Set> CollageImages::images(const Request& request) {
    const std::string root = request.folder.empty() ? defaultFolder_.string() : rootOf(request.folder);
    const double now = clock_();
    bool scan = false;
    {
        std::lock_guard hold(lock_);
        const bool current = state_.inventory && state_.inventory->root == root;
        // Another root is scanned at once, the same one after kRescanInterval, and neither while a
        // scan is pending. Flag and time are set under the same lock, so two callers cannot both
        // queue a scan.
        if (!state_.scanning && !(current && now - state_.lastScan <= kRescanInterval)) {
            state_.scanning = true;
            state_.lastScan = now;
            scan = true;
        }
    }
    if (scan) queue_->async([this, root] { look(root); });

    const std::set<std::string> hidden(request.hidden.begin(), request.hidden.end());
    std::vector<std::shared_ptr<const Source>> ready;
    std::optional<std::pair<Key, std::vector<fs::path>>> job;
    std::optional<Set> composed;
    {
        std::lock_guard hold(lock_);
        // The last composed set is the answer while nothing of this request is loaded, so a change
        // of folder or fit keeps the old pictures up until new ones are ready.
        composed = state_.composed;
        if (state_.inventory && state_.inventory->root == root) {
            const Inventory& inventory = *state_.inventory;
            std::vector<std::string> ids;
            for (const auto& [id, group] : inventory.files) {
                if (hidden.contains(id)) continue;
                const auto failed = state_.failed.find(Key{root, id, request.fit});
                // A set that failed is skipped as long as its signature is the one it failed with;
                // changed files earn it another try.
                if (failed != state_.failed.end() && failed->second == inventory.signatures.at(id)) continue;
                ids.push_back(id);
            }
            if (ids.empty()) ids.push_back(kBuiltIn);
            std::set<Key> visible;
            for (const std::string& id : ids) {
                const Key key{root, id, request.fit};
                // The first kSlots sets by id are in view. Later ones are loaded as well, and fill
                // slots in `ready` while earlier ones are still missing.
                const bool inView = visible.size() < static_cast<std::size_t>(kSlots);
                if (inView) visible.insert(key);
                const auto loaded = state_.sources.find(key);
                if (loaded != state_.sources.end() && ready.size() < static_cast<std::size_t>(kSlots)) {
                    ready.push_back(loaded->second);
                    state_.lastUsed[key] = now;
                }
                // A set out of view that the budget dropped would be dropped again as soon as
                // it loaded, and asked for again without end: it waits until it comes into view.
                if (!job && !state_.loading && (inView || !state_.evicted.contains(key)) &&
                    (loaded == state_.sources.end() || state_.stale.contains(key))) {
                    // The built-in set has no group in the inventory and is loaded with an empty
                    // list of files.
                    const auto group = inventory.files.find(id);
                    job.emplace(key,
                                group == inventory.files.end() ? std::vector<fs::path>{} : group->second);
                }
            }
            state_.visible = std::move(visible);
            // The fit is drawn into the layers, so sources made for another fit are of no use to
            // this request.
            std::erase_if(state_.sources, [&](const auto& entry) { return entry.first.fit != request.fit; });
            std::erase_if(state_.evicted, [&](const Key& key) { return key.fit != request.fit; });
            if (job) {
                // Marked in the same locked block that chose the job, so another call cannot queue
                // a second load before this one finishes.
                state_.loading = job->first;
                state_.evicted.erase(job->first);
            }
        }
    }
    if (job) {
        queue_->async([this, key = job->first, files = job->second] {
            const auto stopped = [this] { return queue_->stopping(); };
            auto source = load(key, files, stopped);
            // A load cut short by a quit is no failure of its set.
            if (!stopped()) finish(key, files, std::move(source));
        });
    }
    if (!ready.empty()) {
        // Names the exact content: each set's id and signature in slot order, then the fit. As
        // long as it stays the same the set composed earlier is returned and the table is not
        // built again.
        std::string key;
        for (const auto& source : ready) {
            if (!key.empty()) key += "|";
            key += source->id + "#" + std::to_string(source->signature);
        }
        key += "|" + std::string(toString(request.fit));
        if (composed && composed->key == key) return composed;
        Set set{ready, {}, key};
        for (std::size_t slot = 0; slot < ready.size(); ++slot) {
            for (Entry e : ready[slot]->entries) {
                // Works on a copy, as the source is shared. Each slot owns two array numbers, the
                // even one for stills and the odd one for frames: a clip in slot 2 goes from 1 to
                // 5.
                e[0] += static_cast<std::uint32_t>(slot * 2);
                set.table.push_back(e);
            }
        }
        if (!set.table.empty()) {
            std::lock_guard hold(lock_);
            state_.composed = set;
            return set;
        }
    }
    return composed;
}

// Gives ids without root or fit, so a set that failed under two fits appears once. An entry stays
// until a later load of the same key succeeds.
std::set<std::string> CollageImages::failedSources() const {
    std::lock_guard hold(lock_);
    std::set<std::string> ids;
    for (const auto& [key, signature] : state_.failed) ids.insert(key.id);
    return ids;
}

std::optional<std::string> CollageImages::loadingSource() const {
    std::lock_guard hold(lock_);
    if (!state_.loading) return std::nullopt;
    return state_.loading->id;
}

std::set<std::string> CollageImages::loadedSources() const {
    std::lock_guard hold(lock_);
    std::set<std::string> ids;
    for (const auto& [key, source] : state_.sources) ids.insert(key.id);
    return ids;
}

// Waits for the jobs already queued, since the queue runs them one after another. A load that a
// finished scan makes possible is queued by the next call of images(), so waiting for it takes
// that call and another drain().
void CollageImages::drain() {
    // A load queued by the last request may queue nothing further; two rounds cover a scan
    // followed by the load it enables.
    queue_->sync([] {});
}

}  // namespace orvane
