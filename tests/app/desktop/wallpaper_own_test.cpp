/*
 * Exercises the import of picture files into a folder of HEIC copies, and the list of entries kept
 * beside it in a defaults store. Most tests go through the `Store` fixture, whose `add` drives the
 * asynchronous import to its callback, and then compare the list, the files on disk and the stored
 * JSON. A second store built over the same defaults and folder plays the part of a restart. The
 * static steps, such as preparing one file or working out which copies are in use, are called
 * directly, without a list.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/desktop/heic_file.h"
#include "app/desktop/own_wallpapers.h"
#include "app/model/desk_style.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/desktop/desktop_application.h"
#include "tests/app/model/temp_folder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A picture with a gradient, so that pictures of one size still differ by `seed`.
QImage picture(QSize size, int seed, bool alpha = false) {
    // Red runs from left to right and green from top to bottom; the seed shifts red by 40 and sets
    // blue to 25 times itself, so two seeds give different file bytes and thus different digests.
    // With `alpha` the left half is fully transparent but keeps its colour values, which the
    // transparency test relies on.
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgba((x * 255 / size.width() + seed * 40) % 256, y * 255 / size.height(),
                                 seed * 25, alpha && x < size.width() / 2 ? 0 : 255));
    return image;
}

// Sources go to an `in` subfolder, apart from the copies, so that counting or deleting copies
// never touches them. Qt picks the file format from the suffix of `name`.
fs::path save(const testing::TempFolder& folder, const std::string& name, const QImage& image) {
    const fs::path file = folder.path() / "in" / name;
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
    return file;
}

// SHA-256 over the bytes of the file, not over its pixels, as lowercase hex: the form in which an
// entry's hash is compared.
std::string digestOf(const fs::path& file) {
    QFile in(QString::fromStdString(file.string()));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

// A store with its own temporary folder and defaults. Members are destroyed in reverse order, so
// the store goes first and the folder it writes to goes last.
struct Store {
    testing::TempFolder folder;
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::unique_ptr<OwnWallpapers> store;

    Store() {
        // The application object has to exist before the store is built and before `add` runs an
        // event loop.
        testing::desktopApplication();
        store = make();
    }
    fs::path copies() const { return folder.path() / "Wallpapers"; }
    // Each call gives a new store over the same defaults and the same copies, so what it lists can
    // only come from what an earlier store saved.
    std::unique_ptr<OwnWallpapers> make() const {
        return std::make_unique<OwnWallpapers>("ownWallpapers", defaults, copies());
    }

    // Runs an import to its end on this thread's event loop.
    std::optional<QUuid> add(std::vector<fs::path> files, std::set<QUuid> inUse = {}) {
        QEventLoop loop;
        std::optional<QUuid> result;
        bool done = false;
        store->add(std::move(files), std::move(inUse), [&](std::optional<QUuid> id) {
            result = id;
            done = true;
            loop.quit();
        });
        // The callback may already have run inside `add`. Quitting a loop that has not started
        // does nothing, so entering it then would wait for the full timeout.
        if (!done) {
            // After a minute the loop ends anyway, and a callback that never came shows up as a
            // failed check instead of a hang. With the loop as its context, the timer is dropped
            // once the loop is destroyed.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_TRUE(done);
        return result;
    }
};

TEST(OwnWallpapers, ImportsPngAndJpegAsHeicCopies) {
    Store s;
    const fs::path png = save(s.folder, "Beach.png", picture({800, 500}, 1));
    const fs::path jpeg = save(s.folder, "Forest.jpeg", picture({700, 900}, 2));
    int importing = 0;
    QObject::connect(s.store.get(), &OwnWallpapers::importingChanged, [&] { ++importing; });

    const auto last = s.add({png, jpeg});

    ASSERT_EQ(s.store->items().size(), 2u);
    const auto& first = s.store->items()[0];
    const auto& second = s.store->items()[1];
    // The callback reports the item of the last file in the batch.
    EXPECT_EQ(last, second.id);
    EXPECT_EQ(first.name, "Beach");
    EXPECT_EQ(second.name, "Forest");
    EXPECT_EQ(first.hash, digestOf(png));
    EXPECT_EQ(second.hash, digestOf(jpeg));
    // If the copy can't be read, `valueOr({})` yields an invalid size, which fails the comparison
    // instead of ending the test run.
    EXPECT_EQ(HeicFile::size(WallpaperChoice::ownFile(first.id, s.copies())).valueOr({}), QSize(800, 500));
    EXPECT_EQ(HeicFile::size(WallpaperChoice::ownFile(second.id, s.copies())).valueOr({}), QSize(700, 900));
    EXPECT_EQ(s.store->importing(), 0);
    EXPECT_EQ(importing, 3);  // up by two, then down one by one
    // Both pictures are large enough to pass without a remark; compare the 600 × 400 case in
    // `PrepareOutcomes`, which counts as small.
    EXPECT_EQ(s.store->note(), std::nullopt);
    // The copy holds the picture, within lossy coding.
    const auto copy = HeicFile::read(WallpaperChoice::ownFile(first.id, s.copies()));
    ASSERT_TRUE(copy);
    // At (400, 250) the source is red 127 + 40 = 167, green 127 and blue 25. The tolerance of 12
    // leaves room for the loss in coding.
    const QColor middle = copy->pixelColor(400, 250), expected = picture({800, 500}, 1).pixelColor(400, 250);
    EXPECT_NEAR(middle.red(), expected.red(), 12);
    EXPECT_NEAR(middle.green(), expected.green(), 12);
    EXPECT_NEAR(middle.blue(), expected.blue(), 12);

    // The identity is the file's: importing it again finds the same item.
    EXPECT_EQ(s.add({png}), first.id);
    EXPECT_EQ(s.store->items().size(), 2u);
    EXPECT_EQ(s.store->note(), OwnWallpapers::Note::already);

    // The list survives a restart, in its order, with its exact fields.
    const auto again = s.make();
    EXPECT_EQ(again->items(), s.store->items());
}

// Covers a batch in which one file comes three times and another can't be decoded. The repeats
// must be caught against entries made earlier in the same batch, not just against those present
// when it began.
TEST(OwnWallpapers, SamePictureTwiceInOneBatchIsStoredOnce) {
    Store s;
    const fs::path png = save(s.folder, "a.png", picture({64, 64}, 3));
    // The suffix claims a JPEG but the content is plain text, so decoding has to fail.
    const fs::path text = s.folder.write("in/notes.jpg", "not a picture");
    const fs::path other = save(s.folder, "b.png", picture({64, 64}, 4));
    std::vector<std::optional<OwnWallpapers::Note>> notes;
    QObject::connect(s.store.get(), &OwnWallpapers::noteChanged, [&] { notes.push_back(s.store->note()); });

    const auto result = s.add({png, png, text, other, png});

    ASSERT_EQ(s.store->items().size(), 2u);
    // The last file is the third repeat of the first one, so the batch answers with the existing
    // item and not with the last one newly stored.
    EXPECT_EQ(result, s.store->items()[0].id);
    // small, already, unreadable, small, already: a failed file does not stop the batch
    using N = OwnWallpapers::Note;
    EXPECT_EQ(notes,
              (std::vector<std::optional<N>>{N::small, N::already, N::unreadable, N::small, N::already}));
}

// Shows the limit of five copies and what may exceed it. Eviction takes the oldest entry that is
// not in use, and removes both its file and its place in the saved list.
TEST(OwnWallpapers, SixthUnusedCopyEvictsTheOldest) {
    Store s;
    std::vector<fs::path> files;
    for (int i = 0; i < 7; ++i) {
        const std::string name = QStringLiteral("p%1.png").arg(i).toStdString();
        files.push_back(save(s.folder, name, picture({48, 32}, i)));
    }
    // Five copies are still within the limit, so all of them stay although none is marked as in
    // use.
    s.add({files.begin(), files.begin() + 5});
    ASSERT_EQ(s.store->items().size(), 5u);
    const auto oldest = s.store->items()[0].id;
    const auto second = s.store->items()[1].id;

    // The oldest is in use, so the next unused one goes.
    s.add({files[5]}, {oldest});
    // The sixth copy brings the total to six. The limit counts copies in use as well: only five of
    // the six are unused, yet one still goes, and since p0 is protected that is p1.
    ASSERT_EQ(s.store->items().size(), 5u);
    EXPECT_EQ(s.store->items()[0].id, oldest);
    EXPECT_FALSE(fs::exists(WallpaperChoice::ownFile(second, s.copies())));
    EXPECT_EQ(s.make()->items(), s.store->items());

    // With everything in use, nothing goes.
    std::set<QUuid> all;
    for (const auto& item : s.store->items()) all.insert(item.id);
    // The new picture is not in `all` itself, but an import does not evict what it has just added,
    // so the list grows to six.
    s.add({files[6]}, all);
    EXPECT_EQ(s.store->items().size(), 6u);
}

// Calls the step that handles a single file. It answers with `Made`, `Known` or `Failed`, and
// takes the digests already known as an argument, so no store is needed here.
TEST(OwnWallpapers, PrepareOutcomes) {
    testing::desktopApplication();
    testing::TempFolder folder;
    const fs::path copies = folder.path() / "copies";
    struct Case {
        const char* name;
        QImage image;
        bool small;
        QSize stored;
    };
    // The 640 × 100 picture is not small despite its low height, so height alone does not decide.
    // The 6000 × 300 one is scaled by 5120 ÷ 6000, which takes its height to 256.
    const Case cases[] = {
        {"small.png", picture({600, 400}, 1), true, {600, 400}},
        {"wide.png", picture({640, 100}, 2), false, {640, 100}},
        {"huge.png", picture({6000, 300}, 3), false, {5120, 256}},
    };
    for (const auto& c : cases) {
        const fs::path file = save(folder, c.name, c.image);
        const auto prepared = OwnWallpapers::prepare(file, copies, {});
        // `made` points into `prepared`, and is null when the outcome is one of the other
        // alternatives.
        const auto* made = std::get_if<OwnWallpapers::Made>(&prepared);
        ASSERT_TRUE(made) << c.name;
        EXPECT_EQ(made->small, c.small) << c.name;
        EXPECT_EQ(HeicFile::size(WallpaperChoice::ownFile(made->id, copies)).valueOr({}), c.stored) << c.name;
        // A known digest is answered before anything is decoded or written.
        const auto count = std::distance(fs::directory_iterator(copies), fs::directory_iterator());
        EXPECT_EQ(OwnWallpapers::prepare(file, copies, {made->hash}),
                  OwnWallpapers::Prepared(OwnWallpapers::Known{made->hash}));
        // An unchanged number of directory entries shows that no second copy was left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(copies), fs::directory_iterator()), count);
    }

    // HEIC pictures come in too, through the same copy.
    const fs::path heic = folder.path() / "in" / "phone.heic";
    ASSERT_TRUE(HeicFile::write(picture({320, 240}, 7), heic, 0.9));
    const auto fromHeic = OwnWallpapers::prepare(heic, copies, {});
    ASSERT_TRUE(std::holds_alternative<OwnWallpapers::Made>(fromHeic));
    EXPECT_EQ(HeicFile::size(WallpaperChoice::ownFile(std::get<OwnWallpapers::Made>(fromHeic).id, copies))
                  .valueOr({}),
              QSize(320, 240));

    // Text under a picture's name and a file that does not exist end in the same outcome.
    const OwnWallpapers::Prepared unreadable = OwnWallpapers::Failed{OwnWallpapers::Note::unreadable};
    EXPECT_EQ(OwnWallpapers::prepare(folder.write("text.jpg", "hello"), copies, {}), unreadable);
    EXPECT_EQ(OwnWallpapers::prepare(folder.path() / "missing.png", copies, {}), unreadable);
    const fs::path png = save(folder, "ok.png", picture({32, 32}, 5));
    // `blocker` is a regular file, so no folder can be created beneath it. The source itself is
    // fine; writing the copy is what fails.
    const fs::path blocked = folder.write("blocker", "");
    EXPECT_EQ(OwnWallpapers::prepare(png, blocked / "copies", {}),
              OwnWallpapers::Prepared(OwnWallpapers::Failed{OwnWallpapers::Note::noRoom}));
}

TEST(OwnWallpapers, TransparencyTurnsBlack) {
    testing::desktopApplication();
    testing::TempFolder folder;
    const fs::path file = save(folder, "half.png", picture({64, 64}, 6, true));
    const auto prepared = OwnWallpapers::prepare(file, folder.path(), {});
    const auto* made = std::get_if<OwnWallpapers::Made>(&prepared);
    ASSERT_TRUE(made);
    const auto copy = HeicFile::read(WallpaperChoice::ownFile(made->id, folder.path()));
    ASSERT_TRUE(copy);
    // Columns 10 and 54 lie well away from the boundary at 32, where lossy coding could blend the
    // halves. The left source pixel still holds red 23, green 127 and blue 150 under its zero
    // alpha, so a sum below 20 shows the alpha was applied and not merely dropped. On the right,
    // green stays near 127.
    const QColor left = copy->pixelColor(10, 32), right = copy->pixelColor(54, 32);
    EXPECT_LT(left.red() + left.green() + left.blue(), 20);
    EXPECT_GT(right.green(), 100);
}

TEST(OwnWallpapers, LoadingKeepsOnlyWhatItCanTrust) {
    Store s;
    const fs::path png = save(s.folder, "a.png", picture({40, 40}, 1));
    const fs::path other = save(s.folder, "b.png", picture({40, 40}, 2));
    s.add({png, other});
    ASSERT_EQ(s.store->items().size(), 2u);

    // A copy deleted behind the store's back drops its entry on the next load.
    fs::remove(WallpaperChoice::ownFile(s.store->items()[0].id, s.copies()));
    // `s.store` still holds both entries in memory; only the newly loaded store looks for the
    // files.
    const auto trimmed = s.make();
    ASSERT_EQ(trimmed->items().size(), 1u);
    EXPECT_EQ(trimmed->items()[0], s.store->items()[1]);

    // An entry without one of its keys, or of the wrong kind, makes the whole list unreadable.
    const auto stored = s.defaults->getData("ownWallpapers");
    ASSERT_TRUE(stored);
    auto json = nlohmann::json::parse(stored->begin(), stored->end());
    // Loading left the saved list as it was: the entry dropped above is still in the JSON.
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[1]["id"], WallpaperChoice::idString(s.store->items()[1].id));
    // The damage goes into entry 1, the one whose copy still exists. An empty list therefore comes
    // from the malformed field and not from a missing file.
    for (const char* broken : {R"({"name": "x"})", R"("text")"}) {
        auto copy = json;
        copy[1]["added"] = nlohmann::json::parse(broken);
        const std::string text = copy.dump();
        s.defaults->set("ownWallpapers", DefaultsValue::Bytes(text.begin(), text.end()));
        EXPECT_TRUE(s.make()->items().empty()) << broken;
    }
    // Starts again from the intact JSON, so the absent key is the only defect.
    auto missing = json;
    missing[1].erase("hash");
    const std::string text = missing.dump();
    s.defaults->set("ownWallpapers", DefaultsValue::Bytes(text.begin(), text.end()));
    EXPECT_TRUE(s.make()->items().empty());
}

TEST(OwnWallpapers, ReadsCopiesAtTheCoveringSize) {
    testing::desktopApplication();
    testing::TempFolder folder;
    const fs::path file = save(folder, "p.png", picture({800, 400}, 1));
    const auto prepared = OwnWallpapers::prepare(file, folder.path(), {});
    const QUuid id = std::get<OwnWallpapers::Made>(prepared).id;

    // An empty area and an unknown id both yield no image.
    EXPECT_FALSE(OwnWallpapers::image(id, {0, 100}, 2, folder.path()));
    EXPECT_FALSE(OwnWallpapers::image(QUuid::createUuid(), {100, 100}, 2, folder.path()));
    // 100 × 100 points at 2×: the covering factor is 200 ÷ 400 of the height, so 400 pixels wide.
    const auto small = OwnWallpapers::image(id, {100, 100}, 2, folder.path());
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(400, 200));
    const auto large = OwnWallpapers::image(id, {3000, 3000}, 2, folder.path());
    ASSERT_TRUE(large);
    // 3000 points at 2× would need 6000 pixels, but a copy is never enlarged here: it comes back
    // at its own 800 × 400.
    EXPECT_EQ(large->size(), QSize(800, 400));
}

TEST(OwnWallpapers, InUseCountsStylesAndTheBackdrop) {
    testing::desktopApplication();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    const fs::path folder = "/data/Orvane/Wallpapers";
    // A built-in wallpaper has no copy and adds nothing to the set; only the `own` choice does.
    const std::vector<WallpaperChoice> styles{WallpaperChoice::builtIn(BuiltInWallpaper::teal),
                                              WallpaperChoice::own(a)};
    // None of these paths has to exist. The backdrop counts when it lies in the copies folder and
    // its name is an id; the checks below break one condition at a time.
    const auto backdrop = (folder / (WallpaperChoice::idString(b) + ".heic")).string();
    EXPECT_EQ(OwnWallpapers::inUse(styles, backdrop, folder), (std::set<QUuid>{a, b}));
    const auto elsewhere = "/home/me/" + WallpaperChoice::idString(c) + ".heic";
    EXPECT_EQ(OwnWallpapers::inUse(styles, elsewhere, folder), (std::set<QUuid>{a}));
    EXPECT_EQ(OwnWallpapers::inUse(styles, (folder / "holiday.heic").string(), folder), (std::set<QUuid>{a}));
    EXPECT_EQ(OwnWallpapers::inUse({}, std::nullopt, folder), (std::set<QUuid>{}));
}

// A wallpaper a style keeps counts as in use even while its copy is missing, so an import
// never evicts it.
TEST(OwnWallpapers, StoredStyleWallpapersAreInUse) {
    testing::desktopApplication();
    InMemoryDefaults defaults;
    const QUuid kept = QUuid::createUuid();
    DeskStyle::setWallpaper("own:" + WallpaperChoice::idString(kept), DeskStyle::ID::office98, defaults);
    const std::vector<WallpaperChoice> styles = OwnWallpapers::styleWallpapers(defaults);
    EXPECT_FALSE(styles.empty());
    // Exactly one id comes out, so whatever the other styles contribute to `styles`, none of it
    // names an own copy.
    EXPECT_EQ(OwnWallpapers::inUse(styles, std::nullopt, "/data/Orvane/Wallpapers"), (std::set<QUuid>{kept}));
}

// Removing a copy also drops the styles' entries that name it; the other styles keep theirs.
TEST(OwnWallpapers, RemovingACopyForgetsTheStylesThatShowedIt) {
    Store s;
    s.add({save(s.folder, "a.png", picture({48, 32}, 1)), save(s.folder, "b.png", picture({48, 32}, 2))});
    ASSERT_EQ(s.store->items().size(), 2u);
    const QUuid gone = s.store->items()[0].id, kept = s.store->items()[1].id;
    const std::string goneWord = WallpaperChoice::own(gone).word(), keptWord = WallpaperChoice::own(kept).word();
    // Two styles share the copy about to be removed, so both entries have to go, while the third
    // names the other copy.
    DeskStyle::setWallpaper(goneWord, DeskStyle::ID::office98, *s.defaults);
    DeskStyle::setWallpaper(goneWord, DeskStyle::ID::glass2007, *s.defaults);
    DeskStyle::setWallpaper(keptWord, DeskStyle::ID::noughties, *s.defaults);

    s.store->remove(gone);
    const auto styles = s.defaults->getDictionary("eraWallpapers");
    ASSERT_TRUE(styles.has_value());
    EXPECT_EQ(styles->size(), 1u);
    ASSERT_TRUE(styles->contains("noughties"));
    EXPECT_EQ(*styles->at("noughties").ifString(), keptWord);
    EXPECT_EQ(s.make()->items().size(), 1u);

    // A scratch store leaves the settings alone.
    OwnWallpapers scratch(std::nullopt, s.defaults, s.copies());
    // Built without a defaults key, the scratch store shares the defaults object, yet removing an
    // id that a style still names leaves the dictionary equal to the one read before.
    scratch.remove(kept);
    EXPECT_EQ(s.defaults->getDictionary("eraWallpapers"), styles);
}

TEST(OwnWallpapers, ScratchStoreNeverSaves) {
    Store s;
    OwnWallpapers scratch(std::nullopt, s.defaults, s.copies());
    // `addNow` finishes before it returns, so the list can be read at once without an event loop.
    // The unreadable second file adds no entry.
    scratch.addNow({save(s.folder, "shot.png", picture({32, 32}, 1)), s.folder.write("in/x.jpg", "no")});
    ASSERT_EQ(scratch.items().size(), 1u);
    // The scratch store keeps the suffix in the name, whereas the saved store above lists
    // `Beach.png` as `Beach`.
    EXPECT_EQ(scratch.items()[0].name, "shot.png");
    scratch.remove(scratch.items()[0].id);
    EXPECT_TRUE(scratch.items().empty());
    EXPECT_FALSE(s.defaults->get("ownWallpapers"));
}

}  // namespace
}  // namespace orvane
