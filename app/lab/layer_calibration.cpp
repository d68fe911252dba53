/*
 * Photographs titled panels over the desktop picture and solves the photographs for the greys,
 * contrasts and shadow of a layer look. start() begins a chain on the main thread,
 * photographGrid(), openBig() and finishUp(), whose links are a delay or the end of the worker's
 * photographs. The steps share windows_ and frames_, and pass the photographs on as PNG files in
 * the tool's folder, which deriveFromFolder() reads back into Inputs. derive() works on those
 * inputs alone and touches neither files nor windows. finishUp() writes the results, checks the
 * promised files and reports an exit status.
 */
#include "app/lab/layer_calibration.h"

#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/desktop/desk_picture.h"
#include "app/lab/layer_snapshot.h"
#include "app/lab/map_colors.h"
#include "app/lab/running_tool.h"
#include "app/stage/fragment_window.h"
#include "core/base/format.h"
#include "core/base/numeric.h"
#include "platform/defaults/regular_file.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/log.h"

namespace orvane {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Bitmaps

std::array<double, 4> LayerCalibration::Bitmap::pixel(int x, int y) const {
    // A point outside reads as transparent black, so a caller that must tell it from a real pixel
    // asks contains() first.
    if (!contains(x, y)) return {0, 0, 0, 0};
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
}

LayerCalibration::Bitmap LayerCalibration::Bitmap::of(const QImage& image) {
    Bitmap b;
    // pixel() steps four bytes at a time in red, green, blue, alpha order and depends on this
    // conversion.
    b.image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    b.width = b.image.width();
    b.height = b.image.height();
    return b;
}

std::optional<LayerCalibration::Bitmap> LayerCalibration::Bitmap::read(const std::string& path, bool raw) {
    if (notRegularFile(path)) return std::nullopt;
    QImageReader reader(QString::fromStdString(path));
    QImage img = reader.read();
    if (img.isNull()) return std::nullopt;
    // A picture without a valid colour space keeps its numbers as they are, just as a raw read
    // does.
    if (!raw && img.colorSpace().isValid() && img.colorSpace() != QColorSpace(QColorSpace::SRgb))
        img.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    // The conversion in of() can fail too, so the result is tested again although the file was
    // readable.
    Bitmap b = of(img);
    if (b.image.isNull()) return std::nullopt;
    return b;
}

// ---------------------------------------------------------------------------------------
// Derivation

namespace {

double meanRGB(const std::array<double, 4>& p) { return (p[0] + p[1] + p[2]) / 3; }

int whole(double v) { return saturatingCast<int>(v); }

}  // namespace

// Models a title-bar sample as tint * wallpaper + (1 - tint) * gray. The tint is one least-squares
// slope shared by the three channels, while the grey is solved for each channel. The contrasts,
// the rim and the shadow then come from the photographs of the large panel. It gives up with no
// result rather than return a partial look.
std::optional<LayerCalibration::Derived> LayerCalibration::derive(const Inputs& in) {
    const double s = in.scale;
    if (!in.wallpaper || !in.big || !in.bigNoShadowRaw || !in.bigRaw) return std::nullopt;
    const Bitmap& B = *in.big;
    const Bitmap& N = *in.bigNoShadowRaw;
    const Bitmap& R = *in.bigRaw;

    // Title-bar samples against the mean wallpaper colour behind each grid panel.
    std::vector<std::array<double, 3>> S, G;
    // Skipping a panel skips it in both lists, so S[k] and G[k] stay a pair even when their index
    // no longer matches the grid.
    for (std::size_t k = 0; k < in.grid.size() && k < in.gridShots.size(); ++k) {
        if (!in.gridShots[k]) continue;
        const Bitmap& shot = *in.gridShots[k];
        // The sample lies 30 points in from the right edge and 14 down: a 260-point panel at scale
        // 2 is 520 pixels wide and is read at (460, 28).
        const int x = shot.width - whole(30 * s), y = whole(14 * s);
        if (!shot.contains(x, y)) continue;  // a photograph too small to hold the sample
        const auto p = shot.pixel(x, y);
        const Rect& r = in.grid[k];
        // Grid rectangles count y down from the screen's top, so this turns them back into screen
        // coordinates with y up, undoing topLeft().
        const auto g = in.wallpaper->average(Rect(
            in.screen.minX() + r.minX(), in.screen.maxY() - r.minY() - r.height(), r.width(), r.height()));
        S.push_back({p[0], p[1], p[2]});
        G.push_back(g);
    }
    // Fewer than four usable panels are too few for the fit.
    if (S.size() < 4) return std::nullopt;
    std::array<double, 3> mS{}, mG{};
    for (std::size_t k = 0; k < S.size(); ++k)
        for (int c = 0; c < 3; ++c) {
            mS[c] += S[k][c];
            mG[c] += G[k][c];
        }
    for (int c = 0; c < 3; ++c) {
        mS[c] /= double(S.size());
        mG[c] /= double(S.size());
    }
    // The slope is the covariance of sample and wallpaper over the variance of the wallpaper. Each
    // channel is taken about its own mean, so a constant colour cast does not pass for tint.
    double num = 0, den = 0;
    for (std::size_t k = 0; k < S.size(); ++k)
        for (int c = 0; c < 3; ++c) {
            num += (G[k][c] - mG[c]) * (S[k][c] - mS[c]);
            den += (G[k][c] - mG[c]) * (G[k][c] - mG[c]);
        }
    // Backgrounds that differ only by rounding noise carry no tint.
    const double tint = den > 1e-9 ? num / den : 0;
    // A tint of 1 leaves no grey to solve for.
    if (!(std::abs(1 - tint) > 1e-9)) return std::nullopt;
    // Solves the model at the means. Wallpaper values 100 and 200 with samples 120 and 140 give a
    // tint of 0.2 and means 150 and 130, hence a grey of (130 - 30) / 0.8 = 125.
    std::array<double, 3> gray{};
    for (int c = 0; c < 3; ++c) gray[c] = (mS[c] - tint * mG[c]) / (1 - tint);

    const int sampleX = N.width - whole(30 * s), sampleY = whole(14 * s);
    if (!N.contains(sampleX, sampleY)) return std::nullopt;
    // The bar's own brightness, read from the stored numbers without colour conversion; the
    // contrasts below are measured against it.
    const double L = meanRGB(N.pixel(sampleX, sampleY));
    const bool dark = L < 128;
    // How far v lies from the bar towards white on a dark bar, or towards black on a light one:
    // with L = 230, a value of 46 gives 184 / 230 = 0.8. Splitting at 128 keeps both divisors well
    // away from zero.
    auto contrast = [&](double v) { return dark ? (v - L) / (255 - L) : (L - v) / L; };

    const LayerShape& base = in.base;
    if (base.lights.empty()) return std::nullopt;
    // Light positions are in points from the panel's top-left corner, hence the scale.
    const double m = meanRGB(N.pixel(whole(s * base.lights[0].x), whole(s * base.lights[0].y)));
    const double lightsAlpha = contrast(m);

    // Starts at the end of the range that other values beat, then keeps the brightest pixel on a
    // dark bar or the darkest on a light one. That finds the full strength of the title's strokes,
    // not their softened edges.
    double e = dark ? 0 : 255;
    const bool leading = base.titleLeading.value_or(false);
    // A leading title is searched over 80 points from its start. Otherwise the span is 150 to 330
    // points, centred on 240, the middle of the 480-point panel that openBig() makes.
    const int x0 = leading ? whole(s * base.titleMinX) : whole(150 * s);
    const int x1 = leading ? whole(s * (base.titleMinX + 80)) : whole(330 * s);
    for (int y = whole(8 * s); y < whole(24 * s); ++y)
        for (int x = x0; x < x1; ++x) {
            if (!N.contains(x, y)) continue;
            const double v = meanRGB(N.pixel(x, y));
            e = dark ? std::max(e, v) : std::min(e, v);
        }
    const double titleAlpha = contrast(e);

    double rimAlpha = 0;
    // Walks in from the left along the middle row; the first fully opaque pixel is the panel's
    // edge, and its brightness is taken as the rim. Without such a pixel the rim stays 0.
    for (int x = 0, y = R.height / 2; x < R.width; ++x) {
        const auto p = R.pixel(x, y);
        if (p[3] == 255) {
            rimAlpha = meanRGB(p) / 255;
            break;
        }
    }

    // The opaque window body in the photograph with its shadow.
    auto opaque = [&](int x, int y) { return B.pixel(x, y)[3] == 255; };
    // Four scans walk inwards from the sides along the middle row and column. A value still at -1
    // means that no opaque pixel was met, and nothing can be derived.
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = 0; x < B.width && left < 0; ++x)
        if (opaque(x, B.height / 2)) left = x;
    for (int x = B.width - 1; x >= 0 && right < 0; --x)
        if (opaque(x, B.height / 2)) right = x;
    for (int y = 0; y < B.height && top < 0; ++y)
        if (opaque(B.width / 2, y)) top = y;
    for (int y = B.height - 1; y >= 0 && bottom < 0; --y)
        if (opaque(B.width / 2, y)) bottom = y;
    if (left < 0 || right < 0 || top < 0 || bottom < 0) return std::nullopt;

