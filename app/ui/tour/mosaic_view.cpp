/*
 * Paints a picture through a set of small window-like tiles, each showing the part that lies
 * behind its own frame, and keeps replacing them with new ones. Live tiles sit in `tiles`; a
 * replaced one moves to `dying` and goes on being painted until its fade ends. The renewal timer
 * drives `renewAt`, while the ticker asks `moving` whether anything still animates. `paintEvent`
 * merges both lists by age and draws each tile from layers baked at its birth. Times are in
 * seconds on the `motionNow` clock.
 */
#include "app/ui/tour/mosaic_view.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/motion.h"
#include "app/ui/tour/mosaic_corners.h"
#include "app/ui/tour/mosaic_geometry.h"

namespace orvane {

namespace {

constexpr double kAppear = 0.25;
constexpr double kRenewEvery = 0.12;
constexpr double kStagger = 0.014;
constexpr double kShadowRadius = 9;
constexpr double kMosaicShadowDrop = 4;

// A tile's shadow, blurred once: a rounded square with a soft edge, drawn in nine parts around
// each tile so no tile pays for a blur.
const QImage& shadowSprite() {
    // Built on the first call and kept. The margin is ceil(9) + 1 = 10 on each side of a 24-wide
    // square, so the sprite is 44 by 44.
    static const QImage sprite = [] {
        const int margin = static_cast<int>(std::ceil(kShadowRadius)) + 1;
        const int side = 2 * margin + 24;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(margin, margin, 24, 24), mosaic::kCorner, mosaic::kCorner);
        paintShadow(p, shape, QColor(0, 0, 0), kShadowRadius / 2, {});
        return image;
    }();
    return sprite;
}

// Stretches the sprite around a tile: the four corner cells keep their 10 by 10 size, the edges
// stretch along one axis and the middle along both. For a 100 by 60 tile the box is 120 by 80, its
// columns 10, 100 and 10 wide. `m` must equal the sprite's margin, or the cuts miss its soft edge.
void drawShadow(QPainter& p, const QRectF& tile) {
    const QImage& s = shadowSprite();
    const double m = std::ceil(kShadowRadius) + 1;
    const double inner = s.width() - 2 * m;
    const QRectF box = tile.adjusted(-m, -m, m, m).translated(0, kMosaicShadowDrop);
    const double xs[] = {box.left(), box.left() + m, box.right() - m, box.right()};
    const double ys[] = {box.top(), box.top() + m, box.bottom() - m, box.bottom()};
    // The sprite is square, so these cuts (0, 10, 34, 44) serve the rows as well.
    const double sxs[] = {0, m, m + inner, double(s.width())};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF target(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1]));
            if (target.width() <= 0 || target.height() <= 0) continue;
            const QRectF source(QPointF(sxs[col], sxs[row]), QPointF(sxs[col + 1], sxs[row + 1]));
            p.drawImage(target, s, source);
        }
    }
}

// Gives a scatter its slow start: halfway through the time a tile has gone a quarter of its way.
double easeInSquare(double t) { return t * t; }

// Rows per draw: more would be handed to the raster engine's worker threads (see paintPicture).
constexpr int kBandRows = 60;

// Copies the image unscaled, in bands of rows; one 100 rows tall goes as 60 and then 40.
void blit(QPainter& p, QPoint at, const QImage& image) {
    for (int row = 0; row < image.height(); row += kBandRows)
        p.drawImage(at + QPoint(0, row), image,
                    QRect(0, row, image.width(), std::min(kBandRows, image.height() - row)));
}

}  // namespace

struct MosaicView::Impl {
    struct Tile {
        // The resting place in view coordinates. Spread and scatter offsets are added only at
        // paint and never stored here.
        QRectF frame;
        double born = 0;
        // How long after `born` the tile may stay before `renewAt` replaces it.
        double life = 0;
        // The fade-in's start; before it the tile is invisible.
        double appearAt = 0;
        // Paint order: a newer tile lies above every older one.
        std::uint64_t z = 0;
        // The muted colour shown without a picture, drawn anew at each paint.
        QColor fill;
        // The spread's offset from `frame`, one animation per axis; a scatter adds to it.
        AnimatedValue dx, dy;
        // Fading away (renewed, camera off, scattered): from this moment over `fadeFor`.
        double fadeAt = -1;
        double fadeFor = 0;
        bool scattering = false;
        QPointF scatterBy;
        // Drawn once at birth: the shadow under the picture, and the title strip, dots and
        // outline over it.
        QImage under, over;
        mosaic::CornerCoverage corners;
    };

