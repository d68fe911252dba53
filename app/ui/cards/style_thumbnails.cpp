/*
 * Draws miniature desktops on a 640 × 360 canvas and keeps the skinned ones in a map by key. A
 * request goes through picture(), which answers from the map or calls make(); make() paints the
 * era's scene, then two windows over it, then the front panel. A style without a skin takes
 * another path: today() paints it afresh from the desktop's last picture, which refreshDesktop()
 * fetches on a worker. The map and the desktop answer are shared statics without a lock, so worker
 * code touches neither: it gets its inputs by value and hands its result back.
 */
#include "app/ui/cards/style_thumbnails.h"

#include <QPainter>
#include <QPainterPath>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <utility>
#include <vector>

#include "app/desktop/artwork/skin_scene.h"
#include "app/desktop/skin_artist.h"
#include "app/desktop/wallpaper.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "core/base/numeric.h"
#include "platform/dispatch/background_pool.h"
#include "platform/layers/layer_tree.h"

namespace orvane {

namespace {

constexpr double kWidth = 640;
constexpr double kThumbnailHeight = 360;
// Beyond any tile a card shows; keeps a wrong size from asking for a huge bitmap.
constexpr int kMaxSide = 8192;

// Has no size limit: pictures stay until forget() empties the map.
std::map<std::string, QImage>& cache() {
    static std::map<std::string, QImage> pictures;
    return pictures;
}

// Asking the desktop for its picture starts a settings tool, which takes tens of milliseconds
// and seconds on a busy machine: it is asked on a worker, and one answer serves the pictures
// drawn within a second of it.
struct DesktopRead {
    std::optional<QImage> picture;
    // Set even when the answer held no picture, so a failed question also counts as fresh and
    // isn't repeated at once.
    std::optional<std::chrono::steady_clock::time_point> at;
    bool asking = false;
    int generation = 0;  // a forgotten question's answer is dropped
    // Callers waiting for the question that is out; one answer runs them all.
    std::vector<std::function<void()>> waiting;
};
DesktopRead& desktopRead() {
    static DesktopRead read;
    return read;
}
constexpr std::chrono::milliseconds kDesktopFresh{1000};

// Falls back to the first listed screen when none is marked as main; empty when there are no
// screens at all.
std::optional<ScreenInfo> pictureScreen() {
    Screens& screens = Screens::shared();
    if (auto main = screens.mainScreen()) return main;
    const auto all = screens.list();
    if (all.empty()) return std::nullopt;
    return all.front();
}

// One skinned window on the canvas (y up), drawn through a layer tree like the stage's windows:
// the window's picture as a grey plate, the stretched frame, the title bar and its buttons.
void window(QPainter& painter, const SkinArt& art, const Rect& frame, double tone) {
    // The picture's plate is what the frame leaves free: for a frame of 190 × 200 at (200, 120)
    // with b 4, t 18 and g 1, it starts at (204, 124) and is 182 wide and 200 - 23 - 4 = 173 high.
    const WindowSkin& skin = art.skin;
    const double b = skin.border, t = skin.titleBarHeight, g = skin.barGap;
    const ContentsFilter filter = skin.pixelated ? ContentsFilter::nearest : ContentsFilter::linear;

    const LayerRef root = Layer::make();
    root->setFrame(Rect(0, 0, kWidth, kThumbnailHeight));
    const LayerRef picture = Layer::make();
    picture->setFrame(
        Rect(frame.minX() + b, frame.minY() + b, frame.width() - 2 * b, frame.height() - (b + t + g) - b));
    picture->setBackgroundColor(grey(tone));
    const LayerRef chrome = Layer::make();
    chrome->setFrame(frame);
    chrome->setContents(art.frame);
    chrome->setContentsCenter(art.frameCenter);
    chrome->setContentsScale(art.scale);
    chrome->setMagnificationFilter(filter);
    // The classic frame is a raised slab the picture sits in; the later ones are glass around it.
    if (skin.style == WindowSkin::Style::classic) {
        root->addSublayer(chrome);
        root->addSublayer(picture);
    } else {
        root->addSublayer(picture);
        root->addSublayer(chrome);
    }
    // With y up, the bar's lower edge lies one border and one bar height below the frame's top:
    // 320 - 4 - 18 = 298 for a top of 320.
    const double barY = frame.maxY() - b - t;
    if (art.bar) {
        const LayerRef bar = Layer::make();
        bar->setFrame(Rect(frame.minX() + b, barY, frame.width() - 2 * b, t));
        bar->setContents(*art.bar);
        root->addSublayer(bar);
    }
    const double bw = art.buttonsSize.width, bh = art.buttonsSize.height;
    const LayerRef buttons = Layer::make();
    // Right-aligned, 2 units inside the border, and centred in the bar's height.
    buttons->setFrame(Rect(frame.maxX() - b - bw - 2, barY + (t - bh) * 0.5, bw, bh));
    buttons->setContents(art.buttons);
    buttons->setContentsScale(art.scale);
    buttons->setMagnificationFilter(filter);
    root->addSublayer(buttons);
    LayerRenderer::render(painter, *root, kThumbnailHeight);
}

// The wallpaper an era's scene shows when none is chosen.
WallpaperChoice defaultWallpaper(WindowSkin::Name skin) {
    switch (skin) {
        case WindowSkin::Name::mac:
            return WallpaperChoice::builtIn(BuiltInWallpaper::dawn);
        case WindowSkin::Name::ninetyEight:
            return WallpaperChoice::builtIn(BuiltInWallpaper::teal);
        case WindowSkin::Name::twoThousandOne:
            return WallpaperChoice::builtIn(BuiltInWallpaper::hill);
        case WindowSkin::Name::glass:
            return WallpaperChoice::builtIn(BuiltInWallpaper::water);
    }
    // Reached when the value matches none of the cases above.
    return WallpaperChoice::builtIn(BuiltInWallpaper::teal);
}

// A rectangle of the y-up canvas in the painter's y-down canvas space.
QRectF down(double x, double y, double w, double h) { return QRectF(x, kThumbnailHeight - y - h, w, h); }

}  // namespace

std::string StyleThumbnails::key(DeskStyle::ID style, const std::optional<WallpaperChoice>& wallpaper,
                                 QSizeF pixels) {
    std::string k(toString(style));
    k += "-";
    k += wallpaper ? wallpaper->word() : std::string("own");
    k += "-";
    k += std::to_string(saturatingCast<long long>(std::trunc(pixels.width())));
    return k;
}

// Returned by reference so that a caller can assign its own function, which refreshDesktop() then
// runs on a worker.
StyleThumbnails::DesktopPicture& StyleThumbnails::desktopPicture() {
    static DesktopPicture picture;
    return picture;
}

// False until a first answer is in. The steady clock keeps a change of the system time from
// stretching or cutting the second.
bool StyleThumbnails::desktopFresh() {
    const DesktopRead& read = desktopRead();
    return read.at && std::chrono::steady_clock::now() - *read.at <= kDesktopFresh;
}

void StyleThumbnails::refreshDesktop(std::function<void()> then) {
    DesktopRead& read = desktopRead();
    // Queued before the check for a running question, so a call made meanwhile is served by that
    // question's answer. An empty `then` only asks.
    if (then) read.waiting.push_back(std::move(then));
    if (read.asking) return;
    const auto screen = pictureScreen();
    if (!screen) return;
    read.asking = true;
    // A copy, so the worker doesn't read the static that the main thread may reassign.
    DesktopPicture ask = desktopPicture();
    if (!ask) {
        // The sources are gathered here, on the calling thread, when the lambda is made; only the
        // reading itself runs on the worker.
        ask = [sources = Wallpaper::Sources::forScreen(*screen)](const ScreenInfo& s) {
            return Wallpaper::image(s, sources);
        };
    }
    inBackground<std::optional<QImage>>(
        [ask = std::move(ask), screen = *screen]() -> std::optional<QImage> {
            // Keeps the proportions: 2560 × 1440 becomes 240 × 135. A null image is passed on as
            // no picture.
            std::optional<QImage> picture = ask(screen);
            // Reduced once, so a large picture costs each drawing little.
            if (picture && !picture->isNull()) return picture->scaledToWidth(240, Qt::SmoothTransformation);
            return std::nullopt;
        },
        [generation = read.generation](std::optional<QImage> picture) {
            DesktopRead& read = desktopRead();
            // Must come before any change to the state: after forget(), `asking` and `waiting` may
            // already belong to a newer question.
            if (generation != read.generation) return;
            read.picture = std::move(picture);
            read.at = std::chrono::steady_clock::now();
            read.asking = false;
            // The list is emptied and `asking` cleared before the callbacks run, so one that calls
            // refreshDesktop() again starts a new question and doesn't alter the list being
            // walked.
            const auto waiting = std::exchange(read.waiting, {});
            for (const auto& then : waiting) then();
        });
}

std::size_t StyleThumbnails::cached() { return cache().size(); }
// The generation outlives the reset. A question asked in generation 0 finds 1 when it answers and
// is dropped; the callbacks waiting for it are discarded without running.
void StyleThumbnails::forget() {
    cache().clear();
    DesktopRead& read = desktopRead();
    const int generation = read.generation + 1;
    read = DesktopRead();
    read.generation = generation;
}

QImage StyleThumbnails::image(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper,
                              QSizeF pixels) {
    return picture(style, wallpaper, pixels, nullptr);
}

QImage StyleThumbnails::image(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper,
                              QSizeF pixels, const std::optional<QImage>& backdrop) {
    // The pointer is set even when the optional is empty, which tells make() that the wallpaper
    // was already tried and must not be read again.
    return picture(style, wallpaper, pixels, &backdrop);
}

// Looks without drawing. Today's desk is not stored, so the answer for it is false.
bool StyleThumbnails::has(DeskStyle::ID style, const std::optional<WallpaperChoice>& wallpaper,
                          QSizeF pixels) {
    return cache().contains(key(style, wallpaper, pixels));
}

StyleThumbnails::Backdrop StyleThumbnails::backdropReader(const DeskStyle& style,
                                                          const std::optional<WallpaperChoice>& wallpaper) {
    const auto skin = style.windowSkin();
    const auto screen = pictureScreen();
    SkinScene::Pictures pictures = SkinScene::pictures();
    if (!skin || !screen || !pictures) return {};
    const WallpaperChoice shown = wallpaper ? *wallpaper : defaultWallpaper(skin->name);
    // Everything is captured by value and nothing here is looked up later, so the reader can
    // outlive this call and run on another thread.
    return [pictures = std::move(pictures), shown, scale = screen->scale] {
        return pictures(shown, QSizeF(kWidth, kThumbnailHeight), scale);
    };
}

QImage StyleThumbnails::picture(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper,
                                QSizeF pixels, const std::optional<QImage>* backdrop) {
    if (!style.windowSkin()) return make(style, wallpaper, pixels, backdrop);
    const std::string k = key(style.id, wallpaper, pixels);
    auto& pictures = cache();
    // A hit ignores `backdrop`; it matters only for the first drawing under a key.
    if (const auto found = pictures.find(k); found != pictures.end()) return found->second;
    QImage made = make(style, wallpaper, pixels, backdrop);
    // A null picture, for example while there is no screen, is not kept, so the next request tries
    // again. Copies of a QImage share their pixels, so storing and returning one is cheap.
    if (!made.isNull()) pictures.emplace(k, made);
    return made;
}

QImage StyleThumbnails::make(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper,
                             QSizeF pixels, const std::optional<QImage>* backdrop) {
    const auto screen = pictureScreen();
    if (!screen) return {};
    // Truncated like the width in the key. A side under 1 becomes 0 and is refused below.
    const int w = saturatingCast<int>(std::trunc(pixels.width()));
    const int h = saturatingCast<int>(std::trunc(pixels.height()));
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return {};
    QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) return {};
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // The canvas stands on the bitmap's bottom edge: a flatter bitmap loses the canvas's top,
    // a taller one keeps a clear band above it.
    const double s = w / kWidth;
    // A bitmap of 258 × 160 gives s = 0.403 and a canvas 145.1 pixels high, so the origin moves
    // down 14.9. At a height of 140 it moves up 5.1 and that much of the top is cut.
    painter.translate(0, h - kThumbnailHeight * s);
    painter.scale(s, s);

