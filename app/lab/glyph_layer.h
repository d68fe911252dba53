#pragma once

#include <memory>

#include "app/sources/frame.h"
#include "core/base/geometry.h"
#include "core/window/cover_mapping.h"
#include "platform/screens/screens.h"

class QWidget;

namespace orvane {

class GlyphLayerPanel;

// One transparent, click-through panel over the whole stage screen that shows a full-screen
// effect picture (the glyph layer and the collage). It never takes the focus or a click and
// is left out of the task bar. Without a compositing manager its X shape is cut to the
// picture, so the rest of the desktop stays visible and usable. The shell sets its picture and
// decides when it is on screen. Made once, kept for the life of the process. Main thread only.
class GlyphLayer {
public:
    // Builds the panel over `screen`'s full frame without showing it.
    explicit GlyphLayer(const ScreenInfo& screen);
    ~GlyphLayer();
    GlyphLayer(const GlyphLayer&) = delete;
    GlyphLayer& operator=(const GlyphLayer&) = delete;

    // Sets the picture: cropped to fill the panel when the mapping of a `size` picture with
    // `fit` fills the screen, else shown whole. An empty frame clears the panel to transparent.
    void display(Frame frame, Size size, CoverMapping::Fit fit);
    // The same as displaying nothing.
    void clear();

    // Orders the panel in above ordinary windows, without activating anything.
    void show();
    void hide();
    bool isVisible() const;

    const Frame& picture() const;
    // Whether the picture is cropped to fill the panel rather than shown whole.
    bool fills() const;

    // Covers another screen's full frame.
    void setScreen(const ScreenInfo& screen);

    QWidget* window() const;

private:
    std::unique_ptr<GlyphLayerPanel> panel_;
};

}  // namespace orvane