    // Each corner slice reaches this many pixels into the body, 40 points beyond the corner
    // radius, so the curve and the shadow near it stay out of the stretched middle.
    const int n = whole(s * (base.cornerRadius + 40));
    if (n < 0) return std::nullopt;
    // Lists the source columns and rows to keep: the margin and n pixels at either end, and one
    // from the middle. With a width of 960, no margins and n = 100, columns 0 to 99, 480 and 860
    // to 959 remain, 201 in all.
    std::vector<int> xs, ys;
    for (int x = 0; x < left + n; ++x) xs.push_back(x);
    xs.push_back(B.width / 2);
    for (int x = right - n + 1; x < B.width; ++x) xs.push_back(x);
    for (int y = 0; y < top + n; ++y) ys.push_back(y);
    ys.push_back(B.height / 2);
    for (int y = bottom - n + 1; y < B.height; ++y) ys.push_back(y);
    // If the slices are no smaller than the photograph, the two ends meet or overlap and leave no
    // middle to stretch.
    if (int(xs.size()) >= B.width || int(ys.size()) >= B.height) return std::nullopt;
    const int W9 = int(xs.size()), H9 = int(ys.size());
    QImage shadow(W9, H9, QImage::Format_RGBA8888_Premultiplied);
    if (shadow.isNull()) return std::nullopt;
    for (int j = 0; j < H9; ++j) {
        uchar* row = shadow.scanLine(j);
        for (int i = 0; i < W9; ++i) {
            const auto p = B.pixel(xs[i], ys[j]);
            // Opaque pixels belong to the window body and are cleared, so just the translucent
            // shadow remains. A photograph that is opaque throughout gives an empty shadow
            // picture.
            for (int c = 0; c < 4; ++c) row[4 * i + c] = p[3] < 255 ? static_cast<uchar>(p[c]) : 0;
        }
    }