    const auto skin = style.windowSkin();
    if (!skin) {
        today(painter);
        painter.end();
        return bitmap;
    }

    // The scene stands on a screen of the canvas's size, so its back panel is the canvas.
    ScreenInfo canvas = *screen;
    canvas.frame = Rect(0, 0, kWidth, kThumbnailHeight);
    canvas.visibleFrame = canvas.frame;
    // Reading the wallpaper's file is most of the work: unless it was read before, it runs on
    // a worker while the windows are drawn here, and reaches the scene as its backdrop.
    std::future<std::optional<QImage>> read;
    if (!backdrop) {
        // An empty reader leaves `read` invalid, which is checked before get(). The async policy
        // forces a thread of its own; a deferred call would run only at get() and save no time.
        if (Backdrop reader = backdropReader(style, wallpaper))
            read = std::async(std::launch::async, std::move(reader));
    }

    // The windows belong above the scene but are drawn before it, so they get a transparent bitmap
    // of their own.
    QImage windows(w, h, QImage::Format_ARGB32_Premultiplied);
    windows.fill(Qt::transparent);
    {
        // The inner block ends this painter before `windows` is drawn into the bitmap.
        QPainter over(&windows);
        over.setRenderHint(QPainter::SmoothPixmapTransform);
        over.setRenderHint(QPainter::Antialiasing);
        over.setTransform(painter.transform());
        if (!SkinArt::maker()) installSkinArt();
        // Without art the windows are left out and the scene is still drawn.
        if (const auto art = SkinArt::make(*skin, canvas.scale)) {
            window(over, *art, Rect(200, 120, 190, 200), 0.34);
            // Overlaps the first window and is drawn later, so it lies in front.
            window(over, *art, Rect(340, 60, 230, 160), 0.26);
        }
    }

