/*
 * Offers one drawing interface with two back ends: a QPainter that draws at once, or a draw list
 * of device-pixel operations that bands replay later. While recording, the canvas keeps its own
 * copy of the painter state; a call that this state and the arguments reduce to a plain rectangle
 * becomes a fast operation, and the rest is wrapped in a closure that restores the state on a
 * band's painter. Replay works on one band of rows at a time, first from the top operation down to
 * find what still shows, then from the bottom up to draw it. Operations hold raw pixel pointers,
 * so the list that holds their pictures must stay uncleared until the last band is done.
 */
#include "platform/layers/layer_canvas.h"

#include <QRgba64>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane {

// ---------------------------------------------------------------------------------------
// Row kernels

namespace {

// x × a / 255 per channel, rounded as the raster engine rounds.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    // Two channels are multiplied at once, 16 bits apart. The largest product, 255 × 255 = 65025,
    // still fits its 16 bits, so nothing carries into the neighbouring channel.
    std::uint32_t t = (x & 0xff00ffu) * a;
    // Divides by 255 with rounding and without a division: for 200 × 128 = 25600 it computes
    // (25600 + 100 + 128) >> 8 = 100.
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    // Alpha and green were shifted down before the multiplication, so their results already sit in
    // the high byte of each half and need a mask instead of a shift.
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

#if defined(__SSE2__)
// Four pixels times per-channel factors held in 16-bit lanes.
inline __m128i byteMul4(__m128i pixels, __m128i factors) {
    // The same arithmetic as byteMul, eight 16-bit lanes at a time. The two must agree bit for
    // bit, since a row's last pixels go through byteMul. Factors must be at most 255, or the low
    // half of the product loses bits.
    const __m128i mask = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    __m128i ag = _mm_srli_epi16(pixels, 8);
    __m128i rb = _mm_and_si128(pixels, mask);
    ag = _mm_mullo_epi16(ag, factors);
    rb = _mm_mullo_epi16(rb, factors);
    rb = _mm_add_epi16(rb, _mm_srli_epi16(rb, 8));
    ag = _mm_add_epi16(ag, _mm_srli_epi16(ag, 8));
    rb = _mm_srli_epi16(_mm_add_epi16(rb, half), 8);
    ag = _mm_andnot_si128(mask, _mm_add_epi16(ag, half));
    return _mm_or_si128(ag, rb);
}
#endif

}  // namespace

namespace pixelRows {

// Groups of four go through SSE2 where it exists, and what is left of the row goes pixel by pixel.
// `src` must be premultiplied: a colour channel above its alpha could push the sum past 255 and
// wrap, and pixels of zero alpha are skipped on the assumption that they add nothing.
void blend(std::uint32_t* dst, const std::uint32_t* src, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ff = _mm_set1_epi16(0xff);
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i alpha = _mm_and_si128(s, alphaMask);
        // Wholly transparent and wholly opaque groups are settled without reading the destination.
        // In a mixed group a transparent pixel gets the factor 255, which leaves the destination
        // as it was, so the shortcuts do not change the result.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xffff) continue;
        __m128i* out = reinterpret_cast<__m128i*>(dst + i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xffff) {
            _mm_storeu_si128(out, s);
            continue;
        }
        // Copies each pixel's alpha into both of its 16-bit halves, so one multiplication serves
        // all four channels; an alpha of 64 becomes the factor 191 in both.
        __m128i a = _mm_srli_epi32(s, 24);
        a = _mm_sub_epi16(ff, _mm_or_si128(a, _mm_slli_epi32(a, 16)));
        _mm_storeu_si128(out, _mm_add_epi8(s, byteMul4(_mm_loadu_si128(out), a)));
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t s = src[i], a = s >> 24;
        if (a == 255)
            dst[i] = s;
        else if (a != 0)
            dst[i] = s + byteMul(dst[i], 255 - a);
    }
}

