/*
 * Writes frames to disk as pictures, in two forms. Detection dumps are JPEGs with the found
 * rectangles and a line of counts drawn on top; they are all queued on one worker. Effect dumps
 * are plain PNGs of the original and each rendered effect, and their queue takes one dump at a
 * time, refusing others until it is written. Both forms create the folder and write through the
 * same helpers.
 */
#include "app/sources/frame_dump.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "app/sources/frame_snapshot.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace {

// Painting points are pixels, as in a 72-dpi bitmap.
constexpr int kDotsPerMeterAt72Dpi = 2835;

// The switch has no default, so a compiler can warn when a new kind is left out; a value outside
// the list falls through to white.
QColor kindColor(WindowLifecycle::Kind kind) {
    using Kind = WindowLifecycle::Kind;
    switch (kind) {
        case Kind::motion:
            return QColor::fromRgbF(1, 1, 1, 0.45f);
        case Kind::face:
            return QColor::fromRgbF(1, 1, 1);
        case Kind::eye:
            return QColor::fromRgbF(0.2f, 0.8f, 1);
        case Kind::brow:
            return QColor::fromRgbF(0.3f, 0.4f, 1);
        case Kind::mouth:
            return QColor::fromRgbF(1, 0.25f, 0.3f);
        case Kind::nose:
            return QColor::fromRgbF(1, 0.6f, 0.1f);
        case Kind::ear:
            return QColor::fromRgbF(1, 0.9f, 0.1f);
        case Kind::hand:
            return QColor::fromRgbF(0.2f, 1, 0.35f);
        case Kind::body:
            return QColor::fromRgbF(1, 0.3f, 1);
        case Kind::arm:
            return QColor::fromRgbF(0.1f, 0.9f, 0.8f);
        case Kind::leg:
            return QColor::fromRgbF(1, 0.55f, 0.75f);
        case Kind::foot:
            return QColor::fromRgbF(0.6f, 0.3f, 0.1f);
        case Kind::torso:
            return QColor::fromRgbF(0.7f, 0.7f, 1);
    }
    return QColor::fromRgbF(1, 1, 1);
}

// Scales unit rectangles to pixels: with a width of 1920, a `minX` of 0.25 is drawn at 480. Boxes
// are outlined without a fill, so the picture inside stays visible.
void strokeAll(QPainter& painter, const std::vector<Rect>& rects, const QColor& color, double lineWidth,
               double width, double height) {
    QPen pen(color);
    pen.setWidthF(lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const Rect& r : rects)
        painter.drawRect(QRectF(width * r.minX(), height * r.minY(), width * r.width(), height * r.height()));
}

// An existing folder is fine. A failure to create it is not reported here; it shows when a picture
// in it cannot be opened for writing.
std::filesystem::path makeFolder(std::string_view folder) {
    std::filesystem::path path = expandDumpFolder(folder, Paths::shared().home);
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return path;
}

// Written beside the target and renamed over it, so a reader never meets half a picture.
bool writeImage(const QImage& image, const std::filesystem::path& file, const char* format, int quality) {
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&out, format);
    // A negative quality keeps the writer's default, which the PNG dumps use.
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) {
        // Discards the temporary file, so a picture already at the target stays as it was.
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}  // namespace

std::filesystem::path expandDumpFolder(std::string_view folder, const std::filesystem::path& home) {
    if (folder == "~") return home;
    // Both characters are cut, because a right-hand path that starts with a slash would replace
    // `home` instead of extending it. "~/a/b" under "/h" becomes "/h/a/b", while "~other/x" is
    // left as it stands.
    if (folder.starts_with("~/")) return home / std::filesystem::path(folder.substr(2));
    return std::filesystem::path(folder);
}

SerialQueue& DetectionDump::queue() {
    // Never destroyed, and closed by the quit with the other workers: a job draws its label with
    // the application's fonts, which must not go while it runs.
    static SerialQueue* const annotate = new SerialQueue("orvane.annotate", SerialQueue::AtQuit::close);
    return *annotate;
}

std::string DetectionDump::fileName(std::int64_t index) {
    char name[48];
    // Pads to five digits so that names sort by index up to 99999: 7 gives "frame-00007.jpg", and
    // 123456 simply gets longer. The buffer holds any 64-bit index.
    std::snprintf(name, sizeof name, "frame-%05lld.jpg", static_cast<long long>(index));
    return name;
}

std::string DetectionDump::label(const MotionPipeline::Result& motion, std::int64_t index) {
    std::string text = "#";
    text.append(std::to_string(index)).append(" faces:").append(std::to_string(motion.faces.size()));
    // Walks the fixed list of parts instead of the map, so labels keep one order and a part that
    // was not found shows as 0.
    for (WindowLifecycle::Kind kind : WindowLifecycle::parts) {
        const auto found = motion.parts.find(kind);
        const std::size_t count = found == motion.parts.end() ? 0 : found->second.size();
        text.append(" ").append(toString(kind)).append(":").append(std::to_string(count));
    }
    return text;
}

