/*
 * Draws one picture on a see-through, input-transparent window laid over a screen. GlyphLayer only
 * forwards to the panel, and places it in its constructor, since display() needs the screen frame
 * to choose between filling and showing whole. A new place or picture goes through recut() and a
 * repaint. Both painting and the window shape take their rectangle from target(), so what is drawn
 * and what is cut agree.
 */
#include "app/lab/glyph_layer.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "app/model/app_screen.h"
#include "app/stage/window_level.h"
#include "app/stage/window_shape.h"
#include "core/base/numeric.h"

namespace orvane {

class GlyphLayerPanel final : public QWidget {
public:
    GlyphLayerPanel() {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Creates the native window, which WindowStacking needs. The flags and the translucency
        // are set before it because Qt applies them when that window is made.
        winId();
        WindowStacking::prepare(this);
        // Without a compositing manager the transparent pixels would show black over the whole
        // screen: the panel is cut to its picture, and to nothing before it has one.
        cutToPicture_ = !WindowStacking::compositing();
        recut();
    }

    ~GlyphLayerPanel() override { WindowStacking::forget(this); }

    void place(const Rect& screenFrame) {
        const Rect q = AppScreen::toQt(screenFrame);
        // Each side is at least one pixel, so a tiny or empty frame still gives a valid window.
        // The cut depends on the panel's size and is redone below.
        setGeometry(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                    std::max(1, saturatingRound<int>(q.width())),
                    std::max(1, saturatingRound<int>(q.height())));
        screenFrame_ = screenFrame;
        recut();
        update();
    }

    void display(Frame frame, Size size, CoverMapping::Fit fit) {
        // The choice uses the asked `size` and the screen frame; target() later applies it to the
        // picture's own pixel size. It and the picture must be set before recut(), which reads
        // both.
        fills = CoverMapping(screenFrame_, size, fit).fills();
        picture = std::move(frame);
        recut();
        update();
    }

    // Where the picture lies, in widget coordinates; may reach past the panel when it fills.
    QRectF target() const {
        // Mapping the unit square gives the place of the whole picture. A 1600 × 900 picture in an
        // 800 × 800 panel, shown whole, is 800 × 450 at y 175; filling, it is about 1422 × 800 and
        // starts near x -311.
        const Size size{static_cast<double>(picture.width()), static_cast<double>(picture.height())};
        const auto fit = fills ? CoverMapping::Fit::fill : CoverMapping::Fit::whole;
        const Rect drawn =
            CoverMapping(Rect(0, 0, width(), height()), size, fit).screenRect(Rect(0, 0, 1, 1));
        // Centred, so the same from the top as from the bottom.
        return {drawn.minX(), drawn.minY(), drawn.width(), drawn.height()};
    }

    Frame picture;
    bool fills = true;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Source mode overwrites the pixels. Blending a transparent colour would change nothing
        // and leave the previous picture standing.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        if (!picture) return;
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Smoothing is decided in device pixels: a 1920-wide picture on 1280 points is smoothed at
        // ratio 1, but not at 1.5, where it fits pixel for pixel.
        const QRectF t = target();
        // Shrinking without smoothing breaks the glyphs' fine strokes into moiré.
        p.setRenderHint(QPainter::SmoothPixmapTransform, t.width() * devicePixelRatioF() < picture.width());
        const PixelBuffer& pixels = *picture.pixelBuffer;
        p.drawImage(t, pixels.view());
    }

private:
    void recut() {
        if (!cutToPicture_) return;
        std::vector<QRect> rects;
        if (picture) {
            const double dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
            const QRectF t = target();
            const QRect window(0, 0, std::max(1, qRound(width() * dpr)), std::max(1, qRound(height() * dpr)));
            // The shape is counted in device pixels and rounded outward so no edge is lost.
            // QRect's second corner is inclusive, hence the -1: at ratio 1.25 a span from 175 to
            // 625 becomes rows 218 to 781.
            const QRect drawn(
                QPoint(saturatingFloor<int>(t.left() * dpr), saturatingFloor<int>(t.top() * dpr)),
                QPoint(saturatingCeil<int>(t.right() * dpr) - 1, saturatingCeil<int>(t.bottom() * dpr) - 1));
            // A filling picture reaches past the panel, so only the part inside the window is
            // kept.
            const QRect kept = drawn.intersected(window);
            if (!kept.isEmpty()) rects.push_back(kept);
        }
        if (cut_ && *cut_ == rects) return;
        // Remembered only when the cut succeeded, so a failed one is tried again at the next call.
        if (WindowShape::cut(this, rects)) cut_ = std::move(rects);
    }

    Rect screenFrame_;
    bool cutToPicture_ = false;
    // Empty until the first successful cut, which differs from holding an empty list: that means
    // cut to nothing.
    std::optional<std::vector<QRect>> cut_;
};

GlyphLayer::GlyphLayer(const ScreenInfo& screen) : panel_(std::make_unique<GlyphLayerPanel>()) {
    panel_->place(screen.frame);
}

GlyphLayer::~GlyphLayer() {
    // Hidden while the panel is still whole; its own destructor then makes WindowStacking forget
    // it.
    if (panel_->isVisible()) WindowStacking::hideWindow(panel_.get());
}

void GlyphLayer::display(Frame frame, Size size, CoverMapping::Fit fit) {
    panel_->display(std::move(frame), size, fit);
}

// Takes the ordinary path with an empty frame, so the shape is cut to nothing where one is used
// and the next paint leaves the panel transparent.
void GlyphLayer::clear() { panel_->display(Frame(), {}, CoverMapping::Fit::auto_); }

void GlyphLayer::show() { WindowStacking::showAtLevel(panel_.get(), WindowLevel::floating); }

void GlyphLayer::hide() { WindowStacking::hideWindow(panel_.get()); }

bool GlyphLayer::isVisible() const { return panel_->isVisible(); }

const Frame& GlyphLayer::picture() const { return panel_->picture; }

bool GlyphLayer::fills() const { return panel_->fills; }

// The current picture stays and is fitted to the new panel size.
void GlyphLayer::setScreen(const ScreenInfo& screen) { panel_->place(screen.frame); }

QWidget* GlyphLayer::window() const { return panel_.get(); }

}  // namespace orvane