    Derived d;
    LayerLook& look = d.look;
    look.gray = gray;
    look.tint = tint;
    look.lightsAlpha = lightsAlpha;
    look.titleAlpha = titleAlpha;
    look.rimAlpha = rimAlpha;
    // The stretchable middle pixel as fractions of the picture. Its y counts the rows below it, n
    // plus the bottom margin, so it is measured from the bottom. In the 201-column example x is
    // 100 / 201 and the width 1 / 201.
    look.shadowCenter = {double(left + n) / W9, double(n + B.height - 1 - bottom) / H9, 1.0 / W9, 1.0 / H9};
    // Margins around the body in points, in the order top, left, bottom, right.
    look.shadowInsets = {top / s, left / s, (B.height - 1 - bottom) / s, (B.width - 1 - right) / s};
    look.shape = base;
    // White ink on a dark bar, black on a light one, matching the direction that contrast()
    // measured in.
    look.ink = dark ? 1 : 0;
    // A value that is not a finite number cannot be stored.
    for (double v : {look.tint, look.lightsAlpha, look.titleAlpha, look.rimAlpha, gray[0], gray[1], gray[2]})
        if (!std::isfinite(v)) return std::nullopt;
    for (double v : look.shadowInsets)
        if (!std::isfinite(v)) return std::nullopt;
    d.shadow = shadow.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return d;
}

std::string LayerCalibration::summary(const LayerLook& look) {
    auto list = [](const auto& values) {
        std::string out = "[";
        bool first = true;
        for (double v : values) {
            if (!first) out += ", ";
            out += formatShortest(v);
            first = false;
        }
        return out + "]";
    };
    return "layer calibration: tint " + formatShortest(look.tint) + " gray " + list(look.gray) + " lights " +
           formatShortest(look.lightsAlpha) + " title " + formatShortest(look.titleAlpha) + " rim " +
           formatShortest(look.rimAlpha) + " shadow " + list(look.shadowInsets);
}

