/*
 * Builds a widget of ten style cards in fixed states, two to a line, and the wallpaper pictures
 * they show. Built-in pictures are first saved as small JPEG files, then copied into one folder as
 * two sets of own wallpapers; stores adopt these sets, so the samples must exist before the cards
 * are made. Each card has its own model, while the in-memory settings are shared. The cards draw
 * their era pictures in later turns of the event loop, and a separate check tells when they are
 * ready.
 */
#include "app/ui/cards/style_gallery.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "app/desktop/built_in_wallpaper.h"
#include "app/desktop/own_wallpapers.h"
#include "app/model/app_model.h"
#include "app/ui/cards/card_plate.h"
#include "app/ui/cards/galleries.h"
#include "app/ui/cards/style_card.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/ui_text.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/background_pool.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// The gallery owns its samples, stores and models; the samples' folder goes with it.
class StyleGallery : public QWidget {
public:
    explicit StyleGallery(std::shared_ptr<const StyleSamples> samples) : samples_(std::move(samples)) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // The stores, models and cards, and the workers they started, may still read the folder:
    // all of them end before it goes (bounded, so a stuck worker cannot hold the main thread).
    ~StyleGallery() override {
        // Left to the base destructor, the children would go after samples_ and defaults_; here
        // they go while both members still stand. The loop walks a copy of the child list, so
        // deleting does not disturb it.
        for (QObject* child : findChildren<QObject*>(Qt::FindDirectChildrenOnly)) delete child;
        backgroundPool().waitForDone(3000);
    }
    std::shared_ptr<const StyleSamples> samples_;
    std::shared_ptr<InMemoryDefaults> defaults_ = std::make_shared<InMemoryDefaults>();
};

}  // namespace

// Returns an empty list when the folder cannot be made. A picture that cannot be drawn or saved is
// skipped, so positions in the result need not match those in `wallpapers`.
std::vector<fs::path> styleSampleSources(const fs::path& folder,
                                         const std::vector<BuiltInWallpaper>& wallpapers) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return files;
    for (BuiltInWallpaper w : wallpapers) {
        // The shipped pictures reduced to what a swatch needs, so the imports stay quick.
        const auto picture = BuiltInWallpapers::image(w, QSizeF(256, 144), 1);
        if (!picture) continue;
        const fs::path file = folder / (std::string(toString(w)) + "-16x9.jpg");
        if (picture->save(QString::fromStdString(file.string()), "JPEG", 90)) files.push_back(file);
    }
    return files;
}

// The search goes down through the plates to the cards inside them. A gallery without cards counts
// as ready, since all_of holds for an empty list.
bool styleCardSamplesReady(const QWidget& gallery) {
    const auto cards = gallery.findChildren<StyleCard*>();
    return std::all_of(cards.begin(), cards.end(),
                       [](const StyleCard* card) { return card->picturesReady(); });
}

// Without a scratch folder the result is still a valid object, with an empty `folder` and no
// copies. The copies go one level below `scratch`, so makeStyleCardSamples can get the scratch
// folder back as the parent.
std::shared_ptr<const StyleSamples> makeStyleSamples(const fs::path& scratch) {
    auto samples = std::make_shared<StyleSamples>();
    if (scratch.empty()) return samples;
    samples->folder = scratch / "Wallpapers";
    using W = BuiltInWallpaper;
    samples->three = OwnWallpapers::copies(
        styleSampleSources(scratch / "sources" / "three", {W::dawn, W::night, W::sand}), samples->folder);
    samples->five = OwnWallpapers::copies(
        styleSampleSources(scratch / "sources" / "five", {W::dawn, W::night, W::sand, W::mist, W::graphite}),
        samples->folder);
    return samples;
}

