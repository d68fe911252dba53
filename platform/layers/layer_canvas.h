#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QTransform>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The layer renderer's drawing surface. Drawn at once, it is a thin front of a QPainter.
// Recorded, it flattens a layer tree into device-pixel operations once per tick: plain copies,
// blends and fills that bands then replay with their own row kernels (no painter per call, and
// nothing drawn that an opaque operation above covers), and painter drawings for the rest.
// Both ways give the same pixels: the fast operations are whole device rectangles, and the
// kernels use the raster engine's own arithmetic. Internal to the layer renderer.

namespace orvane {

// Row kernels on premultiplied ARGB32.
namespace pixelRows {
// Source over: `dst = src + dst × (255 − αsrc) / 255`, rounded as the raster engine does.
void blend(std::uint32_t* dst, const std::uint32_t* src, int n);
// Source over of one premultiplied colour.
void blendColour(std::uint32_t* dst, std::uint32_t colour, int n);
void fill(std::uint32_t* dst, std::uint32_t colour, int n);
// Pixels of `src` (a row `width` wide) from column `u0` on, clamped to the row, each channel
// weighed by the alpha of `coverage` (truncating, as the corner pieces always were).
void weigh(std::uint32_t* out, const std::uint32_t* src, int width, int u0, const std::uint32_t* coverage,
           int n);
}  // namespace pixelRows

// A painter drawing, replayed in each band it touches: `toBand` maps target device pixels to
// the painter's, and `area` is the part of the painter's device it may change.
using PainterDrawing = std::function<void(QPainter& painter, const QTransform& toBand, const QRect& area)>;

// The pixels of a premultiplied ARGB32 picture that a draw list keeps alive.
struct PixelRows {
    const uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;

    const std::uint32_t* row(int y) const {
        return reinterpret_cast<const std::uint32_t*>(bits + static_cast<std::ptrdiff_t>(y) * bytesPerLine);
    }
};

struct DrawOp {
    enum class Kind : std::uint8_t {
        copy,          // picture pixels replace what lies under them
        blend,         // picture pixels over what lies under them
        fill,          // an opaque colour
        blendFill,     // a translucent colour over what lies under it
        blendWeighed,  // picture pixels weighed by a coverage picture, over what lies under them
        painter,       // anything else
    };
    Kind kind = Kind::copy;
    QRect rect;          // device pixels written (for a painter drawing: that it may touch)
    PixelRows image;     // copy, blend, blendWeighed
    QPoint offset;       // copy, blend, blendWeighed: picture pixel = device pixel + offset
    PixelRows coverage;  // blendWeighed: its pixel = device pixel − coverageAt
    QPoint coverageAt;
    std::uint32_t colour = 0;  // fill, blendFill: premultiplied
    PainterDrawing draw;       // painter

    // Whether every pixel of `rect` ends up opaque whatever lay under it.
    bool covers() const { return kind == Kind::copy || kind == Kind::fill; }
};

// Operations in drawing order, and the pictures they read, held once each (holding a shared
// picture per operation would have every recording thread count references on one counter).
struct DrawList {
    std::vector<DrawOp> ops;

    PixelRows hold(const QImage& image);
    void clear();

private:
    std::vector<QImage> held_;
    std::array<qint64, 16> recent_{};
};

class Canvas {
public:
    // Draws at once with `painter`.
    explicit Canvas(QPainter& painter);
    // Records into `list`; `target` is the device rectangle of the picture drawn later.
    Canvas(DrawList& list, const QRect& target);
    // Records into `list`, starting in the current state of the recording canvas `like`.
    Canvas(DrawList& list, const Canvas& like);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool recording() const { return list_ != nullptr; }
    // Recording: further operations go into `list` (drawn after the earlier lists).
    void recordInto(DrawList& list) { list_ = &list; }

    QTransform worldTransform() const;
    void setWorldTransform(const QTransform& t);
    double opacity() const;
    void setOpacity(double opacity);
    QPainter::CompositionMode compositionMode() const;
    void setCompositionMode(QPainter::CompositionMode mode);
    bool testRenderHint(QPainter::RenderHint hint) const;
    void setRenderHint(QPainter::RenderHint hint, bool on);
    void save();
    void restore();

    // Narrows drawing to a rectangle of the drawing space; under a transform that keeps axes,
    // to the device pixels whose centres it holds.
    void clipRect(const QRectF& rect);
    void clipPath(const QPainterPath& path);

    // Pixels `source` of `image` with their top-left at device pixel `at`; `replace` draws
    // them over whatever lies under them (the picture promises to be opaque).
    void blit(QPoint at, const QImage& image, const QRect& source, bool replace = false);
    // The pixels of `image` from `source` on (clamped to the picture), weighed by the alpha of
    // `coverage` (premultiplied ARGB32), over device pixels from `at` on. `image` must be
    // premultiplied ARGB32 or RGB32.
    void blitWeighed(QPoint at, const QImage& image, QPoint source, const QImage& coverage);
    // Scaled drawings: into device pixels, and into the drawing space.
    void drawImage(const QRect& target, const QImage& image, const QRect& source);
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source);
    void fillRect(const QRectF& rect, const QBrush& brush);
    void fillPath(const QPainterPath& path, const QBrush& brush);

    // A drawing only a painter can do, touching at most `bounds` (device pixels); it gets a
    // painter in this canvas's current state. Drawn at once (with the device as the clip), or
    // replayed in every band.
    void paint(const QRect& bounds, const PainterDrawing& draw);

    // The part of the target drawing reaches (recording: the target within the clip).
    QRect deviceClip() const;

private:
    struct PathClip {
        QPainterPath path;
        QTransform world;
    };
    struct State {
        QTransform world;
        double opacity = 1;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
        bool smooth = false;
        bool antialiased = false;
        QRect clip;            // device pixels
        bool clipped = false;  // `clip` narrower than the target
        std::vector<PathClip> paths;
    };

    // Device pixels of a drawing-space rectangle, as the raster engine fills it unantialiased.
    static QRect deviceRect(const QRectF& rect, const QTransform& world);
    bool axisAligned() const;
    void add(DrawOp op);
    void record(const QRect& bounds, PainterDrawing draw);

    QPainter* painter_ = nullptr;
    DrawList* list_ = nullptr;
    State state_;
    std::vector<State> saved_;
};

// Replays the operations `ops` (in drawing order) on rows [y0, y1) of a target (premultiplied
// ARGB32) `width` pixels wide; `clear` first makes the rows transparent where nothing opaque
// lands. `band` is a picture of just those rows sharing the target's pixels: painter drawings
// paint on it unclipped, as a clip would change how the raster engine places turned edges.
void replayBand(const std::vector<const DrawOp*>& ops, uchar* bits, qsizetype bytesPerLine, int width, int y0,
                int y1, bool clear, QImage& band);

}  // namespace orvane