// ---------------------------------------------------------------------------------------
// The run

LayerCalibration::Services LayerCalibration::Services::current() {
    Services s;
    s.sources = LayerLook::Sources::current();
    // The lambda below outlives this function, so it holds its own copy of the sources and not a
    // reference to the local s.
    const LayerLook::Sources sources = s.sources;
    s.cacheFolder = [sources](double scale) { return LayerLook::cacheFolder(scale, sources).string(); };
    s.capture = [](const QRect& pixels, const std::string& path) {
        const QImage shot = captureScreenRect(pixels);
        // A null photograph writes no file, and finishUp() later finds the name missing.
        return !shot.isNull() && shot.save(QString::fromStdString(path), "PNG");
    };
    s.finish = [](int status) { Shutdown::shared().prepareAndExit(status); };
    // The desktop's own wallpaper, from every source the desktop has.
    s.wallpaperMap = [](const DeskScreen& screen) -> WallpaperColorsRef {
        // Screens are matched by their exact frame. Without a match the null map makes
        // deriveFromFolder() give up.
        for (const ScreenInfo& info : Screens::shared().list())
            if (info.frame == screen.frame) return MapColors::of(WallpaperMap::of(info));
        return nullptr;
    };
    s.wallpaper = [](const DeskScreen& screen) { return DeskPicture::laidOut(screen.frame); };
    return s;
}

// Null until run() has been called. The slot keeps ownership, and a later run() replaces the
// object.
LayerCalibration* LayerCalibration::running() { return runningTool<LayerCalibration>().get(); }

void LayerCalibration::run(const DeskScreen& screen, const std::string& folder) {
    run(screen, folder, Services::current());
}

void LayerCalibration::run(const DeskScreen& screen, const std::string& folder, Services services) {
    // Stored before it starts, because the steps posted by start() capture this and need the
    // object to live on after run() returns.
    runningTool<LayerCalibration>() = std::make_unique<LayerCalibration>(screen, folder, std::move(services));
    runningTool<LayerCalibration>()->start();
}

LayerCalibration::LayerCalibration(const DeskScreen& screen, const std::string& folder, Services services)
    : url_(folder),
      screen_(screen),
      services_(std::move(services)),
      queue_(std::make_unique<SerialQueue>("orvane.layer-calibration")) {
    std::error_code ec;
    fs::create_directories(url_, ec);  // a failure shows up later as missing photographs
}

// Stops the worker while the members still exist.
LayerCalibration::~LayerCalibration() { queue_->stop(SerialQueue::StopMode::drop); }

// Flips y: on a screen from 0 to 1080, a panel at y 40 and 180 high has its top at 220 and is
// recorded at 1080 - 220 = 860.
Json LayerCalibration::topLeft(const Rect& r) const {
    return Json::array(
        {r.minX() - screen_.frame.minX(), screen_.frame.maxY() - r.maxY(), r.width(), r.height()});
}

// Five rows of seven make the 35 panels that finishUp() expects by number. On a 1920-point-wide
// screen the last column starts at 40 + 1580 = 1620 and ends at 1880, which leaves the same
// 40-point margin as on the left; at the top 80 points stay free.
std::vector<Rect> LayerCalibration::gridFrames(const Rect& screen) {
    std::vector<Rect> out;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 7; ++j)
            out.emplace_back(screen.minX() + 40 + (screen.width() - 340) * j / 6,
                             screen.minY() + 40 + (screen.height() - 300) * i / 4, 260, 180);
    return out;
}

QRect LayerCalibration::pixelsOf(const QWidget& panel) const {
    const QRect g = panel.frameGeometry();
    // Widget geometry is in points and the photograph in pixels; a scale that is not positive
    // counts as 1.
    const double k = screen_.scale > 0 ? screen_.scale : 1;
    return QRect(saturatingRound<int>(g.x() * k), saturatingRound<int>(g.y() * k),
                 saturatingRound<int>(g.width() * k), saturatingRound<int>(g.height() * k));
}