    MosaicView* view = nullptr;
    std::vector<Tile> tiles;
    // Replaced tiles that are still fading out; `moving` erases the finished ones.
    std::vector<Tile> dying;
    // Held for as long as `picture` is in use, because `picture` only views its pixels.
    Frame frame;
    QImage picture;
    QSizeF imageSize{1920, 1080};
    // Where tiles' corner rows are weighed by their coverage, kept from paint to paint.
    QImage cornerScratch;
    // Holds back new pictures and renewals; movement already under way goes on.
    bool frozen = false;
    bool off = false;
    std::uint64_t nextZ = 0;
    std::mt19937 random{std::random_device{}()};
    QTimer renewal;
    MotionTicker* ticker = nullptr;

    double draw(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); }

    QColor mutedFill() { return QColor::fromHsvF(draw(0.62, 0.82), 0.45, 0.55); }

    // `age` backdates the birth and `delay` puts off the fade-in. The delay does not lengthen the
    // life: that is counted from `born`, even while the tile is still invisible.
    Tile makeTile(double now, double age, double delay) {
        const QSizeF size = view->size();
        Tile t;
        const double theta = draw(0, 2 * std::numbers::pi);
        const double u = draw(0, 1);
        t.frame = mosaic::tileFrame(size, theta, u, draw(50, 140), draw(0.55, 0.9));
        t.fill = mutedFill();
        t.appearAt = now + delay;
        t.z = nextZ++;
        t.born = now - age;
        t.life = draw(1.2, 3.2);
        bake(t);
        return t;
    }

    // Draws the parts of a tile that never change, so that a paint only copies them. `under`
    // reaches 10 points beyond the tile on each side and 4 more below for the shadow's drop: a 100
    // by 60 tile gets 120 by 84. The tile's corner lies at (m, m) in it, which is why `paintTile`
    // places it that far up and left.
    static void bake(Tile& t) {
        const double m = std::ceil(kShadowRadius) + 1;
        const QSizeF size = t.frame.size();
        t.under = QImage(static_cast<int>(std::ceil(size.width() + 2 * m)),
                         static_cast<int>(std::ceil(size.height() + 2 * m + kMosaicShadowDrop)),
                         QImage::Format_ARGB32_Premultiplied);
        t.under.fill(Qt::transparent);
        {
            QPainter p(&t.under);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setOpacity(0.55);
            drawShadow(p, QRectF(QPointF(m, m), size));
        }
        t.over = QImage(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())),
                        QImage::Format_ARGB32_Premultiplied);
        t.over.fill(Qt::transparent);
        QPainter p(&t.over);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(QPointF(), size);
        QPainterPath rounded;
        rounded.addRoundedRect(r, mosaic::kCorner, mosaic::kCorner);
        p.save();
        // Without the clip the strip's square upper corners would stick out of the rounded
        // outline.
        p.setClipPath(rounded);
        p.fillRect(QRectF(0, 0, r.width(), mosaic::kTitleStrip), grey(0.14, 0.9));
        p.restore();
        p.setPen(Qt::NoPen);
        p.setBrush(grey(0.45));
        // Dots 4 tall starting at 2.5 stand in the middle of the 9-point strip: 2.5 + 4 + 2.5.
        for (double x : {5.0, 12.0, 19.0}) p.drawEllipse(QRectF(x, 2.5, 4, 4));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(grey(1, 0.25), 0.5));
        p.drawPath(rounded);
        // Rounded with `toSize`, as `paintTile` rounds its rectangle: `fits` compares the two
        // sizes, and a mismatch would send the tile to the slower clip.
        t.corners = mosaic::CornerCoverage(size.toSize());
    }

    // Takes the tile by value so that a caller can move it out of its slot and refill the slot.
    // The tile keeps its `z`, and so fades in the layer where it lay.
    void retire(Tile tile, double now, double duration) {
        tile.fadeAt = now;
        tile.fadeFor = duration;
        dying.push_back(std::move(tile));
    }

    // Opacity of a tile at `now` with its offset from the spread or scatter.
    double opacity(const Tile& t, double now, QPointF* offset) const {
        // Fade-in and fade-out multiply, so a tile retired while still appearing does not jump to
        // full opacity first.
        double o = std::clamp((now - t.appearAt) / kAppear, 0.0, 1.0);
        QPointF by(t.dx.value(now), t.dy.value(now));
        if (t.fadeAt >= 0) {
            // A zero duration counts as finished, which also avoids dividing by zero.
            const double k = t.fadeFor > 0 ? std::clamp((now - t.fadeAt) / t.fadeFor, 0.0, 1.0) : 1.0;
            if (t.scattering) {
                // Offset and fade share the eased share: 0.25 s into a 0.5 s scatter, k is 0.5 and
                // e is 0.25, so the tile has gone a quarter of the way at 0.75 opacity.
                const double e = easeInSquare(k);
                by += t.scatterBy * e;
                o *= 1 - e;
            } else {
                o *= 1 - k;
            }
        }
        if (offset) *offset = by;
        return o;
    }

    // Answers the ticker and tidies up as it does so. The erasing must come first: a faded tile
    // left in `dying` would keep the answer true for ever.
    bool moving(double now) {
        // Drop what has faded away.
        std::erase_if(dying, [now](const Tile& t) { return now - t.fadeAt > t.fadeFor; });
        if (!dying.empty()) return true;
        return std::any_of(tiles.begin(), tiles.end(), [now](const Tile& t) {
            return now < t.appearAt + kAppear || t.dx.moving(now) || t.dy.moving(now) ||
                   (t.fadeAt >= 0 && now - t.fadeAt <= t.fadeFor);
        });
    }

    // Appends a full set, so `tiles` must be empty beforehand. A staggered set fades in one tile
    // after another, the last of 42 starting 41 × 0.014 = 0.574 s late. Otherwise the tiles get
    // random ages up to 2 s, so that they do not all fall due together. Reduced motion drops the
    // stagger.
    void fillSet(double now, bool staggered) {
        const bool still = ReducedMotion::isOn();
        for (int i = 0; i < mosaic::kTileCount; ++i)
            tiles.push_back(
                makeTile(now, staggered ? 0 : draw(0, 2), staggered && !still ? i * kStagger : 0));
    }

    // The picture's part `source` into `r`, with rounded corners. Drawn in bands of rows: a draw of
    // many rows goes to the raster engine's worker threads and waits for them, which costs more
    // than the tile itself; only the rows of the corners are rounded, by their baked coverage where
    // the painter allows, else through a clip.
    void paintPicture(QPainter& p, mosaic::CornerPainter& corners, const Tile& t, const QRect& tile,
                      const QRectF& source) const {
        // A `QRectF`'s bottom is top plus height, while a `QRect`'s is one less; the band sums
        // below rely on the former.
        const QRectF r(tile);
        const double k = std::min(mosaic::kCorner, r.height() / 2);
        const double sy = source.height() / r.height();
        // Maps target rows to source rows in proportion, so that neighbouring bands meet without a
        // gap or an overlap in the picture.
        const auto band = [&](double top, double bottom) {
            const QRectF target(r.left(), top, r.width(), bottom - top);
            const QRectF from(source.left(), source.top() + (top - r.top()) * sy, source.width(),
                              (bottom - top) * sy);
            p.drawImage(target, picture, from);
        };
        // Whole rows without antialiasing: the plain scaled-image fill, the cheapest there is.
        p.setRenderHint(QPainter::Antialiasing, false);
        if (corners.fits(t.corners, tile)) {
            corners.paint(t.corners, tile, picture, source);
        } else {
            for (const bool top : {true, false}) {
                const double from = top ? r.top() : r.bottom() - k;
                // The band's own rows bound the draw: no clip rectangle to intersect with.
                p.save();
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setClipPath(mosaic::cornerBand(r, k, top));
                band(from, from + k);
                p.restore();
            }
        }
        // The rows between the corner bands need no rounding: a tile 90 tall has 80 of them, drawn
        // as 60 and then 20.
        for (double top = r.top() + k; top < r.bottom() - k; top += kBandRows)
            band(top, std::min(top + kBandRows, r.bottom() - k));
        p.setRenderHint(QPainter::Antialiasing, true);
    }

    void paintTile(QPainter& p, mosaic::CornerPainter& corners, const Tile& t, double now) {
        QPointF by;
        const double o = opacity(t, now, &by);
        if (o <= 0) return;
        // Whole pixels, so the baked parts are plain blits.
        const QPointF at = t.frame.topLeft() + by;
        // Rounded after the offset is added, so all layers of a moving tile step together.
        const QPoint origin(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
        const QRect r(origin, t.frame.size().toSize());
        const int m = static_cast<int>(std::ceil(kShadowRadius)) + 1;
        // Holds for all three layers; `CornerPainter` reads it from the painter and puts it back.
        p.setOpacity(o);
        blit(p, origin - QPoint(m, m), t.under);
        if (picture.isNull()) {
            QPainterPath rounded;
            rounded.addRoundedRect(r, mosaic::kCorner, mosaic::kCorner);
            p.setPen(Qt::NoPen);
            p.setBrush(t.fill);
            fillInBands(p, rounded);
        } else {
            // The source comes from the resting frame without the offset, so a moving tile carries
            // its piece of the picture along.
            paintPicture(p, corners, t, r, mosaic::sourcePixels(imageSize, view->size(), t.frame));
        }
        blit(p, origin, t.over);
    }
};

