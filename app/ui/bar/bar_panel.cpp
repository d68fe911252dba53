/*
 * Runs the window of the floating bar: its width, its place and the region that takes clicks. A
 * fit picks a title step from the measured widths of the faces and then resizes or shifts the
 * panel, while a placement asks for the remembered place or home and moves it there. Both reach
 * the window through setPanelFrame, whose record of the position lets windowDidMove tell the
 * controller's own moves from a drag. A remembered drag starts a timer that waits for the button
 * to be released before the stage may follow. Model signals drop the cached widths, and screen
 * changes and waking lead to a delayed check of the place.
 */
#include "app/ui/bar/bar_panel.h"
#include "platform/screens/x_connection.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QMetaMethod>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/optimization_settings.h"
#include "app/recording/take.h"
#include "app/stage/window_level.h"
#include "app/stage/window_shape.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/bar/bar_view.h"
#include "app/ui/bar/era_caption_panel.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/motion.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/power/sleep_watch.h"

namespace orvane {

using namespace BarGeometry;

namespace {

// Lets clicks outside `rect` (window pixels) fall through to whatever lies below the window.
void setInputShape(QWidget* window, const QRect& rect) {
    // Without an X connection there is no input shape to set, and the window keeps its usual click
    // area.
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr) return;
    // The connection owns this cached reply, so it must not be freed, unlike the pointer reply
    // below.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (shape == nullptr || !shape->present) return;
    // The X protocol carries positions and sizes in 16 bits. Clamping keeps a large value from
    // wrapping: 40000 becomes 32767, where a plain cast would give -25536.
    const auto clampTo16 = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    const xcb_rectangle_t r{clampTo16(rect.x()), clampTo16(rect.y()),
                            static_cast<std::uint16_t>(std::clamp(rect.width(), 0, 65535)),
                            static_cast<std::uint16_t>(std::clamp(rect.height(), 0, 65535))};
    // An empty rect sends zero rectangles, which sets an empty input region, so every click falls
    // through. That differs from having no shape, where the whole window takes clicks.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window->winId()), 0, 0, rect.isEmpty() ? 0 : 1, &r);
    // xcb only queues requests, so without a flush the new shape could wait until something else
    // is sent.
    xcb_flush(c);
}

// Asks the X server for the pointer's state with a blocking round trip. Qt's own record follows
// the events it has received, so it can miss a button held while the window manager runs a move;
// it serves only when there is no X connection.
bool xLeftButtonDown() {
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr) return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (root == nullptr) return false;
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root->root), nullptr);
    const bool down = reply != nullptr && (reply->mask & XCB_BUTTON_MASK_1) != 0;
    // The caller owns an xcb reply and releases it with free, which also accepts the null of a
    // failed query.
    std::free(reply);
    return down;
}

// Queries the window system for the keys held now. The panel takes no focus, so the modifiers of
// the last event Qt received could be stale.
bool altHeldNow() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }

void log(const std::string& line) {
    if (Log::enabled()) Log::print(line);
}

// True when the stage screen was given on the command line. The remembered place is then neither
// read nor written, so such a run leaves the user's place as it was.
bool commandLineScreen() { return AppScreen::commandLine().has_value(); }

}  // namespace

// The window that carries the bar: frameless, never focused, translucent where a compositing
// manager shows it.
class ControlBar::Panel : public QWidget {
public:
    explicit Panel(ControlBar& bar)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          bar_(bar) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Has to be set before the native window is created, because the window's visual, with or
        // without alpha, is chosen then.
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        setWindowTitle(QStringLiteral("Orvane"));
        setObjectName(QStringLiteral("controlBar"));
    }

protected:
    // Runs for the controller's own moves as well as for drags; windowDidMove sorts them out.
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        bar_.windowDidMove();
    }

private:
    ControlBar& bar_;
};