    SkinScene::Parts parts;
    // Three cases: a backdrop handed in is used as it is, even if empty; a started read is waited
    // for; otherwise there is none.
    const std::optional<QImage> backdropRead = backdrop       ? *backdrop
                                               : read.valid() ? read.get()
                                                              : std::nullopt;
    if (backdropRead && !backdropRead->isNull())
        parts.backdrop = SkinScene::Backdrop{SkinScene::topColor(*backdropRead), *backdropRead};
    SkinScene scene(*skin, canvas, Rect(0, 0, kWidth, kThumbnailHeight), wallpaper, parts);
    scene.updateClock();
    const SkinScene::Layers& layers = scene.layers();
    if (layers.root) LayerRenderer::render(painter, *layers.root, kThumbnailHeight);
    painter.save();
    // `windows` already holds device pixels placed with the canvas transform, so it is copied one
    // to one; keeping the transform would scale it twice.
    painter.resetTransform();
    painter.drawImage(0, 0, windows);
    painter.restore();

    // Painted last, so that it covers the windows. The shift puts it on the canvas's bottom edge:
    // a height of 30 starts at 330 in the painter's y-down space.
    if (layers.frontRoot && scene.panels().size() > 1) {
        const double bar = layers.frontRoot->frame().height();
        painter.save();
        painter.translate(0, kThumbnailHeight - bar);
        LayerRenderer::render(painter, *layers.frontRoot, bar);
        painter.restore();
    }
    painter.end();
    return bitmap;
}