void LayerCalibration::after(double seconds, std::function<void()> action) {
    MainQueue::postAfter(seconds, std::move(action));
}

// Takes the whole list as one job on the worker, in order, then posts done to the main thread. The
// windows must stay as they are until done runs.
void LayerCalibration::capture(std::vector<std::pair<QRect, std::string>> jobs, std::function<void()> done) {
    // Copied here on the main thread, so the worker does not reach into the tool's members.
    auto shoot = services_.capture;
    queue_->async([jobs = std::move(jobs), shoot, done = std::move(done)]() mutable {
        for (const auto& [rect, path] : jobs)
            if (shoot) shoot(rect, path);  // a failed photograph is passed over
        MainQueue::post(std::move(done));
    });
}

void LayerCalibration::start() {
    // frames_ collects the geometry step by step; deriveFromFolder() uses it in memory and
    // finishUp() writes it out as frames.json.
    frames_["scale"] = screen_.scale;
    const Rect& f = screen_.frame;
    frames_["screen"] = Json::array({f.minX(), f.minY(), f.width(), f.height()});
    for (const Rect& frame : gridFrames(f)) {
        auto panel = std::make_unique<FragmentWindow>();
        panel->setTitle("motion#12");
        panel->setFrame(frame, true);
        panel->showOnTop();
        panel->setHasShadow(false);
        windows_.push_back(std::move(panel));
    }
    // Photographs show what is on the screen, so the panels get time to appear and draw first.
    after(services_.gridDelay, [this] { photographGrid(); });
}

// Index k ties together the panel, its entry in frames_["grid"] and the file gridk.png;
// deriveFromFolder() pairs them again by that number. The frame is read from the window, not taken
// from gridFrames().
void LayerCalibration::photographGrid() {
    Json grid = Json::array();
    std::vector<std::pair<QRect, std::string>> jobs;
    for (std::size_t k = 0; k < windows_.size(); ++k) {
        grid.push_back(topLeft(windows_[k]->frame()));
        jobs.push_back(
            {pixelsOf(*windows_[k]), (fs::path(url_) / ("grid" + std::to_string(k) + ".png")).string()});
    }
    frames_["grid"] = grid;
    capture(std::move(jobs), [this] { openBig(); });
}

// Runs once the grid photographs are done, so the panels can go. Clearing the list also makes the
// large panel its first entry, which the delayed step below relies on.
void LayerCalibration::openBig() {
    for (const auto& w : windows_) w->hideWindow();
    windows_.clear();
    auto big = std::make_unique<FragmentWindow>();
    big->setTitle("motion#12");
    big->setFrame(Rect(screen_.frame.midX() - 240, screen_.frame.midY() - 180, 480, 360), true);
    big->showOnTop();
    windows_.push_back(std::move(big));
    after(services_.bigDelay, [this] {
        FragmentWindow& w = *windows_.front();
        const Rect frame = w.frame();
        frames_["big"] = topLeft(frame);
        // The title bar's height is what the frame has beyond its content.
        frames_["titleBar"] = frame.height() - w.contentRect(frame).height();
        // An X screen keeps no window shadows: both photographs show the window alone.
        const QRect pixels = pixelsOf(w);
        capture({{pixels, (fs::path(url_) / "big.png").string()},
                 {pixels, (fs::path(url_) / "big-noshadow.png").string()}},
                [this] { finishUp(); });
    });
}

// Returns true once there is a picture, even if the file cannot be made. finishUp() then promises
// the file and reports it missing, instead of treating the screen as one without a picture.
bool LayerCalibration::saveWallpaper(const std::string& path) {
    const QImage picture = services_.wallpaper ? services_.wallpaper(screen_) : QImage();
    if (picture.isNull()) return false;
    const int w = std::max(1, saturatingRound<int>(screen_.frame.width()));
    const int h = std::max(1, saturatingRound<int>(screen_.frame.height()));
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return true;
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The larger ratio fills the screen and crops the excess evenly. A 1600 by 1200 picture on a
    // 1920 by 1080 screen gets 1.2, becomes 1920 by 1440 and starts at y = -180.
    const double f = std::max(double(w) / picture.width(), double(h) / picture.height());
    const QSizeF size(picture.width() * f, picture.height() * f);
    p.drawImage(QRectF(QPointF((w - size.width()) / 2, (h - size.height()) / 2), size), picture);
    p.end();
    out.save(QString::fromStdString(path), "PNG");  // a failure shows up as a missing file
    return true;
}