MosaicView::MosaicView(QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>()) {
    impl_->view = this;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The timer is only set up here; `showEvent` starts it. Lives are checked at this interval, so
    // a tile can outlast its own by about that much.
    impl_->renewal.setInterval(static_cast<int>(kRenewEvery * 1000));
    connect(&impl_->renewal, &QTimer::timeout, this, [this] { renewAt(motionNow()); });
    impl_->ticker = new MotionTicker(this, [this](double now) { return impl_->moving(now); });
}

MosaicView::~MosaicView() = default;

void MosaicView::show(Frame frame) {
    Impl& m = *impl_;
    // A picture that arrives meanwhile is dropped, not kept for later.
    if (m.frozen || m.off) return;
    m.frame = std::move(frame);
    if (m.frame) {
        m.imageSize = QSizeF(m.frame.width(), m.frame.height());
        // A view of the frame's own pixels: every tile draws its part from it, nothing is copied.
        m.picture = std::as_const(*m.frame.pixelBuffer).view();
    } else {
        m.picture = QImage();
        // An empty frame leaves the tiles in place and gives them new colours on every such call.
        for (auto& t : m.tiles) t.fill = m.mutedFill();
    }
    update();
}

void MosaicView::showOff(bool on) {
    Impl& m = *impl_;
    // Repeating the same state must do nothing: a second switch back on would append another full
    // set.
    if (on == m.off) return;
    m.off = on;
    const double now = motionNow();
    if (on) {
        m.frame = Frame();
        // The picture goes at once, so the retiring tiles fade out showing their muted colour.
        m.picture = QImage();
        for (auto& t : m.tiles) m.retire(std::move(t), now, 0.35);
        m.tiles.clear();
    } else {
        m.fillSet(now, true);
    }
    m.ticker->kick();
    update();
}

