#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/stage/emulated_desk.h"
#include "app/stage/layer_look.h"
#include "core/base/geometry.h"
#include "core/base/json.h"

namespace orvane {

class FragmentWindow;
class SerialQueue;

// The developer tool behind --calibrate-layers: photographs real titled stage panels on one
// screen, derives from the photographs the layer look that layer-drawn windows imitate and
// writes it where the look loader finds it. Every photograph and measurement stays in the
// tool's folder. Ends the process when done. Main thread only; photographs on a worker.
class LayerCalibration {
public:
    // One photograph in memory: rows top first, each pixel red, green, blue, alpha, colour
    // premultiplied.
    struct Bitmap {
        int width = 0;
        int height = 0;
        QImage image;  // Format_RGBA8888_Premultiplied

        // The four bytes of a pixel as 0 to 255.
        std::array<double, 4> pixel(int x, int y) const;
        bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
        // The first picture of a file; converted to sRGB unless `raw`. None when unreadable.
        static std::optional<Bitmap> read(const std::string& path, bool raw);
        static Bitmap of(const QImage& image);
    };

    // The measurements the look is derived from.
    struct Inputs {
        double scale = 1;
        Rect screen;
        std::vector<Rect> grid;  // from the screen's top-left corner, y down
        std::vector<std::optional<Bitmap>> gridShots;
        std::optional<Bitmap> big;             // "big.png" in sRGB
        std::optional<Bitmap> bigNoShadowRaw;  // "big-noshadow.png" as stored
        std::optional<Bitmap> bigRaw;          // "big.png" as stored
        WallpaperColorsRef wallpaper;
        LayerShape base;
    };
    struct Derived {
        LayerLook look;
        QImage shadow;  // the nine-slice shadow picture
    };
    // The title-bar grey and wallpaper tint, the contrasts of lights, title and rim, and the
    // nine-slice shadow; none when the photographs do not allow it.
    static std::optional<Derived> derive(const Inputs& in);

    // What the tool needs from the rest of the application.
    struct Services {
        // The colour map and the picture of a screen's desktop picture.
        std::function<WallpaperColorsRef(const DeskScreen&)> wallpaperMap;
        std::function<QImage(const DeskScreen&)> wallpaper;
        // Photographs a part of the screen (root pixels, top-left origin) into a PNG file.
        std::function<bool(const QRect& pixels, const std::string& path)> capture;
        // Where the derived look goes for a scale.
        std::function<std::string(double scale)> cacheFolder;
        LayerLook::Sources sources;
        // The orderly end of the process with an exit status: 1 when a promised file is missing.
        std::function<void(int status)> finish;
        double gridDelay = 1.5;
        double bigDelay = 1.0;

        static Services current();
    };

    static void run(const DeskScreen& screen, const std::string& folder);
    static void run(const DeskScreen& screen, const std::string& folder, Services services);
    static LayerCalibration* running();

    LayerCalibration(const DeskScreen& screen, const std::string& folder, Services services);
    ~LayerCalibration();
    void start();

    // [rect.minX − screen.minX, screen.maxY − rect.maxY, width, height].
    Json topLeft(const Rect& rect) const;
    // The grid panel frames, row by row from the bottom, left to right.
    static std::vector<Rect> gridFrames(const Rect& screen);
    // The summary line of a derived look.
    static std::string summary(const LayerLook& look);

private:
    void photographGrid();
    void openBig();
    void finishUp();
    // False when the screen has no desktop picture, so none is promised.
    bool saveWallpaper(const std::string& path);
    std::optional<Derived> deriveFromFolder();
    // The part of the screen a panel covers (its decoration included), in root pixels.
    QRect pixelsOf(const QWidget& panel) const;
    void capture(std::vector<std::pair<QRect, std::string>> jobs, std::function<void()> done);
    void after(double seconds, std::function<void()> action);

    std::string url_;
    DeskScreen screen_;
    std::vector<std::unique_ptr<FragmentWindow>> windows_;
    Json frames_ = Json::object();
    Services services_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace orvane
