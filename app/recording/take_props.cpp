/*
 * Makes, places, shows and hides the windows a take lays around its stage. A window is created on
 * its first showing and then reused, placed from model coordinates turned into Qt's, and shown or
 * hidden through the hooks, or by plain Qt calls when those are unset. The countdown runs through
 * `showCountdown` for each number, `beat` for the pulses, and `go` and `hideCountdown` at its end;
 * beats also reach the guide, when one has been handed over.
 */
#include "app/recording/take_props.h"

#include <QPainter>
#include <cmath>
#include <cstdio>

#include "app/model/app_screen.h"
#include "app/recording/frame_guide.h"
#include "core/base/numeric.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// Where a picture of `image` size sits in `bounds` for a gravity; names follow y up, so "top"
// is the upper edge on screen.
QRectF placed(const QSizeF& image, const QRectF& bounds, ContentsGravity g) {
    const double w = image.width(), h = image.height();
    // An empty picture takes the whole bounds, which also keeps the divisions below from dividing
    // by zero.
    if (w <= 0 || h <= 0) return bounds;
    switch (g) {
        case ContentsGravity::resize: return bounds;
        case ContentsGravity::resizeAspect:
        case ContentsGravity::resizeAspectFill: {
            const double fx = bounds.width() / w, fy = bounds.height() / h;
            // The smaller factor fits the picture inside, the larger covers the bounds and spills
            // over. For 400 × 300 in 800 × 800 the factors are 2 and 2.67: fitting gives 800 ×
            // 600, filling about 1067 × 800.
            const double f = g == ContentsGravity::resizeAspect ? std::min(fx, fy) : std::max(fx, fy);
            const QSizeF s(w * f, h * f);
            return QRectF(bounds.center() - QPointF(s.width() / 2, s.height() / 2), s);
        }
        default: break;
    }
    // The remaining gravities keep the picture's own size. It starts centred, and an edge gravity
    // moves one axis only: 200 × 100 in 1000 × 600 starts at 400, 250, and `top` makes that 400,
    // 0.
    double x = bounds.center().x() - w / 2, y = bounds.center().y() - h / 2;
    switch (g) {
        case ContentsGravity::top: y = bounds.top(); break;
        case ContentsGravity::bottom: y = bounds.bottom() - h; break;
        case ContentsGravity::left: x = bounds.left(); break;
        case ContentsGravity::right: x = bounds.right() - w; break;
        case ContentsGravity::topLeft: x = bounds.left(), y = bounds.top(); break;
        case ContentsGravity::topRight: x = bounds.right() - w, y = bounds.top(); break;
        case ContentsGravity::bottomLeft: x = bounds.left(), y = bounds.bottom() - h; break;
        case ContentsGravity::bottomRight: x = bounds.right() - w, y = bounds.bottom() - h; break;
        default: break;
    }
    return QRectF(x, y, w, h);
}

void prepareProp(QWidget* w) {
    // The props lie over the screen the user is working on, so they neither take the keyboard
    // focus nor catch clicks, which go to the windows beneath.
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                      Qt::WindowTransparentForInput);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace

PropPanel::PropPanel() {
    prepareProp(this);
    // `paintEvent` fills the whole rectangle itself, so Qt need not erase it first.
    setAttribute(Qt::WA_NoSystemBackground);
}

void PropPanel::fill(QColor colour, QImage image, ContentsGravity gravity) {
    // A colour that cannot be shown gives a black window.
    colour_ = colour.isValid() ? colour : QColor(Qt::black);
    image_ = std::move(image);
    gravity_ = gravity;
    update();
}

void PropPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), colour_);
    if (image_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Layout uses the size after the device pixel ratio: an 800-pixel-wide picture with ratio 2 is
    // laid out 400 wide.
    const QSizeF size = image_.deviceIndependentSize();
    p.drawImage(placed(size, QRectF(rect()), gravity_), image_);
}

// The clock is kept by reference and must outlive the props.
RecordProps::RecordProps(const Clock& clock, Hooks hooks) : clock_(clock), hooks_(std::move(hooks)) {}

RecordProps::~RecordProps() {
    // Windows still up go down through the hide hook while they exist; the members are destroyed
    // only after this body.
    for (QWidget* w : stage())
        if (w->isVisible()) hide(w);
}

void RecordProps::show(QWidget* window, int level) {
    if (hooks_.show) hooks_.show(window, level);
    else window->show();
}

void RecordProps::hide(QWidget* window) {
    if (hooks_.hide) hooks_.hide(window);
    else window->hide();
}

void RecordProps::place(QWidget* window, const Rect& modelFrame) {
    const Rect q = AppScreen::toQt(modelFrame);
    // Each side is at least 1, so a tiny or empty frame still gives a valid window size.
    window->setGeometry(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                        std::max(1, saturatingRound<int>(q.width())), std::max(1, saturatingRound<int>(q.height())));
}

