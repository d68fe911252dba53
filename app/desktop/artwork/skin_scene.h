#pragma once

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop/wallpaper_choice.h"
#include "app/model/window_skin.h"
#include "core/base/geometry.h"
#include "platform/layers/layer_tree.h"
#include "platform/screens/screens.h"

class QPainter;
class QColor;
class QDateTime;
class QWidget;

namespace orvane {

// The emulated desktop of an era on one screen, and the program artwork it shows.
//
// A scene owns two borderless click-through panels: a back panel under the stage's windows
// with the wallpaper and the desktop icons, and a front panel above them over the taskbar and
// its clock. It is made for one skin, screen, region, wallpaper and set of parts and never
// changes them. Main thread only.
//
// The artwork: every picture is drawn in code, as pixel art on a cell canvas in the
// sixteen-colour palette or as shaded vectors. Geometry is in units of a 32nd of the pen
// rectangle's width, from its lower-left corner, y up.
struct SkinScene {
    enum class Program {
        computer,
        trash,
        documents,
        messenger,
        web,
        redvisor,
        starflip,
        tapedeck,
        neonTrack,
        homebody,
        palmside,
        palmsideMP,
        ashZone,
        volna,
        reelbox,
        discburn,
        grabbit,
        powderRun
    };
    static const std::array<Program, 18> allPrograms;
    static std::string label(Program program, bool pixel);

    // The window skin whose desktop shows the programs.
    using Skin = WindowSkin::Name;
    static std::vector<Program> desktop(Skin skin, int count);

    enum class Vga : std::uint32_t {
        black = 0x000000,
        maroon = 0x800000,
        green = 0x008000,
        olive = 0x808000,
        navy = 0x000080,
        purple = 0x800080,
        teal = 0x008080,
        silver = 0xC0C0C0,
        gray = 0x808080,
        red = 0xFF0000,
        lime = 0x00FF00,
        yellow = 0xFFFF00,
        blue = 0x0000FF,
        fuchsia = 0xFF00FF,
        aqua = 0x00FFFF,
        white = 0xFFFFFF
    };
    static const std::array<Vga, 16> allVga;
    static std::optional<Vga> vga(std::uint32_t raw);

    struct Tint {
        double r = 0, g = 0, b = 0;
        static Tint of(std::uint32_t rgb);
        Tint saturated(double k) const;
        Tint mixed(const Tint& toward, double t) const;
        Tint times(double k) const;
        QColor colour(double alpha = 1) const;
        bool operator==(const Tint&) const = default;
    };

    // A light value from a shape's position: u across from its left column (0) to its right
    // (1), v down from its top row (0) to its bottom row (1); 0 is the ramp's lightest step.
    using Light = std::function<double(double u, double v)>;
    struct Lights {
        static double diagonal(double u, double v);
        static double vertical(double u, double v);
        static double inverse(double u, double v);
        static double cylinder(double u, double v);
        static double ball(double u, double v);
        static Light range(Light f, double lo, double hi);
    };

    // Steps from light to dark; two different colours make a half-and-half checker.
    struct Ramp {
        std::vector<std::pair<Vga, Vga>> steps;
        static const Ramp grey, green, navy, dark, red, blue, slate, chrome, yellow, olive, brown, purple;
    };

    struct Cell {
        int x = 0, y = 0;
        bool operator==(const Cell&) const = default;
    };

    // Whole cells of palette colours; row 0 is the bottom row.
    class PixelCanvas {
    public:
        enum Flag : std::uint8_t { plain = 0, dither = 1, keep = 2 };

        PixelCanvas(int w, int h);

        int w = 0;
        int h = 0;
        std::vector<std::int32_t> colour;  // -1 is empty
        std::vector<std::uint8_t> flags;
        bool tiny = false;
        std::vector<QPainterPath> clips;

        std::vector<Cell> cells(const QPainterPath& path) const;
        void fill(const QPainterPath& path, Vga colour, bool keep = false);
        void paint(const QPainterPath& path, const Ramp& ramp, const Light& light, bool bevel);
        void finish();
        QImage image() const;

        // Sets one cell; cells beyond the canvas are skipped.
        void set(int x, int y, Vga colour, std::uint8_t flag);
        std::int32_t at(int x, int y) const { return colour[static_cast<std::size_t>(y * w + x)]; }
    };

    struct Stop {
        Tint tint;
        double location = 0;
        double alpha = 1;
    };

    // The drawing kit every picture routine paints through, in one of the three eras.
    struct Pen {
        enum class Era { pixel98, xp, glass };

        // A context whose y grows upward (the icon entry flips it); none is fine in pixel98.
        QPainter* c = nullptr;
        QRectF r;  // x = minX, y = minY
        Era era = Era::xp;
        PixelCanvas* canvas = nullptr;