ControlBar::ControlBar(AppModel& model, Actions actions)
    : model_(&model), actions_(std::make_unique<Actions>(std::move(actions))) {
    panel_ = new Panel(*this);
    panel_->resize(600, 60);
    AppScreen::setBar(panel_.data());
    // Decides translucency before the native window exists, and without a compositing manager
    // cuts the window to its plate; nothing shows until the layout reports the bar.
    PlateWindow::fit(*panel_, QRect(), state_.size().radius);

    canvas_ = new BarCanvas(state_, panel_);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);

    watchModelForWidths();
    menus_ = std::make_unique<ControlBarMenus>(model, *actions_);
    menus_->anchor = canvas_.data();
    menus_->state = &state_;

    // The bar's layout follows the model's face; its measuring copies give the fit its widths.
    const QPointer<ControlBar> self(this);
    // The callbacks hold a guarded pointer: after the bar is destroyed they do nothing, or report
    // a width of 0.
    auto* view = new ControlBarView(
        model, state_, menus_.get(), *actions_,
        [self] {
            if (self) self->close();
        },
        [self] {
            // Never inside a layout pass: the fit runs on the next turn.
            if (!self) return;
            QTimer::singleShot(0, self.data(), [self] {
                if (self) self->fit(false);
            });
        });
    // Hands over the layout together with its measures. Until then measure_ is empty and a fit
    // does nothing.
    setContent(
        new ControlBarRoot(view, state_),
        [self](int step, bool setup) {
            return self ? ControlBarView::width(*self->model_, self->menus_.get(), step, setup, false) : 0.0;
        },
        [self](int step) {
            return self ? ControlBarView::width(*self->model_, self->menus_.get(), step, false, true) : 0.0;
        });
    // The view is the context object, so this connection ends with the view if the layout is
    // destroyed.
    connect(&OptimizationSettings::shared(), &OptimizationSettings::changed, view, [view] {
        view->setOpaquePlate(OptimizationSettings::current().inEffect(OptimizationSettings::Item::opaqueBar));
    });

    state_.onMorph = [bar = QPointer<ControlBar>(this)] {
        if (bar) bar->followShadow();
    };
    connect(&state_, &ControlBarState::barFrameChanged, this, &ControlBar::refreshShape);

    dropTimer_.setSingleShot(true);
    // While the button is still down the watch starts over, so dropped runs once, at the first
    // check that finds it released.
    connect(&dropTimer_, &QTimer::timeout, this, [this] {
        if (input_.leftButtonDown()) {
            watchDrop();
            return;
        }
        dropped();
    });
    recheck_.setSingleShot(true);
    // Each start begins the 300 ms again, so a burst of screen changes leads to one check after
    // the last of them.
    recheck_.setInterval(300);
    connect(&recheck_, &QTimer::timeout, this, [this] {
        // In these states the bar is hidden or deliberately away from its remembered place, and a
        // check would pull it out of there.
        if (!isVisible() || parked_ || returnFrame_ || state_.setupShown || state_.erasShown) return;
        const BarRecheck what = barRecheck(
            {savedPlace(), Screens::shared().list(), panelFrame(), [&]() -> std::optional<std::string> {
                 if (auto s = screen()) return s->output;
                 return std::nullopt;
             }()});
        if (what == BarRecheck::place) {
            place();
        } else if (what == BarRecheck::home) {
            if (const auto stage = AppScreen::current()) placeAt(barHome(stage->visibleFrame, panelWidth()));
        }
    });
    // Integer division gives 16 ms, about 60 refreshes a second.
    shadowTimer_.setInterval(1000 / 60);
    connect(&shadowTimer_, &QTimer::timeout, this, [this] {
        if (panel_) panel_->update();
        // The update comes before this test, so the tick that passes the deadline still draws the
        // final outline.
        if (motionNow() >= shadowUntil_) shadowTimer_.stop();
    });
    input_ = {xLeftButtonDown, altHeldNow};

    // Forces the native window into being, since windowHandle is null until it exists and the
    // screen signal could not be connected.
    panel_->winId();
    if (QWindow* handle = panel_->windowHandle())
        connect(handle, &QWindow::screenChanged, this, [this] { windowDidChangeScreen(); });
    watchScreens();
    fit(false);
}

