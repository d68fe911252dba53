/*
 * Photographs the same windows over a series of backgrounds, first as real panels and then as
 * emulated tiles, into one pair of PNG files for each background. start() builds both sets, gives
 * them the same frames and records the geometry in frames.json. next() then handles one background
 * and is called again when its second photograph is done, until steps_ is empty and it checks the
 * files and reports a status. Windows are handled on the main thread, while shoot() hands the
 * capture to a worker queue. captureScreenRect() stands apart from the class and reads pixels from
 * the X root window.
 */
#include "app/lab/layer_snapshot.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/desktop/desk_picture.h"
#include "app/lab/lab_config.h"
#include "app/lab/running_tool.h"
#include "app/lab/screen_backdrop.h"
#include "app/model/app_screen.h"
#include "app/stage/emulated_window.h"
#include "app/stage/fragment_window.h"
#include "app/stage/window_level.h"
#include "core/base/json.h"
#include "core/base/numeric.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/log.h"
#include "platform/screens/x_connection.h"

namespace orvane {

namespace fs = std::filesystem;

// Returns a null image on any failure. The result covers just the part of the rectangle that lies
// on the root window, so it can be smaller than asked for.
QImage captureScreenRect(const QRect& pixels) {
    if (!qGuiApp || pixels.isEmpty()) return QImage();
    xcb_connection_t* c = qtXConnection();
    if (!c) return QImage();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return QImage();
    // The X server refuses a request that reaches outside the root window. A rectangle 100 wide
    // starting at x = -20 is cut to 80.
    const QRect area = pixels.intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    if (area.isEmpty()) return QImage();
    // The plane mask of all ones asks for every bit of a pixel. The call waits for the server, and
    // an error there comes back as a null reply.
    auto* reply = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, area.x(),
                                                    area.y(), area.width(), area.height(), ~0u),
                                      nullptr);
    if (!reply) return QImage();
    QImage out;
    const int length = xcb_get_image_data_length(reply);
    // Depth 24 and 32 screens hand out 32 bits a pixel, blue first.
    if ((reply->depth == 24 || reply->depth == 32) && length >= area.width() * area.height() * 4) {
        // The view only borrows the reply's memory, so the copy has to be made before the reply is
        // freed.
        QImage view(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4,
                    QImage::Format_RGB32);
        out = view.copy();
    }
    // xcb hands over replies allocated with malloc, and the caller releases them.
    free(reply);
    return out;
}

std::vector<Size> LayerSnapshot::sizes(bool small) {
    std::vector<Size> out{{300, 232}, {160, 120}};
    if (small) out.push_back({120, 56});
    return out;
}

QImage LayerSnapshot::makePicture() {
    QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return img;
    QPainter p(&img);
    // From the bottom-left corner to the top-right one.
    QLinearGradient g(QPointF(0, 1080), QPointF(1920, 0));
    g.setColorAt(0, QColor::fromRgbF(0.85f, 0.55f, 0.4f));
    g.setColorAt(1, QColor::fromRgbF(0.2f, 0.3f, 0.55f));
    p.fillRect(img.rect(), g);
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.35f));
    pen.setWidthF(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing);
    for (int x = 0; x <= 1860; x += 60) p.drawRect(QRectF(x, -1, 60, 1082));
    for (int y = 0; y <= 1020; y += 60) p.drawRect(QRectF(-1, y, 1922, 60));
    return img;
}

// Steps the windows down and to the right with 110 points between one's bottom and the next one's
// top. With the screen's top at 1080 and its left at 0, the 300 by 232 window lands at (240, 558)
// and the 160 by 120 one at (320, 328).
LayerSnapshot::Plan LayerSnapshot::plan(const Rect& screen, const std::vector<Size>& sizes) {
    Plan plan;
    double y = screen.maxY() - 180;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        y -= sizes[i].height + 110;
        plan.frames.emplace_back(screen.minX() + 240 + 80 * double(i), y, sizes[i].width, sizes[i].height);
    }
    plan.region = regionOf(plan.frames);
    return plan;
}

Rect LayerSnapshot::regionOf(const std::vector<Rect>& frames) {
    Rect region;
    // The flag keeps the empty starting rectangle out of the union, which could otherwise stretch
    // the region to the origin.
    bool first = true;
    for (const Rect& f : frames) {
        region = first ? f : region.united(f);
        first = false;
    }
    // Leaves 70 points around the windows, so the photographs also show what surrounds them. No
    // frames give an empty region.
    return first ? Rect() : region.insetBy(-70, -70);
}

// Positions count from the region's top-left corner with y down, as in the photographs, but in
// points. For the windows planned above the region is 170 to 610 by 258 to 860, so window0 is
// stored as [70, 70, 300, 232].
Json LayerSnapshot::framesJson(const std::vector<Rect>& frames, const Rect& region, double scale,
                               double titleBar) {
    Json j = Json::object();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Rect& f = frames[i];
        j["window" + std::to_string(i)] =
            Json::array({f.minX() - region.minX(), region.maxY() - f.maxY(), f.width(), f.height()});
    }
    // Single numbers are wrapped too, so each value in the object is an array.
    j["scale"] = Json::array({scale});
    j["titleBar"] = Json::array({titleBar});
    return j;
}

