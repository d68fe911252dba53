// Desk styles on the stage: the era's skin and window kind, the era scene behind the windows,
// the user's switch of style under a dip to black, the delayed refit of the scene to the take
// being prepared, and the command line's style, scene and style tour.
#include <QEasingCurve>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <cstdio>
#include <string>

#include "app/desktop/artwork/skin_scene.h"
#include "app/desktop/built_in_wallpaper.h"
#include "app/desktop/skin_artist.h"
#include "app/model/desk_style.h"
#include "app/shell/app_controller.h"
#include "app/shell/desk_wallpaper_wiring.h"
#include "app/stage/black_cover.h"
#include "app/stage/emulated_desk.h"
#include "app/stage/window_level.h"
#include "app/stage/window_shape.h"
#include "app/ui/kit/motion.h"
#include "core/base/numeric.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

template <ChoiceEnum E>
std::string joinedNamesOf() {
    std::string out;
    for (std::string_view name : allNames<E>()) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// Used twice in a switch: when the panel is first shown and again after the swap, to bring it back
// over the new panels.
constexpr int kDipLevel = 5;
constexpr double kRefitDelay = 0.12;

// Fades to black and back, in seconds.
struct DipTimes {
    double in, out;
};
// Reduced motion makes the dip longer, not shorter: 0.46 s of fading in all against 0.34 s.
DipTimes dipTimes(bool reduce) { return reduce ? DipTimes{0.18, 0.28} : DipTimes{0.12, 0.22}; }

bool reducesMotion() { return ReducedMotion::isOn(); }

// The two points are the control points of a single segment from (0, 0) to (1, 1), so progress
// begins at 0 and ends at 1 whatever they are.
QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// The black panel a switch of style happens behind. Without a compositing manager it cannot
// fade and shows black at once.
class StyleDipPanel final : public BlackCover {
public:
    // Starting transparent lets the panel be shown and stacked before its first fade without a
    // flash of black.
    explicit StyleDipPanel(const Rect& frame) : BlackCover(frame) { setWindowOpacity(0); }

    // Each fade starts from the opacity the panel has at that moment, so one that interrupts
    // another goes on without a jump. The single animation is made on first use and belongs to the
    // panel, which deletes it with itself.
    void fade(double to, double seconds, const QEasingCurve& curve) {
        if (!animation_) {
            animation_ = new QVariantAnimation(this);
            connect(animation_, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant& v) { setWindowOpacity(v.toDouble()); });
        }
        animation_->stop();
        animation_->setStartValue(windowOpacity());
        animation_->setEndValue(to);
        // Qt takes whole milliseconds: 0.12 s becomes 120. The floor of 1 keeps a tiny or zero
        // time from giving an empty animation.
        animation_->setDuration(std::max(1, static_cast<int>(seconds * 1000)));
        animation_->setEasingCurve(curve);
        animation_->start();
    }

private:
    QVariantAnimation* animation_ = nullptr;
};

// Opaque mid grey: the layer windows' backdrop where a take shows no scene.
const QImage& neutralFrost() {
    static const QImage picture = [] {
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromRgbF(0.5, 0.5, 0.5, 1));
        return image;
    }();
    return picture;
}

// Gives text such as `{{0, 0}, {1920, 1080}}`, which `eraSceneKey` compares. `%g` keeps six
// significant digits, so four numbers fit the buffer with room to spare.
std::string deskRectText(const Rect& r) {
    char text[160];
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.minX(), r.minY(), r.width(), r.height());
    return text;
}

// Gives the scene its window operations. Both the launch and `showEraScene` call this; a filled
// `show` marks the work as done, so later calls change nothing.
void installSceneStacking() {
    SkinScene::Stacking& s = SkinScene::stacking();
    if (s.show) return;
    s.show = [](QWidget* w, int level) {
        WindowStacking::prepare(w);
        // The era's wallpaper and icons are the desktop: other programs' windows go over them.
        if (level == SkinScene::backLevel)
            WindowStacking::showAsDesktop(w);
        else
            WindowStacking::showAtLevel(w, windowLevel(level));
    };
    s.hide = [](QWidget* w) { WindowStacking::hideWindow(w); };
    // Only an X server without a compositing manager shows translucent pixels black.
    s.compositing = [] { return QGuiApplication::platformName() != "xcb" || WindowStacking::compositing(); };
    s.cut = [](QWidget* w, const std::vector<QRect>& rects) { WindowShape::cut(w, rects); };
}