// The panel has no parent, so it is deleted here, unless it is already gone. This happens before
// the members are destroyed, so the canvas inside it still has the state_ it was built on.
ControlBar::~ControlBar() {
    if (panel_) {
        WindowStacking::forget(panel_);
        delete panel_.data();
    }
}

void ControlBar::watchScreens() {
    const auto changed = [this] {
        // A screen of another density measures every text anew.
        forgetWidths();
        fit(false);
        recheckPlace();
    };
    const auto watch = [this, changed](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, changed);
        connect(screen, &QScreen::availableGeometryChanged, this, changed);
    };
    for (QScreen* s : QGuiApplication::screens()) watch(s);
    // A screen plugged in later needs its own geometry connections, and its arrival alone can
    // already change the fit.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [watch, changed](QScreen* s) {
        watch(s);
        changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
    sleep_ = std::make_unique<SleepWatch>();
    connect(sleep_.get(), &SleepWatch::woke, this, &ControlBar::recheckPlace);
}

// The new measures are stored and the old widths dropped before the fit; otherwise it would size
// the panel from the previous layout.
void ControlBar::setContent(QWidget* hosting, Measure measure, MeasureEras measureEras) {
    canvas_->setHosting(hosting);
    measure_ = std::move(measure);
    measureEras_ = std::move(measureEras);
    measured_.clear();
    fit(false);
}

// Only stores the width; titles are fitted to it at the next fit.
void ControlBar::setScreenWidth(std::optional<double> width) {
    if (width && !(std::isfinite(*width) && *width > 0)) width.reset();
    screenWidth_ = width;
}

// Only a stored Boolean false turns following off.
bool ControlBar::stageFollows() {
    const auto value = UserDefaults::standard()->get(kStageFollowsKey);
    if (!value || value->ifBool() == nullptr) return true;
    return *value->ifBool();
}

QWidget* ControlBar::panel() const { return panel_.data(); }

bool ControlBar::isVisible() const { return panel_ && panel_->isVisible(); }

Rect ControlBar::panelFrame() const {
    if (!panel_) return Rect::null();
    const QRect g = panel_->geometry();
    return AppScreen::fromQt(Rect(g.x(), g.y(), g.width(), g.height()));
}

double ControlBar::panelWidth() const { return panel_ ? panel_->width() : 0; }

std::optional<ScreenInfo> ControlBar::screenOf(const Rect& frame) const {
    return barScreenOf(Screens::shared().list(), frame, std::nullopt);
}

std::optional<ScreenInfo> ControlBar::screen() const { return screenOf(panelFrame()); }

void ControlBar::setPanelFrame(const Rect& frame) {
    if (!panel_) return;
    const Rect qt = AppScreen::toQt(frame);
    // Recorded before setGeometry, which can deliver the move event before it returns. The same
    // rounding goes into both, so the later comparison with the panel's position is exact.
    placedAt_ = QPoint(static_cast<int>(std::lround(qt.minX())), static_cast<int>(std::lround(qt.minY())));
    panel_->setGeometry(QRect(*placedAt_, QSize(static_cast<int>(std::lround(qt.width())),
                                                static_cast<int>(std::lround(qt.height())))));
}

void ControlBar::setOrigin(Point origin) {
    if (!panel_) return;
    // From here on fitStep measures against the panel's own screen even while the panel is hidden.
    placed_ = true;
    setPanelFrame(Rect(origin, Size{double(panel_->width()), double(panel_->height())}));
}

