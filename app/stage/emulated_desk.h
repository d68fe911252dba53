#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/window_skin.h"
#include "app/stage/layer_assets.h"
#include "app/stage/layer_look.h"
#include "app/stage/stage_window.h"
#include "core/base/geometry.h"
#include "platform/layers/layer_tree.h"

namespace orvane {

class EmulatedWindow;
class GlassBlur;

// A screen as the desk sees it: its frame in global screen points (origin bottom-left of
// the primary screen, y up), its backing scale and its name.
struct DeskScreen {
    Rect frame;
    double scale = 1;
    std::string name;
    std::optional<std::uint32_t> displayID;
    bool operator==(const DeskScreen&) const = default;
};

// The colour map of a screen's desktop picture, as the desktop styles build it.
class WallpaperColors {
public:
    virtual ~WallpaperColors() = default;
    // Mean red, green and blue (0 to 255) under a rectangle in global screen points.
    virtual std::array<double, 3> average(const Rect& rect) const = 0;
};
using WallpaperColorsRef = std::shared_ptr<const WallpaperColors>;

// One shown layer window in the window map of a take.
struct DeskMapEntry {
    Rect frame;
    float alpha = 1;
    double radius = 0;
    bool operator==(const DeskMapEntry&) const = default;
};

// The transparent, click-through top-level window over a whole screen that the layer
// windows of that screen are drawn on. It never takes focus. Without a compositing window
// manager it cannot be see-through: after each drawing its window is then cut to the solid
// pixels of the drawn areas, drawn opaque, so the desktop shows around them.
class EmulatedOverlayPanel : public LayerWidget {
public:
    explicit EmulatedOverlayPanel(const Rect& screenFrame);
    ~EmulatedOverlayPanel() override;
    void showPanel();
    void hidePanel();
    bool panelVisible() const { return QWidget::isVisible(); }
    // No compositing manager ran when the panel was made: nothing drawn on it can be
    // translucent.
    bool opaque() const { return opaque_; }
    // The alpha from which a pixel is kept when the panel is opaque.
    static constexpr int kSolidAlpha = 64;

    // Rectangles (root-layer points, y up) that hold what the tree draws, asked at each
    // drawing when the window is cut.
    void setDrawnAreas(std::function<std::vector<Rect>()> areas) { areas_ = std::move(areas); }

protected:
    void drawn(QImage& picture) override;

private:
    void cutTo(std::vector<QRect> rects);

    std::function<std::vector<Rect>()> areas_;
    bool opaque_ = false;                    // no compositing manager when made
    std::optional<std::vector<QRect>> cut_;  // the cut last sent, in window pixels
};

// The host of layer windows on one screen.
class EmulatedOverlay {
public:
    EmulatedOverlay(const DeskScreen& screen, std::shared_ptr<const LayerAssets> assets,
                    WallpaperColorsRef wallpaper);
    ~EmulatedOverlay();
    EmulatedOverlay(const EmulatedOverlay&) = delete;
    EmulatedOverlay& operator=(const EmulatedOverlay&) = delete;

    EmulatedOverlayPanel& panel() { return *panel_; }
    const Rect& screenFrame() const { return screenFrame_; }
    const LayerAssets& assets() const { return *assets_; }
    const std::shared_ptr<const LayerAssets>& assetsRef() const { return assets_; }
    const WallpaperColorsRef& wallpaper() const { return wallpaper_; }
    int wallpaperVersion() const { return wallpaperVersion_; }
    void setOnWallpaper(std::function<void()> action) { onWallpaper_ = std::move(action); }

    // The root of the overlay's tree, its window containers and the picture sheet.
    const LayerRef& root() const { return root_; }
    const LayerRef& lower() const { return lower_; }
    const LayerRef& upper() const { return upper_; }
    const LayerRef& sheet() const { return sheet_; }
    const LayerRef& sheetMask() const { return sheetMask_; }

    using Capture = std::function<void(const DeskScreen&, std::function<void(WallpaperColorsRef)>)>;
    // Without a wallpaper map, asks `capture` once for one taken from a screen capture.
    void captureWallpaperIfNeeded(const DeskScreen& screen, const Capture& capture);
    // The title-bar colour for a window frame: the assets' grey, tinted by the wallpaper under
    // the frame when tinting is on and a map exists (`tinted` is the look's switch).
    QColor titleBarColor(const Rect& frame) const;
    QColor titleBarColor(const Rect& frame, bool tinted) const;