// The wallpaper stored for a style, or nothing when there are no defaults or the style yields no
// word. The callback tells the style whether an id names one of the user's own wallpapers that
// still exists, so an id that fails to parse or has lost its picture is refused.
std::optional<WallpaperChoice> styleWallpaper(const DeskStyle& style) {
    const auto defaults = UserDefaults::standard();
    if (!defaults) return std::nullopt;
    const auto word = style.wallpaper(*defaults, [](std::string_view id) {
        const auto uuid = WallpaperChoice::parseId(id);
        return uuid && WallpaperChoice::own(*uuid).exists();
    });
    return word ? WallpaperChoice::fromWord(*word) : std::nullopt;
}

// Made apart from its count: with make_shared GCC 12 takes the object for its first member and
// reports writes past it.
template <class T>
void ensureMade(std::shared_ptr<T>& pointer) {
    if (!pointer) pointer.reset(new T());
}

}  // namespace

// What the style code keeps between calls. A non-null `dip` also means that a switch is under way,
// from the first fade until the panel is removed after the last one.
struct AppController::EraState {
    std::unique_ptr<SkinScene> scene;
    std::unique_ptr<StyleDipPanel> dip;
    // The style asked for last. Requests during a dip only overwrite it, so in a quick run of
    // clicks the last one counts.
    std::optional<DeskStyle::ID> target;
    // A refit that fires with another number than the newest was superseded.
    std::uint64_t refit = 0;
    // The `eraSceneKey` the desk was last built for; empty when the style has no skin. It is also
    // set when a take shows no scene, so it can be present while `scene` is null.
    std::optional<std::string> sceneKey;
};

// The art, the wallpaper sources and the stacking hooks go in before the early return, because a
// style chosen later in the run needs them even when the command line names no skin.
void AppController::applyLaunchSkin() {
    installSkinArt();
    installDeskWallpaper(EmulatedDesk::shared());
    installSceneStacking();
    if (!options_.skin) return;
    // `mac` gets no log line when no skin goes by that name: it is accepted as a way to ask for
    // none.
    if (const auto skin = WindowSkin::named(*options_.skin)) {
        EmulatedDesk::shared()->setSkin(*skin);
    } else if (*options_.skin != "mac" && Log::enabled()) {
        Log::print("unknown skin " + *options_.skin + "; one of: " + joinedNamesOf<WindowSkin::Name>());
    }
}

// Takes the first case that fits: a developer scene, then a wallpaper for a plain desk, then a
// style. The tour is only scheduled here, so it runs beside whichever case follows.
void AppController::applyLaunchStyle() {
    ensureMade(era_);
    if (options_.styleTour) startStyleTour();
    // The developer scene: a skin's desktop in the take frame of the command line, for itself.
    if (const auto skin = options_.scene ? WindowSkin::named(*options_.scene) : std::nullopt) {
        const auto screen = stageScreen();
        if (!screen) return;
        std::optional<RecordSettings::Frame> frame;
        // A word that names no frame leaves this empty, and the region below then uses the frame
        // from the stored settings.
        if (options_.recordFrame) frame = parseChoice<RecordSettings::Frame>(*options_.recordFrame);
        const RecordSettings::Region region =
            RecordSettings::region(frame.value_or(model_->recordSettings().frame),
                                   Size{screen->frame.width(), screen->frame.height()}, screen->scale,
                                   RecordSettings::Quality::social);
        std::optional<WallpaperChoice> wallpaper;
        if (options_.wallpaper) wallpaper = WallpaperChoice::fromWord(*options_.wallpaper);
        era_->scene = std::make_unique<SkinScene>(*skin, *screen, region.rect, wallpaper, SkinScene::Parts{});
        era_->scene->show();
        const Rect f = era_->scene->wallpaperFrame();
        // The scene gives its wallpaper frame relative to the screen, while the backdrop is placed
        // on the whole desktop, so the screen's origin is added. On a screen that starts at x
        // 1920, a frame at x 100 lands at 2020.
        EmulatedDesk::shared()->setBackdrop(
            era_->scene->wallpaperImage(),
            Rect(f.minX() + screen->frame.minX(), f.minY() + screen->frame.minY(), f.width(), f.height()));
        return;
    }
    // An era's desk brings its own wallpaper; today's desk, a skin or a scene takes the
    // command line's as the take's background.
    if (options_.scene || options_.skin || (model_->style() == DeskStyle::ID::today && !options_.style)) {
        applyLaunchWallpaper();
        return;
    }
    // Remembered before the command line's style is set, to tell below whether setting it changed
    // anything.
    const DeskStyle::ID noted = model_->style();
    if (options_.style) {
        // The command line's style is for this run; the stored choice stays.
        DeskStyle::persists = false;
        if (const auto id = parseChoice<DeskStyle::ID>(*options_.style))
            model_->setStyle(*id);
        else if (Log::enabled())
            Log::print("unknown style " + *options_.style + "; one of: " + joinedNamesOf<DeskStyle::ID>());
    }
    // A changed style was applied by its change already.
    if (model_->style() == noted) applyStyle();
}

