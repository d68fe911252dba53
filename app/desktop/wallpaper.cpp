/*
 * Looks for the picture behind a screen's windows in a chain of sources, taking the first that
 * answers. Sources holds that chain as plain functions, read walks it, and image and layout each
 * run read and keep one half of its result, so calling both can do the work twice. Files from the
 * override and from GNOME pass through readFile, which picks a decoder. Failures come back as an
 * empty optional, without a reason.
 */
#include "app/desktop/wallpaper.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/desktop/heic_file.h"
#include "app/desktop/wallpaper_config.h"
#include "app/sources/video_file_source.h"
#include "platform/defaults/regular_file.h"
#include "platform/screens/root_pixmap.h"

namespace orvane {

namespace {

// Limit for one gsettings call. fromGnome makes up to three calls, so a slow tool can hold the
// caller for about six seconds.
constexpr int gsettingsMilliseconds = 2000;

// The length is passed along because a string_view need not end in a zero byte.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isMovie(const std::string& path) {
    // Only the name is looked at, not the content, and case does not matter: CLIP.MOV counts as a
    // movie.
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    return suffix == "mov" || suffix == "mp4" || suffix == "m4v";
}

// The first picture of a movie, or none when it does not come within the wait.
std::optional<QImage> firstFrame(const std::string& path, std::chrono::milliseconds wait) {
    // State shared between the waiting thread and the source's callbacks. Each callback holds its
    // own shared_ptr, so a late one still finds a live mutex after firstFrame has returned.
    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<QImage> frame;
        bool over = false;
    };
    auto shared = std::make_shared<Shared>();
    VideoFileSource source(path);
    source.begin(
        [shared](Frame frame) {
            std::lock_guard lock(shared->mutex);
            // Once a picture is stored, or the wait has ended, further frames are dropped. An
            // empty frame does not end the wait.
            if (shared->over || !frame) return;
            shared->frame = frame.pixelBuffer->view().convertToFormat(QImage::Format_RGB32);
            shared->over = true;
            shared->arrived.notify_all();
        },
        [shared](const Result<Unit, VideoFileSource::VideoError>& outcome) {
            // A good outcome brings no picture, so only a failure cuts the wait short.
            if (outcome) return;
            std::lock_guard lock(shared->mutex);
            shared->over = true;
            shared->arrived.notify_all();
        });
    std::unique_lock lock(shared->mutex);
    // The predicate covers a frame that came before the wait began, as well as spurious wakeups.
    shared->arrived.wait_for(lock, wait, [&] { return shared->over; });
    // Set under the lock after a timeout too, so a frame that comes later is ignored.
    shared->over = true;
    auto frame = std::move(shared->frame);
    // The lock is released before stop, so a callback waiting for the mutex can run to its end
    // meanwhile.
    lock.unlock();
    source.stop();
    return frame;
}

std::optional<std::string> runGsettings(std::string_view key) {
    // Looked up once per process, so a gsettings installed later is not noticed until a restart.
    static const QString program = QStandardPaths::findExecutable("gsettings");
    if (program.isEmpty()) return std::nullopt;
    QProcess process;
    process.start(program, {"get", "org.gnome.desktop.background", qText(key)});
    // False also comes back when the program could not be started, not just on a timeout.
    if (!process.waitForFinished(gsettingsMilliseconds)) {
        process.kill();
        process.waitForFinished(100);
        return std::nullopt;
    }
    // An unknown schema or key ends with an error status.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    // The trailing newline must go, or gsettingsString would not find the closing quote at the
    // end.
    return process.readAllStandardOutput().trimmed().toStdString();
}

std::optional<Wallpaper::Picture> fromGnome(const Wallpaper::Sources& sources) {
    if (!sources.gnomeSetting) return std::nullopt;
    const auto uriText = sources.gnomeSetting("picture-uri");
    if (!uriText) return std::nullopt;
    const auto uri = Wallpaper::gsettingsString(*uriText);
    if (!uri || uri->empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(*uri));
    const std::string path = url.isLocalFile() ? url.toLocalFile().toStdString() : *uri;
    if (path.empty() || path.front() != '/') return std::nullopt;

    Wallpaper::Layout layout;
    // If the key cannot be read, the default aspect fill stays; a word that was read but is not
    // known gives up on GNOME's picture.
    if (const auto options = sources.gnomeSetting("picture-options")) {
        const auto word = Wallpaper::gsettingsString(*options);
        const auto gravity = word ? Wallpaper::gnomeGravity(*word) : std::nullopt;
        // "none" shows no picture at all.
        if (!gravity) return std::nullopt;
        layout.gravity = *gravity;
    }
    if (const auto colourText = sources.gnomeSetting("primary-color")) {
        const auto name = Wallpaper::gsettingsString(*colourText);
        const QColor colour(name ? QString::fromStdString(*name) : QString());
        // A missing or unparsable colour leaves the fill black.
        if (colour.isValid()) layout.fill = colour;
    }
    auto image = Wallpaper::readFile(path);
    if (!image) return std::nullopt;
    return Wallpaper::Picture{std::move(*image), layout};
}

