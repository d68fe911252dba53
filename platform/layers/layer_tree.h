#pragma once

#include <QColor>
#include <QImage>
#include <QTransform>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/geometry.h"

class QPainter;
class QTimer;

namespace orvane {

class Layer;
using LayerRef = std::shared_ptr<Layer>;

// Where a layer's picture sits when it is not stretched to the bounds. Names follow the
// layer geometry, which has y up: `top` is the edge at the largest y.
enum class ContentsGravity {
    resize,
    resizeAspect,
    resizeAspectFill,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight
};

enum class ContentsFilter { linear, nearest };

// The corners of a layer that its corner radius rounds, in the layer's own (y-up) space:
// "min y" corners are the bottom ones.
enum LayerCorner : std::uint8_t {
    kMinXMinYCorner = 1,
    kMaxXMinYCorner = 2,
    kMinXMaxYCorner = 4,
    kMaxXMaxYCorner = 8,
    kAllCorners = 15,
};

// A gradient the layer fills its bounds with (the framing of stage windows uses the
// radial one). Points are unit coordinates of the bounds; a radial gradient is centred on
// `start` and reaches `end` with its outer colour.
struct LayerGradient {
    enum class Type { axial, radial };
    Type type = Type::axial;
    Point start{0.5, 0};
    Point end{0.5, 1};
    std::vector<QColor> colors;
    std::vector<double> locations;  // empty: evenly spread
    bool operator==(const LayerGradient&) const = default;
};

// A cubic Bézier timing curve from (0, 0) to (1, 1) with two control points.
struct TimingCurve {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;

    static TimingCurve linear() { return {0, 0, 1, 1}; }
    static TimingCurve easeIn() { return {0.42, 0, 1, 1}; }
    static TimingCurve easeOut() { return {0, 0, 0.58, 1}; }
    static TimingCurve easeInOut() { return {0.42, 0, 0.58, 1}; }

    // Progress for a fraction of the duration (clamped to 0...1).
    double value(double t) const;
    bool operator==(const TimingCurve&) const = default;
};

// A damped spring from 0 to 1, as a timing: the progress overshoots and settles.
struct SpringTiming {
    double mass = 1;
    double stiffness = 100;
    double damping = 10;
    double initialVelocity = 0;

    // Progress after `seconds`; tends to 1.
    double value(double seconds) const;
    // Time after which the progress stays within 0.001 of 1 (a bounded estimate).
    double settlingDuration() const;
    bool operator==(const SpringTiming&) const = default;
};

enum class AnimatedProperty {
    frame,
    opacity,
    cornerRadius,
    borderWidth,
    contentsRect,
    backgroundColor,
    transform
};

using LayerValue = std::variant<double, Rect, QColor, QTransform>;

// An explicit animation of one property from one value to another. It shows between
// `beginTime` and `beginTime + duration` (media seconds); afterwards the model value shows
// again unless `fillsForward`, which holds the final value until the animation is removed.
struct LayerAnimation {
    AnimatedProperty property = AnimatedProperty::opacity;
    LayerValue from = 0.0;
    LayerValue to = 0.0;
    double beginTime = 0;
    double duration = 0;  // for a spring, zero means its settling duration
    std::variant<TimingCurve, SpringTiming> timing = TimingCurve::linear();
    bool fillsForward = false;

    double endTime() const;
    // The value at `now`, or none while the animation does not apply.
    std::optional<LayerValue> valueAt(double now) const;
};

// Told when a layer tree changed and needs drawing again.
class LayerHost {
public:
    virtual ~LayerHost() = default;
    virtual void layerTreeChanged() = 0;
};

// Groups layer changes: hosts are told once, when the outermost transaction ends. Layer
// changes never animate implicitly, so no actions need switching off; explicit animations
// are the only motion. Main thread only.
class LayerTransaction {
public:
    LayerTransaction();
    ~LayerTransaction();
    LayerTransaction(const LayerTransaction&) = delete;
    LayerTransaction& operator=(const LayerTransaction&) = delete;

