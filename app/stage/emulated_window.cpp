/*
 * Draws one stage window as a small tree of layers on the overlay of the screen that holds its
 * frame. Setters store a value and push it to the layers; restyle() decides visibility, corners
 * and colours, and layOut() decides positions. setFrame() picks the overlay, adopts its assets and
 * lays out, and showOnTop() then attaches the shadow and body to one of its containers. A skin's
 * art, when the overlay has it, takes a separate path through styling, layout, title and shadow.
 * Coordinates have y up, so the title bar lies at the high end of the body.
 */
#include "app/stage/emulated_window.h"

#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/model/optimization_settings.h"
#include "app/model/window_skin.h"
#include "app/model/window_theme.h"
#include "app/stage/emulated_desk.h"
#include "app/stage/glass_blur.h"
#include "app/stage/layer_assets.h"
#include "app/stage/layer_look.h"
#include "app/stage/stage_config.h"
#include "core/base/numeric.h"

namespace orvane {

namespace {

double roundHalfAway(double v) { return std::round(v); }

// A null buffer gives a null image, which empties the layer it is set on. The cast makes view()
// run on a const buffer, so its const overload is the one chosen.
QImage viewOf(const PixelBufferRef& buffer) {
    if (!buffer) return QImage();
    return std::const_pointer_cast<const PixelBuffer>(buffer)->view();
}

// Picture, stretchable centre and scale are set together, because a centre or scale left over from
// another picture would stretch the new one wrongly.
void setShadowContents(Layer& layer, const QImage& image, const Rect& center, double scale) {
    layer.setContents(image);
    layer.setContentsCenter(center);
    layer.setContentsScale(scale);
}

}  // namespace

bool EmulatedWindow::groupOpacity() {
    if (!StageConfig::current().groupOpacity) return false;
    return !OptimizationSettings::current().inEffect(OptimizationSettings::Item::noGroupOpacity);
}

// Builds the fixed part of the tree. The shadow and the sheet piece stay outside the body: the
// shadow goes beside it in the overlay's container, and the sheet piece goes into the overlay's
// sheet mask. There is no overlay yet, so the closing restyle() works from the built-in shape.
EmulatedWindow::EmulatedWindow(EmulatedDesk& desk)
    : imageLayer_(Layer::make()),
      shadowLayer_(Layer::make()),
      body_(Layer::make()),
      lightsLayer_(Layer::make()),
      titleLayer_(Layer::make()),
      framingLayer_(Layer::make()),
      topRim_(Layer::make()),
      separator_(Layer::make()),
      frameLayer_(Layer::make()),
      barLayer_(Layer::make()),
      sheetPiece_(Layer::make()),
      blurLayer_(Layer::make()),
      desk_(desk) {
    imageLayer_->setName("image");
    shadowLayer_->setName("shadow");
    body_->setName("body");
    lightsLayer_->setName("lights");
    titleLayer_->setName("title");
    framingLayer_->setName("framing");
    topRim_->setName("topRim");
    separator_->setName("separator");
    frameLayer_->setName("frame");
    barLayer_->setName("bar");
    sheetPiece_->setName("sheetPiece");
    blurLayer_->setName("blur");

    body_->setAllowsGroupOpacity(groupOpacity());
    lightsLayer_->setContentsGravity(ContentsGravity::topLeft);
    lightsLayer_->setMaskedCorners(kMinXMaxYCorner);
    lightsLayer_->setMasksToBounds(true);
    imageLayer_->setContentsGravity(ContentsGravity::resize);
    // The two low-y corners are the bottom ones. The picture's top edge meets the title bar and
    // stays square.
    imageLayer_->setMaskedCorners(kMinXMinYCorner | kMaxXMinYCorner);
    imageLayer_->setMasksToBounds(true);
    imageLayer_->addSublayer(framingLayer_);
    framingLayer_->setHidden(true);
    for (const LayerRef& l : {separator_, frameLayer_, barLayer_, blurLayer_})
        l->setContentsGravity(ContentsGravity::resize);
    frameLayer_->setHidden(true);
    barLayer_->setHidden(true);
    blurLayer_->setHidden(true);
    blurLayer_->setMaskedCorners(kMinXMaxYCorner | kMaxXMaxYCorner);
    blurLayer_->setMasksToBounds(true);
    // Plain white stands in until updateSheet() obtains a picture for the piece.
    sheetPiece_->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 1));

    // The order sets the stacking: blur at the back, then frame, bar and picture, with the
    // separator, lights, title and rim over them.
    for (const LayerRef& l :
         {blurLayer_, frameLayer_, barLayer_, imageLayer_, separator_, lightsLayer_, titleLayer_, topRim_})
        body_->addSublayer(l);
    restyle();
}