// The screen's area of the root window, which counts device pixels; Qt's layout, main thread.
QRect rootArea(const ScreenInfo& screen) {
    const Rect qt = Screens::shared().space().toQt(screen.frame);
    // A scale of zero or less would collapse the area or turn it over, so it counts as 1.
    const double s = screen.scale > 0 ? screen.scale : 1;
    // Rounded rather than cut off: at scale 1.5 an x of 853 is 1279.5 and becomes 1280.
    return QRect(static_cast<int>(std::lround(qt.minX() * s)), static_cast<int>(std::lround(qt.minY() * s)),
                 static_cast<int>(std::lround(qt.width() * s)),
                 static_cast<int>(std::lround(qt.height() * s)));
}

std::optional<QImage> rootPixmapOf(const ScreenInfo& screen) { return readRootPixmap(rootArea(screen)); }

}  // namespace

Wallpaper::Sources Wallpaper::Sources::system() {
    Sources sources;
    sources.override = WallpaperConfig::current().override;
    sources.gnomeSetting = runGsettings;
    sources.rootPixmap = rootPixmapOf;
    return sources;
}

// The area is worked out here and captured, so the function ignores the screen it is later given.
// Use the result for this one screen only.
Wallpaper::Sources Wallpaper::Sources::forScreen(const ScreenInfo& screen) {
    Sources sources = system();
    // The root window's picture is read on a connection of its own.
    sources.rootPixmap = [area = rootArea(screen)](const ScreenInfo&) { return readRootPixmap(area); };
    return sources;
}

std::optional<QImage> Wallpaper::readFile(const std::string& path, std::chrono::milliseconds movieWait) {
    if (path.empty()) return std::nullopt;
    // Qt's readers would wait on a FIFO's writer.
    if (notRegularFile(path)) return std::nullopt;
    if (isMovie(path)) return firstFrame(path, movieWait);
    QImageReader reader(QString::fromStdString(path));
    // Applies the orientation stored in the file, so a photo taken sideways comes out upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (!image.isNull()) return image;
    // Our own wallpaper copies, and HEIC pictures in general, are not Qt's to read.
    auto heic = HeicFile::read(path);
    if (!heic) return std::nullopt;
    return std::move(heic).value();
}

std::optional<Wallpaper::Picture> Wallpaper::read(const ScreenInfo& screen, const Sources& sources) {
    // An override ends the search even when its file cannot be read; the other sources are not
    // tried.
    if (sources.override) {
        auto image = readFile(*sources.override);
        if (!image) return std::nullopt;
        return Picture{std::move(*image), {Gravity::resize, Qt::black}};
    }
    if (auto picture = fromGnome(sources)) return picture;
    if (sources.rootPixmap) {
        // The pixmap is already laid out on the root window by whoever set it.
        if (auto image = sources.rootPixmap(screen))
            return Picture{std::move(*image), {Gravity::resize, Qt::black}};
    }
    return std::nullopt;
}

std::optional<QImage> Wallpaper::image(const ScreenInfo& screen, const Sources& sources) {
    auto picture = read(screen, sources);
    if (!picture) return std::nullopt;
    return std::move(picture->image);
}

Wallpaper::Layout Wallpaper::layout(const ScreenInfo& screen, const Sources& sources) {
    // An override's layout is fixed, so its file is not opened. Otherwise the whole search runs,
    // including a movie's wait.
    if (sources.override) return {Gravity::resize, Qt::black};
    const auto picture = read(screen, sources);
    return picture ? picture->layout : Layout{};
}

std::optional<Wallpaper::Gravity> Wallpaper::gnomeGravity(std::string_view option) {
    if (option == "zoom" || option == "spanned") return Gravity::resizeAspectFill;
    if (option == "scaled") return Gravity::resizeAspect;
    if (option == "stretched") return Gravity::resize;
    // Tiles are not laid out here; one tile in the middle is the nearest.
    if (option == "centered" || option == "wallpaper") return Gravity::center;
    return std::nullopt;
}

std::optional<std::string> Wallpaper::gsettingsString(std::string_view printed) {
    // gsettings prints a string with single quotes, or double quotes when it holds one.
    if (printed.size() < 2) return std::nullopt;
    const char quote = printed.front();
    if ((quote != '\'' && quote != '"') || printed.back() != quote) return std::nullopt;
    std::string out;
    const std::string_view inner = printed.substr(1, printed.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
        out += inner[i];
    }
    return out;
}

}  // namespace orvane