        double u() const { return r.width() / 32; }
        bool small() const { return r.width() <= 20; }
        bool large() const { return r.width() >= 40; }
        bool medium() const { return !small() && !large(); }
        bool glass() const { return era == Era::glass; }
        // The width of one device pixel in the context's units.
        double devicePixel() const;

        QPointF pt(double x, double y) const;
        QRectF box(double x, double y, double w, double h) const;

        // Path builders.
        QPainterPath circle(double x, double y, double radius) const;
        QPainterPath ellipse(double x, double y, double w, double h) const;
        QPainterPath rect(double x, double y, double w, double h, double radius = 0) const;
        QPainterPath poly(const std::vector<QPointF>& points) const;
        QPainterPath blob(const std::vector<QPointF>& points) const;
        QPainterPath polyline(const std::vector<QPointF>& points) const;
        QPainterPath curvePath(const std::vector<QPointF>& points) const;
        QPainterPath moved(const QPainterPath& path, double dx, double dy) const;
        // Turned counter-clockwise by degrees about a grid point.
        QPainterPath turned(const QPainterPath& path, double degrees, double cx, double cy) const;

        Tint tone(std::uint32_t colour) const;
        static QGradientStops gradient(const std::vector<Stop>& stops);

        // Painters.
        void slab(const QPainterPath& path, std::uint32_t colour, const Ramp& ramp, bool outline,
                  bool highlight, const Light& light) const;
        void cyl(const QPainterPath& path, std::uint32_t colour, const Ramp& ramp, bool outline) const;
        void ball(const QPainterPath& path, std::uint32_t colour, const Ramp& ramp,
                  const std::optional<QPainterPath>& bounds, bool outline, bool bounce, bool shine) const;
        void gloss(const QPainterPath& path) const;
        void outline(const QPainterPath& path, std::uint32_t colour) const;
        void innerShadow(const QPainterPath& path) const;
        void spec(double x, double y, double w, double h, std::optional<double> strength, Vga px,
                  bool wide) const;
        void glow(const QPainterPath& path, std::uint32_t colour, double alpha, std::optional<Vga> px) const;
        void extrude(const QPainterPath& path, double depth, std::uint32_t colour, Vga px) const;
        void dot(double x, double y, Vga px) const;
        void checker(const QPainterPath& path, Vga even, Vga odd) const;
        void shortcutArrow() const;

        // Helpers shared by the picture routines.
        // Cells of the shape in px (flag 0), or the shape filled opaque in the colour.
        void flat(const QPainterPath& path, std::uint32_t colour, Vga px) const;
        void fillCells(const QPainterPath& path, Vga px) const;
        void fillColour(const QPainterPath& path, const QColor& colour) const;
        // The outline of the path stroked k wide (round caps and joins).
        static QPainterPath stroked(const QPainterPath& path, double width);
        // Vector: stroked in the colour at least one device pixel wide; pixel98: its cells in px,
        // at least one cell wide.
        void stroke(const QPainterPath& path, double units, std::uint32_t colour, double alpha, Vga px) const;
        // Runs the steps with the shape as clip (a context clip, or a canvas clip).
        void clipped(const QPainterPath& path, const std::function<void()>& steps) const;
        // Runs the steps under a glow-like shadow of the colour (offset 0, blur in units).
        void shadowed(const QColor& colour, double blurUnits,
                      const std::function<void(const Pen&)>& steps) const;
        // Radial fade from the centre of an ellipse to its rim.
        void ellipseShade(const QRectF& box, const std::vector<Stop>& stops) const;
        // The vector ball body over a box, optionally with its bounce rim.
        void ballShade(const QPainterPath& path, const QRectF& box, std::uint32_t colour, bool bounce) const;
        void rimLight(const QPainterPath& path) const;
        // A recessed dark hole: diagonal gradient, inner shadow and, when given, an outline.
        void holeShade(const QPainterPath& path, std::uint32_t colour, bool outline) const;
        // The slab body gradient alone.
        void slabBody(const QPainterPath& path, std::uint32_t colour) const;
        // A radial white spot in a box (units), shrunk to 0.7 when medium.
        void spot(double x, double y, double w, double h, double strength) const;
    };

    // The three-dimensional box element; a dark side stays dark grey whatever the colour.
    static void box(const Pen& pen, double x, double y, double w, double h, double radius, double depth,
                    std::uint32_t colour, const Ramp& ramp, bool highlight, bool darkSide = false);

    // Draws the program into the rect of the painter's own coordinates.
    static void icon(Program program, QPainter& painter, const QRectF& rect, Pen::Era era, bool shortcut);
    static void draw(Program program, const Pen& pen);
    static void drawSmall(Program program, const Pen& pen);
    // Every icon of every era on one picture; none when no picture could be made.
    static std::optional<QImage> iconSheet();

