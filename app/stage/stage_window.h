#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/window_kind.h"
#include "app/stage/window_level.h"
#include "core/base/geometry.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// The chrome of a stage window; shared by both kinds of window (`FragmentWindow::Chrome`).
struct WindowChrome {
    // A title bar with the window buttons.
    bool titleBar = true;
    // A drop shadow, only when not clear.
    bool shadow = true;
    // Transparent: no background, no shadow, the picture not drawn by the window itself.
    bool clear = false;

    bool operator==(const WindowChrome&) const = default;
};

// How the picture of a stage window is framed (`FragmentWindow::Framing`).
struct WindowFraming {
    enum class Style { vignette, eyepiece, none };

    Style style = Style::none;
    double strength = 0;

    static WindowFraming vignette(double strength) { return {Style::vignette, strength}; }
    static WindowFraming eyepiece(double strength) { return {Style::eyepiece, strength}; }
    static WindowFraming none() { return {}; }

    bool operator==(const WindowFraming&) const = default;
};

// A radial gradient laid over a picture rectangle for a framing: centred in `frame`, its radii
// half the frame's width and height, each stop black at `alphas[i]` at `locations[i]` of the
// radius; beyond the last stop the last colour goes on.
struct FramingLayout {
    bool hidden = true;
    Rect frame;
    std::vector<double> alphas;
    std::vector<double> locations;

    bool operator==(const FramingLayout&) const = default;
};

// The gradient of a framing over picture rectangle `rect` (in the coordinates of the picture's
// parent): a vignette darkens the edge to min(strength, 1); an eyepiece leaves a soft-edged
// clear disc of relative size `strength` and blacks out everything else.
FramingLayout layOutFraming(const WindowFraming& framing, const Rect& rect);

// The contents rectangle of an image layer (unit, origin bottom-left) that shows the picture
// rectangle `imageRect` (unit, origin top-left, y down).
Rect layerContentsRect(const Rect& imageRect);

// How a stage window looks for the copy that flies in its place while the stage moves.
struct FlightLook {
    // A picture of the title bar; null without one.
    QImage titleBar;
    double titleHeight = 0;
    // The picture the window shows and the part of it shown (unit, origin bottom-left).
    PixelBufferRef contents;
    Rect contentsRect{0, 0, 1, 1};
    double radius = 0;
    bool shadow = false;
};

// A window on the stage, driven alike whether it is a real panel or drawn as layers. Frames
// are global screen points with the origin at the bottom-left of the primary screen, y up,
// title bar included. Main thread only.
//
// The image layer of the window is reached through `imageContents` (the picture shown, a
// shared buffer that the window only reads) and `imageContentsRect` (the part of it shown,
// unit coordinates, origin bottom-left).
class StageWindow {
public:
    virtual ~StageWindow() = default;

    virtual std::string title() const = 0;
    virtual void setTitle(std::string title) = 0;
    virtual Rect frame() const = 0;
    virtual WindowLevel level() const = 0;
    virtual void setLevel(WindowLevel level) = 0;
    // Opacity of the whole window, 0 to 1.
    virtual double opacity() const = 0;
    virtual void setOpacity(double alpha) = 0;
    virtual bool hasShadow() const = 0;
    virtual void setHasShadow(bool on) = 0;
    virtual bool isVisible() const = 0;

    virtual PixelBufferRef imageContents() const = 0;
    virtual void setImageContents(PixelBufferRef contents) = 0;
    virtual Rect imageContentsRect() const = 0;
    virtual void setImageContentsRect(const Rect& rect) = 0;

    // The chrome last applied.
    virtual WindowChrome chrome() const = 0;
    virtual void apply(const WindowChrome& chrome) = 0;
    // Lays the framing out over the picture, or hides it.
    virtual void applyFraming(const WindowFraming& framing) = 0;
    // Moves and resizes the window (the stage always passes display = false).
    virtual void setFrame(const Rect& frame, bool display) = 0;
    // The frame that holds this content rectangle under the current chrome.
    virtual Rect frameRect(const Rect& contentRect) const = 0;
    // The content rectangle inside this frame under the current chrome.
    virtual Rect contentRect(const Rect& frameRect) const = 0;
    // Shows picture rectangle `imageRect` (unit, origin top-left): the contents rectangle
    // becomes `layerContentsRect(imageRect)`.
    virtual void showImageRect(const Rect& imageRect) = 0;
    // Shows the window at the front of its level without activating it.
    virtual void showOnTop() = 0;
    virtual void hideWindow() = 0;

    // The look of the copy that flies in this window's place; the default is an empty look.
    virtual FlightLook flightLook() const { return {}; }
};

// Windows are shared: the stage's pool and table, the layer lag and a flight may hold one.
using StageWindowRef = std::shared_ptr<StageWindow>;

// What the window stage needs of the show and hide lag of layer windows (`LayerLag`
// implements it). Window counts are the stage's shown windows plus the lag's leaving ones.
class StageLag {
public:
    using Close = std::function<void(const StageWindowRef&)>;

    virtual ~StageLag() = default;
    virtual void show(const StageWindowRef& window, int windows) = 0;
    virtual void leave(const StageWindowRef& window, int windows) = 0;
    virtual void ask(const StageWindowRef& window, double alpha) = 0;
    // Once a frame: applies what is due.
    virtual void play(const std::vector<StageWindowRef>& shown, int windows, const Close& close) = 0;
    // Applies everything pending at once and empties the lag.
    virtual void flush(const std::vector<StageWindowRef>& shown, const Close& close) = 0;
    // Windows waiting to close.
    virtual int leavingCount() const = 0;
    // Whether shows or closes are still waiting.
    virtual bool pending() const = 0;
};

// What the window stage needs of the desk that draws layer windows (`EmulatedDesk`
// implements it).
class StageDesk {
public:
    virtual ~StageDesk() = default;
    // A new hidden layer window.
    [[nodiscard]] virtual StageWindowRef makeWindow() = 0;
    // The latest camera picture, for the glass blur.
    virtual void cameraFrame(const PixelBufferRef& surface) = 0;
    virtual bool sheetOn() const = 0;
    virtual void setSheetOn(bool on) = 0;
    // Puts a picture into the sheet of the overlay of the screen `screenFrame`, showing the
    // part `contentsRect` (unit, origin bottom-left).
    virtual void setSheet(const Rect& screenFrame, const PixelBufferRef& surface,
                          const Rect& contentsRect) = 0;
    // Orders every overlay panel out.
    virtual void hideOverlays() = 0;
};

}  // namespace orvane