// The factor is the same for the whole row, so it is worked out once. An opaque colour gives 0 and
// simply replaces the row, a transparent one gives 255 and leaves it; the colour must be
// premultiplied for the sums to stay within a byte.
void blendColour(std::uint32_t* dst, std::uint32_t colour, int n) {
    const std::uint32_t inverse = 255 - (colour >> 24);
    int i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    const __m128i a = _mm_set1_epi16(static_cast<short>(inverse));
    for (; i + 4 <= n; i += 4) {
        __m128i* out = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(out, _mm_add_epi8(c, byteMul4(_mm_loadu_si128(out), a)));
    }
#endif
    for (; i < n; ++i) dst[i] = colour + byteMul(dst[i], inverse);
}

void fill(std::uint32_t* dst, std::uint32_t colour, int n) { std::fill_n(dst, n, colour); }

// Only the alpha of `coverage` is read. With `u0` = -2 the first four outputs come from columns 0,
// 0, 0 and 1, so a piece that reaches past the picture repeats its edge. `width` must be at least
// 1 for the clamp to have a valid range.
void weigh(std::uint32_t* out, const std::uint32_t* src, int width, int u0, const std::uint32_t* coverage,
           int n) {
    for (int i = 0; i < n; ++i) {
        const std::uint32_t a = coverage[i] >> 24;
        const std::uint32_t c = src[std::clamp(u0 + i, 0, width - 1)];
        // The division drops the fraction: 200 × 200 / 255 is 156.86 and gives 156, where byteMul
        // would round to 157.
        out[i] = ((((c >> 24) & 255) * a / 255) << 24) | ((((c >> 16) & 255) * a / 255) << 16) |
                 ((((c >> 8) & 255) * a / 255) << 8) | ((c & 255) * a / 255);
    }
}

}  // namespace pixelRows

// ---------------------------------------------------------------------------------------
// Draw list

PixelRows DrawList::hold(const QImage& image) {
    // A picture used again soon after is held already; missing one only holds it twice.
    const qint64 key = image.cacheKey();
    // A small table indexed by the key modulo its size stands in for a search of everything held.
    // Two pictures that share a slot push each other out, which costs a second reference and
    // nothing else.
    qint64& seen = recent_[static_cast<std::size_t>(key) % recent_.size()];
    // The test for an empty list matters because cleared slots are zero: a key of zero would
    // otherwise look held while no picture is.
    if (seen != key || held_.empty()) {
        held_.push_back(image);
        seen = key;
    }
    // The pointer stays good while `held_` grows: moving a QImage inside the vector does not move
    // its pixels, and the held reference makes a writer elsewhere detach instead of changing them.
    return {image.constBits(), image.bytesPerLine(), image.width(), image.height()};
}

// The three go together: operations point into held pictures, and a remembered key without its
// picture would hand out pixels that nobody keeps. The vectors keep their storage for the next
// recording.
void DrawList::clear() {
    ops.clear();
    held_.clear();
    recent_.fill(0);
}

// ---------------------------------------------------------------------------------------
// Canvas

namespace {

// A copy of a path with data of its own. The raster engine fills a path's lazy caches while it
// draws, so bands drawing one recorded path at once each take their own.
QPainterPath ownPath(const QPainterPath& path) {
    // Copying a QPainterPath shares its data, so the copy alone would not separate the bands.
    // Writing the first element back with its own coordinates forces the split without changing
    // the shape; an empty path has no element to write.
    QPainterPath own = path;
    if (own.elementCount() > 0) {
        const QPainterPath::Element first = own.elementAt(0);
        own.setElementPositionAt(0, first.x, first.y);  // detaches
    }
    return own;
}

}  // namespace

// The painter is borrowed and must outlive the canvas. A canvas has either a painter or a list,
// and the methods choose their branch by whether the painter is set.
Canvas::Canvas(QPainter& painter) : painter_(&painter) {}

// `clipped` stays false although a clip is set: a clip equal to the target needs no clip on the
// painter at replay.
Canvas::Canvas(DrawList& list, const QRect& target) : list_(&list) { state_.clip = target; }