void StyleThumbnails::today(QPainter& painter) {
    // The desktop's last picture fills the canvas.
    const std::optional<QImage>& picture = desktopRead().picture;
    if (picture && !picture->isNull()) {
        const QImage& small = *picture;
        // The larger ratio covers the canvas, and the overhang is split evenly. For 240 × 150 the
        // ratios are 2.67 and 2.4, so the picture becomes 640 × 400 and loses 20 units at top and
        // bottom.
        const double s = std::max(kWidth / small.width(), kThumbnailHeight / small.height());
        const QRectF target((kWidth - s * small.width()) * 0.5, (kThumbnailHeight - s * small.height()) * 0.5,
                            s * small.width(), s * small.height());
        painter.drawImage(target, small);
    } else {
        // A flat colour stands in until an answer brings a picture.
        painter.fillRect(QRectF(0, 0, kWidth, kThumbnailHeight), QColor::fromRgbF(0.25, 0.32, 0.45));
    }
    struct Plain {
        double x, y, w, h, level;
    };
    // Positions are y up and turned by down(): the first window's top edge lands at 360 - 110 -
    // 210 = 40, the second's at 145.
    for (const Plain& p : {Plain{200, 110, 190, 210, 0.34}, Plain{340, 55, 230, 160, 0.26}}) {
        const QRectF box = down(p.x, p.y, p.w, p.h);
        QPainterPath path;
        path.addRoundedRect(box, 11, 11);
        // Offset downwards, as the desktop's own windows cast theirs.
        paintShadow(painter, path, QColor::fromRgbF(0, 0, 0, 0.4), 8, QPointF(0, 5));
        painter.fillPath(path, grey(p.level));
        painter.save();
        // The clip gives the title strip the window's rounded upper corners. It has to be undone
        // before the next window, whose shadow and body would otherwise be cut to this one.
        painter.setClipPath(path);
        painter.fillRect(QRectF(box.left(), box.top(), box.width(), 22), grey(0.92));
        painter.restore();
        painter.setPen(Qt::NoPen);
        painter.setBrush(grey(0.6));
        // Circles 7 wide with gaps of 4; the offset of 7.5 centres them in the 22-unit strip.
        for (double dx : {10.0, 21.0, 32.0})
            painter.drawEllipse(QRectF(box.left() + dx, box.top() + 7.5, 7, 7));
    }
}

}  // namespace orvane