EmulatedWindow::~EmulatedWindow() {
    // The desk's tile list holds a plain pointer to this window, so it must be dropped here. The
    // three layers have separate parents, so removing the body would not take the shadow or the
    // sheet piece along.
    desk_.removeTile(this);
    shadowLayer_->removeFromSuperlayer();
    body_->removeFromSuperlayer();
    sheetPiece_->removeFromSuperlayer();
}

// ---------------------------------------------------------------------------------------
// Look

const SkinArt* EmulatedWindow::art() const {
    // Null means the system look. The pointer belongs to the overlay's assets, so it must not be
    // kept across a change of overlay.
    return overlay_ && overlay_->assets().art ? overlay_->assets().art.get() : nullptr;
}

LayerShape EmulatedWindow::shape() const {
    if (overlay_) return overlay_->assets().shape;
    return LayerShape::builtIn(systemGlassIsOn(), windowThemeIsDark());
}

double EmulatedWindow::titleBarHeight() const {
    // Ignores the chrome: callers check chrome_.titleBar themselves and use 0 without a bar.
    return overlay_ ? overlay_->assets().atlas.titleBarHeight : EmulatedDesk::titleBarHeight();
}

// Falls back to the desk's skin when the overlay gives no art, so frameRect() and contentRect()
// already account for a skin before the window has a screen. With border 4, title bar 18 and gap 1
// the result is {23, 4, 4, 4}. A clear window gets no skin margins.
std::array<double, 4> EmulatedWindow::insets() const {
    std::optional<WindowSkin> skin;
    if (const SkinArt* a = art())
        skin = a->skin;
    else
        skin = desk_.skin();
    if (skin && chrome_.titleBar && !chrome_.clear) {
        const double b = skin->border;
        return {b + skin->titleBarHeight + skin->barGap, b, b, b};
    }
    return {chrome_.titleBar ? titleBarHeight() : 0.0, 0, 0, 0};
}

// Sets visibility, radii and colours from the chrome and the shape, and moves nothing. Callers
// that change the title bar must follow it with layOut().
void EmulatedWindow::restyle() {
    if (const SkinArt* a = art()) {
        restyleSkin(*a);
        return;
    }
    const LayerShape s = shape();
    frameLayer_->setHidden(true);
    barLayer_->setHidden(true);
    blurLayer_->setHidden(true);
    blurLayer_->clearContents();
    const double r = chrome_.titleBar ? s.cornerRadius : 0;
    lightsLayer_->setCornerRadius(s.cornerRadius);
    body_->setCornerRadius(r);
    imageLayer_->setCornerRadius(r);
    topRim_->setBackgroundColor(
        QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(s.topRimAlpha, 0.0, 1.0))));
    lightsLayer_->setHidden(!chrome_.titleBar);
    titleLayer_->setHidden(!chrome_.titleBar);
    const bool lines = chrome_.titleBar && !chrome_.clear && LookSwitches::lines();
    separator_->setHidden(!lines);
    topRim_->setHidden(!lines);
    body_->setBorderWidth(chrome_.clear ? 0 : 1);
    if (overlay_)
        body_->setBorderColor(
            QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(overlay_->assets().rimAlpha, 0.0, 1.0))));
    // Forgetting the key makes the next updateTint() compute the colour afresh, even if the frame
    // has not moved.
    tintKey_.reset();
    // An invalid colour means no fill. That is the case for a clear window and for one without an
    // overlay to sample.
    body_->setBackgroundColor(chrome_.clear || !overlay_ ? QColor() : overlay_->titleBarColor(frame_));
    imageLayer_->setBackgroundColor(chrome_.clear ? QColor() : QColor(Qt::black));
    // Camera and effect pictures are opaque; a clear window shows its picture on the sheet.
    imageLayer_->setContentsOpaque(!chrome_.clear);
    updateShadow();
}