// Still in points; the capture service multiplies by the scale.
QRect LayerSnapshot::captureRect(const Rect& region, const ScreenSpace& space) {
    const Rect r = space.toQt(region);
    return QRect(saturatingCast<int>(r.minX()), saturatingCast<int>(r.minY()), saturatingCast<int>(r.width()),
                 saturatingCast<int>(r.height()));
}

Rect LayerSnapshot::imageRect(const Rect& r, const Rect& screen) {
    // Written as a negation so that a size that is not a number also ends here, with the whole
    // picture as the answer.
    if (!(screen.width() > 0) || !(screen.height() > 0)) return Rect(0, 0, 1, 1);
    // Fractions of the screen with y from the top: on a 1920 by 1080 screen at the origin, a
    // rectangle at (480, 540) of 960 by 270 becomes (0.25, 0.25, 0.5, 0.25).
    return Rect((r.minX() - screen.minX()) / screen.width(), (screen.maxY() - r.maxY()) / screen.height(),
                r.width() / screen.width(), r.height() / screen.height());
}

LayerSnapshot::Services LayerSnapshot::Services::current() {
    Services s;
    s.desk = EmulatedDesk::shared();
    s.space = Screens::shared().space();
    s.capture = [](const QRect& points, double scale, const std::string& path) {
        // A scale that is not positive counts as 1.
        const double k = scale > 0 ? scale : 1;
        const QImage shot = captureScreenRect(
            QRect(saturatingRound<int>(points.x() * k), saturatingRound<int>(points.y() * k),
                  saturatingRound<int>(points.width() * k), saturatingRound<int>(points.height() * k)));
        return !shot.isNull() && shot.save(QString::fromStdString(path), "PNG");
    };
    s.finish = [](int status) { Shutdown::shared().prepareAndExit(status); };
    // Read once here, so LabConfig::install() must have run before.
    s.smallSizes = LabConfig::current().snapshotSmall;
    s.wallpaper = [](const DeskScreen& screen) { return DeskPicture::laidOut(screen.frame); };
    return s;
}

// These names must match the ones next() passes to shoot(), or finished photographs are reported
// missing.
std::vector<std::string> LayerSnapshot::promisedFiles() {
    std::vector<std::string> files{"frames.json"};
    for (const Background b : kBackgrounds)
        for (const char* kind : {"-real", "-tile"}) files.push_back(std::string(toString(b)) + kind + ".png");
    return files;
}

LayerSnapshot* LayerSnapshot::running() { return runningTool<LayerSnapshot>().get(); }

void LayerSnapshot::run(const DeskScreen& screen, const std::string& folder) {
    run(screen, folder, Services::current());
}

void LayerSnapshot::run(const DeskScreen& screen, const std::string& folder, Services services) {
    // The slot owns the tool, because the steps that start() sets off capture this and go on after
    // run() returns.
    runningTool<LayerSnapshot>() = std::make_unique<LayerSnapshot>(screen, folder, std::move(services));
    runningTool<LayerSnapshot>()->start();
}

LayerSnapshot::LayerSnapshot(const DeskScreen& screen, const std::string& folder, Services services)
    : url_(folder),
      screen_(screen),
      picture_(makePicture()),
      backdrop_(std::make_unique<ScreenBackdrop>(screen.frame)),
      steps_(kBackgrounds.begin(), kBackgrounds.end()),
      services_(std::move(services)),
      queue_(std::make_unique<SerialQueue>("orvane.layer-snapshot")) {
    std::error_code ec;
    fs::create_directories(url_, ec);  // a failure shows up as missing files
    // Real panels and tiles are given this one buffer, so both draw from the same pixels.
    pictureBuffer_ = PixelBuffer::create(picture_.width(), picture_.height());
    if (pictureBuffer_) {
        QImage view = pictureBuffer_->view();
        QPainter p(&view);
        // Replaces what the buffer holds instead of blending with it.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, picture_);
    }
}

LayerSnapshot::~LayerSnapshot() { queue_->stop(SerialQueue::StopMode::drop); }