// Takes the current state but not the stack of saved ones, so a restore without a save of its own
// does nothing here. `like` must be recording, because a canvas with a painter does not keep
// `state_` up to date.
Canvas::Canvas(DrawList& list, const Canvas& like) : list_(&list), state_(like.state_) {}

QTransform Canvas::worldTransform() const { return painter_ ? painter_->worldTransform() : state_.world; }

void Canvas::setWorldTransform(const QTransform& t) {
    if (painter_)
        painter_->setWorldTransform(t);
    else
        state_.world = t;
}

double Canvas::opacity() const { return painter_ ? painter_->opacity() : state_.opacity; }

// The recorded value is limited to 0 to 1, so a later test for `opacity >= 1` means exactly full
// opacity.
void Canvas::setOpacity(double opacity) {
    if (painter_)
        painter_->setOpacity(opacity);
    else
        state_.opacity = std::clamp(opacity, 0.0, 1.0);
}

QPainter::CompositionMode Canvas::compositionMode() const {
    return painter_ ? painter_->compositionMode() : state_.mode;
}

void Canvas::setCompositionMode(QPainter::CompositionMode mode) {
    if (painter_)
        painter_->setCompositionMode(mode);
    else
        state_.mode = mode;
}

// A recording knows two hints. Others read as off and setting them has no effect, so a drawing
// that needs one has to set it inside its own painter drawing.
bool Canvas::testRenderHint(QPainter::RenderHint hint) const {
    if (painter_) return painter_->testRenderHint(hint);
    if (hint == QPainter::SmoothPixmapTransform) return state_.smooth;
    if (hint == QPainter::Antialiasing) return state_.antialiased;
    return false;
}

void Canvas::setRenderHint(QPainter::RenderHint hint, bool on) {
    if (painter_) {
        painter_->setRenderHint(hint, on);
    } else if (hint == QPainter::SmoothPixmapTransform) {
        state_.smooth = on;
    } else if (hint == QPainter::Antialiasing) {
        state_.antialiased = on;
    }
}

void Canvas::save() {
    if (painter_)
        painter_->save();
    else
        saved_.push_back(state_);
}

// A recorded restore without a matching save is ignored and leaves the current state standing.
void Canvas::restore() {
    if (painter_) {
        painter_->restore();
    } else if (!saved_.empty()) {
        state_ = std::move(saved_.back());
        saved_.pop_back();
    }
}