std::optional<BarPlace> ControlBar::savedPlace() const {
    if (commandLineScreen()) return std::nullopt;
    const auto data = UserDefaults::standard()->getData(kPlaceKey);
    if (!data) return std::nullopt;
    // The view points into the bytes held by data, so data has to live until the decoding is over.
    return BarPlace::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

// No place, or one that cannot be encoded, removes the key instead of leaving an older place
// behind.
void ControlBar::setSavedPlace(const std::optional<BarPlace>& place) {
    if (commandLineScreen()) return;
    const auto text = place ? place->encode() : std::nullopt;
    if (!text) {
        UserDefaults::standard()->remove(kPlaceKey);
        return;
    }
    UserDefaults::standard()->set(kPlaceKey, DefaultsValue(DefaultsValue::Bytes(text->begin(), text->end())));
}

// The fit comes first because the placement works from the panel's width and the last bar width,
// both of which the fit may change.
void ControlBar::show() {
    if (Take::hidesChrome || !panel_) return;
    fit(false);
    place();
    WindowStacking::showAtLevel(panel_, windowLevel(level_));
    refreshShape();
    panel_->update();
}

// The shell can veto hiding through mayHide; then nothing is hidden and closed is not called.
void ControlBar::close() {
    if (actions_->mayHide && !actions_->mayHide()) return;
    if (panel_) WindowStacking::hideWindow(panel_);
    if (actions_->closed) actions_->closed();
}

// Needs measure_ to be set, which the callers check. The first miss in a turn queues one clearing
// of the whole cache for the next turn. The returned reference survives the measuring of other
// steps, since map entries do not move, but not a clearing, so it must not be kept.
const ControlBar::FaceWidths& ControlBar::faceWidths(int step) {
    const auto found = measured_.find(step);
    if (found != measured_.end()) return found->second;
    if (!forgetQueued_) {
        forgetQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            forgetQueued_ = false;
            measured_.clear();
        });
    }
    return measured_[step] = {measure_(step, false), measure_(step, true),
                              measureEras_ ? measureEras_(step) : 0.0};
}

void ControlBar::forgetWidths() { measured_.clear(); }

void ControlBar::watchModelForWidths() {
    // Any change of the model may change what a face shows, so every one of its signals drops
    // the widths measured in this turn.
    const QMetaObject& meta = AppModel::staticMetaObject;
    // The slot is looked up by name at run time, so renaming forgetWidths or dropping its Q_SLOT
    // mark breaks the connection without a compile error.
    const QMetaMethod forget = staticMetaObject.method(staticMetaObject.indexOfSlot("forgetWidths()"));
    // Starting at methodOffset leaves out the signals inherited from base classes, such as
    // destroyed.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal) connect(model_, meta.method(i), this, forget);
}

// Picks the title step for the available width, taken from the first source that exists: the
// developer's width, the screen of a shown or placed panel, then the stage screen. With none of
// them the step stays as it is.
void ControlBar::fitStep() {
    if (!measure_) return;
    double width = 0;
    if (screenWidth_) {
        // The condition groups as (isVisible() || placed_) ? screen() : nullopt.
        width = *screenWidth_;
    } else if (const auto on = isVisible() || placed_ ? screen() : std::nullopt) {
        width = on->visibleFrame.width();
    } else if (const auto stage = AppScreen::current()) {
        width = stage->visibleFrame.width();
    } else {
        return;
    }
    const int step = barFitStep(
        [&](int i) {
            // The widest face counts, so the step does not depend on which face shows: widths of
            // 700, 820 and 640 are judged as 820.
            const FaceWidths& w = faceWidths(i);
            return std::max({w.normal, w.setup, w.eras});
        },
        width);
    ControlBarState::Metrics size = state_.size();
    size.step = step;
    state_.setSize(size);
}