    static bool active();
};

// One node of the layer tree that stands in for the desktop's compositing layers: a frame
// in its superlayer's coordinates (y up, origin bottom-left), an optional picture with a
// contents rectangle, a nine-slice centre and a gravity, a background, a border, rounded
// and masked corners, clipping, a mask layer, opacity with or without group opacity, a
// transform about its centre and sublayers drawn in order (last on top). Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    [[nodiscard]] static LayerRef make();
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Optional name, for tests and diagnostics.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& frame);
    // (0, 0, width, height).
    Rect bounds() const { return Rect(0, 0, frame_.width(), frame_.height()); }

    const QTransform& transform() const { return transform_; }
    void setTransform(const QTransform& t);

    const QImage& contents() const { return contents_; }
    void setContents(const QImage& image);
    void clearContents() { setContents(QImage()); }

    // Unit rectangle of the picture shown, origin at the picture's bottom-left.
    const Rect& contentsRect() const { return contentsRect_; }
    void setContentsRect(const Rect& r);
    // Unit rectangle of the stretchable centre inside the contents rectangle; the parts
    // outside it keep their size (nine-slice). (0, 0, 1, 1) stretches everything.
    const Rect& contentsCenter() const { return contentsCenter_; }
    void setContentsCenter(const Rect& r);
    // Picture pixels per point.
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double s);
    ContentsGravity contentsGravity() const { return gravity_; }
    void setContentsGravity(ContentsGravity g);
    ContentsFilter magnificationFilter() const { return magnification_; }
    void setMagnificationFilter(ContentsFilter f);
    // A promise that the picture has no transparent pixels, so it may replace what lies under
    // it instead of being blended.
    bool contentsOpaque() const { return contentsOpaque_; }
    void setContentsOpaque(bool on);

    // An invalid colour means no background.
    const QColor& backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    std::uint8_t maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(std::uint8_t corners);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool on);

    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    const QColor& borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& c);

    double opacity() const { return opacity_; }
    void setOpacity(double o);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    // On: the layer and its sublayers are composited first and then faded as one picture.
    // Off: each part is faded on its own, so overlapping parts show through each other.
    bool allowsGroupOpacity() const { return groupOpacity_; }
    void setAllowsGroupOpacity(bool on);

    // The alpha of the mask's drawing (in this layer's coordinates) multiplies this layer.
    const LayerRef& mask() const { return mask_; }
    void setMask(LayerRef mask);

    const std::optional<LayerGradient>& gradient() const { return gradient_; }
    void setGradient(std::optional<LayerGradient> g);

    // Adds on top; a layer already in this layer moves to the top; a layer elsewhere leaves
    // its old superlayer first.
    void addSublayer(const LayerRef& layer);
    void insertSublayer(const LayerRef& layer, std::size_t index);
    void removeFromSuperlayer();
    const std::vector<LayerRef>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }

    // Explicit animations by key; adding under a key in use replaces that animation.
    void addAnimation(const std::string& key, LayerAnimation animation);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const LayerAnimation* animation(const std::string& key) const;
    bool hasAnimations() const { return !animations_.empty(); }
    // Drops finished animations (those without fill) in this tree; true while any still runs
    // or waits to begin.
    bool settleAnimations(double now);

    // The values that show at `now`: the model values with running animations applied.
    struct Presentation {
        Rect frame;
        double opacity = 1;
        double cornerRadius = 0;
        double borderWidth = 0;
        Rect contentsRect;
        QColor backgroundColor;
        QTransform transform;
    };
    Presentation presentation(double now) const;

    // The root layer of a host: the host is told of every change in its tree.
    void setHost(LayerHost* host);

    // Marks the tree changed (for callers that edit contents pictures in place).
    void setNeedsDisplay() { changed(); }

private:
    Layer() = default;
    void changed();
    void detachChild(Layer* child);

    std::string name_;
    Rect frame_;
    QTransform transform_;
    QImage contents_;
    Rect contentsRect_{0, 0, 1, 1};
    Rect contentsCenter_{0, 0, 1, 1};
    double contentsScale_ = 1;
    ContentsGravity gravity_ = ContentsGravity::resize;
    ContentsFilter magnification_ = ContentsFilter::linear;
    bool contentsOpaque_ = false;
    QColor background_;
    double cornerRadius_ = 0;
    std::uint8_t maskedCorners_ = kAllCorners;
    bool masksToBounds_ = false;
    double borderWidth_ = 0;
    QColor borderColor_ = QColor(0, 0, 0);
    double opacity_ = 1;
    bool hidden_ = false;
    bool groupOpacity_ = true;
    LayerRef mask_;
    Layer* maskOwner_ = nullptr;
    std::optional<LayerGradient> gradient_;
    std::vector<LayerRef> sublayers_;
    Layer* superlayer_ = nullptr;
    std::map<std::string, LayerAnimation> animations_;
    LayerHost* host_ = nullptr;
};