// Rounding and border are switched off on the body and picture, since the skin's frame picture
// supplies the edge. The separator and rim belong to the system look and stay hidden.
void EmulatedWindow::restyleSkin(const SkinArt& a) {
    const bool v = chrome_.titleBar && !chrome_.clear;
    body_->setCornerRadius(0);
    imageLayer_->setCornerRadius(0);
    body_->setBorderWidth(0);
    body_->setBackgroundColor(QColor());
    frameLayer_->setHidden(!v);
    barLayer_->setHidden(!(v && a.bar));
    // The hidden flag also acts as a switch: updateBlurRect() and takeCameraBlur() do nothing
    // while this layer is hidden.
    blurLayer_->setHidden(!(v && desk_.glassActive()));
    blurLayer_->setCornerRadius(a.skin.cornerRadius);
    lightsLayer_->setHidden(!v);
    titleLayer_->setHidden(!v);
    separator_->setHidden(true);
    topRim_->setHidden(true);
    imageLayer_->setBackgroundColor(chrome_.clear ? QColor() : QColor(Qt::black));
    imageLayer_->setContentsOpaque(!chrome_.clear);
    updateShadow();
}

// Loads the pictures and scales of a new overlay, then restyles. overlay_ must already point to
// the owner of these assets, because restyle() reads them through art() and shape().
void EmulatedWindow::adopt(const LayerAssets& assets) {
    for (const LayerRef& l : {shadowLayer_, lightsLayer_, titleLayer_, body_, imageLayer_})
        l->setContentsScale(assets.scale);
    if (!assets.art) {
        // These layers may come from a pixelated skin, so the filter, and below it the gravity and
        // clipping of the lights, are put back to the system look's values.
        for (const LayerRef& l : {frameLayer_, barLayer_, lightsLayer_, titleLayer_})
            l->setMagnificationFilter(ContentsFilter::linear);
        frameLayer_->clearContents();
        barLayer_->clearContents();
        barLayer_->setHidden(true);
        lightsLayer_->setContentsGravity(ContentsGravity::topLeft);
        lightsLayer_->setMasksToBounds(true);
        separator_->setContents(assets.separator);
        separator_->setContentsScale(assets.scale);
        lightsLayer_->setContents(assets.atlas.lights);
        titleLayer_->setContents(assets.atlas.titles);
    } else {
        const SkinArt& a = *assets.art;
        // Nearest keeps the hard pixel edges of pixel art when it is enlarged; linear would smear
        // them.
        const ContentsFilter filter = a.skin.pixelated ? ContentsFilter::nearest : ContentsFilter::linear;
        for (const LayerRef& l : {frameLayer_, barLayer_, lightsLayer_, titleLayer_}) {
            // Skin pictures have their own scale, which replaces the overlay scale set above on
            // these four layers.
            l->setContentsScale(a.scale);
            l->setMagnificationFilter(filter);
        }
        frameLayer_->setContents(a.frame);
        frameLayer_->setContentsCenter(a.frameCenter);
        if (a.bar)
            barLayer_->setContents(*a.bar);
        else
            barLayer_->clearContents();
        barLayer_->setHidden(!a.bar);
        lightsLayer_->setContents(a.buttons);
        lightsLayer_->setContentsGravity(ContentsGravity::resize);
        lightsLayer_->setMasksToBounds(false);
        lightsLayer_->setCornerRadius(0);
        titleLayer_->setContents(a.titles);
    }
    restyle();
}

// ---------------------------------------------------------------------------------------
// StageWindow

void EmulatedWindow::setTitle(std::string title) {
    title_ = std::move(title);
    // The longest run of digits at the end; anything unreadable gives 1.
    const QString q = QString::fromStdString(title_);
    // Walks back over trailing digits: "Cam 12" leaves the run "12", and a title without a final
    // digit leaves an empty run.
    qsizetype start = q.size();
    while (start > 0 && q.at(start - 1).isDigit()) --start;
    const QString run = q.mid(start);
    long long n = 1;
    bool ascii = !run.isEmpty();
    // isDigit() also accepts digits of other scripts. A run containing one of them is not parsed,
    // and the number stays 1.
    for (QChar c : run) ascii = ascii && c.unicode() >= '0' && c.unicode() <= '9';
    if (ascii) {
        bool ok = false;
        const long long parsed = run.toLongLong(&ok);
        // A run too long for 64 bits fails to parse and also gives 1. Leading zeros are harmless:
        // "007" gives 7.
        if (ok) n = parsed;
    }
    titleNumber_ = n;
    layoutTitle();
}

void EmulatedWindow::setLevel(WindowLevel level) {
    const bool changed = level != level_;
    level_ = level;
    // Attaching again moves the layers to the container for the new level. An unchanged level is
    // skipped so that the window keeps its place in the stacking, and a hidden window picks its
    // container when it is next shown.
    if (changed && visible_ && overlay_) attach(*overlay_);
}

void EmulatedWindow::setOpacity(double alpha) {
    alpha_ = alpha;
    // Shadow, body and sheet piece are separate trees, so the same opacity goes to each of them in
    // one batch.
    LayerTransaction batch;
    const double shown = shownAlpha();
    shadowLayer_->setOpacity(shown);
    body_->setOpacity(shown);
    if (sheetPiece_->superlayer()) sheetPiece_->setOpacity(shown);
}

