#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/stage/stage_window.h"
#include "core/base/geometry.h"
#include "platform/layers/layer_tree.h"

namespace orvane {

class EmulatedDesk;
class EmulatedOverlay;
struct LayerAssets;
struct LayerShape;
struct SkinArt;

// A stage window drawn as a small layer tree on the overlay of the screen that holds its
// frame: the system look from the layer look's assets, or an era skin's art. Its title is a
// cell of a shared title atlas, its shadow a nine-slice picture, its title bar tinted by the
// wallpaper under it. Changes apply at once, never animated. Main thread only.
class EmulatedWindow final : public StageWindow, public std::enable_shared_from_this<EmulatedWindow> {
public:
    enum class Behind { camera, wallpaper };

    // A hidden window bound to `desk`, which must outlive it.
    explicit EmulatedWindow(EmulatedDesk& desk);
    ~EmulatedWindow() override;
    EmulatedWindow(const EmulatedWindow&) = delete;
    EmulatedWindow& operator=(const EmulatedWindow&) = delete;

    // Group opacity of the body: off when ORVANE_LAYERS_GROUP is "0" or the optimisation
    // switch `noGroupOpacity` is in effect; read each time.
    static bool groupOpacity();

    // StageWindow
    std::string title() const override { return title_; }
    void setTitle(std::string title) override;
    Rect frame() const override { return frame_; }
    WindowLevel level() const override { return level_; }
    void setLevel(WindowLevel level) override;
    double opacity() const override { return alpha_; }
    void setOpacity(double alpha) override;
    bool hasShadow() const override { return hasShadow_; }
    void setHasShadow(bool on) override;
    bool isVisible() const override { return visible_; }
    PixelBufferRef imageContents() const override { return contents_; }
    void setImageContents(PixelBufferRef contents) override;
    Rect imageContentsRect() const override { return imageLayer_->contentsRect(); }
    void setImageContentsRect(const Rect& rect) override;
    WindowChrome chrome() const override { return chrome_; }
    void apply(const WindowChrome& chrome) override;
    void applyFraming(const WindowFraming& framing) override;
    void setFrame(const Rect& frame, bool display) override;
    Rect frameRect(const Rect& contentRect) const override;
    Rect contentRect(const Rect& frameRect) const override;
    void showImageRect(const Rect& imageRect) override;
    void showOnTop() override;
    void hideWindow() override;
    FlightLook flightLook() const override;

    // The number at the end of the title (1 when there is none).
    long long titleNumber() const { return titleNumber_; }
    Behind behind() const { return behind_; }
    const Rect& pictureRect() const { return pictureRect_; }
    const std::shared_ptr<EmulatedOverlay>& overlay() const { return overlay_; }

    // The window's layers, for the desk, the tools and tests.
    const LayerRef& imageLayer() const { return imageLayer_; }
    const LayerRef& shadowLayer() const { return shadowLayer_; }
    const LayerRef& body() const { return body_; }
    const LayerRef& lightsLayer() const { return lightsLayer_; }
    const LayerRef& titleLayer() const { return titleLayer_; }
    const LayerRef& framingLayer() const { return framingLayer_; }
    const LayerRef& topRim() const { return topRim_; }
    const LayerRef& separator() const { return separator_; }
    const LayerRef& frameLayer() const { return frameLayer_; }
    const LayerRef& barLayer() const { return barLayer_; }
    const LayerRef& sheetPiece() const { return sheetPiece_; }
    const LayerRef& blurLayer() const { return blurLayer_; }

    // The shape in use: the overlay's, or the built-in one for the running system.
    LayerShape shape() const;
    // Frame-to-content margins: top, left, bottom, right.
    std::array<double, 4> insets() const;

    // Steps the desk drives.
    void updateSheet();
    void updateTint(bool force);
    void applyGroupOpacity();
    // Shows a blurred camera picture in the blur layer when the camera is behind it.
    void takeCameraBlur(const PixelBufferRef& picture);

private:
    const SkinArt* art() const;
    double titleBarHeight() const;
    void restyle();
    void restyleSkin(const SkinArt& art);
    void adopt(const LayerAssets& assets);
    void layOut(bool force);
    void layOutSkin(const SkinArt& art, Size size);
    void layoutTitle();
    // The overlay cannot be translucent (no compositing manager).
    bool opaqueOverlay() const;
    // The opacity drawn for the window's opacity.
    double shownAlpha() const;
    void updateShadow();
    void updateBlurRect();
    void attach(EmulatedOverlay& overlay);
    void setShadowPicture(const LayerAssets& assets, bool round, Size size);

    LayerRef imageLayer_;
    LayerRef shadowLayer_;
    LayerRef body_;
    LayerRef lightsLayer_;
    LayerRef titleLayer_;
    LayerRef framingLayer_;
    LayerRef topRim_;
    LayerRef separator_;
    LayerRef frameLayer_;
    LayerRef barLayer_;
    LayerRef sheetPiece_;
    LayerRef blurLayer_;
    Behind behind_ = Behind::camera;
    Rect pictureRect_{0, 0, 1, 1};
    EmulatedDesk& desk_;
    std::shared_ptr<EmulatedOverlay> overlay_;
    Rect frame_;
    WindowChrome chrome_;
    long long titleNumber_ = 1;
    std::optional<std::array<long long, 4>> tintKey_;
    Size shadowSize_;
    int tintVersion_ = -1;
    bool visible_ = false;
    std::string title_;
    bool hasShadow_ = true;
    WindowLevel level_ = WindowLevel::floating;
    double alpha_ = 1.0;
    PixelBufferRef contents_;
    PixelBufferRef blurPicture_;
};

}  // namespace orvane