// Rounds edges and not sizes: 10.4 to 20.6 becomes pixels 10 to 20, those whose centres lie
// inside. Two rectangles that share an edge round it alike, so they neither overlap nor leave a
// gap.
QRect Canvas::deviceRect(const QRectF& rect, const QTransform& world) {
    const QRectF r = world.mapRect(rect);
    int x1 = qRound(r.left()), x2 = qRound(r.right()), y1 = qRound(r.top()), y2 = qRound(r.bottom());
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

// Scaling and mirroring count as aligned. A quarter turn does not, although it would keep
// rectangles upright, because QTransform files it under rotation.
bool Canvas::axisAligned() const { return worldTransform().type() <= QTransform::TxScale; }

// An aligned clip becomes whole device pixels in both modes and so can narrow the fast operations
// directly. A turned one has to be kept as a path, which sends later drawings through a painter.
void Canvas::clipRect(const QRectF& rect) {
    const bool aligned = axisAligned();
    if (painter_) {
        if (aligned) {
            const QTransform world = painter_->worldTransform();
            // The rectangle is already in device pixels, so it is set under the identity; the
            // caller's transform is put back afterwards.
            painter_->setWorldTransform(QTransform());
            painter_->setClipRect(deviceRect(rect, world), Qt::IntersectClip);
            painter_->setWorldTransform(world);
        } else {
            painter_->setClipRect(rect, Qt::IntersectClip);
        }
        return;
    }
    if (aligned) {
        state_.clip &= deviceRect(rect, state_.world);
        state_.clipped = true;
    } else {
        QPainterPath path;
        path.addRect(rect);
        // The transform is stored with the path because the canvas may be moved on before the next
        // drawing is recorded.
        state_.paths.push_back({path, state_.world});
    }
}

void Canvas::clipPath(const QPainterPath& path) {
    if (painter_)
        painter_->setClipPath(path, Qt::IntersectClip);
    else
        state_.paths.push_back({path, state_.world});
}

// With a painter this is the whole device, whatever clip the painter has. While recording it is
// the rectangular clip alone; path clips may cut away more.
QRect Canvas::deviceClip() const {
    if (painter_) {
        const QPaintDevice* d = painter_->device();
        return d ? QRect(0, 0, d->width(), d->height()) : QRect();
    }
    return state_.clip;
}

// For recording canvases only. Dropping empty rectangles here lets callers intersect with the clip
// and pass the result on untested.
void Canvas::add(DrawOp op) {
    if (!op.rect.isEmpty()) list_->ops.push_back(std::move(op));
}

void Canvas::record(const QRect& bounds, PainterDrawing draw) {
    DrawOp op;
    op.kind = DrawOp::Kind::painter;
    op.rect = bounds & state_.clip;
    if (op.rect.isEmpty()) return;
    // The state is copied now, so later changes to the canvas do not reach this drawing. Bands may
    // call the closure several times and from several threads at once, so `draw` must not change
    // what it has captured.
    op.draw = [s = state_, draw = std::move(draw)](QPainter& p, const QTransform& toBand, const QRect& area) {
        p.save();
        QRect inside = area;
        if (s.clipped) {
            inside &= toBand.mapRect(s.clip);
            p.setWorldTransform(QTransform());
            p.setClipRect(inside);
        }
        for (const PathClip& c : s.paths) {
            p.setWorldTransform(c.world * toBand);
            p.setClipPath(ownPath(c.path), Qt::IntersectClip);
        }
        p.setWorldTransform(s.world * toBand);
        p.setOpacity(s.opacity);
        p.setCompositionMode(s.mode);
        p.setRenderHint(QPainter::SmoothPixmapTransform, s.smooth);
        p.setRenderHint(QPainter::Antialiasing, s.antialiased);
        draw(p, toBand, inside);
        p.restore();
    };
    add(std::move(op));
}

// `at` belongs to the corner of `source` even where that lies outside the picture. With `at` x =
// 10 and a source starting at x = -2, the source is trimmed to 0 and the destination moves to 12.
void Canvas::blit(QPoint at, const QImage& image, const QRect& source, bool replace) {
    if (painter_) {
        const QPainter::CompositionMode mode = painter_->compositionMode();
        // A painter is left with the identity transform, while a recording canvas keeps its own,
        // so callers set the transform again before a drawing that depends on it.
        painter_->setWorldTransform(QTransform());
        if (replace) painter_->setCompositionMode(QPainter::CompositionMode_Source);
        painter_->drawImage(at, image, source);
        if (replace) painter_->setCompositionMode(mode);
        return;
    }
    const QRect src = source & image.rect();
    const QRect dest = QRect(at + (src.topLeft() - source.topLeft()), src.size()) & state_.clip;
    if (dest.isEmpty()) return;
    // The kernels know no opacity, path clip, other composition mode or other pixel format. A
    // rectangular clip is no obstacle, since `dest` is already cut to it.
    if (state_.paths.empty() && state_.opacity >= 1 && state_.mode == QPainter::CompositionMode_SourceOver &&
        image.format() == QImage::Format_ARGB32_Premultiplied) {
        DrawOp op;
        op.kind = replace ? DrawOp::Kind::copy : DrawOp::Kind::blend;
        op.rect = dest;
        op.image = list_->hold(image);
        op.offset = source.topLeft() - at;
        add(std::move(op));
        return;
    }
    record(dest, [at, image, source, replace](QPainter& p, const QTransform& toBand, const QRect&) {
        // `at` is in device pixels, so the recorded world transform is replaced by the shift into
        // the band.
        p.setWorldTransform(toBand);
        if (replace) p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(at, image, source);
    });
}

void Canvas::blitWeighed(QPoint at, const QImage& image, QPoint source, const QImage& coverage) {
    const QRect dest(at, coverage.size());
    if (image.isNull() || dest.isEmpty()) return;
    if (painter_) {
        // One scratch picture per thread, drawn at once.
        thread_local QImage piece;
        // The scratch picture only grows, and may be larger than this piece. Old pixels in it do
        // no harm, because the loop writes the whole part that is drawn afterwards.
        if (piece.width() < dest.width() || piece.height() < dest.height())
            piece = QImage(std::max(piece.width(), dest.width()), std::max(piece.height(), dest.height()),
                           QImage::Format_ARGB32_Premultiplied);
        for (int j = 0; j < dest.height(); ++j) {
            const int v = std::clamp(source.y() + j, 0, image.height() - 1);
            pixelRows::weigh(reinterpret_cast<std::uint32_t*>(piece.scanLine(j)),
                             reinterpret_cast<const std::uint32_t*>(image.constScanLine(v)), image.width(),
                             source.x(), reinterpret_cast<const std::uint32_t*>(coverage.constScanLine(j)),
                             dest.width());
        }
        painter_->setWorldTransform(QTransform());
        painter_->drawImage(at, piece, QRect(QPoint(0, 0), dest.size()));
        return;
    }
    if (state_.paths.empty() && state_.opacity >= 1 && state_.mode == QPainter::CompositionMode_SourceOver) {
        DrawOp op;
        op.kind = DrawOp::Kind::blendWeighed;
        op.rect = dest & state_.clip;
        op.image = list_->hold(image);
        op.offset = source - at;
        op.coverage = list_->hold(coverage);
        op.coverageAt = at;
        add(std::move(op));
        return;
    }
    record(dest, [at, image, source, coverage](QPainter& p, const QTransform& toBand, const QRect&) {
        // At replay the call goes through the branch for painters, which then applies the opacity,
        // mode and clips that the kernels cannot.
        Canvas direct(p);
        direct.blitWeighed(toBand.map(at), image, source, coverage);
    });
}

void Canvas::drawImage(const QRect& target, const QImage& image, const QRect& source) {
    if (painter_) {
        painter_->drawImage(target, image, source);
        return;
    }
    // The bounds decide which bands get the drawing at all. The extra pixel on each side allows
    // for edges that smoothing spreads past the exact rectangle.
    record(state_.world.mapRect(QRectF(target)).toAlignedRect().adjusted(-1, -1, 1, 1),
           [target, image, source](QPainter& p, const QTransform&, const QRect&) {
               p.drawImage(target, image, source);
           });
}

void Canvas::drawImage(const QRectF& target, const QImage& image, const QRectF& source) {
    if (painter_) {
        painter_->drawImage(target, image, source);
        return;
    }
    record(state_.world.mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1),
           [target, image, source](QPainter& p, const QTransform&, const QRect&) {
               p.drawImage(target, image, source);
           });
}