void ControlBar::fit(bool force) {
    // The step has to be settled first, because it selects the widths used below.
    fitStep();
    if (!measure_ || !panel_) return;
    const FaceWidths& widths = faceWidths(state_.size().step);
    BarFitInput in;
    in.normal = widths.normal;
    in.setup = widths.setup;
    in.eras = widths.eras;
    in.setupShown = state_.setupShown;
    in.erasShown = state_.erasShown;
    in.lastBar = lastBar_;
    in.panel = panelFrame();
    in.visible = isVisible();
    in.force = force;
    const BarFit fit = barFit(in);
    // Without a resulting bar the panel and lastBar_ stay untouched.
    if (!fit.lastBar) return;
    // The earlier value is put back afterwards instead of false, so a fit inside another placement
    // does not end that placement's mark.
    const bool was = placing_;
    placing_ = true;
    if (fit.frame) {
        setPanelFrame(*fit.frame);
        panel_->update();
    } else if (fit.shift != 0) {
        const Rect f = panelFrame();
        setOrigin({f.minX() + fit.shift, f.minY()});
    }
    placing_ = was;
    lastBar_ = *fit.lastBar;
    refreshShape();
}

void ControlBar::place() {
    if (!panel_) return;
    const bool was = placing_;
    placing_ = true;
    BarPlacementInput in;
    in.saved = savedPlace();
    in.legacyRect = UserDefaults::standard()->getString(kLegacyRectKey);
    in.commandLineScreen = commandLineScreen();
    in.screens = Screens::shared().list();
    in.stage = AppScreen::current();
    in.panelWidth = panelWidth();
    in.lastBarWidth = lastBar_.width;
    // When no placement is found the panel stays where it is.
    if (const auto placed = barPlacement(in)) {
        setOrigin(placed->origin);
        switch (placed->from) {
            case BarPlacement::From::saved:
                log("bar: back where it was left, on " + placed->screen.name + " at " +
                    barRectText(panelFrame()));
                break;
            case BarPlacement::From::legacy:
                break;
            case BarPlacement::From::home:
                log("bar: home, low in the middle of " + placed->screen.name);
                break;
        }
    }
    placing_ = was;
}

// The keys are removed before show, because show calls place, which would read them again. The
// home position is not saved, since placeAt marks it as the controller's move. Without a stage
// screen only the forgetting happens.
void ControlBar::resetPlace() {
    if (!commandLineScreen()) UserDefaults::standard()->remove(kPlaceKey);
    UserDefaults::standard()->remove(kLegacyRectKey);
    UserDefaults::standard()->remove(kLegacyOriginKey);
    const auto stage = AppScreen::current();
    if (!stage) return;
    if (!isVisible() && !Take::hidesChrome) show();
    placeAt(barHome(stage->visibleFrame, panelWidth()));
    log("bar: place reset to " + stage->name);
}

// Saves the place after a drag by the user. Moves made under placing_ are known at once; later
// confirmations are known by their position: after the controller puts the panel at (100, 900), an
// event that finds it there is a confirmation, and one that finds it at (104, 900) is a drag.
void ControlBar::windowDidMove() {
    if (!panel_) return;
    const bool confirming = placedAt_ == panel_->pos();
    // A drag drops the recorded position, so that dragging back to that same spot later still
    // counts as a drag.
    if (!placing_ && !confirming) placedAt_.reset();
    const Rect frame = panelFrame();
    const auto on = screenOf(frame);
    BarMoveGuard g;
    g.parked = parked_;
    g.placing = placing_ || confirming;
    g.returning = returnFrame_.has_value();
    g.alpha = panel_ ? panel_->windowOpacity() : 0;
    g.setupShown = state_.setupShown;
    g.erasShown = state_.erasShown;
    g.onScreen = on.has_value();
    g.screenHasId = on && AppScreen::id(*on).has_value();
    // The guard has to refuse a move without a screen or a screen id, because both are
    // dereferenced below.
    if (!barRemembersMove(g)) return;
    setSavedPlace(BarPlace::of(frame, on->visibleFrame, *AppScreen::id(*on)));
    // Alt is noted during the drag, since it may be let go before the drop is noticed.
    if (input_.altHeld()) dragAlone_ = true;
    watchDrop();
}