// Targets are worked out from the resting frames, so repeated calls do not add up; `apart` false
// sends every live tile back to a zero offset. Tiles already in `dying` are left alone.
void MosaicView::spread(bool apart) {
    if (ReducedMotion::isOn()) return;
    Impl& m = *impl_;
    const double now = motionNow();
    const QPointF centre(width() / 2.0, height() / 2.0);
    for (auto& t : m.tiles) {
        const QPointF to = apart ? mosaic::spreadOffset(centre, t.frame.center()) : QPointF();
        t.dx.set(to.x(), now, fade(0.25));
        t.dy.set(to.y(), now, fade(0.25));
    }
    m.ticker->kick();
}

// Replaces every tile at once, with the new ones appearing in turn. While the mosaic is off
// `tiles` is empty, so nothing is made.
void MosaicView::regather() {
    Impl& m = *impl_;
    if (ReducedMotion::isOn() || width() <= 0) return;
    const double now = motionNow();
    for (std::size_t i = 0; i < m.tiles.size(); ++i) {
        m.retire(std::move(m.tiles[i]), now, 0.2);
        m.tiles[i] = m.makeTile(now, 0, static_cast<double>(i) * kStagger);
    }
    m.ticker->kick();
    update();
}

// Stops renewal first, or new tiles would appear among those flying off. The tiles stay in `tiles`
// at zero opacity afterwards. Under reduced motion they stay visible and merely stop being
// renewed.
void MosaicView::scatter() {
    Impl& m = *impl_;
    m.renewal.stop();
    if (ReducedMotion::isOn()) return;
    const double now = motionNow();
    const QPointF centre(width() / 2.0, height() / 2.0);
    for (auto& t : m.tiles) {
        // Starts from where the tile is now, spread included. One 50 points right of the centre
        // gets 80 more on top of its present offset.
        const QPointF at = t.frame.center() + QPointF(t.dx.value(now), t.dy.value(now));
        t.scattering = true;
        t.scatterBy = mosaic::scatterTarget(centre, at) - at;
        t.fadeAt = now;
        t.fadeFor = 0.5;
    }
    m.ticker->kick();
    update();
}