std::unique_ptr<QWidget> makeStyleCardSamples(std::shared_ptr<const StyleSamples> wallpapers) {
    auto gallery = std::make_unique<StyleGallery>(wallpapers);
    const fs::path& folder = wallpapers->folder;
    const fs::path scratch = folder.empty() ? fs::path() : folder.parent_path();

    auto* three = new OwnWallpapers(std::nullopt, nullptr, folder, gallery.get());
    auto* five = new OwnWallpapers(std::nullopt, nullptr, folder, gallery.get());
    three->adopt(wallpapers->three);
    five->adopt(wallpapers->five);

    // The scratch models keep their settings in memory; the style is not stored either way.
    const bool persisted = DeskStyle::persists;
    // The flag is static and so reaches beyond this gallery. It is put back after the loop; a
    // return added in between would leave it off.
    DeskStyle::persists = false;

    using ID = DeskStyle::ID;
    using Icons = StyleIconsState;
    // One card's settings. `many` wins over `mine`, a sample with neither gets an empty store, and
    // `chosen` counts from 0 within the store.
    struct Sample {
        ID style;
        Icons icons = {};
        bool worlds = false;
        std::optional<ID> applying = {};
        bool mine = false;
        std::optional<int> chosen = {};
        bool drop = false;
        std::optional<OwnWallpapers::Note> note = {};
        bool many = false;
    };
    // Filled by position, so the field order of Sample matters. The sixth has `mine` and 2, hence
    // the third picture of three; the ninth has `many` and 4, the last of five.
    const std::vector<Sample> samples = {
        {ID::office98, Icons::none()},
        {ID::today, Icons::none()},
        {ID::glass2007, Icons::folder(uiText("Мои игры").toStdString(), 7), false, ID::glass2007},
        {ID::noughties, Icons::empty(uiText("Пусто").toStdString()), true},
        {ID::office98, Icons::missing(uiText("Старое").toStdString()), true},
        {ID::noughties, Icons::none(), false, std::nullopt, true, 2},
        {ID::glass2007, Icons::none(), false, std::nullopt, true, std::nullopt, true},
        {ID::office98, Icons::none(), false, std::nullopt, true, std::nullopt, false,
         OwnWallpapers::Note::unreadable},
        {ID::noughties, Icons::none(), false, std::nullopt, false, 4, true, std::nullopt, true},
        {ID::office98, Icons::none(), false, std::nullopt, false, 1, false, std::nullopt, true},
    };

    auto* column = new QVBoxLayout(gallery.get());
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    QHBoxLayout* line = nullptr;
    int i = 0;
    for (const Sample& sample : samples) {
        if (i++ % 2 == 0) {
            line = new QHBoxLayout;
            line->setSpacing(24);
            line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Joined to the column before a card is added, so that addWidget can make the gallery
            // the parent of the plate.
            column->addLayout(line);
        }
        AppModel::Environment environment;
        environment.defaults = gallery->defaults_;
        environment.presetFolder = scratch / "presets";
        auto* model = new AppModel(std::move(environment));
        model->setParent(gallery.get());
        model->setStyle(sample.style);

        OwnWallpapers* store = sample.many ? five : sample.mine ? three : nullptr;
        if (!store) store = new OwnWallpapers(std::nullopt, nullptr, folder, gallery.get());
        StyleCardPreview preview;
        preview.applying = sample.applying;
        preview.icons = sample.icons;
        if (sample.worlds) preview.worlds = StyleCard::sampleWorlds();
        // Fewer pictures than planned may have been imported, or none without a scratch folder.
        // The index is then past the end, and the preview leaves the wallpaper unset.
        if (sample.chosen && *sample.chosen < static_cast<int>(store->items().size()))
            preview.wallpaper =
                WallpaperChoice::own(store->items()[static_cast<std::size_t>(*sample.chosen)].id);
        preview.drop = sample.drop;
        preview.note = sample.note;
        auto* card = new StyleCard(*model, {}, preview, *store, gallery->defaults_);
        // The picture is taken after a fixed wait: the era pictures must be there by then. Each
        // card draws its own in a turn of the event loop, so a busy machine never sees the main
        // thread stand still for all ten.
        QTimer::singleShot(0, card, [card] { card->loadPictures(); });
        line->addWidget(new CardPlate(card), 0, Qt::AlignTop);
    }
    DeskStyle::persists = persisted;
    return gallery;
}

}  // namespace orvane