void Canvas::fillRect(const QRectF& rect, const QBrush& brush) {
    const bool solid =
        brush.style() == Qt::SolidPattern && axisAligned() && !testRenderHint(QPainter::Antialiasing);
    if (painter_) {
        if (!solid) {
            painter_->fillRect(rect, brush);
            return;
        }
        // Whole device pixels, so a recorded fill lands on exactly the same ones.
        const QTransform world = painter_->worldTransform();
        painter_->setWorldTransform(QTransform());
        painter_->fillRect(deviceRect(rect, world), brush.color());
        painter_->setWorldTransform(world);
        return;
    }
    if (!solid) {
        record(state_.world.mapRect(rect).toAlignedRect().adjusted(-1, -1, 1, 1),
               [rect, brush](QPainter& p, const QTransform&, const QRect&) { p.fillRect(rect, brush); });
        return;
    }
    const QRect dev = deviceRect(rect, state_.world);
    if (state_.paths.empty() && state_.opacity >= 1 && state_.mode == QPainter::CompositionMode_SourceOver) {
        // Premultiplied at 16 bits per channel and reduced afterwards. The resulting alpha picks
        // the operation: 255 gives a fill that can hide what lies below it, 0 gives nothing, and
        // the rest blends.
        const std::uint32_t colour = qPremultiply(brush.color().rgba64()).toArgb32();
        const std::uint32_t alpha = colour >> 24;
        if (alpha == 0) return;
        DrawOp op;
        op.kind = alpha == 255 ? DrawOp::Kind::fill : DrawOp::Kind::blendFill;
        op.rect = dev & state_.clip;
        op.colour = colour;
        add(std::move(op));
        return;
    }
    record(dev, [dev, colour = brush.color()](QPainter& p, const QTransform& toBand, const QRect&) {
        p.setWorldTransform(toBand);
        p.fillRect(dev, colour);
    });
}