bool EmulatedWindow::opaqueOverlay() const { return overlay_ && overlay_->panel().opaque(); }

double EmulatedWindow::shownAlpha() const {
    // An overlay that cannot be translucent would show a fading window darkened: it stays
    // whole until it is gone.
    if (opaqueOverlay()) return alpha_ > 0 ? 1.0 : 0.0;
    return alpha_;
}

void EmulatedWindow::setHasShadow(bool on) {
    hasShadow_ = on;
    updateShadow();
}

void EmulatedWindow::setImageContents(PixelBufferRef contents) {
    // The buffer is stored before its view is taken, so the window holds the pixels the layer
    // shows. flightLook() passes on the same buffer.
    contents_ = std::move(contents);
    imageLayer_->setContents(viewOf(contents_));
}

void EmulatedWindow::setImageContentsRect(const Rect& rect) {
    imageLayer_->setContentsRect(rect);
    pictureRect_ = rect;
    // The camera blur continues this rectangle into the margins, so it has to follow. The
    // wallpaper blur depends on the frame alone.
    if (behind_ == Behind::camera) updateBlurRect();
}

void EmulatedWindow::apply(const WindowChrome& chrome) {
    if (chrome == chrome_) return;
    chrome_ = chrome;
    LayerTransaction batch;
    // Styling comes first because the layout skips the blur rectangle while the blur layer is
    // hidden. The layout is forced, since a change of title bar moves the contents even when the
    // frame size stays the same.
    restyle();
    layOut(true);
    updateSheet();
}

void EmulatedWindow::applyFraming(const WindowFraming& framing) {
    // Uses the picture layer's bounds as they are now, so the frame and chrome should be set
    // beforehand.
    const FramingLayout l = layOutFraming(framing, imageLayer_->bounds());
    framingLayer_->setHidden(l.hidden);
    if (l.hidden) return;
    framingLayer_->setFrame(l.frame);
    LayerGradient g;
    g.type = LayerGradient::Type::radial;
    // The gradient runs from the centre of the layer to its corner, in unit coordinates. Each
    // alpha becomes a black stop, paired by index with a location.
    g.start = {0.5, 0.5};
    g.end = {1, 1};
    for (double a : l.alphas)
        g.colors.push_back(QColor::fromRgbF(0, 0, 0, static_cast<float>(std::clamp(a, 0.0, 1.0))));
    g.locations = l.locations;
    framingLayer_->setGradient(g);
}

void EmulatedWindow::setFrame(const Rect& frame, bool) {
    LayerTransaction batch;
    std::shared_ptr<EmulatedOverlay> target = desk_.overlay(frame);
    if (!target) target = overlay_;  // no screens at all: stay where the window was
    const Size oldSize = frame_.size;
    const std::shared_ptr<EmulatedOverlay> old = overlay_;
    // Stored before adopt(), which reads it for the title bar colour and the size of the shadow.
    frame_ = frame;
    bool force;
    if (target && target == old) {
        // On the same overlay a pure move needs no new inner layout, because the sublayers are
        // placed relative to the body.
        force = !(oldSize == frame.size);
    } else {
        // Must be read before overlay_ changes, as titleBarHeight() answers for the current
        // overlay.
        const double oldBar =
            !chrome_.titleBar ? 0
                              : (old ? old->assets().atlas.titleBarHeight : EmulatedDesk::titleBarHeight());
        overlay_ = target;
        if (overlay_) {
            adopt(overlay_->assets());
            if (visible_) attach(*overlay_);
        }
        const double newBar = chrome_.titleBar ? titleBarHeight() : 0;
        // Another screen may have a bar of a different height, which shifts the contents even at
        // an equal size. A first overlay has no earlier layout to reuse.
        force = !(oldSize == frame.size) || oldBar != newBar || !old;
        if (!old) force = true;
    }
    layOut(force);
    // The sheet piece is placed in overlay coordinates, not inside the body, so it has to be moved
    // along with the window.
    if (desk_.sheetOn()) updateSheet();
}

// With y up, the bottom margin lowers the origin and the top margin adds only height. For margins
// {23, 4, 4, 4}, contents at (100, 100) sized 200 by 150 give a frame at (96, 96) sized 208 by
// 177.
Rect EmulatedWindow::frameRect(const Rect& c) const {
    const auto [top, left, bottom, right] = insets();
    return Rect(c.minX() - left, c.minY() - bottom, c.width() + left + right, c.height() + top + bottom);
}