std::optional<LayerCalibration::Derived> LayerCalibration::deriveFromFolder() {
    Inputs in;
    in.scale = screen_.scale;
    in.screen = screen_.frame;
    in.wallpaper = services_.wallpaperMap ? services_.wallpaperMap(screen_) : nullptr;
    if (!in.wallpaper) return std::nullopt;
    if (!frames_.contains("grid")) return std::nullopt;
    // A malformed rectangle ends the derivation, whereas an unreadable photograph leaves an empty
    // entry that derive() passes over.
    for (const Json& r : frames_.at("grid")) {
        if (!r.is_array() || r.size() < 4) return std::nullopt;
        in.grid.emplace_back(r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>());
        // The rectangle is already in the list, so size() - 1 is its own index and the first one
        // reads grid0.png.
        in.gridShots.push_back(Bitmap::read(
            (fs::path(url_) / ("grid" + std::to_string(in.grid.size() - 1) + ".png")).string(), false));
    }
    in.big = Bitmap::read((fs::path(url_) / "big.png").string(), false);
    in.bigNoShadowRaw = Bitmap::read((fs::path(url_) / "big-noshadow.png").string(), true);
    // The same file a second time: the rim is measured on the stored numbers, the shadow on the
    // converted ones.
    in.bigRaw = Bitmap::read((fs::path(url_) / "big.png").string(), true);
    in.base = LayerShape::builtIn(services_.sources.glass, services_.sources.dark);
    auto derived = derive(in);
    if (!derived) return std::nullopt;

    // Text and picture are both made before the first file is written, so a failure in either
    // leaves an earlier look in place.
    auto json = serializeJson(derived->look.encode());
    if (!json) return std::nullopt;
    const std::string folder = services_.cacheFolder ? services_.cacheFolder(screen_.scale) : std::string();
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);
    // PNG stores colour that is not premultiplied by alpha.
    const QImage png = derived->shadow.convertToFormat(QImage::Format_ARGB32);
    if (png.isNull()) return std::nullopt;
    if (!folder.empty()) {
        std::ofstream(fs::path(folder) / "look.json") << *json;
        png.save(QString::fromStdString((fs::path(folder) / "shadow.png").string()), "PNG");
    }
    // Written even when there is no cache folder; finishUp() looks for this copy.
    png.save(QString::fromStdString((fs::path(url_) / "shadow-9slice.png").string()), "PNG");
    return derived;
}

void LayerCalibration::finishUp() {
    for (const auto& w : windows_) w->hideWindow();
    std::vector<std::string> promised{"frames.json", "big.png", "big-noshadow.png"};
    // The count must match the rows and columns of gridFrames(), or files go unchecked or are
    // wrongly reported missing.
    for (int k = 0; k < 35; ++k) promised.push_back("grid" + std::to_string(k) + ".png");
    if (saveWallpaper((fs::path(url_) / "wallpaper.png").string())) promised.push_back("wallpaper.png");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // check below looks for it.
    if (auto text = serializeJson(frames_, 2)) std::ofstream(fs::path(url_) / "frames.json") << *text;
    const auto derived = deriveFromFolder();
    if (Log::enabled()) {
        Log::print(derived ? summary(derived->look) : "layer calibration: could not derive the look");
        Log::print("layer calibration in " + url_);
    }
    int status = 0;
    if (derived) {
        // Promised just when a look was derived; otherwise the failure itself already sets the
        // status.
        promised.push_back("shadow-9slice.png");
    } else {
        std::fprintf(stderr, "layer calibration: could not derive the look\n");
        status = 1;
    }
    // Goes through the whole list, so one run reports all missing files. An error while looking
    // counts as missing.
    for (const std::string& name : promised) {
        std::error_code ec;
        if (fs::is_regular_file(fs::path(url_) / name, ec)) continue;
        std::fprintf(stderr, "layer calibration: missing %s\n", (fs::path(url_) / name).c_str());
        status = 1;
    }
    std::fflush(stderr);
    // Comes last, after stderr is flushed, since the service may end the process.
    if (services_.finish) services_.finish(status);
}

}  // namespace orvane