void AppController::applyLaunchWallpaper() {
    if (!options_.wallpaper) return;
    const std::string& word = *options_.wallpaper;
    // The wide picture: a take's backdrop is fitted from it whatever the take's frame.
    const auto wallpaper = parseChoice<BuiltInWallpaper>(word);
    const auto file =
        wallpaper ? BuiltInWallpapers::file(*wallpaper, 16.0 / 9.0, wallpaperFolder_) : std::nullopt;
    if (!file) {
        if (Log::enabled())
            Log::print("unknown wallpaper " + word + "; one of: " + joinedNamesOf<BuiltInWallpaper>());
        return;
    }
    // For this run; the stored background stays.
    RecordSettings::persists = false;
    // The settings are edited as a copy and set once, so the path and the kind of background
    // change together.
    RecordSettings settings = model_->recordSettings();
    settings.imagePath = file->string();
    settings.background = RecordSettings::Background::image;
    model_->setRecordSettings(settings);
}

// Rebuilds the desk for the model's current style. The windows go first, so none of the old ones
// lives through the change of skin and window kind; the scene comes next and the pool is warmed
// last, for the kind now in use. Without a screen nothing is touched.
void AppController::applyStyle() {
    const DeskStyle& style = DeskStyle::named(model_->style());
    const std::optional<ScreenInfo> screen = stageScreen();
    if (!screen) return;
    removeAllWindows();
    const std::optional<WindowSkin> skin = style.windowSkin();
    EmulatedDesk::shared()->setSkin(skin);
    // Era skins are drawn on layer windows; today's desk goes back to the kind of the launch.
    const WindowKind kind = skin ? WindowKind::layers : chosenKind();
    if (director_ && director_->stage().kind() != kind) director_->stage().setKind(kind);
    SwarmSettings settings = model_->settings();
    // The model is written only on a real difference, which spares its listeners a change that is
    // none.
    if (settings.windowKind != kind) {
        settings.windowKind = kind;
        model_->setSettings(settings);
    }
    showEraScene(*screen);
    if (runner().showsWindows()) warmUpPool();
    if (Log::enabled()) Log::print("style: " + std::string(toString(model_->style())));
    syncSettingsWindow();
}

// Starts a dip to black, or redirects the one in progress. The work goes on in timed steps:
// `styleUnderBlack` swaps the desk once the panel is opaque, then fades back and clears up.
void AppController::switchStyle(DeskStyle::ID id) {
    // A take on screen or counting down keeps its desktop.
    if (model_->recording() || model_->countdown() >= 1) return;
    ensureMade(era_);
    EraState& e = *era_;
    e.target = id;
    // The running dip picks up the new target by itself: before the swap it goes straight there,
    // after the swap a second dip follows.
    if (e.dip) return;
    // The style is already showing and no dip is running, so the target is cleared; left set, it
    // would be taken for an open request later.
    if (model_->style() == id) {
        e.target.reset();
        return;
    }
    const std::optional<ScreenInfo> screen = stageScreen();
    if (!screen) {
        e.target.reset();
        return;
    }
    // From here until the panel is removed the model names the style being applied; the last step
    // of the dip clears it.
    model_->setStyleApplying(id);
    e.dip = std::make_unique<StyleDipPanel>(screen->frame);
    WindowStacking::prepare(e.dip.get());
    WindowStacking::showAtLevel(e.dip.get(), windowLevel(kDipLevel));
    const bool reduce = reducesMotion();
    const double seconds = dipTimes(reduce).in;
    e.dip->fade(1, seconds, bezier(0.42, 0, 1, 1));
    // The swap is timed by the fade's length, not by a signal of the animation, so both must use
    // the same `seconds`. `reduce` travels along so that the way back matches the way in even if
    // the setting changes meanwhile.
    MainQueue::postAfter(seconds, weakly(this, [reduce](AppController& c) { c.styleUnderBlack(reduce); }));
}