// The inverse of frameRect() while the frame is larger than its margins. A smaller frame gives a
// width or height of 0, never a negative one.
Rect EmulatedWindow::contentRect(const Rect& f) const {
    const auto [top, left, bottom, right] = insets();
    return Rect(f.minX() + left, f.minY() + bottom, std::max(0.0, f.width() - left - right),
                std::max(0.0, f.height() - top - bottom));
}

void EmulatedWindow::showImageRect(const Rect& p) { setImageContentsRect(layerContentsRect(p)); }

void EmulatedWindow::showOnTop() {
    LayerTransaction batch;
    // A window that has not been placed yet looks for its screen here. If there is still none, it
    // stays hidden.
    if (!overlay_) setFrame(frame_, false);
    if (!overlay_) return;
    if (!art()) updateTint(false);
    if (desk_.glassActive()) {
        const auto& backdrop = desk_.backdropBlur();
        // The wallpaper backdrop is right only when no shown window lies beneath. With an overlap,
        // or without a backdrop, the blurred camera picture is used.
        if (desk_.overlapsShown(*this) || !backdrop) {
            behind_ = Behind::camera;
            blurPicture_ = desk_.glassBlur().camera();
            blurLayer_->setContents(viewOf(blurPicture_));
        } else {
            behind_ = Behind::wallpaper;
            blurPicture_.reset();
            blurLayer_->setContents(backdrop->first);
        }
        updateBlurRect();
    }
    // Must be set before attach(), whose updateSheet() adds a sheet piece only for a visible
    // window. Calling this on a window already shown adds its layers again.
    visible_ = true;
    attach(*overlay_);
    desk_.addTile(this);
    if (!overlay_->panel().panelVisible()) overlay_->panel().showPanel();
}

// The overlay, frame and layer contents are kept, so showOnTop() can bring the window back without
// a new layout.
void EmulatedWindow::hideWindow() {
    if (!visible_) return;
    LayerTransaction batch;
    visible_ = false;
    shadowLayer_->removeFromSuperlayer();
    body_->removeFromSuperlayer();
    sheetPiece_->removeFromSuperlayer();
    desk_.removeTile(this);
}

void EmulatedWindow::attach(EmulatedOverlay& o) {
    const LayerRef& container = levelNumber(level_) < 4 ? o.lower() : o.upper();
    // shownAlpha() depends on the kind of overlay, so an opacity set on another screen may no
    // longer be the one to draw.
    if (o.panel().opaque()) {
        body_->setOpacity(shownAlpha());
        shadowLayer_->setOpacity(shownAlpha());
    }
    // The shadow goes in just before the body, so it lies directly under its own window and above
    // those attached earlier.
    container->addSublayer(shadowLayer_);
    container->addSublayer(body_);
    if (!o.panel().panelVisible()) o.panel().showPanel();
    updateSheet();
}

// ---------------------------------------------------------------------------------------
// Geometry

void EmulatedWindow::setShadowPicture(const LayerAssets& assets, bool round, Size size) {
    const LayerShadow& sh = assets.shadow(round, size);
    // The cache key identifies the image data. A match means the layer already has this picture,
    // and setting it again is skipped. A shadow without a scale of its own uses the overlay's.
    if (shadowLayer_->contents().isNull() || sh.image.cacheKey() != shadowLayer_->contents().cacheKey())
        setShadowContents(*shadowLayer_, sh.image, sh.center, sh.scale > 0 ? sh.scale : assets.scale);
}