    // A new wallpaper map arrived (from a capture).
    void adoptWallpaper(WallpaperColorsRef map);

private:
    std::unique_ptr<EmulatedOverlayPanel> panel_;
    Rect screenFrame_;
    std::shared_ptr<const LayerAssets> assets_;
    WallpaperColorsRef wallpaper_;
    int wallpaperVersion_ = 0;
    bool captureAsked_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void()> onWallpaper_;
    LayerRef root_;
    LayerRef lower_;
    LayerRef upper_;
    LayerRef sheet_;
    LayerRef sheetMask_;
};

// The owner of the layer-drawn stage: one overlay per screen in use, the drawing assets per
// backing scale, the era skin of layer windows, the shown windows, the picture sheet, the
// glass blurs and the window map of takes. Main thread only.
class EmulatedDesk final : public StageDesk, public std::enable_shared_from_this<EmulatedDesk> {
public:
    using Shape = LayerShape;
    using LayerLook = orvane::LayerLook;
    using Look = LookSwitches;
    using Assets = LayerAssets;
    using Shadow = LayerShadow;
    using Atlas = LayerAtlas;

    // What the desk reads from the rest of the system; each has a working default.
    struct Environment {
        // The screens in the platform's order, the primary first.
        std::function<std::vector<DeskScreen>()> screens;
        // The look folders, the running system and the theme.
        std::function<LayerLook::Sources()> lookSources;
        // The colour map of a screen's desktop picture (none: not readable).
        std::function<WallpaperColorsRef(const DeskScreen&)> wallpaperMap;
        // A map taken from a screen capture, delivered later on the main thread.
        EmulatedOverlay::Capture captureWallpaper;
        // The light mode at creation.
        bool performance = false;

        // This process: Qt's screens, the real look sources, no wallpaper maps yet (the
        // desktop styles install them), the machine's light mode.
        static Environment current();
    };

    static std::shared_ptr<EmulatedDesk> shared();

    explicit EmulatedDesk(Environment environment);
    ~EmulatedDesk() override;
    EmulatedDesk(const EmulatedDesk&) = delete;
    EmulatedDesk& operator=(const EmulatedDesk&) = delete;

    // The title-bar height of the system's titled windows, measured once (28 points when the
    // window manager has not reported one).
    static double titleBarHeight();

    // The overlay of the screen holding a frame, made when needed; null without screens.
    std::shared_ptr<EmulatedOverlay> overlay(const Rect& frame);
    const std::vector<std::shared_ptr<EmulatedOverlay>>& overlays() const { return overlays_; }

    // StageDesk
    [[nodiscard]] StageWindowRef makeWindow() override;
    void cameraFrame(const PixelBufferRef& surface) override;
    bool sheetOn() const override { return sheetOn_; }
    void setSheetOn(bool on) override;
    void setSheet(const Rect& screenFrame, const PixelBufferRef& surface, const Rect& contentsRect) override;
    void hideOverlays() override;

    [[nodiscard]] std::shared_ptr<EmulatedWindow> makeEmulatedWindow();

    // Installed by the desktop styles: the wallpaper colour maps of screens (overlays made
    // from now on use them).
    void setWallpaperSources(std::function<WallpaperColorsRef(const DeskScreen&)> map,
                             EmulatedOverlay::Capture capture);

    // The drawing assets of a backing scale, built on first use.
    std::shared_ptr<const LayerAssets> assets(double scale);

    const std::optional<WindowSkin>& skin() const { return skin_; }
    // Setting the skin drops the assets and overlays (`themeChanged`).
    void setSkin(std::optional<WindowSkin> skin);
    // True when the skin's style is glass, the blur is on and the light mode is off.
    bool glassActive() const;

    bool performance() const { return performance_; }
    void setPerformance(bool on) { performance_ = on; }

    // Whether another shown window's frame meets this one's.
    bool overlapsShown(const EmulatedWindow& window) const;
    // The shown windows above alpha 0.001, for the window map of takes.
    std::vector<DeskMapEntry> mapEntries() const;
    // Keeps a blurred copy of a backdrop picture (radius 6, scale 0.25) for glass skins.
    void setBackdrop(const QImage& picture, const Rect& screen);
    const std::optional<std::pair<QImage, Rect>>& backdropBlur() const { return backdropBlur_; }
    GlassBlur& glassBlur() { return *glassBlur_; }
    // Re-applies the group-opacity switch to every shown window.
    void applyGroupOpacity();
    // Drops the assets and every overlay, so windows take new ones at their next frame.
    void themeChanged();

    // The shown windows, in the order they were shown.
    const std::vector<EmulatedWindow*>& tiles() const { return tiles_; }
    void addTile(EmulatedWindow* window);
    void removeTile(EmulatedWindow* window);

private:
    std::optional<DeskScreen> screenFor(const Rect& frame, const std::vector<DeskScreen>& screens) const;

    Environment env_;
    std::vector<std::shared_ptr<EmulatedOverlay>> overlays_;
    std::optional<WindowSkin> skin_;
    std::map<double, std::shared_ptr<const LayerAssets>> assets_;
    bool sheetOn_ = false;
    std::vector<EmulatedWindow*> tiles_;
    std::unique_ptr<GlassBlur> glassBlur_;
    std::optional<std::pair<QImage, Rect>> backdropBlur_;
    bool performance_ = false;
};

}  // namespace orvane