// Restarts a running timer, so the 400 ms count from the last move.
void ControlBar::watchDrop() { dropTimer_.start(400); }

void ControlBar::dropped() {
    BarDrop d;
    d.alone = dragAlone_ || input_.altHeld();
    // Cleared whether or not the stage follows, so an Alt drag does not affect the next one.
    dragAlone_ = false;
    d.stageFollows = stageFollows();
    d.parked = parked_;
    d.setupShown = state_.setupShown;
    d.erasShown = state_.erasShown;
    const auto on = screen();
    d.onScreen = on.has_value();
    if (barDropFollows(d) && actions_->followBar) actions_->followBar(*on);
}

void ControlBar::follow(const ScreenInfo& stageTo) {
    if (!stageFollows() || !isVisible()) return;
    const auto id = AppScreen::id(stageTo);
    if (!id) return;
    // A bar already on that screen, for instance because it was dragged there, stays exactly where
    // it is.
    if (const auto on = screen(); on && AppScreen::id(*on) == id) return;
    const BarPlace place = barFollowPlace(savedPlace(), *id);
    // Saved here because the move below counts as the controller's own and windowDidMove will not
    // remember it.
    setSavedPlace(place);
    move(barOrigin(place, stageTo.visibleFrame, panelWidth(), lastBar_.width));
}

// The new screen may have another width and so call for another title step.
void ControlBar::windowDidChangeScreen() { fit(false); }

void ControlBar::recheckPlace() { recheck_.start(); }

void ControlBar::fade(double alpha, double duration, std::function<void()> then) {
    if (!panel_) return;
    // Caps longer fades, so with reduce motion the 0.2 s fade-in of a move takes 0.12 s.
    if (ReducedMotion::isOn() && duration > 0.12) duration = 0.12;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(panel_->windowOpacity());
    animation->setEndValue(alpha);
    animation->setDuration(static_cast<int>(std::lround(duration * 1000)));
    animation->setEasingCurve(alpha > 0 ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (panel_) panel_->setWindowOpacity(v.toDouble());
    });
    connect(animation, &QVariantAnimation::finished, this, [this, alpha, then = std::move(then)] {
        // Sets the exact end value before the follow-up runs, so the follow-up starts from the
        // final opacity.
        if (panel_) panel_->setWindowOpacity(alpha);
        if (then) then();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ControlBar::placeAt(Point origin) {
    // Covers move events delivered during the call; those that arrive later are recognised through
    // placedAt_.
    const bool was = placing_;
    placing_ = true;
    setOrigin(origin);
    placing_ = was;
}

// Fades out, jumps while invisible and fades in again, so the bar is not seen sliding across
// screens.
void ControlBar::move(Point to) {
    fade(0, 0.12, [bar = QPointer<ControlBar>(this), to] {
        if (!bar) return;
        bar->placeAt(to);
        bar->fade(1, 0.2);
    });
}

void ControlBar::followShadow() {
    // Each call pushes the deadline out, so overlapping morphs share one timer and it runs until
    // 0.6 s after the last.
    shadowUntil_ = motionNow() + 0.6;
    shadowTimer_.start();
}

void ControlBar::refreshShape() {
    if (!panel_) return;
    // Returning here keeps a change of the bar's frame from bringing a concealed bar back into
    // view.
    if (concealed_) {
        WindowShape::cut(panel_, {});
        return;
    }
    const QRectF bar = state_.barFrame();
    // Without a compositing manager the window shows only the plate; with one, the margins
    // are drawn translucent but take no clicks.
    PlateWindow::fit(*panel_, bar.toAlignedRect(), state_.size().radius);
    setInputShape(panel_, BarCanvas::inputRect(bar));
    // The shadow in the margins follows the bar's outline.
    if (canvas_ && !PlateWindow::opaque(panel_)) canvas_->update();
}

}  // namespace orvane