// Places the shadow and body on each call, and the inner layers when forced. Nothing is placed
// without an overlay.
void EmulatedWindow::layOut(bool force) {
    if (!overlay_) return;
    const LayerAssets& assets = overlay_->assets();
    const SkinArt* a = assets.art.get();
    // From desktop to overlay coordinates: on a screen starting at x 1440, a frame at x 1500 lands
    // at 60.
    const Rect L = frame_.offsetBy(-overlay_->screenFrame().minX(), -overlay_->screenFrame().minY());
    const LayerShadow& ref = chrome_.titleBar ? assets.roundShadow : assets.squareShadow;
    auto placeShadow = [&](double top, double left, double bottom, double right) {
        shadowLayer_->setFrame(
            Rect(L.minX() - left, L.minY() - bottom, L.width() + left + right, L.height() + bottom + top));
    };
    // The shadow picture is chosen by size, so a new size needs a new lookup even without force.
    if (!a && (force || !(L.size == shadowSize_))) {
        shadowSize_ = L.size;
        setShadowPicture(assets, chrome_.titleBar, L.size);
    }
    placeShadow(ref.top(), ref.left(), ref.bottom(), ref.right());
    body_->setFrame(L);
    if (a) {
        if (force) layOutSkin(*a, L.size);
        // The shadow placed above used the system margins. A skin with a shadow replaces them with
        // those of its own picture, or of the round shadow if it has none.
        if (a->skin.shadow) {
            if (a->shadow)
                placeShadow(a->shadow->top, a->shadow->left, a->shadow->bottom, a->shadow->right);
            else
                placeShadow(assets.roundShadow.top(), assets.roundShadow.left(), assets.roundShadow.bottom(),
                            assets.roundShadow.right());
        }
        return;
    }
    // Runs on plain moves too, because the colour depends on the wallpaper under the frame.
    updateTint(force);
    if (!force) return;
    const LayerShape& s = assets.shape;
    const double w = L.width(), h = L.height();
    const double H = chrome_.titleBar ? titleBarHeight() : 0;
    imageLayer_->setFrame(Rect(0, 0, w, std::max(0.0, h - H)));
    lightsLayer_->setFrame(Rect(0, std::max(0.0, h - H), std::min(w, s.lightsWidth), H));
    // With height 200 and bar 28 the picture ends at 172. Inside the bar the line sits at 172, the
    // bar's lowest row; otherwise at 171, over the picture's top row.
    const double sepY = std::max(0.0, s.separatorInside.value_or(false) ? h - H : h - H - 1);
    separator_->setFrame(Rect(0, sepY, w, 1));
    const double c = s.cornerRadius;
    // One device pixel in layer units: 0.5 at scale 2. The rim also stops short of both rounded
    // corners, so width 300 with radius 10 leaves 280.
    const double px = 1 / (assets.scale > 0 ? assets.scale : 1);
    topRim_->setFrame(Rect(c, h - px, std::max(0.0, w - 2 * c), px));
    layoutTitle();
}

void EmulatedWindow::layOutSkin(const SkinArt& a, Size size) {
    const double w = size.width, h = size.height;
    const double b = a.skin.border, t = a.skin.titleBarHeight;
    frameLayer_->setFrame(Rect(0, 0, w, h));
    blurLayer_->setFrame(Rect(0, 0, w, h));
    updateBlurRect();
    const auto [top, left, bottom, right] = insets();
    imageLayer_->setFrame(
        Rect(left, bottom, std::max(0.0, w - left - right), std::max(0.0, h - top - bottom)));
    // With height 177, border 4, title bar 18 and gap 1, the bar spans 155 to 173 and the picture
    // 4 to 154, which leaves the gap between them.
    barLayer_->setFrame(Rect(b, h - b - t, std::max(0.0, w - 2 * b), t));
    const double bw = a.buttonsSize.width, bh = a.buttonsSize.height;
    lightsLayer_->setFrame(
        Rect(w - b - a.skin.buttons.inset.x - bw, h - b - a.skin.buttons.inset.y - bh, bw, bh));
    // Has to come after the lights are placed, since the title's width is limited by their left
    // edge.
    layoutTitle();
}