void Canvas::fillPath(const QPainterPath& path, const QBrush& brush) {
    if (painter_) {
        painter_->fillPath(path, brush);
        return;
    }
    record(state_.world.mapRect(path.boundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1),
           [path, brush](QPainter& p, const QTransform&, const QRect&) { p.fillPath(ownPath(path), brush); });
}

void Canvas::paint(const QRect& bounds, const PainterDrawing& draw) {
    if (painter_)
        draw(*painter_, QTransform(), deviceClip());
    else
        record(bounds, draw);
}

// ---------------------------------------------------------------------------------------
// Replay

namespace {

// Sorted, disjoint, merged spans [first, second) of a band's columns that an opaque operation
// covers over the band's full height.
using Spans = std::vector<std::pair<int, int>>;

// Calls `gap(a, b)` for each part of [x0, x1) outside `spans`.
template <typename F>
void forEachGap(const Spans& spans, int x0, int x1, F&& gap) {
    // Finds the first span that ends after x0. With spans [10, 20) and [30, 40) and the range [15,
    // 50), the calls are gap(20, 30) and gap(40, 50).
    auto it = std::upper_bound(spans.begin(), spans.end(), x0,
                               [](int x, const std::pair<int, int>& s) { return x < s.second; });
    int x = x0;
    for (; it != spans.end() && it->first < x1; ++it) {
        if (it->first > x) gap(x, it->first);
        x = std::max(x, it->second);
        if (x >= x1) return;
    }
    if (x < x1) gap(x, x1);
}

// Spans that merely touch are joined too: [0, 10) and [20, 30) with [10, 20) added become the
// single span [0, 30). This keeps the list sorted and disjoint, as the searches need.
void cover(Spans& spans, int x0, int x1) {
    auto first = std::lower_bound(spans.begin(), spans.end(), x0,
                                  [](const std::pair<int, int>& s, int x) { return s.second < x; });
    auto last = first;
    while (last != spans.end() && last->first <= x1) {
        x0 = std::min(x0, last->first);
        x1 = std::max(x1, last->second);
        ++last;
    }
    if (first == last) {
        spans.insert(first, {x0, x1});
    } else {
        *first = {x0, x1};
        spans.erase(first + 1, last);
    }
}

// A part of an operation that still shows, in target pixels, with x1 and y1 one past the end.
struct Piece {
    const DrawOp* op;
    int x0, x1, y0, y1;
};

}  // namespace

