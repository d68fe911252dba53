/*
 * Owns the settings window and its state, and can also take pictures of each page. The view is
 * made on the first show and reused afterwards; its frame is stored on moves and resizes and
 * restored when a view is next made, if it still lies on a screen. Pictures use a second view and
 * state that never appear on screen, and advance one shot at a time through queued steps. Each
 * step holds the run weakly, so dropping the run ends the chain.
 */
#include "app/ui/settings/settings_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLayout>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/stage/window_level.h"
#include "app/ui/kit/snapshot_writer.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/settings/settings_view.h"
#include "app/ui/kit/window_close.h"
#include "core/base/numeric.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"
#include "platform/screens/screens.h"

namespace orvane::settings {

namespace {

constexpr int kSmallWidth = 760;
constexpr int kSmallHeight = 540;
constexpr int kTallMargin = 60;
constexpr int kTallMost = 1380;
// A screen of 1080 lines stands in when there is none.
constexpr double kNoScreenHeight = 1080;

QRect toQRect(const Rect& r) {
    return QRect(saturatingRound<int>(r.minX()), saturatingRound<int>(r.minY()),
                 saturatingRound<int>(r.width()), saturatingRound<int>(r.height()));
}

}  // namespace

// Members are destroyed from the last to the first, so the view goes before the state it refers
// to. Keep `state` declared above `view`.
struct SettingsWindow::SnapshotRun {
    explicit SnapshotRun(std::filesystem::path folder) : writer(std::move(folder)) {}
    SnapshotWriter writer;
    std::unique_ptr<SettingsState> state;
    std::unique_ptr<SettingsView> view;
    std::vector<Shot> shots;
    std::function<void(int)> done;
};

// The state reads the stored page from defaults_ at once, so defaults_ has to be initialised
// before state_. No widget is made yet.
SettingsWindow::SettingsWindow(AppModel& model, SettingsActions actions, SettingsLanguage language,
                               std::shared_ptr<UserDefaults> defaults)
    : model_(model),
      actions_(std::move(actions)),
      language_(std::move(language)),
      defaults_(std::move(defaults)),
      state_(std::make_unique<SettingsState>(defaults_)) {}

SettingsWindow::~SettingsWindow() {
    // The run's view refers to the model, the actions and the language held here, so it goes
    // first, while they still exist.
    endSnapshot();
    if (window_) {
        // Tearing the view down can still send it events, and these must not reach an object that
        // is itself being destroyed.
        window_->removeEventFilter(this);
        WindowStacking::forget(window_.get());
        // Without the application the widget can no longer be torn down safely.
        if (qApp == nullptr) (void)window_.release();
    }
}

bool SettingsWindow::isVisible() const { return window_ && window_->isVisible(); }

// A missing height counts as 0 before the clamp. A height that is not finite is caught first,
// because NaN fails every comparison and would pass through std::clamp unchanged.
Size SettingsWindow::firstSize(std::optional<double> visibleHeight) {
    const double h = visibleHeight.value_or(0);
    const double height =
        std::isfinite(h) ? std::clamp(h - kHeightMargin, kMinHeight, kMaxHeight) : kMinHeight;
    return {kWidth, height};
}

// A size of 760 by 540 on a visible area of 1440 by 900 at the origin gets the corner 720 - 380 =
// 340, 450 - 270 = 180. A size larger than the area sticks out equally on both sides.
Rect SettingsWindow::centred(Size size, const Rect& visible) {
    return Rect(visible.midX() - size.width / 2, visible.midY() - size.height / 2, size.width, size.height);
}

// Reads x, y, width and height. Anything but four finite numbers, an empty frame, or a frame that
// meets no screen gives nothing, and the caller then places the window anew. This keeps a window
// last used on a screen since unplugged from opening out of reach; overlapping a single screen is
// enough.
std::optional<Rect> SettingsWindow::savedFrame(const UserDefaults& defaults,
                                               const std::vector<Rect>& screens) {
    const auto stored = defaults.getArray(kFrameKey);
    if (!stored || stored->size() != 4) return std::nullopt;
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& item = (*stored)[i];
        // Reals and integers are both taken, since a whole number may be held as either.
        if (const double* d = item.ifReal())
            v[i] = *d;
        else if (const std::int64_t* n = item.ifInteger())
            v[i] = static_cast<double>(*n);
        else
            return std::nullopt;
        if (!std::isfinite(v[i])) return std::nullopt;
    }
    const Rect frame(v[0], v[1], v[2], v[3]);
    if (frame.isEmpty()) return std::nullopt;
    for (const Rect& screen : screens)
        if (screen.intersects(frame)) return frame;
    return std::nullopt;
}