std::vector<QWidget*> RecordProps::stage() const {
    std::vector<QWidget*> out;
    for (QWidget* w : std::initializer_list<QWidget*>{backdrop_.get(), tidyCover_.get(), guide_.get(), countdown_.get()})
        if (w) out.push_back(w);
    return out;
}

bool RecordProps::showTidyCover(const ScreenInfo& screen) {
    const auto picture = hooks_.desktopPicture ? hooks_.desktopPicture(screen) : std::nullopt;
    // Checked before the cover is made or moved, so a failure leaves an earlier cover as it was.
    if (!picture || picture->image.isNull()) return false;
    if (!tidyCover_) tidyCover_ = std::make_unique<PropPanel>();
    place(tidyCover_.get(), screen.frame);
    tidyCover_->fill(picture->fill, picture->image, picture->gravity);
    show(tidyCover_.get(), kTidyCoverLevel);
    return true;
}

void RecordProps::showBackdrop(QColor colour, const QImage& image, ContentsGravity gravity, const ScreenInfo& screen) {
    if (!backdrop_) backdrop_ = std::make_unique<PropPanel>();
    place(backdrop_.get(), screen.frame);
    backdrop_->fill(colour, image, gravity);
    show(backdrop_.get(), kBackdropLevel);
    // Kept apart from the panel's own image: `clearBackdropImage` empties this one and leaves the
    // window's picture alone.
    backdropImage_ = image;
}

// On a screen with frame 0, 0, 1920 × 1080, a region whose middle is 400 across and 300 down puts
// the disc's centre at 400, 1080 - 300 = 780 in model points.
Rect RecordProps::discFrame(const ScreenInfo& screen, const std::optional<Rect>& region) {
    Point centre = screen.frame.center();
    if (region) {
        // The region is measured down from the screen's top edge; model y goes up.
        centre = {screen.frame.minX() + region->midX(), screen.frame.maxY() - region->midY()};
    }
    const double half = CountdownDisc::kSide / 2.0;
    return Rect(centre.x - half, centre.y - half, CountdownDisc::kSide, CountdownDisc::kSide);
}

void RecordProps::showCountdown(int n, const ScreenInfo& screen, const std::optional<Rect>& region) {
    if (!countdown_) countdown_ = std::make_unique<CountdownDisc>(clock_, hooks_.reduceMotion);
    CountdownDisc* disc = countdown_.get();
    const Rect frame = discFrame(screen, region);
    const Rect q = AppScreen::toQt(frame);
    // Only the origin is rounded; the size comes straight from the constant, so rounding cannot
    // change it between screens.
    const QRect want(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()), CountdownDisc::kSide,
                     CountdownDisc::kSide);
    if (disc->geometry() != want) disc->setGeometry(want);
    disc->state().setN(n);
    // A disc already fully shown just changes its number. One that is hidden, part-way through a
    // fade or on its way out starts again from clear, so a number shown during `hideCountdown`'s
    // fade brings it back.
    if (!disc->isVisible() || disc->alpha() < 1 || disc->alphaTarget() < 1) {
        disc->setAlpha(0);
        show(disc, kCountdownLevel);
        disc->fade(1, 0.2, TimingCurve::easeOut(), nullptr);
    }
}

void RecordProps::beat(bool last) {
    if (guide_) guide_->beat(last);
    if (Log::enabled()) {
        char line[64];
        std::snprintf(line, sizeof line, "countdown: beat%s at %.3f", last ? " (last)" : "", clock_.mediaTime());
        Log::print(line);
    }
    // Reduced motion drops only the disc's rim pulse; the guide has had its beat and the log its
    // line by now.
    if (reduceMotion()) return;
    if (countdown_) countdown_->pulseRim(last);
}

// Leaves the disc up; `hideCountdown` takes it away.
void RecordProps::go() {
    if (guide_) guide_->go();
    if (Log::enabled()) {
        char line[48];
        std::snprintf(line, sizeof line, "countdown: go at %.3f", clock_.mediaTime());
        Log::print(line);
    }
}

void RecordProps::hideCountdown() {
    CountdownDisc* disc = countdown_.get();
    // A second call during the fade passes this test, as the disc stays visible until the fade
    // ends.
    if (!disc || !disc->isVisible()) return;
    // A disc shown again meanwhile stays: the fade-in replaces this fade and its ending.
    disc->fade(0, 0.16, TimingCurve::easeIn(), [this, disc] {
        if (disc->alpha() == 0) hide(disc);
    });
}

void RecordProps::hideGuide() {
    if (!guide_) return;
    // The panel is kept, so `guide` still returns it and later beats still reach it.
    guide_->stopAnimations();
    hide(guide_.get());
}

void RecordProps::setGuide(std::unique_ptr<FrameGuide> guide) {
    // The old panel must be hidden through the hook before the assignment below destroys it. A
    // null `guide` simply removes it.
    if (guide_ && guide_->isVisible()) hide(guide_.get());
    guide_ = std::move(guide);
}

}  // namespace orvane
