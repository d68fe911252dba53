#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/stage/emulated_desk.h"
#include "core/base/choice.h"
#include "core/base/geometry.h"
#include "core/base/json_fwd.h"
#include "platform/screens/screens.h"

namespace orvane {

class EmulatedWindow;
class FragmentWindow;
class SerialQueue;

// Grabs a rectangle of the X screen (root pixels, origin top-left) in this process; null when
// there is no X connection or the server refuses.
QImage captureScreenRect(const QRect& pixels);

// The developer tool behind --snapshot-layers: real stage panels and layer-drawn windows of
// the same sizes, titles and picture, photographed one kind after the other at the same
// places over five backdrops, with "frames.json" telling where the windows are. Ends the
// process when done. Main thread only; the photographs are taken on a worker.
class LayerSnapshot {
public:
    enum class Background { light, gray, blue, wallpaper, picture };
    static constexpr std::array<Background, 5> kBackgrounds = {
        Background::light, Background::gray, Background::blue, Background::wallpaper, Background::picture};

    // What the tool needs from the rest of the application.
    struct Services {
        // The screen's desktop picture and the colour around it (none: only the colour).
        std::function<QImage(const DeskScreen&)> wallpaper;
        QColor wallpaperFill = Qt::black;
        // Where the model's points lie in Qt's global coordinates, the captures' origin.
        ScreenSpace space;
        // Takes a photograph of global top-left points into a file; false when it failed.
        std::function<bool(const QRect& points, double scale, const std::string& path)> capture;
        // The orderly end of the process with an exit status: 1 when a promised file is missing.
        std::function<void(int status)> finish;
        // The desk the layer windows live on.
        std::shared_ptr<EmulatedDesk> desk;
        double delay = 0.9;
        // Whether the smallest window size is photographed too (see `sizes`).
        bool smallSizes = false;

        // The real screen capture, the desktop's own wallpaper, the shared desk, shutdown and
        // exit, and the sizes the launch configuration asks for.
        static Services current();
    };

    // Window sizes in points: 300 × 232 and 160 × 120, and 120 × 56 when `small`.
    static std::vector<Size> sizes(bool small);
    // The 1920 × 1080 test picture: a diagonal gradient under a white grid.
    static QImage makePicture();
    // The frames the windows are asked for, stepping down the screen, and the region all
    // photographs cover (the union, grown by 70 points).
    struct Plan {
        std::vector<Rect> frames;
        Rect region;
    };
    static Plan plan(const Rect& screen, const std::vector<Size>& sizes);
    // The region of a photograph from the frames the system gave the windows.
    static Rect regionOf(const std::vector<Rect>& frames);
    // "frames.json": each frame from the region's top-left corner, the scale, the title bar.
    static Json framesJson(const std::vector<Rect>& frames, const Rect& region, double scale,
                           double titleBar);
    // A region in model points as the capture rectangle in global top-left points.
    static QRect captureRect(const Rect& region, const ScreenSpace& space);
    // The unit rectangle of the screen under a frame, origin at the screen's top-left.
    static Rect imageRect(const Rect& frame, const Rect& screen);

    // The files a run promises: "frames.json" and a "-real" and "-tile" photograph a backdrop.
    static std::vector<std::string> promisedFiles();

    // Starts the tool on a screen; returns at once.
    static void run(const DeskScreen& screen, const std::string& folder);
    static void run(const DeskScreen& screen, const std::string& folder, Services services);
    static LayerSnapshot* running();

    LayerSnapshot(const DeskScreen& screen, const std::string& folder, Services services);
    ~LayerSnapshot();
    void start();

private:
    void next();
    void show(Background b);
    void shoot(const std::string& name, std::function<void()> then);

    std::string url_;
    DeskScreen screen_;
    QImage picture_;
    PixelBufferRef pictureBuffer_;
    std::unique_ptr<QWidget> backdrop_;
    bool backdropPrepared_ = false;
    std::vector<std::unique_ptr<FragmentWindow>> reals_;
    std::vector<std::shared_ptr<EmulatedWindow>> tiles_;
    Rect region_;
    std::vector<Background> steps_;
    Services services_;
    std::unique_ptr<SerialQueue> queue_;
};

template <>
struct Choice<LayerSnapshot::Background> {
    using B = LayerSnapshot::Background;
    static constexpr std::array<ChoiceCase<B>, 5> cases{{
        {B::light, "light"},
        {B::gray, "gray"},
        {B::blue, "blue"},
        {B::wallpaper, "wallpaper"},
        {B::picture, "picture"},
    }};
};

}  // namespace orvane