// With `remembers` false the view only gets its size: no stored frame is read, and no filter is
// installed that would write one.
std::unique_ptr<SettingsView> SettingsWindow::make(bool remembers, SettingsState& state) {
    auto view = std::make_unique<SettingsView>(model_, actions_, language_, state, defaults_);
    const auto controls = AppScreen::controls();
    const Size size =
        firstSize(controls ? std::optional<double>(controls->visibleFrame.height()) : std::nullopt);
    view->resize(saturatingRound<int>(size.width), saturatingRound<int>(size.height));
    if (!remembers) return view;

    makeClosable(view.get());
    // Asking for the id makes Qt create the native window now, before the stacking code is given
    // the view.
    view->winId();
    WindowStacking::prepare(view.get());
    std::vector<Rect> screens;
    for (const ScreenInfo& s : Screens::shared().list()) screens.push_back(s.frame);
    const auto restored = savedFrame(*defaults_, screens);
    if (restored && !AppScreen::commandLine()) {
        view->setGeometry(toQRect(AppScreen::toQt(*restored)));
    } else if (controls) {
        // This centres the size without the title bar, which is unknown before the window is
        // shown. centres_ asks show() to correct the place afterwards.
        const Size now{static_cast<double>(view->width()), static_cast<double>(view->height())};
        view->move(toQRect(AppScreen::toQt(centred(now, controls->visibleFrame))).topLeft());
        centres_ = true;
    }
    // Installed last, so the sizing and placing above are not taken for the user's own moves.
    view->installEventFilter(this);
    return view;
}

// Only a visible window's frame is stored. The event itself is passed on unchanged.
bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (window_ && watched == window_.get() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize) && window_->isVisible())
        storeFrame();
    return QObject::eventFilter(watched, event);
}

void SettingsWindow::storeFrame() {
    // geometry() leaves out the title bar, and make() restores with setGeometry, which does the
    // same. Mixing in the outer frame would shift the window at each restore.
    const QRect g = window_->geometry();
    const Rect model = AppScreen::fromQt(Rect(g.x(), g.y(), g.width(), g.height()));
    defaults_->set(kFrameKey,
                   DefaultsValue::Array{model.minX(), model.minY(), model.width(), model.height()});
}

void SettingsWindow::show(std::optional<SettingsPage> page) {
    // The page and the mirrored values are set before the view is made, so a new view starts with
    // them. Without a page the one last shown stays.
    if (page) state_->open(*page);
    if (actions_.isBarVisible) state_->setBarVisible(actions_.isBarVisible());
    if (actions_.windowKind) state_->setWindowKind(actions_.windowKind());
    if (actions_.layerTiming) state_->setLayerTiming(actions_.layerTiming());
    if (!window_) window_ = make(true, *state_);
    SettingsView* w = window_.get();
    AppScreen::bringOver(w);
    if (w->isMinimized()) w->showNormal();
    WindowStacking::showAtLevel(w, windowLevel(kLevel));
    w->activateWindow();
    // Moves made before the window was visible were not stored by the event filter, so the frame
    // is written here once.
    storeFrame();
    if (centres_) {
        centres_ = false;
        centreFrame(20);
    }
}

// Waits for the window system to add the title bar, then centres the whole frame. Starting from 20
// there are at most 21 looks, 50 ms apart, so it gives up after about a second. The timer is tied
// to this object and does not fire once it is gone.
void SettingsWindow::centreFrame(int tries) {
    QTimer::singleShot(50, this, [this, tries] {
        SettingsView* w = window_.get();
        if (!w || !w->isVisible()) return;
        const QMargins margins = w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
        // Not framed yet: the title bar's height is still unknown.
        if (margins.isNull()) {
            if (tries > 0) centreFrame(tries - 1);
            return;
        }
        const auto controls = AppScreen::controls();
        if (!controls) return;
        const QSize frame = w->frameGeometry().size();
        const Size size{static_cast<double>(frame.width()), static_cast<double>(frame.height())};
        const QPoint corner = toQRect(AppScreen::toQt(centred(size, controls->visibleFrame))).topLeft();
        // move() places the outer frame's corner, the same point that is compared here. As the
        // window is visible, the corrected place is stored through the event filter.
        if (w->frameGeometry().topLeft() != corner) w->move(corner);
    });
}

// A visible height of 1000 gives 940; 1600 gives 1540, cut to 1380; 500 gives 440, raised to 540.
// Without a usable height 1080 is taken, which gives 1020.
int SettingsWindow::tallHeight(std::optional<double> visibleHeight) {
    const double h = visibleHeight && std::isfinite(*visibleHeight) ? *visibleHeight : kNoScreenHeight;
    // Never below the window's least height: a short screen's tall pictures are the small ones.
    return std::clamp(saturatingRound<int>(h) - kTallMargin, kSmallHeight, kTallMost);
}