void EmulatedWindow::layoutTitle() {
    if (!overlay_ || !chrome_.titleBar) return;
    const double w = frame_.width(), h = frame_.height();
    if (const SkinArt* a = art()) {
        const double cw = a->titleCell.width, ch = a->titleCell.height;
        // Clamping to 1 keeps the modulus from being zero, and the 64-bit product cannot overflow.
        const long long cells = static_cast<long long>(std::max(1, a->columns)) * std::max(1, a->rows);
        // Numbers beyond the atlas wrap around. With 32 cells, 1 and 33 both use cell 0, and 0
        // uses cell 31 because floorMod() does not go negative.
        const long long k = floorMod<long long>(titleNumber_ - 1, cells);
        const double maxWidth = std::min(lightsLayer_->frame().minX() - a->skin.title.x - 2, cw);
        const double cellWidth = static_cast<std::size_t>(k) < a->titleWidths.size()
                                     ? a->titleWidths[static_cast<std::size_t>(k)]
                                     : cw;
        // The 2 extra units give the text some slack, still capped by the cell and by the room
        // before the buttons. The same width goes to titleRect() below, so the picture and the
        // frame agree.
        const double labelWidth = std::max(0.0, std::min(cellWidth + 2, maxWidth));
        const double b = a->skin.border, t = a->skin.titleBarHeight;
        titleLayer_->setFrame(
            Rect(a->skin.title.x, roundHalfAway(h - b - t + (t - ch) * 0.5), labelWidth, ch));
        titleLayer_->setContentsRect(a->titleRect(titleNumber_, labelWidth));
        return;
    }
    const LayerAssets& assets = overlay_->assets();
    const LayerAtlas& atlas = assets.atlas;
    const LayerShape& s = assets.shape;
    const double A = atlas.titleBarHeight;
    // Centres a 16-unit line in the bar: with bar 28, height 200 and no lift, y is 6 + 172 = 178.
    const double y = (A - 16) * 0.5 + (h - A) + s.titleLift;
    // The mask wraps numbers into 0 to 127: 1 gives 0, 129 gives 0 again, and 0 gives 127.
    const int k = static_cast<int>((titleNumber_ - 1) & 127);
    if (!s.titleLeading.value_or(false)) {
        const double wk = static_cast<std::size_t>(k) < atlas.titleWidths.size()
                              ? atlas.titleWidths[static_cast<std::size_t>(k)]
                              : 0;
        // Width 300 and a text width of 61 give 119.5, rounded to 120 before the shift. The
        // minimum keeps a narrow window's title from sliding further left.
        const double x = std::max(roundHalfAway((w - wk) * 0.5) + s.titleShift, s.titleMinX);
        const double labelWidth = std::max(0.0, std::min(w - x - 6, LayerAtlas::kCellWidth));
        titleLayer_->setFrame(Rect(x, y, labelWidth, LayerAtlas::kCellHeight));
        titleLayer_->setContentsRect(atlas.cell(k, labelWidth));
        return;
    }
    const double x = s.titleMinX + s.titleShift;
    const double room = w - x - s.titleRightInset.value_or(6);
    // A leading title takes whichever cell the atlas finds for the room available. When none fits,
    // an empty frame makes the title vanish.
    const auto fit = atlas.fitting(titleNumber_, room);
    if (!fit) {
        titleLayer_->setFrame(Rect());
        return;
    }
    titleLayer_->setFrame(Rect(x, y, fit->second + 2, LayerAtlas::kCellHeight));
    titleLayer_->setContentsRect(atlas.cell(fit->first, fit->second + 2));
}

// Chooses the picture and the hidden flag; the shadow's frame is left to layOut().
void EmulatedWindow::updateShadow() {
    // Without translucency a shadow could only be black.
    const bool wanted = hasShadow_ && chrome_.shadow && !chrome_.clear && !opaqueOverlay();
    if (const SkinArt* a = art()) {
        shadowLayer_->setHidden(!(a->skin.shadow && wanted));
        if (a->shadow)
            setShadowContents(*shadowLayer_, a->shadow->image, a->shadow->center, a->scale);
        else if (overlay_)
            setShadowContents(*shadowLayer_, overlay_->assets().roundShadow.image,
                              overlay_->assets().roundShadow.center, a->scale);
        return;
    }
    shadowLayer_->setHidden(!wanted);
    if (overlay_) setShadowPicture(overlay_->assets(), chrome_.titleBar, frame_.size);
}

void EmulatedWindow::updateTint(bool force) {
    if (chrome_.clear || !overlay_ || art()) return;
    // The frame is compared in steps of 8 units, so a drag does not sample the wallpaper at every
    // move. Going from x 97 to 99 stays in step 12, while 101 reaches step 13. A new wallpaper
    // version refreshes the colour regardless.
    const std::array<long long, 4> key = {
        saturatingRound<long long>(frame_.minX() / 8), saturatingRound<long long>(frame_.minY() / 8),
        saturatingRound<long long>(frame_.width() / 8), saturatingRound<long long>(frame_.height() / 8)};
    if (!force && tintKey_ == key && tintVersion_ == overlay_->wallpaperVersion()) return;
    tintKey_ = key;
    tintVersion_ = overlay_->wallpaperVersion();
    body_->setBackgroundColor(overlay_->titleBarColor(frame_));
}