void AppController::styleUnderBlack(bool reduce) {
    if (!era_ || !era_->dip) return;
    EraState& e = *era_;
    // Read only now, under black, so a request made during the fade wins: ask for `office98`, then
    // `glass2007` 0.05 s later, and only `glass2007` is built.
    const DeskStyle::ID target = e.target.value_or(model_->style());
    const double began = mediaTime();
    model_->setStyle(target);
    // The swap made new panels; black stays in front of them.
    if (e.dip) WindowStacking::showAtLevel(e.dip.get(), windowLevel(kDipLevel));
    // Covers the whole rebuild of the desk, since a changed style is applied within `setStyle`.
    const double swap = mediaTime() - began;
    if (Log::enabled()) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", swap);
        Log::print("style: switch to " + std::string(toString(target)) + " swap " + seconds);
    }
    // Black stays for at least 0.06 s from the start of the swap. A swap of 0.02 s waits another
    // 0.04 s; one of 0.2 s has used up the time and fades back without further delay.
    MainQueue::postAfter(std::max(0.0, 0.06 - swap), weakly(this, [reduce](AppController& c) {
                             if (!c.era_ || !c.era_->dip) return;
                             const double seconds = dipTimes(reduce).out;
                             c.era_->dip->fade(0, seconds, bezier(0.2, 0, 0, 1));
                             MainQueue::postAfter(seconds, weakly(&c, [](AppController& c) {
                                                      if (!c.era_) return;
                                                      EraState& e = *c.era_;
                                                      if (e.dip) {
                                                          // The window is hidden before the panel is
                                                          // destroyed, and the panel must be gone before
                                                          // `switchStyle` below, which would otherwise see a
                                                          // dip in progress and only note the target.
                                                          WindowStacking::hideWindow(e.dip.get());
                                                          e.dip.reset();
                                                      }
                                                      if (c.model_->styleApplying())
                                                          c.model_->setStyleApplying(std::nullopt);
                                                      // Normally this is the style just applied, and
                                                      // nothing follows. It differs when a request came
                                                      // during the fade back; that one now gets its own
                                                      // dip, with the target cleared first so the new
                                                      // switch starts fresh.
                                                      const std::optional<DeskStyle::ID> next = e.target;
                                                      e.target.reset();
                                                      if (next && *next != c.model_->style())
                                                          c.switchStyle(*next);
                                                  }));
                         }));
}

// Replaces the scene behind the windows with one for the current style, screen and take. The old
// scene and its key go first, so a style without a skin leaves neither behind.
void AppController::showEraScene(const ScreenInfo& screen) {
    installSceneStacking();
    ensureMade(era_);
    EraState& e = *era_;
    if (e.scene) e.scene->hide();
    e.scene.reset();
    e.sceneKey.reset();
    const DeskStyle& style = DeskStyle::named(model_->style());
    const std::optional<WindowSkin> skin = style.windowSkin();
    if (!skin) return;
    const Rect region = eraSceneRegion(screen);
    // Noted before the parts are known, so a take without a scene also counts as fitted and
    // `refitStyleScene` does not rebuild it on every request.
    e.sceneKey = eraSceneKey(screen);
    const std::optional<SkinScene::Parts> parts = eraSceneParts(screen);
    if (!parts) {
        EmulatedDesk::shared()->setBackdrop(neutralFrost(), screen.frame);
        return;
    }
    e.scene = std::make_unique<SkinScene>(*skin, screen, region, styleWallpaper(style), *parts);
    e.scene->show();
    const Rect f = e.scene->wallpaperFrame();
    EmulatedDesk::shared()->setBackdrop(
        e.scene->wallpaperImage(),
        Rect(f.minX() + screen.frame.minX(), f.minY() + screen.frame.minY(), f.width(), f.height()));
}

// The area the scene fills, relative to the screen's origin. It shrinks to the take's frame only
// while a take is being prepared with a frame other than full; otherwise it is the whole screen.
Rect AppController::eraSceneRegion(const ScreenInfo& screen) const {
    const RecordSettings& settings = model_->recordSettings();
    const Size size{screen.frame.width(), screen.frame.height()};
    if (takeInPreparation() && settings.frame != RecordSettings::Frame::full)
        return settings.region(size, screen.scale).rect;
    return Rect(0, 0, size.width, size.height);
}