std::vector<SettingsWindow::Shot> SettingsWindow::shots(int tall) {
    std::vector<Shot> list;
    // Each height is combined with both looks and all pages; the two search pictures follow at the
    // end. The name carries the page's number, its raw value, the look and, for the larger height,
    // "-tall", which keeps the variants apart.
    for (const int height : {kSmallHeight, tall}) {
        const int width = height == kSmallHeight ? kSmallWidth : static_cast<int>(kWidth);
        for (const bool dark : {false, true})
            for (SettingsPage page : kAllPages) {
                char name[64];
                std::snprintf(name, sizeof name, "%02d-%s-%s%s", pageNumber(page),
                              std::string(rawValue(page)).c_str(), dark ? "dark" : "light",
                              height > kSmallHeight ? "-tall" : "");
                list.push_back({page, dark, width, height, QString(), name});
            }
    }
    list.push_back(
        {SettingsPage::recording, false, kSmallWidth, kSmallHeight, QStringLiteral("микро"), "search-1"});
    list.push_back(
        {SettingsPage::recording, false, kSmallWidth, kSmallHeight, QStringLiteral("zzz"), "search-2"});
    return list;
}

void SettingsWindow::snapshot(const std::filesystem::path& folder, std::function<void(int status)> done) {
    // One run at a time: a second ask replaces the first, whose pictures are left out.
    endSnapshot();
    snapshot_ = std::make_shared<SnapshotRun>(folder);
    SnapshotRun& run = *snapshot_;
    run.done = std::move(done);
    const auto controls = AppScreen::controls();
    run.shots =
        shots(tallHeight(controls ? std::optional<double>(controls->visibleFrame.height()) : std::nullopt));
    // All names are announced to the writer before the first picture is taken.
    for (const Shot& s : run.shots) run.writer.promise(s.name);
    // A state of its own over a copy of the settings: the pictures change no stored page.
    auto scratch = std::make_shared<InMemoryDefaults>(defaults_->allValues());
    run.state = std::make_unique<SettingsState>(scratch);
    run.state->setPage(state_->page());
    run.view = make(false, *run.state);
    // With this attribute show() lays the widgets out as for a real window, yet nothing appears on
    // the screen.
    run.view->setAttribute(Qt::WA_DontShowOnScreen, true);
    run.view->show();
    // Queued steps hold the run weakly: the window owns it, and a step still queued when the
    // window has gone (the run was told to quit) finds nothing and does nothing.
    MainQueue::post([this, run = std::weak_ptr<SnapshotRun>(snapshot_)] {
        if (run.lock()) nextShot(0);
    });
}

// Releasing the run also disarms its queued steps, since snapshot_ is its only lasting owner.
// `done` is not called from here; only a run that gets through all its shots reports a status.
void SettingsWindow::endSnapshot() {
    if (!snapshot_) return;
    if (snapshot_->view) snapshot_->view->hide();
    snapshot_.reset();
}

void SettingsWindow::nextShot(std::size_t index) {
    SnapshotRun& run = *snapshot_;
    const std::weak_ptr<SnapshotRun> weak = snapshot_;
    if (index >= run.shots.size()) {
        if (Log::enabled()) Log::print("settings snapshots in " + run.writer.folder().string());
        const int status = run.writer.finish();
        // The callback is moved out because endSnapshot destroys the run that holds it, and `run`
        // must not be used after that. It is called last, when a new snapshot may already be
        // started from it.
        auto done = std::move(run.done);
        endSnapshot();
        if (done) done(status);
        return;
    }
    const Shot& shot = run.shots[index];
    SettingsView& view = *run.view;
    view.forceDark(shot.dark);
    // setPage and not open, so the history stays empty and Back and Forward look the same in each
    // picture.
    run.state->setPage(shot.page);
    run.state->setSearch(shot.search);
    view.resize(shot.width, shot.height);
    // The picture is taken on the next turn of the event loop, once the layouts have settled
    // (the scroll area learns the form's height only then).
    MainQueue::post([this, weak, index] {
        if (!weak.lock()) return;
        // Taken again from snapshot_, since references from the earlier turn could have outlived
        // their run. The weak pointer has just shown that the run is still the same.
        SnapshotRun& run = *snapshot_;
        const Shot& shot = run.shots[index];
        SettingsView& view = *run.view;
        // Pending layout requests are delivered first, then the form is fitted and the layout
        // applied; the second call delivers what those two steps have posted.
        QCoreApplication::sendPostedEvents();
        view.form().fit();
        if (view.layout()) view.layout()->activate();
        QCoreApplication::sendPostedEvents();
        QImage image(shot.width, shot.height, QImage::Format_ARGB32_Premultiplied);
        // One image pixel per unit, so a picture has the shot's exact size whatever the display's
        // scale.
        image.setDevicePixelRatio(1);
        // render() is asked for the children only and does not paint the window's own background,
        // so it is filled in here.
        image.fill(view.palette().color(QPalette::Window));
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        run.writer.write(shot.name, image);
        // Posted and not called directly, so the event loop gets a turn between pictures and the
        // calls don't nest deeper with each shot.
        MainQueue::post([this, weak, index] {
            if (weak.lock()) nextShot(index + 1);
        });
    });
}

}  // namespace orvane::settings