bool MosaicView::frozen() const { return impl_->frozen; }
// Lives run on while frozen, so after thawing the next renewal replaces every overdue tile
// together.
void MosaicView::setFrozen(bool frozen) { impl_->frozen = frozen; }
bool MosaicView::isOff() const { return impl_->off; }
bool MosaicView::hasPicture() const { return !impl_->picture.isNull(); }
QSizeF MosaicView::imageSize() const { return impl_->imageSize; }

// Reports where the live tiles are heading, not their offsets in mid-animation, and leaves out the
// fading ones.
std::vector<MosaicView::TileShown> MosaicView::tilesShown() const {
    std::vector<TileShown> shown;
    for (const auto& t : impl_->tiles) {
        shown.push_back({t.frame, QPointF(t.dx.target(), t.dy.target()),
                         hasPicture() ? mosaic::sourcePixels(impl_->imageSize, size(), t.frame) : QRectF()});
    }
    return shown;
}

void MosaicView::renewAt(double now) {
    Impl& m = *impl_;
    if (m.frozen || m.off) return;
    bool renewed = false;
    for (auto& t : m.tiles) {
        if (now - t.born <= t.life) continue;
        m.retire(std::move(t), now, 0.25);
        // Refills the slot just moved from; the new tile takes a higher `z` and appears above the
        // one fading out.
        t = m.makeTile(now, 0, 0);
        renewed = true;
    }
    if (renewed) {
        m.ticker->kick();
        update();
    }
}

void MosaicView::paintEvent(QPaintEvent*) {
    Impl& m = *impl_;
    if (m.tiles.empty() && m.dying.empty()) return;
    const double now = motionNow();
    // Pointers into both vectors, good only because nothing adds or removes tiles during the
    // paint.
    std::vector<const Impl::Tile*> order;
    order.reserve(m.tiles.size() + m.dying.size());
    for (const auto& t : m.dying) order.push_back(&t);
    for (const auto& t : m.tiles) order.push_back(&t);
    // Each tile has its own `z`, so the unstable sort still gives the same order at every paint.
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->z < b->z; });
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // One for the whole paint, shared by the tiles; the scratch image outlives it, so its buffer
    // is reused.
    mosaic::CornerPainter corners(p, m.cornerScratch);
    for (const auto* t : order) m.paintTile(p, corners, *t, now);
}

void MosaicView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Impl& m = *impl_;
    // Only the first usable size makes the set. Later resizes leave the frames where they are,
    // though the part of the picture each shows follows the new size.
    if (!m.tiles.empty() || width() <= 0 || m.off) return;
    m.fillSet(motionNow(), false);
    m.ticker->kick();
}

void MosaicView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    impl_->renewal.stop();
    // With reduced motion the first set simply stays, as nothing else calls for renewal here.
    if (!ReducedMotion::isOn()) impl_->renewal.start();
}

void MosaicView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    impl_->renewal.stop();
}

}  // namespace orvane
