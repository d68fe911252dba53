/*
 * Draws emulated windows as layers on one transparent panel per screen. The desk picks the screen
 * under a frame, makes its overlay on demand from cached assets and an optional wallpaper map, and
 * keeps a list of window pointers it does not own. Camera blurs, tint changes and the picture
 * sheet reach the windows through that list. A change of skin drops assets and overlays together,
 * since the art is built into the assets. Where the panel cannot be translucent, each drawing ends
 * by cutting its window to the solid pixels.
 */
#include "app/stage/emulated_desk.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "app/model/app_screen.h"
#include "app/stage/emulated_window.h"
#include "app/stage/fragment_window.h"
#include "app/stage/glass_blur.h"
#include "app/stage/window_level.h"
#include "app/stage/window_shape.h"
#include "core/base/numeric.h"
#include "platform/log/log.h"
#include "platform/log/machine.h"
#include "platform/screens/screens.h"

namespace orvane {

// ---------------------------------------------------------------------------------------
// Overlay panel

EmulatedOverlayPanel::EmulatedOverlayPanel(const Rect& screenFrame) {
    // The window flag and the mouse attribute below work at different levels: one lets input
    // through the native window, the other keeps Qt from handing mouse events to this widget.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const Rect q = AppScreen::toQt(screenFrame);
    // The size is held to at least one pixel each way, whatever the frame rounds to.
    setGeometry(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                std::max(1, saturatingRound<int>(q.width())), std::max(1, saturatingRound<int>(q.height())));
    // Asking for the id makes Qt create the native window now, so that the stacking setup and the
    // first cut have one to work on before anything is shown.
    winId();
    WindowStacking::prepare(this);
    // Cut before it is first shown, so it never covers the screen with black. Only an X server
    // without a compositing manager shows translucent pixels black.
    opaque_ = QGuiApplication::platformName() == "xcb" && !WindowStacking::compositing();
    if (opaque_) cutTo({});
}

// Takes the panel out of the stacking helper before the widget is gone, so the helper is not left
// with a dead pointer.
EmulatedOverlayPanel::~EmulatedOverlayPanel() { WindowStacking::forget(this); }

// Turns the areas given by `areas_` into window pixels, keeps their solid parts and cuts the
// window to them. With a compositing manager the picture is left as it is.
void EmulatedOverlayPanel::drawn(QImage& picture) {
    if (!opaque_) return;
    const double dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
    const QRect window = picture.rect();
    const double h = height();
    std::vector<QRect> rects;
    // Window pixels of an edge, kept near the window so the arithmetic stays small.
    auto lower = [](double v, int size) { return saturatingFloor<int>(std::clamp(v, -2.0, size + 2.0)); };
    // Lower edges round down and upper edges round up, so a partly covered pixel stays inside the
    // area.
    auto upper = [](double v, int size) { return saturatingCeil<int>(std::clamp(v, -2.0, size + 2.0)); };
    // The region merges overlapping areas into separate rectangles, so pixels shared by two
    // windows are handled once.
    QRegion drawnAreas;
    // With no callback set the list is empty, and the window is cut to nothing.
    for (const Rect& r : areas_ ? areas_() : std::vector<Rect>{}) {
        // A pixel more on each side for antialiased edges.
        const int x0 = lower(r.minX() * dpr, window.width()) - 1,
                  x1 = upper(r.maxX() * dpr, window.width()) + 1;
        // Areas count y upwards and the picture counts it downwards, so the top edge comes from
        // maxY. With a height of 1000, a ratio of 1 and an area from y 100 to 300, y0 is 700 - 1 =
        // 699 and y1 is 900 + 1 = 901.
        const int y0 = lower((h - r.maxY()) * dpr, window.height()) - 1,
                  y1 = upper((h - r.minY()) * dpr, window.height()) + 1;
        if (x1 <= x0 || y1 <= y0) continue;
        // Clipping to the picture also empties areas that lie wholly outside it, and an empty
        // rectangle adds nothing to the region.
        drawnAreas += QRect(x0, y0, x1 - x0, y1 - y0).intersected(window);
    }
    // What is at least a quarter solid is kept and drawn opaque; fainter soft edges would show
    // as dark fringes.
    for (const QRect& area : drawnAreas) {
        std::vector<QRect> kept = keepSolid(picture, area, kSolidAlpha);
        rects.insert(rects.end(), kept.begin(), kept.end());
    }
    cutTo(std::move(rects));
}

// Sends a cut only when it differs from the last one. `cut_` starts without a value, so the first
// cut is sent even when it is empty, and it changes only on success, so a cut that failed is tried
// again at the next drawing.
void EmulatedOverlayPanel::cutTo(std::vector<QRect> rects) {
    if (cut_ && *cut_ == rects) return;
    if (WindowShape::cut(this, rects)) cut_ = std::move(rects);
}

void EmulatedOverlayPanel::showPanel() {
    WindowStacking::noteTranslucency();
    WindowStacking::showAtLevel(this, WindowLevel::floating);
}

void EmulatedOverlayPanel::hidePanel() { WindowStacking::hideWindow(this); }

// ---------------------------------------------------------------------------------------
// Overlay

EmulatedOverlay::EmulatedOverlay(const DeskScreen& screen, std::shared_ptr<const LayerAssets> assets,
                                 WallpaperColorsRef wallpaper)
    : panel_(std::make_unique<EmulatedOverlayPanel>(screen.frame)),
      screenFrame_(screen.frame),
      assets_(std::move(assets)),
      wallpaper_(std::move(wallpaper)),
      root_(panel_->rootLayer()),
      lower_(Layer::make()),
      upper_(Layer::make()),
      sheet_(Layer::make()),
      sheetMask_(Layer::make()) {
    // The batch groups the layer changes of this constructor.
    LayerTransaction batch;
    const Rect bounds(0, 0, screen.frame.width(), screen.frame.height());
    root_->setFrame(bounds);
    lower_->setName("lower");
    upper_->setName("upper");
    sheet_->setName("sheet");
    sheetMask_->setName("sheetMask");
    lower_->setFrame(bounds);
    upper_->setFrame(bounds);
    // Sublayers added later lie above earlier ones: `lower_`, then `upper_`, then the sheet over
    // both.
    root_->addSublayer(lower_);
    root_->addSublayer(upper_);
    sheet_->setFrame(bounds);
    sheet_->setContentsGravity(ContentsGravity::resize);
    sheetMask_->setFrame(bounds);
    sheet_->setMask(sheetMask_);
    // The sheet starts hidden; the desk then sets it to its own sheet state when it makes the
    // overlay.
    sheet_->setHidden(true);
    root_->addSublayer(sheet_);
}

EmulatedOverlay::~EmulatedOverlay() { panel_->hidePanel(); }

void EmulatedOverlay::captureWallpaperIfNeeded(const DeskScreen& screen, const Capture& capture) {
    // `displayID` is tested for having a value, so the screen numbered 0 counts as known.
    if (wallpaper_ || captureAsked_ || !capture || !screen.displayID) return;
    // Set before the request, so neither a repeated call nor a failed capture makes this overlay
    // ask twice. A new overlay asks afresh.
    captureAsked_ = true;
    const std::string name = screen.name;
    if (Log::enabled())
        Log::print("layers: cannot read the wallpaper file of " + name + "; capturing the desktop instead");
    // The overlay may be dropped before the capture ends; it then ignores the result.
    std::weak_ptr<bool> alive = alive_;
    capture(screen, [this, alive, name](WallpaperColorsRef map) {
        if (!map) {
            if (Log::enabled())
                Log::print("layers: no wallpaper capture on " + name +
                           " either; title bars use the neutral grey");
            return;
        }
        if (Log::enabled()) Log::print("layers: wallpaper of " + name + " taken from a capture");
        // `this` may be used only after this check, and the two go together only on the thread
        // that drops the overlay: on another one the overlay could go in between.
        if (alive.expired()) return;
        adoptWallpaper(std::move(map));
    });
}

// The map and its version change before the callback runs, so windows that update their tint from
// it already see the new values.
void EmulatedOverlay::adoptWallpaper(WallpaperColorsRef map) {
    wallpaper_ = std::move(map);
    ++wallpaperVersion_;
    if (onWallpaper_) onWallpaper_();
}

QColor EmulatedOverlay::titleBarColor(const Rect& frame) const {
    return titleBarColor(frame, LookSwitches::tinted());
}

QColor EmulatedOverlay::titleBarColor(const Rect& frame, bool tinted) const {
    const auto& gray = assets_->gray;
    std::array<double, 3> c = gray;
    if (tinted && wallpaper_) {
        const auto m = wallpaper_->average(frame);
        const double t = assets_->tint;
        // Mixes each channel by the tint share: a grey of 200, a wallpaper mean of 100 and a tint
        // of 0.25 give 0.75 * 200 + 0.25 * 100 = 175.
        for (int i = 0; i < 3; ++i) c[i] = (1 - t) * gray[i] + t * m[i];
    }
    // Brings 0 to 255 into the 0 to 1 that QColor takes, clamped because it refuses values outside
    // that range.
    auto unit = [](double v) { return static_cast<float>(std::clamp(v / 255, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(c[0]), unit(c[1]), unit(c[2]), 1);
}

// ---------------------------------------------------------------------------------------
// Desk

EmulatedDesk::Environment EmulatedDesk::Environment::current() {
    // The wallpaper map and capture functions stay empty here. Until `setWallpaperSources` is
    // called, overlays get no map and ask for no capture.
    Environment e;
    e.screens = [] {
        std::vector<DeskScreen> out;
        std::uint32_t number = 0;
        for (const ScreenInfo& s : Screens::shared().list())
            out.push_back({s.frame, s.scale > 0 ? s.scale : 1, s.name, number++});
        return out;
    };
    e.lookSources = [] { return LayerLook::Sources::current(); };
    e.performance = Machine::shared().isWeak;
    return e;
}

std::shared_ptr<EmulatedDesk> EmulatedDesk::shared() {
    static std::shared_ptr<EmulatedDesk> desk = std::make_shared<EmulatedDesk>(Environment::current());
    return desk;
}

EmulatedDesk::EmulatedDesk(Environment environment)
    : env_(std::move(environment)),
      glassBlur_(std::make_unique<GlassBlur>()),
      performance_(env_.performance) {}

// Defined here because GlassBlur is only declared in the header, and its unique_ptr needs the full
// type to delete it.
EmulatedDesk::~EmulatedDesk() = default;

double EmulatedDesk::titleBarHeight() {
    // Worked out at the first call and then fixed for the process, the fallback of 28 included.
    static const double height = [] {
        const double top = FragmentWindow::titledMargins().top;
        return top > 0 ? top : 28.0;
    }();
    return height;
}

// The screen holding the frame's centre wins, even if another one shows part of the frame.
// Otherwise the largest overlap decides: with a centre above both screens and overlaps of 30000
// and 10000, the first is taken. Equal overlaps keep the earlier screen, so a frame off every
// screen gets the first in the list.
std::optional<DeskScreen> EmulatedDesk::screenFor(const Rect& frame,
                                                  const std::vector<DeskScreen>& screens) const {
    if (screens.empty()) return std::nullopt;
    const Point mid = frame.center();
    for (const DeskScreen& s : screens)
        if (s.frame.contains(mid)) return s;
    const DeskScreen* best = &screens.front();
    double bestArea = -1;
    for (const DeskScreen& s : screens) {
        const double a = s.frame.intersection(frame).area();
        if (a > bestArea) {
            bestArea = a;
            best = &s;
        }
    }
    return *best;
}

std::shared_ptr<EmulatedOverlay> EmulatedDesk::overlay(const Rect& frame) {
    const std::vector<DeskScreen> screens = env_.screens ? env_.screens() : std::vector<DeskScreen>{};
    const auto screen = screenFor(frame, screens);
    if (!screen) return nullptr;
    // Overlays are matched by the exact screen frame, so a screen that moved or changed size gets
    // a new one.
    for (const auto& o : overlays_)
        if (o->screenFrame() == screen->frame) return o;
    // Overlays of screens that are gone leave first.
    std::erase_if(overlays_, [&](const std::shared_ptr<EmulatedOverlay>& o) {
        const bool gone = std::none_of(screens.begin(), screens.end(),
                                       [&](const DeskScreen& s) { return s.frame == o->screenFrame(); });
        // Hidden by hand because dropping the desk's reference does not destroy an overlay that
        // someone else still holds.
        if (gone) o->panel().hidePanel();
        return gone;
    });
    auto o = std::make_shared<EmulatedOverlay>(*screen, assets(screen->scale),
                                               env_.wallpaperMap ? env_.wallpaperMap(*screen) : nullptr);
    // What a cut panel keeps: the bodies of the windows drawn on it. Shadows are left out, as
    // they cannot be see-through there.
    o->panel().setDrawnAreas([this, overlay = o.get()] {
        std::vector<Rect> areas;
        for (const EmulatedWindow* w : tiles_)
            if (w->overlay().get() == overlay && w->isVisible() && w->opacity() > 0)
                areas.push_back(w->body()->frame());
        return areas;
    });
    // Overlays live inside the desk's lifetime (windows must not outlive it).
    o->setOnWallpaper([this] {
        LayerTransaction batch;
        for (EmulatedWindow* w : tiles_) w->updateTint(true);
    });
    // Asked after the callback above is set, so a map that arrives at once still reaches the
    // windows.
    o->captureWallpaperIfNeeded(*screen, env_.captureWallpaper);
    o->sheet()->setHidden(!sheetOn_);
    overlays_.push_back(o);
    return o;
}

std::shared_ptr<const LayerAssets> EmulatedDesk::assets(double scale) {
    // The key is the exact scale, so 1.25 and 1.5 each get their own set.
    if (auto it = assets_.find(scale); it != assets_.end()) return it->second;
    const LayerLook::Sources sources = env_.lookSources ? env_.lookSources() : LayerLook::Sources{};
    LayerAssets::Inputs in;
    in.scale = scale;
    in.look = LayerLook::load(scale, sources);
    in.glass = sources.glass;
    in.dark = sources.dark;
    in.titleBarHeight = titleBarHeight();
    in.art = skin_ ? SkinArt::make(*skin_, scale) : nullptr;
    auto built = std::make_shared<const LayerAssets>(LayerAssets::build(in));
    assets_[scale] = built;
    return built;
}

std::shared_ptr<EmulatedWindow> EmulatedDesk::makeEmulatedWindow() {
    // The blur's callback is installed with the first window and serves later ones too, as it goes
    // through the tiles at the time a picture arrives.
    if (!glassBlur_->hasOnCamera()) {
        // The blur belongs to the desk; its results never arrive after the desk is gone.
        glassBlur_->setOnCamera([this](const PixelBufferRef& picture) {
            LayerTransaction batch;
            for (EmulatedWindow* w : tiles_) w->takeCameraBlur(picture);
        });
    }
    return std::make_shared<EmulatedWindow>(*this);
}

StageWindowRef EmulatedDesk::makeWindow() { return makeEmulatedWindow(); }

void EmulatedDesk::setWallpaperSources(std::function<WallpaperColorsRef(const DeskScreen&)> map,
                                       EmulatedOverlay::Capture capture) {
    // Overlays that already exist keep the map they were made with.
    env_.wallpaperMap = std::move(map);
    env_.captureWallpaper = std::move(capture);
}

bool EmulatedDesk::glassActive() const {
    return skin_ && skin_->style == WindowSkin::Style::glass && GlassBlur::enabled() && !performance_;
}

void EmulatedDesk::cameraFrame(const PixelBufferRef& surface) {
    // No blur is worked out when the skin would not show it or no window is there to take it.
    if (!glassActive() || tiles_.empty()) return;
    glassBlur_->blur(surface);
}

void EmulatedDesk::setSheetOn(bool on) {
    if (sheetOn_ == on) return;
    sheetOn_ = on;
    LayerTransaction batch;
    // Only existing overlays are switched here; later ones read `sheetOn_` when they are made.
    for (const auto& o : overlays_) o->sheet()->setHidden(!on);
    for (EmulatedWindow* w : tiles_) w->updateSheet();
}

void EmulatedDesk::setSheet(const Rect& screenFrame, const PixelBufferRef& surface,
                            const Rect& contentsRect) {
    // May make the screen's overlay, so a sheet picture can be set before any window is shown
    // there.
    auto o = overlay(screenFrame);
    if (!o) return;
    LayerTransaction batch;
    if (surface)
        o->sheet()->setContents(std::const_pointer_cast<const PixelBuffer>(surface)->view());
    else
        o->sheet()->clearContents();
    o->sheet()->setContentsRect(contentsRect);
}

void EmulatedDesk::hideOverlays() {
    for (const auto& o : overlays_) o->panel().hidePanel();
}

// The skin must be stored before the assets are dropped, because the next assets are built from
// it.
void EmulatedDesk::setSkin(std::optional<WindowSkin> skin) {
    skin_ = std::move(skin);
    themeChanged();
}

bool EmulatedDesk::overlapsShown(const EmulatedWindow& window) const {
    for (EmulatedWindow* w : tiles_)
        if (w != &window && w->isVisible() && w->frame().intersects(window.frame())) return true;
    return false;
}

std::vector<DeskMapEntry> EmulatedDesk::mapEntries() const {
    std::vector<DeskMapEntry> out;
    // An entry's corner radius is 16 with a title bar and 0 without.
    for (EmulatedWindow* w : tiles_)
        if (w->opacity() > 0.001)
            out.push_back({w->frame(), static_cast<float>(w->opacity()), w->chrome().titleBar ? 16.0 : 0.0});
    return out;
}

void EmulatedDesk::setBackdrop(const QImage& picture, const Rect& screen) {
    // A picture given while glass is off is dropped, not kept for later. If blurring fails, the
    // previous backdrop stays.
    if (!glassActive() || picture.isNull()) return;
    QImage blurred = GlassBlur::blurred(picture, 6, 0.25);
    if (!blurred.isNull()) backdropBlur_ = std::pair<QImage, Rect>{blurred, screen};
}

void EmulatedDesk::applyGroupOpacity() {
    LayerTransaction batch;
    for (EmulatedWindow* w : tiles_) w->applyGroupOpacity();
}

void EmulatedDesk::themeChanged() {
    // Both go together, since each overlay holds the assets it was made with and would go on
    // drawing the old look.
    assets_.clear();
    for (const auto& o : overlays_) o->panel().hidePanel();
    overlays_.clear();
}

void EmulatedDesk::addTile(EmulatedWindow* window) {
    // Adding a window twice keeps its first place. The list does not own its windows, so each must
    // be removed before it is destroyed.
    if (std::find(tiles_.begin(), tiles_.end(), window) == tiles_.end()) tiles_.push_back(window);
}

void EmulatedDesk::removeTile(EmulatedWindow* window) { std::erase(tiles_, window); }

}  // namespace orvane