void replayBand(const std::vector<const DrawOp*>& ops, uchar* bits, qsizetype bytesPerLine, int width, int y0,
                int y1, bool clear, QImage& band) {
    // Kept per thread for their storage. The pieces point into the operations of an earlier call
    // until they are cleared here.
    thread_local Spans covered;
    thread_local std::vector<Piece> pieces;
    covered.clear();
    pieces.clear();

    // Top down: what each operation still shows once everything above it is drawn.
    for (std::size_t k = ops.size(); k-- > 0;) {
        const DrawOp& op = *ops[k];
        const int top = std::max(op.rect.top(), y0), bottom = std::min(op.rect.bottom() + 1, y1);
        const int left = std::max(op.rect.left(), 0), right = std::min(op.rect.right() + 1, width);
        if (top >= bottom || left >= right) continue;
        if (op.kind == DrawOp::Kind::painter) {
            // A painter drawing cannot be cut into columns, so one gap is enough to keep it whole.
            // What it paints under a covered part is replaced when the pieces above are drawn.
            bool shows = false;
            forEachGap(covered, left, right, [&](int, int) { shows = true; });
            if (shows) pieces.push_back({ops[k], left, right, top, bottom});
        } else {
            forEachGap(covered, left, right, [&](int a, int b) {
                pieces.push_back({ops[k], a, b, top, bottom});
            });
        }
        // Added after the operation's own pieces, or it would hide itself. In a band of rows 32 to
        // 63, an opaque rectangle ending at row 60 does not count, because the spans record
        // columns only.
        if (op.covers() && top == y0 && bottom == y1) cover(covered, left, right);
    }

    auto row = [&](int y) {
        return reinterpret_cast<std::uint32_t*>(bits + static_cast<std::ptrdiff_t>(y) * bytesPerLine);
    };
    if (clear) {
        forEachGap(covered, 0, width, [&](int a, int b) {
            for (int y = y0; y < y1; ++y) std::memset(row(y) + a, 0, static_cast<std::size_t>(b - a) * 4);
        });
    }

    std::optional<QPainter> painter;
    // The pieces were collected from the top down, so walking them backwards restores the drawing
    // order. Pieces of one operation do not overlap and may come in either order.
    for (std::size_t k = pieces.size(); k-- > 0;) {
        const Piece& pc = pieces[k];
        const DrawOp& op = *pc.op;
        const int n = pc.x1 - pc.x0;
        switch (op.kind) {
            case DrawOp::Kind::copy:
            case DrawOp::Kind::blend:
                for (int y = pc.y0; y < pc.y1; ++y) {
                    const std::uint32_t* src = op.image.row(y + op.offset.y()) + (pc.x0 + op.offset.x());
                    if (op.kind == DrawOp::Kind::copy)
                        std::memcpy(row(y) + pc.x0, src, static_cast<std::size_t>(n) * 4);
                    else
                        pixelRows::blend(row(y) + pc.x0, src, n);
                }
                break;
            case DrawOp::Kind::blendWeighed: {
                thread_local std::vector<std::uint32_t> weighed;
                weighed.resize(static_cast<std::size_t>(n));
                for (int y = pc.y0; y < pc.y1; ++y) {
                    // Picture rows are clamped here and columns inside weigh. The coverage needs
                    // no clamp, because the operation's rectangle was cut from the coverage's own.
                    const int v = std::clamp(y + op.offset.y(), 0, op.image.height - 1);
                    const std::uint32_t* cov =
                        op.coverage.row(y - op.coverageAt.y()) + (pc.x0 - op.coverageAt.x());
                    pixelRows::weigh(weighed.data(), op.image.row(v), op.image.width, pc.x0 + op.offset.x(),
                                     cov, n);
                    pixelRows::blend(row(y) + pc.x0, weighed.data(), n);
                }
                break;
            }
            case DrawOp::Kind::fill:
                for (int y = pc.y0; y < pc.y1; ++y) pixelRows::fill(row(y) + pc.x0, op.colour, n);
                break;
            case DrawOp::Kind::blendFill:
                for (int y = pc.y0; y < pc.y1; ++y) pixelRows::blendColour(row(y) + pc.x0, op.colour, n);
                break;
            case DrawOp::Kind::painter:
                // The painter is made when the first painter drawing turns up and then reused. The
                // band's picture starts at y0, so with y0 = 64 device row 70 becomes its row 6.
                if (!painter) painter.emplace(&band);
                op.draw(*painter, QTransform::fromTranslate(0, -y0), QRect(0, 0, width, y1 - y0));
                break;
        }
    }
}

}  // namespace orvane