// Which parts of the desktop the scene shows. Outside a take it is the default desk; in a take the
// chosen stage decides. An empty result means no scene at all, and `showEraScene` then puts plain
// grey behind the windows.
std::optional<SkinScene::Parts> AppController::eraSceneParts(const ScreenInfo& screen) const {
    using Stage = RecordSettings::Stage;
    if (!takeInPreparation()) return SkinScene::Parts{};
    const RecordSettings& settings = model_->recordSettings();
    switch (settings.stage) {
        case Stage::desktop:
            return SkinScene::Parts{true, settings.showsDock, std::nullopt};
        case Stage::tidy:
            return SkinScene::Parts{false, settings.showsDock, std::nullopt};
        case Stage::backdrop: {
            const BackdropLook look = backdropLook(settings, screen);
            SkinScene::Backdrop backdrop{look.color, std::nullopt};
            // A null picture is left out, so the backdrop falls back to its color alone.
            if (!look.image.isNull()) backdrop.image = look.image;
            return SkinScene::Parts{false, false, backdrop};
        }
        case Stage::alpha:
            return std::nullopt;
    }
    return SkinScene::Parts{};
}

// Joins what the scene depends on into one text, so that a single comparison tells whether it must
// be rebuilt. Outside a take the stage is written as `-`: a full desk may begin `{{0, 0}, {1920,
// 1080}} {{0, 0}, {1920, 1080}} - true`. A new setting that changes the region or the parts must
// be added here, or a refit will miss it.
std::string AppController::eraSceneKey(const ScreenInfo& screen) const {
    const RecordSettings& settings = model_->recordSettings();
    std::string key = deskRectText(eraSceneRegion(screen)) + " " + deskRectText(screen.frame) + " ";
    key += takeInPreparation() ? std::string(toString(settings.stage)) : std::string("-");
    key += " ";
    key += settings.showsDock ? "true" : "false";
    key += " ";
    key += toString(settings.background);
    key += " " + settings.backdrop + " " + settings.imagePath.value_or("");
    return key;
}

// Asks for the scene to be fitted again after a short wait. Styles without a skin have no scene to
// fit and return at once.
void AppController::refitStyleScene() {
    if (!DeskStyle::named(model_->style()).skin) return;
    ensureMade(era_);
    // A burst of requests gives one refit, after the last.
    const std::uint64_t number = ++era_->refit;
    // Three requests within 0.12 s leave `refit` at 3; the callbacks carrying 1 and 2 return, and
    // the third does the work. Style and screen are looked up again then, as either may have
    // changed during the wait.
    MainQueue::postAfter(kRefitDelay, weakly(this, [number](AppController& c) {
                             if (!c.era_ || c.era_->refit != number) return;
                             if (!DeskStyle::named(c.model_->style()).skin) return;
                             const std::optional<ScreenInfo> screen = c.stageScreen();
                             if (!screen) return;
                             // An unchanged key keeps the scene as it is, which spares a costly
                             // rebuild; a missing key counts as changed.
                             if (!c.era_->sceneKey || *c.era_->sceneKey != c.eraSceneKey(*screen))
                                 c.showEraScene(*screen);
                         }));
}

// Null until a scene is shown. The era state owns it and `showEraScene` replaces it, so callers
// should fetch it anew and not keep the pointer.
SkinScene* AppController::eraScene() const { return era_ ? era_->scene.get() : nullptr; }

// Non-null only while a switch is under way; the panel is destroyed at its end.
QWidget* AppController::styleDip() const { return era_ ? era_->dip.get() : nullptr; }

// All stops are scheduled at once, in seconds from this call. They lie 2 s apart, far longer than
// the fades of one dip, and a stop that still meets a running dip merely becomes its next target.
void AppController::startStyleTour() {
    static constexpr std::pair<double, DeskStyle::ID> stops[] = {{2.5, DeskStyle::ID::office98},
                                                                 {4.5, DeskStyle::ID::glass2007},
                                                                 {6.5, DeskStyle::ID::noughties},
                                                                 {8.5, DeskStyle::ID::today}};
    for (const auto& [at, id] : stops)
        MainQueue::postAfter(at, weakly(this, [id](AppController& c) {
                                 // A tour shows the eras; it chooses none.
                                 DeskStyle::persists = false;
                                 c.switchStyle(id);
                             }));
}

}  // namespace orvane