// The band pictures of one drawing target (pictures of a few rows each that share the
// target's pixels), kept from one drawing to the next so each keeps its paint engine. It
// belongs to whoever draws into the target and serves one drawing at a time; a target whose
// pixels moved or changed shape gets new pictures.
class LayerBands {
public:
    LayerBands();
    ~LayerBands();
    LayerBands(const LayerBands&) = delete;
    LayerBands& operator=(const LayerBands&) = delete;

private:
    friend struct LayerRenderer;
    // Makes the pictures of `target` in bands of `bandRows` rows, unless they are already made.
    void prepare(uchar* bits, const QImage& target, int bandRows);
    QImage& band(int index) { return pictures_[static_cast<std::size_t>(index)]; }

    const uchar* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    qsizetype bytesPerLine_ = 0;
    QImage::Format format_ = QImage::Format_Invalid;
    int bandRows_ = 0;
    std::vector<QImage> pictures_;
};

// Draws a layer tree with QPainter. The tree's y-up space is flipped onto the painter's
// y-down space: a root of height `heightPoints` fills the painter's (0, 0) to (width,
// height) in its current transform. Reentrant: several threads may draw one tree (that
// nobody changes meanwhile) into different targets.
struct LayerRenderer {
    // `now`: media seconds at which animations are evaluated.
    static void render(QPainter& painter, const Layer& root, double heightPoints, double now = 0);
    // The tree drawn into a new transparent picture of `pixelWidth` × `pixelHeight` (scaled
    // by `scale` pixels a point), premultiplied ARGB.
    static QImage renderImage(const Layer& root, int pixelWidth, int pixelHeight, double scale = 1,
                              double now = 0);
    // Draws into `target` (premultiplied ARGB32) in horizontal bands shared out to `threads`
    // threads (1: this one); `clear` first makes each band transparent. The tree is walked once
    // into device-pixel operations that every band replays, drawing nothing that an opaque
    // picture above covers; the pixels are those of `render`. `bands`: the target's kept band
    // pictures, for a target drawn again and again (none: made for this drawing only).
    static void renderBanded(QImage& target, const Layer& root, double scale, double now, int threads,
                             bool clear = false, LayerBands* bands = nullptr);
};

// For a window without a compositing manager, which shows every pixel as if opaque: the pixels
// of `area` (device pixels of `picture`, premultiplied ARGB) whose alpha is at least `minAlpha`
// are made opaque in their own colour, and rectangles covering exactly those pixels are
// returned, to cut the window to. The other pixels are left as they are.
std::vector<QRect> keepSolid(QImage& picture, const QRect& area, int minAlpha);

// A widget that shows a layer tree: the root layer fills the widget; repaints follow the
// tree's changes and run on while animations do.
class LayerWidget : public QWidget, private LayerHost {
public:
    explicit LayerWidget(QWidget* parent = nullptr);
    ~LayerWidget() override;

    const LayerRef& rootLayer() const { return root_; }
    // What the last drawing made, premultiplied, in device pixels with the widget's pixel
    // ratio; null before the first drawing. Transparency stays in it whatever the window
    // manager shows of it. A copy kept of it is never drawn into again: it stays as it was
    // while the widget draws on.
    const QImage& picture() const { return buffer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Called with each drawing of the tree (premultiplied ARGB, device pixels) before it goes on
    // screen; a subclass may change its pixels.
    virtual void drawn(QImage& /*picture*/) {}

private:
    void layerTreeChanged() override;

    LayerRef root_;
    QImage buffer_;
    std::unique_ptr<LayerBands> bands_ = std::make_unique<LayerBands>();
    // Drawings before, with their bands, while copies of them may be kept elsewhere: one
    // nobody holds any more is drawn into again instead of a new picture.
    std::vector<std::pair<QImage, std::unique_ptr<LayerBands>>> spares_;
    QTimer* animationTimer_ = nullptr;
};

}  // namespace orvane