QImage DetectionDump::annotate(const Frame& frame, const MotionPipeline::Result& motion, std::int64_t index) {
    QImage image = Snapshot::crop(frame, Rect(0, 0, 1, 1));
    if (image.isNull()) return {};
    // Set before painting starts, so that a font size in points comes out as the same number of
    // pixels.
    image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    const double width = image.width();
    const double height = image.height();
    // Line widths and text follow the picture's height, so 720 rows read like 1080.
    const double s = height / 1080.0;

    QPainter painter(&image);
    if (!painter.isActive()) return {};
    painter.setRenderHint(QPainter::Antialiasing);
    // Later strokes cover earlier ones: motion boxes lie at the bottom, then faces, then parts.
    strokeAll(painter, motion.boxes, kindColor(WindowLifecycle::Kind::motion), 1.5 * s, width, height);
    strokeAll(painter, motion.faces, kindColor(WindowLifecycle::Kind::face), 3 * s, width, height);
    for (const auto& [kind, rects] : motion.parts)
        strokeAll(painter, rects, kindColor(kind), 3 * s, width, height);

    // Painted after the boxes, so they cannot run through the label.
    painter.fillRect(QRectF(0, 0, width, 40 * s), QColor::fromRgbF(0, 0, 0, 0.6f));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPointSizeF(22 * s);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 0));
    // The point is the start of the text's baseline, 30 units down in a strip 40 units high.
    painter.drawText(QPointF(12 * s, 30 * s), QString::fromStdString(label(motion, index)));
    // Painting ends before the image is returned, so no active painter is left on it when its
    // value is handed over.
    painter.end();
    return image;
}

void DetectionDump::write(Frame frame, MotionPipeline::Result motion, std::int64_t index,
                          std::string folder) {
    // Copying the pixels, drawing and encoding all happen on the worker. Until its job has run, a
    // queued frame keeps its pixel buffer in use.
    queue().async([frame = std::move(frame), motion = std::move(motion), index, folder = std::move(folder)] {
        const QImage image = annotate(frame, motion, index);
        if (image.isNull()) return;
        const std::filesystem::path path = makeFolder(folder);
        writeImage(image, path / fileName(index), "jpeg", 80);
    });
}

FrameDump::Outcome FrameDump::write(const Frame& frame, const std::map<EffectKind, Frame>& effects,
                                    std::string_view folder) {
    const std::filesystem::path path = makeFolder(folder);
    // Holds pointers into the arguments, which stay valid because everything is written before the
    // call returns.
    std::vector<std::pair<std::string, const Frame*>> pictures;
    pictures.emplace_back("original", &frame);
    for (const auto& [kind, rendered] : effects)
        pictures.emplace_back(std::string(toString(kind)), &rendered);

    Outcome outcome;
    for (const auto& [name, picture] : pictures) {
        const QImage image = Snapshot::crop(*picture, Rect(0, 0, 1, 1));
        // A frame without a picture counts neither as written nor as failed.
        if (image.isNull()) continue;
        // Names depend only on the effect, so a new dump into the same folder replaces the
        // previous one.
        const std::filesystem::path file = path / (name + ".png");
        if (writeImage(image, file, "png", -1))
            ++outcome.written;
        else
            outcome.failed.push_back(file);
    }
    if (Log::enabled())
        Log::print("dumped " + std::to_string(outcome.written) + " frames to " + path.string());
    return outcome;
}

// Returns false when the dump was not accepted; `done` is then not called.
bool FrameDump::writeLater(Frame frame, std::map<EffectKind, Frame> effects, std::string folder,
                           std::function<void(Outcome)> done) {
    return FrameDumpQueue::shared().offer(std::move(frame), std::move(effects), std::move(folder),
                                          std::move(done));
}

FrameDumpQueue::FrameDumpQueue(Writer writer, std::string label)
    : writer_(std::move(writer)), queue_(std::move(label), SerialQueue::AtQuit::close) {}

FrameDumpQueue& FrameDumpQueue::shared() {
    // Never destroyed: the quit closes its thread with the other workers, and a dump still being
    // written then must not meet a destroyed queue.
    static FrameDumpQueue* const dump = new FrameDumpQueue;
    return *dump;
}

bool FrameDumpQueue::offer(Frame frame, std::map<EffectKind, Frame> effects, std::string folder,
                           std::function<void(FrameDump::Outcome)> done) {
    bool idle = false;
    // The exchange tests and claims in one step, so of several threads offering at once only one
    // gets through. Refusals go into a running total and into a count for the dump in progress.
    if (!busy_.compare_exchange_strong(idle, true)) {
        skipped_.fetch_add(1);
        skippedWhileBusy_.fetch_add(1);
        return false;
    }
    // The job uses `this`, so the queue object must live until the job has finished.
    const bool queued = queue_.async([this, frame = std::move(frame), effects = std::move(effects),
                                      folder = std::move(folder), done = std::move(done)]() mutable {
        FrameDump::Outcome outcome = writer_(frame, effects, folder);
        // The pictures go before the next frame may come in.
        frame = Frame();
        effects.clear();
        busy_.store(false);
        // Taken and zeroed even when logging is off, so refusals during one dump are not reported
        // with the next. Three frames refused during a write are logged as 3, and counting starts
        // again from 0.
        if (const std::int64_t skipped = skippedWhileBusy_.exchange(0); skipped > 0 && Log::enabled())
            Log::print("dump: skipped " + std::to_string(skipped) + " frames while writing " + folder);
        // Called after `busy_` is cleared, so `done` may itself offer the next frame.
        if (done) done(std::move(outcome));
    });
    // A closed queue (the quit has begun) writes nothing more.
    if (!queued) busy_.store(false);
    return queued;
}

}  // namespace orvane
