// The era scene on screen: its two panels, the wallpaper, icons, taskbar and clock layers, and
// the drawn stand-in wallpapers.
#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRadialGradient>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/desktop/artwork/skin_scene.h"
#include "app/desktop/built_in_wallpaper.h"
#include "app/desktop/desktop_icon_grid.h"
#include "app/desktop/era_taskbar.h"
#include "app/desktop/own_wallpapers.h"
#include "app/desktop/wallpaper_config.h"
#include "core/base/numeric.h"
#include "platform/dispatch/background_pool.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

namespace {

using Name = WindowSkin::Name;

const QColor kTeal = QColor(0, 128, 128);

// Takes the colour as 0xRRGGBB and the alpha separately: 0x2F6FD8 is red 47, green 111, blue 216.
QColor sceneHex(std::uint32_t rgb, double alpha = 1) {
    QColor c(QRgb(0xFF000000u | rgb));
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// A borderless panel that never takes focus or clicks and shows a layer tree.
class ScenePanel final : public LayerWidget {
public:
    // The back panel is built opaque, the front one translucent so that what lies behind the
    // taskbar can show through it.
    explicit ScenePanel(bool opaque) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                       Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Has to be set before the native window exists, so it belongs in the constructor.
        if (!opaque) setAttribute(Qt::WA_TranslucentBackground);
        QPalette palette;
        palette.setColor(QPalette::Window, opaque ? Qt::black : Qt::transparent);
        setPalette(palette);
        const auto& s = SkinScene::stacking();
        // Decided once, while the panel is built: the stacking hooks must be in place before a
        // scene is made, and a compositing manager that starts or stops later is not noticed.
        cutToSolid_ = !opaque && s.compositing && s.cut && !s.compositing();
    }

protected:
    // Without a compositing manager translucent pixels would show black: the panel keeps its
    // solid pixels, drawn opaque, and is cut to them.
    void drawn(QImage& picture) override {
        if (!cutToSolid_) return;
        std::vector<QRect> rects = keepSolid(picture, picture.rect(), kSolidAlpha);
        // Redrawing with unchanged shapes, as when the clock's digits change inside the bar, then
        // costs no new cut of the window.
        if (cut_ && *cut_ == rects) return;
        SkinScene::stacking().cut(this, rects);
        cut_ = std::move(rects);
    }

private:
    static constexpr int kSolidAlpha = 64;
    bool cutToSolid_ = false;
    // The last cut. Empty until the first one, so that a first cut with no rectangles still goes
    // through.
    std::optional<std::vector<QRect>> cut_;
};

// Converts from the model's space to Qt's and keeps both sides at least one pixel long, so an
// empty rectangle still gives a valid window size.
void placePanel(QWidget& panel, const Rect& model) {
    const Rect q = Screens::shared().space().toQt(model);
    panel.setGeometry(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                      std::max(1, saturatingRound<int>(q.width())),
                      std::max(1, saturatingRound<int>(q.height())));
}

// Used when the scene is built without a choice of wallpaper. The switch has no default label, so
// a compiler can warn about a new name; the last return covers values outside the enumeration.
BuiltInWallpaper defaultWallpaper(Name name) {
    switch (name) {
        case Name::mac:
            return BuiltInWallpaper::dawn;
        case Name::ninetyEight:
            return BuiltInWallpaper::teal;
        case Name::twoThousandOne:
            return BuiltInWallpaper::hill;
        case Name::glass:
            return BuiltInWallpaper::water;
    }
    return BuiltInWallpaper::teal;
}

std::optional<QImage> load(const WallpaperChoice& choice, QSizeF size, double scale) {
    if (const auto id = choice.ownId()) return OwnWallpapers::image(*id, size, scale);
    if (const auto builtIn = choice.builtInWallpaper())
        return BuiltInWallpapers::image(*builtIn, size, scale);
    return std::nullopt;
}

// Whether reading the picture may hold its caller: the user's own files, and a built-in picture
// not drawn yet (seconds on a busy machine, after whatever other drawing comes first).
bool slowToRead(const WallpaperChoice& choice, QSizeF size) {
    if (choice.ownId()) return true;
    const auto builtIn = choice.builtInWallpaper();
    // With no built-in picture or an empty region there is nothing to wait for. The check also
    // keeps the division below from a zero height.
    if (!builtIn || !(size.width() > 0) || !(size.height() > 0)) return false;
    std::error_code error;
    // The picture counts as quick once its file for this aspect ratio exists. If the lookup fails,
    // exists returns false and the picture is read on a worker.
    return !std::filesystem::exists(BuiltInWallpapers::url(*builtIn, size.width() / size.height()), error);
}

// A half-size picture to draw a stand-in wallpaper on, y up through `flip`.
QImage halfSheet(QSizeF size) {
    // Fractions are dropped and at least one pixel remains: 1919 by 1080 becomes 959 by 540. The
    // wallpaper layer stretches the result to the region.
    const int w = std::max(1, static_cast<int>(size.width() / 2));
    const int h = std::max(1, static_cast<int>(size.height() / 2));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

// The state of a scene, reached through view_. It is used on the main thread; a worker gets copies
// of what it needs and carries the pointer only to hand it back.
struct SkinScene::View {
    WindowSkin skin;
    ScreenInfo screen;
    Rect region;
    Parts parts;
    WallpaperChoice picture = WallpaperChoice::builtIn(BuiltInWallpaper::teal);
    // The scale of the drawn parts, 1 for a pixelated skin. screenScale keeps the screen's own
    // value, which the wallpaper uses in both cases.
    double scale = 1;
    double screenScale = 1;
    // The region in the back panel's coordinates, with y counted from below. layOut sets it, and
    // the icon layer is given the same frame.
    Rect wallpaperFrame;
    Layers layers;
    std::unique_ptr<ScenePanel> panel;
    std::unique_ptr<ScenePanel> front;
    std::unique_ptr<QTimer> timer;
    // The clock text last drawn; updateClock compares with it to skip needless drawing.
    QString shownTime;
    int clockDraws = 0;
    bool shown = false;

    // Alive as long as the view: work done on a worker answers only a view that still exists.
    std::shared_ptr<char> alive = std::make_shared<char>();

    void layOut(Size size);
    void showWallpaper(const std::optional<QImage>& image);
    DesktopIconGrid iconGrid(const Rect& rect) const;
    void placeIcons(const std::vector<DesktopIconGrid::Zone>& zones);
    void readInBackground(bool picture, bool icons);
    double barHeight() const { return EraTaskbar::height(skin.name); }
};

// One shared set of hooks, returned by reference so that the platform code can fill it in. Where
// show or hide is unset, the scene calls the widget's own method.
SkinScene::Stacking& SkinScene::stacking() {
    static Stacking s;
    return s;
}

SkinScene::Pictures& SkinScene::pictures() {
    static Pictures p = load;
    return p;
}

// The time source of the clock, replaceable through the reference.
std::function<QDateTime()>& SkinScene::now() {
    static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}

// Builds both panels at full screen size, lays the layers out in that common space, and afterwards
// shrinks the front panel to the taskbar. Nothing is visible until show.
SkinScene::SkinScene(const WindowSkin& skin, const ScreenInfo& screen, const Rect& region,
                     std::optional<WallpaperChoice> wallpaper, Parts parts)
    : view_(std::make_unique<View>()) {
    View& v = *view_;
    v.skin = skin;
    v.screen = screen;
    v.region = region;
    v.parts = std::move(parts);
    v.picture = wallpaper ? *wallpaper : WallpaperChoice::builtIn(defaultWallpaper(skin.name));
    v.screenScale = screen.scale > 0 ? screen.scale : 1;
    v.scale = skin.pixelated ? 1 : v.screenScale;

    v.panel = std::make_unique<ScenePanel>(true);
    v.front = std::make_unique<ScenePanel>(false);
    placePanel(*v.panel, screen.frame);
    placePanel(*v.front, screen.frame);
    Layers& l = v.layers;
    l.root = v.panel->rootLayer();
    l.frontRoot = v.front->rootLayer();
    l.wallpaper = Layer::make();
    l.icons = Layer::make();
    l.taskbar = Layer::make();
    l.clock = Layer::make();
    l.wallpaper->setName("wallpaper");
    l.icons->setName("icons");
    l.taskbar->setName("taskbar");
    l.clock->setName("clock");
    // Gives the four layers common settings. layOut then overrides them for the wallpaper, which
    // stays smooth even with a pixelated skin.
    for (const LayerRef& layer : {l.wallpaper, l.icons, l.taskbar, l.clock}) {
        layer->setMagnificationFilter(skin.pixelated ? ContentsFilter::nearest : ContentsFilter::linear);
        layer->setContentsScale(v.scale);
    }
    l.root->addSublayer(l.wallpaper);
    l.root->addSublayer(l.icons);
    l.frontRoot->addSublayer(l.taskbar);
    l.frontRoot->addSublayer(l.clock);

    // Lives to the end of the constructor, so the layout and the shifts after it belong to one
    // transaction.
    LayerTransaction batch;
    v.layOut(Size{screen.frame.width(), screen.frame.height()});

    // The front panel covers the taskbar alone.
    const Rect bar = l.taskbar->frame();
    // The bar's frame is relative to the screen, so the screen's origin is added to place the
    // window.
    placePanel(*v.front, Rect(bar.minX() + screen.frame.minX(), bar.minY() + screen.frame.minY(), bar.width(),
                              bar.height()));
    l.frontRoot->setFrame(Rect(0, 0, bar.width(), bar.height()));
    const Rect clock = l.clock->frame();
    // The front panel now starts at the bar's corner, so its layers move by that offset. A bar at
    // (40, 20) and 1200 wide with a clock 80 wide had the clock at (1160, 20); it moves to (1120,
    // 0). The offset comes from the copy in bar, since the taskbar layer's own frame is reset
    // next.
    l.clock->setFrame(
        Rect(clock.minX() - bar.minX(), clock.minY() - bar.minY(), clock.width(), clock.height()));
    l.taskbar->setFrame(Rect(0, 0, bar.width(), bar.height()));
}

SkinScene::~SkinScene() {
    // Stops the timer and takes the panels off the screen through the stacking hook while they
    // still exist.
    if (view_) hide();
}

// Places the layers in full-screen coordinates and fills them. The wallpaper comes first, because
// the taskbar and icons take their place from wallpaperFrame and the icon captions depend on
// whether a picture is showing.
void SkinScene::View::layOut(Size size) {
    Layers& l = layers;
    l.root->setFrame(Rect(0, 0, size.width, size.height));
    l.frontRoot->setFrame(Rect(0, 0, size.width, size.height));
    l.wallpaper->setFrame(l.root->bounds());

    // The region counts y from the top, the layers from below. On a screen 800 high, a region from
    // 20 to 720 gets its lower edge at 800 - 720 = 80.
    wallpaperFrame = Rect(region.minX(), size.height - region.maxY(), region.width(), region.height());
    l.wallpaper->setFrame(wallpaperFrame);
    l.wallpaper->setContentsScale(screenScale);
    l.wallpaper->setMagnificationFilter(ContentsFilter::linear);
    l.wallpaper->setContentsGravity(ContentsGravity::resizeAspectFill);
    // Filling by aspect makes the picture overhang the region on one axis; the overhang is cut off
    // here.
    l.wallpaper->setMasksToBounds(true);

    const QSizeF regionSize(region.width(), region.height());
    // A picture or icons that may be slow to read are read on a worker and shown when they
    // come, over the stand-in until then: the main thread never waits for a drawing.
    const bool slowPicture = !parts.backdrop && pictures() && slowToRead(picture, regionSize);
    // The user's own icon folder means reading files, so these icons go to the worker even when
    // the picture is quick.
    const bool ownIcons = parts.icons && DesktopIcons::folder();
    // A backdrop takes the place of any wallpaper. Without an image its colour alone shows, and
    // the root gets the same colour, so the screen outside the region matches.
    if (parts.backdrop) {
        l.wallpaper->setContents(parts.backdrop->image ? *parts.backdrop->image : QImage());
        l.wallpaper->setBackgroundColor(parts.backdrop->color);
        l.root->setBackgroundColor(parts.backdrop->color);
    } else {
        showWallpaper(slowPicture || !pictures() ? std::nullopt
                                                : pictures()(picture, regionSize, screenScale));
    }

    // The bar lies along the region's lower edge, not the screen's, and spans its full width.
    const double height = barHeight();
    l.taskbar->setFrame(Rect(wallpaperFrame.minX(), wallpaperFrame.minY(), wallpaperFrame.width(), height));
    const double aspect = region.height() > 0 ? region.width() / region.height() : 1;
    l.taskbar->setContents(
        EraTaskbar::drawTaskbar(skin.name, QSizeF(wallpaperFrame.width(), height), scale, aspect));
    // The clock takes the right end of the bar and its full height.
    const double clockWidth = EraTaskbar::clockWidth(skin.name);
    const Rect bar = l.taskbar->frame();
    l.clock->setFrame(Rect(bar.maxX() - clockWidth, bar.minY(), clockWidth, height));

    l.icons->setHidden(!parts.icons);
    // The icons' captions stand on a box over a picture: they wait for the user's picture.
    if (parts.icons && !slowPicture && !ownIcons) placeIcons(iconGrid(wallpaperFrame).build());
    // One worker run covers both, so the captions can be drawn knowing whether the picture
    // arrived.
    if (slowPicture || ownIcons) readInBackground(slowPicture, ownIcons);
}

void SkinScene::View::showWallpaper(const std::optional<QImage>& image) {
    Layers& l = layers;
    if (image && !image->isNull()) {
        l.wallpaper->setContents(*image);
        l.wallpaper->setContentsOpaque(!image->hasAlphaChannel());
        // The colour of the picture's upper edge fills the screen around the region, so the border
        // there is less visible.
        l.root->setBackgroundColor(topColor(*image));
        l.wallpaper->setBackgroundColor(l.root->backgroundColor());
        return;
    }
    const QSizeF regionSize(region.width(), region.height());
    if (skin.name == Name::glass) {
        l.wallpaper->setContents(aero(regionSize));
    } else if (skin.name == Name::twoThousandOne) {
        l.wallpaper->setContents(hills(regionSize));
    } else {
        l.wallpaper->setBackgroundColor(kTeal);
    }
    if (!l.wallpaper->backgroundColor().isValid()) l.wallpaper->setBackgroundColor(l.root->backgroundColor());
}

// Starts on the main thread, where it copies everything the worker needs, then reads and draws on
// the worker and posts the result back. The layers are touched only in the posted part.
void SkinScene::View::readInBackground(bool slowPicture, bool ownIcons) {
    struct Read {
        std::optional<QImage> picture;
        std::vector<DesktopIconGrid::Zone> icons;
    };
    // Left empty when just the icons are wanted; the worker then leaves the picture already shown
    // alone.
    Pictures reader = slowPicture ? pictures() : Pictures();
    // The icons are drawn on the worker too, captions and all: a caption's layout grows with
    // its name, which the user's files choose.
    DesktopIconGrid grid = iconGrid(wallpaperFrame);
    // A picture still to come decides whether the pixel captions stand on a box.
    const bool boxWithPicture = skin.pixelated && picture != WallpaperChoice::builtIn(BuiltInWallpaper::teal);
    // The caption fonts register once, here on the main thread.
    DesktopIconGrid::registerLabelFonts();
    const bool bench = WallpaperConfig::current().iconsBench;
    // alive is captured weakly, so a waiting job does not prolong it, and view travels as a bare
    // pointer that the worker does not follow.
    runInBackground([alive = std::weak_ptr<char>(alive), view = this, reader, choice = picture,
                     size = QSizeF(region.width(), region.height()), scale = screenScale, ownIcons,
                     icons = parts.icons, grid, boxWithPicture, bench]() mutable {
        // Shared between the worker and the posted part, so the images are handed over without
        // copying the lists.
        auto read = std::make_shared<Read>();
        if (reader) {
            read->picture = reader(choice, size, scale);
            if (read->picture && !read->picture->isNull()) grid.labelBox = boxWithPicture;
        }
        if (icons && ownIcons) {
            // The benchmark setting reads the icons once beforehand and drops the result, so the
            // timed read below is a repeat.
            if (bench) (void)DesktopIcons::forScene(grid.iconSide());
            const auto started = std::chrono::steady_clock::now();
            const auto own = DesktopIcons::forScene(grid.iconSide());
            const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count();
            // The read time goes along with the icons; the built-in ones in the other branch pass
            // no list and a time of 0.
            read->icons = grid.build(own, milliseconds);
        } else if (icons) {
            read->icons = grid.build(std::nullopt, 0);
        }
        MainQueue::post([alive, view, read, icons, ownIcons] {
            // Check and use both happen on the main thread, where the scene's widgets have to be
            // destroyed too, so the view cannot vanish between them.
            if (alive.expired()) return;
            LayerTransaction batch;
            // Without a picture the stand-in stays.
            if (read->picture && !read->picture->isNull()) view->showWallpaper(read->picture);
            // Without icons the check for a new folder is skipped as well. With them, that check
            // can start one further read, which runs with ownIcons set and so cannot start another
            // from here.
            if (!icons) return;
            view->placeIcons(read->icons);
            // A folder chosen while this read ran is read on a worker as well, never here.
            if (!ownIcons && DesktopIcons::folder()) view->readInBackground(false, true);
        });
    });
}

// Describes the icon grid for the view's current state. It must run after the wallpaper has been
// set, because the caption box depends on the layer's contents.
DesktopIconGrid SkinScene::View::iconGrid(const Rect& rect) const {
    const double aspect = region.height() > 0 ? region.width() / region.height() : 1;
    // The wider the region, the more built-in icons: 9:16 (0.56) gets 4, 4:3 (1.33) gets 5 and
    // 16:10 (1.6) gets 6.
    const int builtIns = aspect < 0.8 ? 4 : aspect < 1.4 ? 5 : 6;
    // False while only a background colour shows; captions of a pixelated skin then need no box.
    const bool showsPicture = !layers.wallpaper->contents().isNull();
    const bool labelBox =
        skin.pixelated && showsPicture && picture != WallpaperChoice::builtIn(BuiltInWallpaper::teal);

    DesktopIconGrid grid;
    grid.skin = skin.name;
    grid.frame = QSizeF(rect.width(), rect.height());
    grid.barHeight = barHeight();
    grid.scale = scale;
    grid.builtInCount = builtIns;
    grid.labelBox = labelBox;
    grid.top = 40;
    return grid;
}

// Replaces the icons shown so far, so it can run again when a later read brings other ones.
void SkinScene::View::placeIcons(const std::vector<DesktopIconGrid::Zone>& zones) {
    layers.icons->setFrame(wallpaperFrame);
    // Loops over a copy, because removing a layer changes the list it is taken from.
    for (const LayerRef& old : std::vector<LayerRef>(layers.icons->sublayers())) old->removeFromSuperlayer();
    for (const DesktopIconGrid::Zone& zone : zones) {
        LayerRef layer = Layer::make();
        layer->setContents(zone.image);
        layer->setContentsScale(scale);
        layer->setMagnificationFilter(skin.pixelated ? ContentsFilter::nearest : ContentsFilter::linear);
        // Zone rectangles are relative to the icon layer, which shares the wallpaper's frame, so
        // they need no offset.
        layer->setFrame(Rect(zone.rect.x(), zone.rect.y(), zone.rect.width(), zone.rect.height()));
        layers.icons->addSublayer(layer);
    }
}

// May be called again on a visible scene: the panels are put up anew, the timer is kept and its
// interval starts over.
void SkinScene::show() {
    View& v = *view_;
    const auto& s = stacking();
    const auto put = [&s](QWidget* w, int level) {
        if (s.show)
            s.show(w, level);
        else
            w->show();
    };
    put(v.panel.get(), backLevel);
    // Without the taskbar part the front panel stays hidden, though its layers are still laid out
    // and its clock still drawn.
    if (v.parts.taskbar) put(v.front.get(), frontLevel);
    v.shown = true;
    // Draws the time at once; otherwise the clock would be empty until the first tick.
    updateClock();
    if (!v.timer) {
        v.timer = std::make_unique<QTimer>();
        // The timer dies with the scene, so a tick never reaches a scene that is gone.
        QObject::connect(v.timer.get(), &QTimer::timeout, [this] { updateClock(); });
    }
    // Every ten seconds is enough for a clock without seconds: a new minute appears at most about
    // ten seconds late.
    v.timer->start(10000);
}

// Can be called repeatedly, and also before show: shown keeps panels that are not up from being
// hidden. The timer goes first, and a later show makes a new one.
void SkinScene::hide() {
    View& v = *view_;
    v.timer.reset();
    const auto& s = stacking();
    for (QWidget* w : {static_cast<QWidget*>(v.panel.get()), static_cast<QWidget*>(v.front.get())}) {
        if (!w || !v.shown) continue;
        if (s.hide)
            s.hide(w);
        else
            w->hide();
    }
    v.shown = false;
}

void SkinScene::updateClock() {
    View& v = *view_;
    const QDateTime at = now()();
    const QString time = at.toString("HH:mm");
    // Of the roughly six ticks in a minute, only the one that finds a new minute draws. The date
    // needs no comparison of its own, as midnight changes the time too.
    if (time == v.shownTime) return;
    v.shownTime = time;
    const QString date = at.toString("dd.MM.yy");
    // Only the size is used, so it makes no difference that the constructor moved the clock into
    // the front panel.
    const Rect frame = v.layers.clock->frame();
    v.layers.clock->setContents(
        EraTaskbar::drawClock(v.skin.name, time, date, QSizeF(frame.width(), frame.height()), v.scale));
    ++v.clockDraws;
}

// The back panel comes first; the front one is listed only if show would put it up.
std::vector<QWidget*> SkinScene::panels() const {
    std::vector<QWidget*> out{view_->panel.get()};
    if (view_->parts.taskbar) out.push_back(view_->front.get());
    return out;
}

const SkinScene::Parts& SkinScene::parts() const { return view_->parts; }
const WindowSkin& SkinScene::skin() const { return view_->skin; }
const Rect& SkinScene::region() const { return view_->region; }
const ScreenInfo& SkinScene::screen() const { return view_->screen; }
const Rect& SkinScene::wallpaperFrame() const { return view_->wallpaperFrame; }

// Gives the icons in the region's coordinates with y from the top. The list stays empty while a
// worker still reads the icons.
std::vector<Rect> SkinScene::iconRects() const {
    const View& v = *view_;
    std::vector<Rect> rects;
    if (!v.parts.icons || !v.layers.icons) return rects;
    // The zones stand in the icon layer, which spans the region with its origin bottom left.
    const double height = v.layers.icons->frame().height();
    for (const LayerRef& zone : v.layers.icons->sublayers()) {
        const Rect& f = zone->frame();
        // Turns y over within the layer: with a region starting at 20 and 700 high, an icon 64
        // high at y = 600 comes out at 20 + 700 - 664 = 56.
        rects.emplace_back(v.region.minX() + f.minX(), v.region.minY() + height - f.maxY(), f.width(),
                           f.height());
    }
    return rects;
}
double SkinScene::scale() const { return view_->scale; }
double SkinScene::screenScale() const { return view_->screenScale; }
QColor SkinScene::rootColor() const { return view_->layers.root->backgroundColor(); }
QColor SkinScene::wallpaperColor() const { return view_->layers.wallpaper->backgroundColor(); }
const SkinScene::Layers& SkinScene::layers() const { return view_->layers; }
const QString& SkinScene::shownTime() const { return view_->shownTime; }
int SkinScene::clockDraws() const { return view_->clockDraws; }

// Gives a picture even when a plain colour is showing: a small tile in the root's colour, else the
// wallpaper layer's, else teal.
QImage SkinScene::wallpaperImage() const {
    const QImage& contents = view_->layers.wallpaper->contents();
    if (!contents.isNull()) return contents;
    QColor fill = rootColor();
    if (!fill.isValid()) fill = wallpaperColor();
    if (!fill.isValid()) fill = kTeal;
    QImage plain(4, 4, QImage::Format_ARGB32_Premultiplied);
    plain.fill(fill);
    return plain;
}

// Averages the upper 2 percent of the rows, 21 of 1080 and at least one, by scaling the strip down
// to a single pixel. The alpha is dropped; a null image gives an invalid colour.
QColor SkinScene::topColor(const QImage& image) {
    if (image.isNull()) return QColor();
    const int strip = std::max(1, static_cast<int>(image.height() * 0.02));
    const QImage top = image.copy(0, 0, image.width(), strip)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRgb px = top.pixel(0, 0);
    return QColor(qRed(px), qGreen(px), qBlue(px));
}

// Paints from back to front: sky, clouds, then three hills. Positions are fractions of the sheet,
// so the scene adapts to any region.
QImage SkinScene::hills(QSizeF size) {
    QImage image = halfSheet(size);
    const double w = image.width(), h = image.height();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Drawn with y up, as the numbers are given.
    p.translate(0, h);
    p.scale(1, -1);

    // The last sky colour is reached at 30 percent of the height and continues below, where the
    // hills cover much of it.
    QLinearGradient sky(QPointF(0, h), QPointF(0, 0.3 * h));
    sky.setColorAt(0, sceneHex(0x2F6FD8));
    sky.setColorAt(0.55, sceneHex(0x5B9BEA));
    sky.setColorAt(1, sceneHex(0xA9D2F7));
    p.fillRect(QRectF(0, 0, w, h), sky);

    struct Cloud {
        // The centre as fractions of width and height, the radius as a fraction of the width. On a
        // 960 by 540 sheet the first cloud has r = 48 and fills an oval 96 wide and 43.2 high.
        double cx, cy, r;
    };
    static constexpr Cloud clouds[] = {{0.18, 0.82, 0.05}, {0.24, 0.80, 0.07}, {0.31, 0.83, 0.05},
                                       {0.62, 0.74, 0.06}, {0.69, 0.76, 0.08}, {0.77, 0.73, 0.05},
                                       {0.88, 0.88, 0.04}};
    for (const Cloud& c : clouds) {
        const double r = c.r * w;
        const QRectF oval(c.cx * w - r, c.cy * h - 0.45 * r, 2 * r, 0.9 * r);
        // The shadow has no offset and is white, so it acts as a soft halo around the
        // half-transparent oval.
        drawWithShadow(p, oval, sceneHex(0xFFFFFF, 0.8), QPointF(0, 0), r / 2, [&](QPainter& q) {
            QPainterPath path;
            path.addEllipse(oval);
            q.fillPath(path, sceneHex(0xFFFFFF, 0.55));
        });
    }

    struct Hill {
        // v sets the height of the ridge and c where its rise is centred. The curve starts at v -
        // 0.08 on the left, is pulled up by control points 0.25 to either side of c, and ends at v
        // - 0.1 on the right.
        double v, c;
        std::uint32_t top, bottom;
    };
    static constexpr Hill hillsBackToFront[] = {
        {0.42, 0.75, 0x7CC24A, 0x4F9A2C}, {0.36, 0.28, 0x6CBB3C, 0x3D8A20}, {0.26, 0.60, 0x5AAD2E, 0x2F7414}};
    // The order matters: each hill is filled down to the lower edge and covers the foot of the one
    // before it.
    for (const Hill& hill : hillsBackToFront) {
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(0, (hill.v - 0.08) * h);
        path.cubicTo((hill.c - 0.25) * w, (hill.v + 0.12) * h, (hill.c + 0.25) * w, (hill.v + 0.1) * h, w,
                     (hill.v - 0.1) * h);
        path.lineTo(w, 0);
        path.closeSubpath();
        QLinearGradient g(QPointF(0, (hill.v + 0.1) * h), QPointF(0, 0));
        g.setColorAt(0, sceneHex(hill.top));
        g.setColorAt(1, sceneHex(hill.bottom));
        p.fillPath(path, g);
    }
    return image;
}

// Paints a dark background, then three glowing ribbons, then bubbles on top, with sizes as
// fractions of the half-size sheet.
QImage SkinScene::aero(QSizeF size) {
    QImage image = halfSheet(size);
    const double w = image.width(), h = image.height();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(0, h);
    p.scale(1, -1);

    QLinearGradient back(QPointF(0, h), QPointF(0, 0));
    back.setColorAt(0, sceneHex(0x0A3550));
    back.setColorAt(0.55, sceneHex(0x0B4A5E));
    back.setColorAt(1, sceneHex(0x06202F));
    p.fillRect(QRectF(0, 0, w, h), back);

    struct Ribbon {
        std::uint32_t colour;
        double alpha, y0, y1, c1, c2;
    };
    static constexpr Ribbon ribbons[] = {{0x5FE0D0, 0.3, 0.62, 0.38, 0.82, 0.18},
                                         {0x8EF7A8, 0.22, 0.70, 0.50, 0.90, 0.30},
                                         {0x6EC8FF, 0.25, 0.45, 0.25, 0.65, 0.05}};
    for (const Ribbon& r : ribbons) {
        QPainterPath path;
        // Starts and ends a tenth of the width outside the sheet, so the cut ends of the stroke
        // are not seen.
        path.moveTo(-0.1 * w, r.y0 * h);
        path.cubicTo(0.35 * w, r.c1 * h, 0.65 * w, r.c2 * h, 1.1 * w, r.y1 * h);
        const QColor colour = sceneHex(r.colour, r.alpha);
        // Line and glow share one translucent colour. On a sheet 540 high the stroke is 13.5 wide,
        // with a blur of 21.6.
        drawWithShadow(p, QRectF(0, 0, w, h), colour, QPointF(0, 0), 0.04 * h,
                       [&](QPainter& q) { q.strokePath(path, QPen(colour, 0.025 * h)); });
    }

    struct Bubble {
        double x, y, r;
    };
    static constexpr Bubble bubbles[] = {{0.78, 0.70, 0.05}, {0.85, 0.55, 0.025}, {0.70, 0.45, 0.018},
                                         {0.12, 0.30, 0.03}, {0.20, 0.62, 0.015}, {0.55, 0.82, 0.02}};
    for (const Bubble& b : bubbles) {
        // Measured by the height on both axes, so the bubbles stay round on any aspect ratio.
        const double radius = b.r * h;
        const QPointF centre(b.x * w, b.y * h);
        QPainterPath circle;
        circle.addEllipse(centre, radius, radius);
        // Each bubble sets its own clip; without the matching restore the next one would be cut by
        // it.
        p.save();
        p.setClipPath(circle);
        QRadialGradient g(centre, radius);
        // Almost clear in the middle and denser towards the rim, which makes the disc look hollow.
        g.setColorAt(0, sceneHex(0xFFFFFF, 0.05));
        g.setColorAt(0.7, sceneHex(0x9FF0FF, 0.12));
        g.setColorAt(1, sceneHex(0xD8FFFF, 0.45));
        p.fillRect(circle.boundingRect(), g);
        QPainterPath shine;
        const QRectF box = circle.boundingRect();
        // With y up, bottom() is the upper edge, so the shine sits at the upper left: for a radius
        // of 20 it starts 10 in from the left and 16 below the top, and is 10 by 7.
        shine.addEllipse(
            QRectF(box.left() + 0.5 * radius, box.bottom() - 0.8 * radius, 0.5 * radius, 0.35 * radius));
        p.fillPath(shine, sceneHex(0xFFFFFF, 0.55));
        p.restore();
    }
    return image;
}

}  // namespace orvane