void EmulatedWindow::updateBlurRect() {
    if (blurLayer_->isHidden()) return;
    if (behind_ == Behind::wallpaper) {
        const auto& backdrop = desk_.backdropBlur();
        if (!backdrop) return;
        const Rect& S = backdrop->second;
        if (!(S.width() > 0) || !(S.height() > 0)) return;
        // The frame as a fraction of the backdrop's area: a frame at (400, 225) sized 800 by 450
        // on a 1600 by 900 area gives (0.25, 0.25, 0.5, 0.5).
        blurLayer_->setContentsRect(Rect((frame_.minX() - S.minX()) / S.width(),
                                         (frame_.minY() - S.minY()) / S.height(), frame_.width() / S.width(),
                                         frame_.height() / S.height()));
        return;
    }
    const Rect C = contentRect(frame_);
    if (!(C.width() > 0) || !(C.height() > 0)) return;
    const auto [top, left, bottom, right] = insets();
    const Rect& p = pictureRect_;
    // Picture units per window unit. The rectangle is extended by the margins at this rate, so the
    // blur lines up with the sharp picture. For contents 200 wide, side margins of 4 and the full
    // picture, x starts at -0.02 and the width is 1.04.
    const double fx = p.width() / C.width(), fy = p.height() / C.height();
    blurLayer_->setContentsRect(Rect(p.minX() - fx * left, p.minY() - fy * bottom,
                                     fx * (left + right) + p.width(), fy * (top + bottom) + p.height()));
}

void EmulatedWindow::updateSheet() {
    if (desk_.sheetOn() && visible_ && overlay_) {
        imageLayer_->setHidden(true);
        const LayerAssets& assets = overlay_->assets();
        // The piece's picture is loaded only on entering a different mask, since the scale may
        // differ there. Later calls just update its frame and opacity.
        if (sheetPiece_->superlayer() != overlay_->sheetMask().get()) {
            overlay_->sheetMask()->addSublayer(sheetPiece_);
            if (auto piece = orvane::sheetPiece(assets.scale)) {
                sheetPiece_->setBackgroundColor(QColor());
                sheetPiece_->setContents(piece->image);
                sheetPiece_->setContentsCenter(piece->center);
                sheetPiece_->setContentsScale(assets.scale);
            }
        }
        const Rect c = contentRect(frame_);
        sheetPiece_->setFrame(c.offsetBy(-overlay_->screenFrame().minX(), -overlay_->screenFrame().minY()));
        sheetPiece_->setOpacity(shownAlpha());
        return;
    }
    // A hidden window's picture layer also follows the sheet's state.
    imageLayer_->setHidden(desk_.sheetOn());
    sheetPiece_->removeFromSuperlayer();
}

// The constructor's value does not follow later changes of the switches, so they are read again
// here.
void EmulatedWindow::applyGroupOpacity() { body_->setAllowsGroupOpacity(groupOpacity()); }

void EmulatedWindow::takeCameraBlur(const PixelBufferRef& picture) {
    // A skipped picture is not missed: showOnTop() fetches the current camera blur when it turns
    // to the camera.
    if (blurLayer_->isHidden() || behind_ != Behind::camera) return;
    blurPicture_ = picture;
    blurLayer_->setContents(viewOf(picture));
}

// ---------------------------------------------------------------------------------------
// Flight look

FlightLook EmulatedWindow::flightLook() const {
    FlightLook look;
    const double H = chrome_.titleBar ? titleBarHeight() : 0;
    const double w = frame_.width(), h = frame_.height();
    if (H > 0 && overlay_) {
        const double s = overlay_->assets().scale > 0 ? overlay_->assets().scale : 1;
        const int pw = saturatingCast<int>(s * w), ph = saturatingCast<int>(H * s);
        // An empty or oversized bar leaves the picture null, while the remaining fields are still
        // filled. The saturating casts keep huge sizes from overflowing before this test.
        if (pw > 0 && ph > 0 && pw <= 16384 && ph <= 16384) {
            QImage bar(pw, ph, QImage::Format_ARGB32_Premultiplied);
            bar.fill(Qt::transparent);
            QPainter p(&bar);
            p.scale(s, s);
            // The body's own coordinates have y up with height h: its top strip lands in the
            // picture when the flip is taken over the whole body height.
            const QColor fill = body_->backgroundColor().isValid() ? body_->backgroundColor()
                                                                   : QColor::fromRgbF(0.15f, 0.15f, 0.15f);
            if (!body_->isHidden()) p.fillRect(QRectF(0, 0, w, H), fill);
            // Passing the body height maps y 172 to 200 of a 200-high body onto 0 to 28 in the
            // picture, where y runs down.
            if (!lightsLayer_->isHidden()) LayerRenderer::render(p, *lightsLayer_, h);
            if (!titleLayer_->isHidden()) LayerRenderer::render(p, *titleLayer_, h);
            p.end();
            look.titleBar = bar;
        }
    }
    look.titleHeight = H;
    look.contents = contents_;
    look.contentsRect = imageLayer_->contentsRect();
    look.radius = chrome_.titleBar ? shape().cornerRadius : 0;
    look.shadow = hasShadow_ && chrome_.shadow && !chrome_.clear;
    return look;
}

}  // namespace orvane
