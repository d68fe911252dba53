/*
 * Imports picture files as flattened HEIC copies and keeps the list of them in the user defaults.
 * An import runs as a chain: `add` makes a batch, `next` sends one file to the background pool,
 * `prepare` hashes, decodes and writes it there, and `finish` records the outcome on the main
 * thread and calls `next` again until the batch is used up. `addNow` does the same work on the
 * calling thread through `copies` and `adopt`. The item list is touched on the main thread only;
 * background work gets its own copy of the folder and the known digests. The list stays in order
 * of arrival, which is what `evict` goes by.
 */
#include "app/desktop/own_wallpapers.h"


#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/desktop/heic_file.h"
#include "app/model/desk_style.h"
#include "platform/defaults/regular_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/background_pool.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Copies are stored at most this large on their longer side.
constexpr int largestSide = 5120;
// Below this on the longer side a copy looks soft on a screen.
constexpr int smallSide = 640;
constexpr double copyQuality = 0.8;
// The styles' wallpapers, by style ("eraWallpapers", kept by the desk styles).
constexpr const char* kStyleWallpapersKey = "eraWallpapers";

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the stored dates' origin.
constexpr double referenceEpoch = 978307200;

// Taken over the file's encoded bytes, not its pixels: the same picture saved again in another
// format counts as a new one.
std::string sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The picture with its orientation applied, brought down to `largestSide` on decoding where the
// format allows; none when the bytes are no picture.
std::optional<QImage> decodePicture(const QByteArray& bytes) {
    // HEIC data never reaches QImageReader, and its reduction happens after decoding.
    if (HeicFile::looksLike(bytes)) {
        auto picture = HeicFile::decode(bytes);
        if (!picture) return std::nullopt;
        if (std::max(picture->width(), picture->height()) > largestSide)
            return picture->scaled(largestSide, largestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return std::move(picture).value();
    }
    QBuffer buffer;
    // QBuffer ignores new data while it is open, so the bytes go in first.
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return std::nullopt;
    // This is the size before the orientation is applied. The bounding box is square, so a quarter
    // turn changes neither the test nor the result: 8000 × 6000 is asked for as 5120 × 3840. An
    // invalid size skips the request, and the check after reading catches a picture that is too
    // large.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > largestSide)
        reader.setScaledSize(size.scaled(largestSide, largestSide, Qt::KeepAspectRatio));
    QImage picture = reader.read();
    if (picture.isNull()) return std::nullopt;
    // Formats that cannot decode scaled give the whole picture.
    if (std::max(picture.width(), picture.height()) > largestSide)
        picture = picture.scaled(largestSide, largestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

// Dividing by 1000.0 keeps the milliseconds: 978307201500 ms since the Unix epoch gives 1.5.
double now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0 - referenceEpoch; }

// Only the last extension goes: "a.b.png" becomes "a.b", and ".png" stays as it is.
std::string baseName(const fs::path& file) { return file.stem().string(); }

// The keys must match those `decode` looks up, since one missing key makes it refuse the whole
// list. The array keeps the order of the items, so the oldest is still first after loading.
nlohmann::json encode(const std::vector<OwnWallpapers::Item>& items) {
    auto array = nlohmann::json::array();
    for (const auto& item : items)
        array.push_back({{"id", WallpaperChoice::idString(item.id)},
                         {"name", item.name},
                         {"added", item.added},
                         {"hash", item.hash}});
    return array;
}

// The stored list, or none when any entry lacks a key or has one of the wrong kind.
std::optional<std::vector<OwnWallpapers::Item>> decode(const DefaultsValue::Bytes& data) {
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    const auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) return std::nullopt;
    std::vector<OwnWallpapers::Item> items;
    for (const auto& entry : json) {
        if (!entry.is_object()) return std::nullopt;
        const auto id = entry.find("id"), name = entry.find("name"), added = entry.find("added"),
                   hash = entry.find("hash");
        if (id == entry.end() || name == entry.end() || added == entry.end() || hash == entry.end())
            return std::nullopt;
        if (!id->is_string() || !name->is_string() || !added->is_number() || !hash->is_string())
            return std::nullopt;
        const auto uuid = WallpaperChoice::parseId(id->get_ref<const std::string&>());
        const double seconds = added->get<double>();
        if (!uuid || !std::isfinite(seconds)) return std::nullopt;
        items.push_back({*uuid, name->get<std::string>(), seconds, hash->get<std::string>()});
    }
    return items;
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run.
std::string_view OwnWallpapers::caption(Note note) {
    switch (note) {
        case Note::already:
            return "Уже есть";
        case Note::unreadable:
            return "Эту картинку не открыть";
        case Note::small:
            return "Маленькая — будет мягкой";
        case Note::noRoom:
            return "Не сохранить — нет места";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// The state of one `add` call, shared by the closures that carry it between threads. Only one file
// of a batch is in work at a time, so the background job can read `files` and `index` without a
// lock: `finish` moves `index` on only after that job has posted its result.
struct OwnWallpapers::Batch {
    std::vector<fs::path> files;
    std::set<QUuid> inUse;
    Done done;
    std::size_t index = 0;
    std::optional<QUuid> result;
};

// Must run on the main thread. Without `defaults` the standard ones are used. Missing or
// undecodable data leaves the list empty.
OwnWallpapers::OwnWallpapers(std::optional<std::string> key, std::shared_ptr<UserDefaults> defaults,
                             fs::path folder, QObject* parent)
    : QObject(parent),
      key_(std::move(key)),
      defaults_(defaults ? std::move(defaults) : UserDefaults::standard()),
      folder_(std::move(folder)) {
    assert(MainQueue::isMainThread());
    noteEnd_.setSingleShot(true);
    noteEnd_.setInterval(noteMilliseconds);
    connect(&noteEnd_, &QTimer::timeout, this, [this] {
        if (!note_) return;
        note_.reset();
        emit noteChanged();
    });
    if (!key_) return;
    const auto data = defaults_->getData(*key_);
    if (!data) return;
    auto stored = decode(*data);
    if (!stored) return;
    // A copy deleted behind our back takes its entry with it; the next save writes that down.
    for (auto& item : *stored) {
        std::error_code error;
        // With an error code, a lookup that fails gives false instead of throwing, so that item is
        // left out too.
        if (fs::exists(WallpaperChoice::ownFile(item.id, folder_), error)) items_.push_back(std::move(item));
    }
}

// Never deleted, so its timer is not torn down during static destruction. The first call must come
// from the main thread, as the constructor asserts.
OwnWallpapers& OwnWallpapers::shared() {
    static auto* store = new OwnWallpapers(std::string("ownWallpapers"));
    return *store;
}

void OwnWallpapers::save() {
    if (!key_) return;
    const std::string text = encode(items_).dump();
    // When the new list is not accepted the key is removed, so that an outdated list is not loaded
    // at the next start.
    if (!defaults_->set(*key_, DefaultsValue::Bytes(text.begin(), text.end()))) defaults_->remove(*key_);
}

// The count spans all batches under way, as `add` raises it by the batch's size and `finish`
// lowers it by one per file.
void OwnWallpapers::setImporting(int value) {
    if (value == importing_) return;
    importing_ = value;
    emit importingChanged();
}

// Starting a running timer restarts it, so a new note gets its full time: with notes at 0 s and 3
// s, the second one goes at 7 s.
void OwnWallpapers::show(Note note) {
    note_ = note;
    emit noteChanged();
    noteEnd_.start();
}

// Returns before the files are imported, except for an empty list, where saving and `done` happen
// within this call. `inUse` is taken as it is now and not refreshed while the batch runs.
void OwnWallpapers::add(std::vector<fs::path> files, std::set<QUuid> inUse, Done done) {
    auto batch = std::make_shared<Batch>();
    batch->files = std::move(files);
    batch->inUse = std::move(inUse);
    batch->done = std::move(done);
    setImporting(importing_ + static_cast<int>(batch->files.size()));
    next(std::move(batch));
}

void OwnWallpapers::next(std::shared_ptr<Batch> batch) {
    if (batch->index == batch->files.size()) {
        save();
        if (batch->done) batch->done(batch->result);
        return;
    }
    // Rebuilt for every file, so a picture given twice in one batch is stored once.
    std::set<std::string> known;
    for (const auto& item : items_) known.insert(item.hash);
    // The job can outlive the store, so it works on copies and `prepare` is static. The pointer is
    // tested only back on the main thread, where the store must also be destroyed; if it is gone,
    // the chain stops without calling `done`.
    QPointer<OwnWallpapers> self(this);
    runInBackground([self, batch, known = std::move(known), folder = folder_] {
        Prepared prepared = prepare(batch->files[batch->index], folder, known);
        MainQueue::post([self, batch, prepared = std::move(prepared)]() mutable {
            if (self) self->finish(batch, std::move(prepared));
        });
    });
}

// Records one outcome, then starts the next file. A file that fails or is already known does not
// stop the batch.
void OwnWallpapers::finish(std::shared_ptr<Batch> batch, Prepared prepared) {
    const fs::path& file = batch->files[batch->index];
    ++batch->index;
    setImporting(importing_ - 1);
    if (const auto* made = std::get_if<Made>(&prepared)) {
        items_.push_back({made->id, baseName(file), now(), made->hash});
        emit itemsChanged();
        batch->result = made->id;
        // The new item is protected as well; otherwise it would be the one evicted when all older
        // ones are in use. Earlier files of the same batch are not: seven new pictures added to an
        // empty store, none in use, leave the last five.
        auto keeping = batch->inUse;
        keeping.insert(made->id);
        evict(keeping);
        if (made->small) show(Note::small);
    } else if (const auto* known = std::get_if<Known>(&prepared)) {
        // The earlier of two items with one digest wins.
        const auto found = std::find_if(items_.begin(), items_.end(),
                                        [&](const Item& item) { return item.hash == known->hash; });
        // The item may have been removed while the file was being prepared; the result then stays
        // what it was.
        if (found != items_.end()) batch->result = found->id;
        show(Note::already);
    } else {
        show(std::get<Failed>(prepared).note);
    }
    next(std::move(batch));
}

void OwnWallpapers::addNow(const std::vector<fs::path>& files) {
    std::set<std::string> known;
    for (const auto& item : items_) known.insert(item.hash);
    adopt(copies(files, folder_, std::move(known)));
}

// `known` is a copy that grows with each digest written, so a repeated file comes back as `Known`.
// Known and failed files are dropped silently: the result may be shorter than `files`, but keeps
// its order.
std::vector<OwnWallpapers::Copy> OwnWallpapers::copies(const std::vector<fs::path>& files,
                                                       const fs::path& folder, std::set<std::string> known) {
    std::vector<Copy> made;
    for (const auto& file : files) {
        const Prepared prepared = prepare(file, folder, known);
        if (const auto* m = std::get_if<Made>(&prepared)) {
            known.insert(m->hash);
            made.push_back({file, *m});
        }
    }
    return made;
}

// Sends one signal for the whole group and does not apply the limit, so the list may exceed it
// until the next import through `add` evicts.
void OwnWallpapers::adopt(const std::vector<Copy>& copies) {
    assert(MainQueue::isMainThread());
    for (const Copy& copy : copies)
        items_.push_back({copy.made.id, copy.file.filename().string(), now(), copy.made.hash});
    if (!copies.empty()) emit itemsChanged();
}

// Removes the oldest items not in `keeping` until the limit holds. If all that remain are kept,
// the list stays longer: five items in use and one new make six.
void OwnWallpapers::evict(const std::set<QUuid>& keeping) {
    assert(MainQueue::isMainThread());
    while (items_.size() > static_cast<std::size_t>(limit)) {
        const auto victim = std::find_if(items_.begin(), items_.end(),
                                         [&](const Item& item) { return !keeping.contains(item.id); });
        if (victim == items_.end()) return;
        // The id is passed by value, since `remove` erases the very element it comes from. That
        // also invalidates `victim`, so each round searches afresh.
        remove(victim->id);
    }
}

// An id that is not in the list still has its file deleted and its style entries dropped; only the
// signal is left out.
void OwnWallpapers::remove(QUuid id) {
    const auto before = items_.size();
    std::erase_if(items_, [&](const Item& item) { return item.id == id; });
    std::error_code ignored;
    fs::remove(WallpaperChoice::ownFile(id, folder_), ignored);
    if (items_.size() != before) emit itemsChanged();
    save();
    // The styles that showed the copy go back to their own first wallpaper; their entries go
    // too, so that the settings never name a picture that is gone.
    if (!key_) return;
    // A scratch store has returned by now, so it never changes the styles' settings.
    auto styles = defaults_->getDictionary(kStyleWallpapersKey);
    if (!styles) return;
    const std::string word = WallpaperChoice::own(id).word();
    const auto dropped = std::erase_if(*styles, [&word](const auto& entry) {
        const std::string* stored = entry.second.ifString();
        return stored && *stored == word;
    });
    if (dropped > 0) defaults_->set(kStyleWallpapersKey, DefaultsValue(std::move(*styles)));
}

// Styles without a wallpaper or with a word that does not parse are skipped, so positions in the
// result do not match those of the styles.
std::vector<WallpaperChoice> OwnWallpapers::styleWallpapers(const UserDefaults& defaults) {
    std::vector<WallpaperChoice> choices;
    for (const DeskStyle& style : DeskStyle::all()) {
        const auto word = style.wallpaper(defaults, [](std::string_view) { return true; });
        if (!word) continue;
        if (const auto choice = WallpaperChoice::fromWord(*word)) choices.push_back(*choice);
    }
    return choices;
}

std::set<QUuid> OwnWallpapers::inUse(const std::vector<WallpaperChoice>& styleWallpapers,
                                     const std::optional<std::string>& backdropImagePath,
                                     const fs::path& folder) {
    assert(MainQueue::isMainThread());
    std::set<QUuid> ids;
    for (const auto& choice : styleWallpapers)
        if (const auto id = choice.ownId()) ids.insert(*id);
    // The paths are compared as text, so both must be spelled the same way. A file in the folder
    // whose stem is not an id adds nothing.
    if (backdropImagePath && backdropImagePath->starts_with(folder.string())) {
        if (const auto id = WallpaperChoice::parseId(fs::path(*backdropImagePath).stem().string()))
            ids.insert(*id);
    }
    return ids;
}

std::optional<QImage> OwnWallpapers::image(QUuid id, QSizeF size, double scale, const fs::path& folder) {
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
    const fs::path file = WallpaperChoice::ownFile(id, folder);
    const auto unreadable = [&](const std::string& reason) {
        if (Log::enabled()) Log::print("own wallpaper " + file.filename().string() + " not shown: " + reason);
        return std::nullopt;
    };
    const auto stored = HeicFile::size(file);
    if (!stored) return unreadable(stored.error());
    const double longest = std::max(stored->width(), stored->height());
    // The larger ratio makes both sides reach the target. For a 4000 × 3000 copy, a 1000 × 1000
    // target and scale 2, the ratio is 1/3 and the longer side wanted is 2667, which gives a
    // height of about 2000.
    const double cover = std::max(size.width() / stored->width(), size.height() / stored->height());
    const double wanted = std::ceil(longest * scale * cover);
    // Capping at the stored side before the cast also keeps a huge value within the range of int.
    // A zero or negative scale ends at the next check.
    const int maxPixels = static_cast<int>(std::min(wanted, longest));
    if (maxPixels <= 0) return std::nullopt;
    auto picture = HeicFile::read(file, maxPixels);
    if (!picture) return unreadable(picture.error());
    return std::move(picture).value();
}

QImage OwnWallpapers::opaque(const QImage& picture) {
    if (!picture.hasAlphaChannel()) return picture.convertToFormat(QImage::Format_RGB32);
    QImage flat(picture.size(), QImage::Format_RGB32);
    // A null image here means its memory could not be had; `prepare` reports that as unreadable.
    if (flat.isNull()) return {};
    // A new QImage has undefined pixels, so the black must be laid before drawing.
    // Half-transparent white comes out as mid grey.
    flat.fill(Qt::black);
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture);
    return flat;
}

// The steps run from cheap to costly: a known digest returns before anything is decoded, and the
// folder is created only once there is a picture to store.
OwnWallpapers::Prepared OwnWallpapers::prepare(const fs::path& file, const fs::path& folder,
                                               const std::set<std::string>& known) {
    // QFile would wait on a FIFO's writer.
    if (notRegularFile(file)) return Failed{Note::unreadable};
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) return Failed{Note::unreadable};
    // Mapped where the system allows, so a large picture is not copied before hashing.
    QByteArray bytes;
    const qint64 length = in.size();
    // The byte array does not own mapped memory. It stays valid because `in` is declared first and
    // so is closed, and unmapped, last. An empty file or a failed mapping is read the ordinary
    // way.
    if (uchar* mapped = length > 0 ? in.map(0, length) : nullptr) {
        bytes =
            QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), static_cast<qsizetype>(length));
    } else {
        bytes = in.readAll();
        if (in.error() != QFileDevice::NoError) return Failed{Note::unreadable};
    }
    const std::string hash = sha256(bytes);
    if (known.contains(hash)) return Known{hash};

    const auto picture = decodePicture(bytes);
    if (!picture) return Failed{Note::unreadable};
    const QImage flat = opaque(*picture);
    if (flat.isNull()) return Failed{Note::unreadable};

    const QUuid id = QUuid::createUuid();
    const fs::path target = WallpaperChoice::ownFile(id, folder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Failed{Note::noRoom};
    // A failed write is reported as `noRoom` whatever its cause.
    if (!HeicFile::write(flat, target, copyQuality)) return Failed{Note::noRoom};
    // A small picture is stored all the same. The bound is exclusive: 639 × 400 is small, 640 ×
    // 400 is not.
    return Made{id, hash, std::max(flat.width(), flat.height()) < smallSide};
}

}  // namespace orvane