    static void computer(const Pen& pen);
    static void trash(const Pen& pen);
    static void documents(const Pen& pen);
    static void pager(const Pen& pen);
    static void surfer(const Pen& pen);
    static void redvisor(const Pen& pen);
    static void ashZone(const Pen& pen);
    static void starflip(const Pen& pen);
    static void neonTrack(const Pen& pen);
    static void tapedeck(const Pen& pen);
    static void homebody(const Pen& pen);
    static void volna(const Pen& pen);
    static void reelbox(const Pen& pen);
    static void discburn(const Pen& pen);
    static void grabbit(const Pen& pen);
    static void powderRun(const Pen& pen);
    static void palmside(const Pen& pen, bool mp);

    // ------------------------------------------------------------------------------------
    // The scene on screen

    // A plain colour and picture that stand in for the wallpaper (a take's backdrop).
    struct Backdrop {
        QColor color;
        std::optional<QImage> image;
    };
    // Which parts of the desktop show; `taskbar` brings the front panel with it.
    struct Parts {
        bool icons = true;
        bool taskbar = true;
        std::optional<Backdrop> backdrop;
    };
    struct Layers {
        LayerRef root, frontRoot, wallpaper, icons, taskbar, clock;
    };
    // How the panels go on screen at a window level and off it; the shell installs the
    // stacking of its windows. Without it they are plainly shown and hidden.
    struct Stacking {
        std::function<void(QWidget* panel, int level)> show;
        std::function<void(QWidget* panel)> hide;
        // Whether translucent windows show translucent (a compositing manager runs), and how
        // a window is cut to rectangles of its pixels when they cannot.
        std::function<bool()> compositing;
        std::function<void(QWidget* panel, const std::vector<QRect>& rects)> cut;
    };
    static Stacking& stacking();
    // The local time the clock shows; tests set their own.
    static std::function<QDateTime()>& now();
    // The picture of a wallpaper choice for a size in points at a scale; none when it cannot
    // be had. Built-in pictures are drawn into the cache folder on first use; tests set their
    // own.
    using Pictures = std::function<std::optional<QImage>(const WallpaperChoice&, QSizeF size, double scale)>;
    static Pictures& pictures();

    static constexpr int backLevel = 2;
    static constexpr int frontLevel = 5;

    // `region`: the part of the screen the desktop takes, in points from the screen's top-left
    // corner, y down. Without a wallpaper, the skin's own built-in one. Nothing shows before
    // `show`.
    SkinScene(const WindowSkin& skin, const ScreenInfo& screen, const Rect& region,
              std::optional<WallpaperChoice> wallpaper, Parts parts);
    ~SkinScene();
    SkinScene(const SkinScene&) = delete;
    SkinScene& operator=(const SkinScene&) = delete;

    // The back panel, and the front panel when the taskbar shows; the clock starts.
    void show();
    // The clock stops and both panels leave the screen.
    void hide();

    // The back panel, then the front panel when the taskbar shows.
    std::vector<QWidget*> panels() const;
    const Parts& parts() const;
    const WindowSkin& skin() const;
    const Rect& region() const;
    const ScreenInfo& screen() const;
    // The region in the back panel's layer space (origin bottom-left, y up).
    const Rect& wallpaperFrame() const;
    // Pixels a point of the taskbar, clock and icons: 1 for a pixelated skin.
    double scale() const;
    double screenScale() const;
    // The back panel's colour around the wallpaper, and the wallpaper layer's own; invalid
    // when none.
    QColor rootColor() const;
    QColor wallpaperColor() const;
    // The wallpaper picture; without one a 4 × 4 picture of the root's colour, else the
    // wallpaper layer's, else teal.
    QImage wallpaperImage() const;
    const Layers& layers() const;
    // Where the desktop icons stand, one rectangle a side, in points from the screen's top-left
    // corner (y down); none before they are drawn or without icons.
    std::vector<Rect> iconRects() const;
    // The time text last drawn, and how many times the clock was drawn.
    const QString& shownTime() const;
    int clockDraws() const;
    // Redraws the clock when the minute changed; the timer's tick.
    void updateClock();

    // The drawn stand-ins for a missing wallpaper, at half the size.
    static QImage hills(QSizeF size);
    static QImage aero(QSizeF size);
    // The opaque colour of the picture's top strip.
    static QColor topColor(const QImage& image);

private:
    struct View;
    std::unique_ptr<View> view_;
};

// Draws the steps into a layer of the painter's device around the area (user space) and
// composites it under a blurred, offset shadow of its alpha in the colour.
void drawWithShadow(QPainter& painter, const QRectF& area, const QColor& colour, QPointF offset, double blur,
                    const std::function<void(QPainter&)>& steps);

}  // namespace orvane