void LayerSnapshot::start() {
    const Plan planned = plan(screen_.frame, sizes(services_.smallSizes));
    for (std::size_t i = 0; i < planned.frames.size(); ++i) {
        // Titles count from 12, so the first pair is motion#12; a panel and its tile share the
        // title.
        const std::string title = "motion#" + std::to_string(i + 12);
        auto real = std::make_unique<FragmentWindow>();
        real->setTitle(title);
        real->setFrame(planned.frames[i], true);
        real->setImageContents(pictureBuffer_);
        reals_.push_back(std::move(real));
        // Without a desk there are no tiles; the "-tile" photographs are still taken and show the
        // background alone.
        auto tile = services_.desk ? services_.desk->makeEmulatedWindow() : nullptr;
        if (tile) {
            tile->setTitle(title);
            tile->setImageContents(pictureBuffer_);
            tiles_.push_back(tile);
        }
    }
    std::vector<Rect> frames;
    for (std::size_t i = 0; i < reals_.size(); ++i) {
        FragmentWindow& real = *reals_[i];
        real.showOnTop();
        // The frame is read back after showing, not taken from the plan, and the tile gets the
        // same one so that both photographs line up.
        const Rect f = real.frame();
        // The content shows the part of the picture that falls on it when the picture covers the
        // whole screen.
        const Rect p = imageRect(real.contentRect(f), screen_.frame);
        real.showImageRect(p);
        if (i < tiles_.size()) {
            tiles_[i]->setFrame(f, false);
            tiles_[i]->showImageRect(p);
        }
        // Hidden again, since next() shows each set when its turn comes.
        real.hideWindow();
        frames.push_back(f);
    }
    // Built from the frames the panels really have, which may differ from the planned region.
    region_ = regionOf(frames);
    if (auto text =
            serializeJson(framesJson(frames, region_, screen_.scale, EmulatedDesk::titleBarHeight()), 2)) {
        std::ofstream out(fs::path(url_) / "frames.json");
        out << *text;  // a failure leaves the file missing
    }
    next();
}

void LayerSnapshot::next() {
    // No backgrounds are left: clears the screen, then sets the status to 1 if a promised file is
    // missing, after naming each of them.
    if (steps_.empty()) {
        WindowStacking::hideWindow(backdrop_.get());
        for (const auto& t : tiles_)
            if (t->isVisible()) t->hideWindow();
        if (Log::enabled()) Log::print("layer snapshots in " + url_);
        int status = 0;
        for (const std::string& name : promisedFiles()) {
            std::error_code ec;
            if (fs::is_regular_file(fs::path(url_) / name, ec)) continue;
            std::fprintf(stderr, "layer snapshot: missing %s\n", (fs::path(url_) / name).c_str());
            status = 1;
        }
        std::fflush(stderr);
        if (services_.finish) services_.finish(status);
        return;
    }
    const Background b = steps_.front();
    // Removed before the photographs start, so the call from the last callback moves on to the
    // next background.
    steps_.erase(steps_.begin());
    show(b);
    for (const auto& r : reals_) r->showOnTop();
    const std::string name(toString(b));
    // The callbacks run in sequence on the main thread: the panels are hidden before the tiles
    // appear in the same place, and the tiles before the next background. The name is captured by
    // value because this function has returned by then.
    shoot(name + "-real", [this, name] {
        for (const auto& r : reals_) r->hideWindow();
        for (const auto& t : tiles_) t->showOnTop();
        shoot(name + "-tile", [this] {
            for (const auto& t : tiles_) t->hideWindow();
            next();
        });
    });
}

void LayerSnapshot::show(Background b) {
    auto* panel = static_cast<ScreenBackdrop*>(backdrop_.get());
    switch (b) {
        case Background::light:
            panel->set(QColor::fromRgbF(0.925f, 0.925f, 0.925f), {});
            break;
        case Background::gray:
            panel->set(QColor::fromRgbF(0.5f, 0.5f, 0.5f), {});
            break;
        case Background::blue:
            panel->set(QColor::fromRgbF(0.12f, 0.24f, 0.43f), {});
            break;
        case Background::wallpaper:
            // Without a wallpaper service the image is null and the fill colour is what remains.
            panel->set(services_.wallpaperFill,
                       services_.wallpaper ? services_.wallpaper(screen_) : QImage());
            break;
        case Background::picture:
            // The same picture that the windows show, so their content continues the background.
            panel->set(Qt::black, picture_);
            break;
    }
    // Done once, before the first showing. Calling winId() makes Qt create the native window that
    // the stacking code then works on.
    if (!backdropPrepared_) {
        panel->winId();
        WindowStacking::prepare(panel);
        backdropPrepared_ = true;
    }
    WindowStacking::showAtLevel(panel, WindowLevel{2});
}

// Waits, photographs the region on the worker and runs then on the main thread. next() starts
// another shot from then alone, so one is under way at a time.
void LayerSnapshot::shoot(const std::string& name, std::function<void()> then) {
    const QRect rect = captureRect(region_, services_.space);
    const std::string path = (fs::path(url_) / (name + ".png")).string();
    const double scale = screen_.scale;
    // The worker gets copies of the service, rectangle, scale and path, so it does not read the
    // tool's members.
    auto capture = services_.capture;
    SerialQueue* queue = queue_.get();
    // The delay gives the windows just shown or hidden time to reach the screen before the pixels
    // are read.
    MainQueue::postAfter(
        services_.delay, [queue, capture, rect, scale, path, then = std::move(then)]() mutable {
            queue->async([capture, rect, scale, path, then = std::move(then)]() mutable {
                if (capture) capture(rect, scale, path);  // a failed photograph leaves its file missing
                MainQueue::post(std::move(then));
            });
        });
}

}  // namespace orvane
