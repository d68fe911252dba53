#include "app/desktop/pdf_first_page.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QProcess>
#include <QStringList>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

struct Helpers {
    std::mutex lock;
    std::optional<PdfFirstPage::Drawer> chosen;
    // Documents the helper gave no page for, by path, modification time and size; never emptied.
    std::set<std::string> failed;
};
Helpers& helpers() {
    static Helpers* instance = new Helpers;
    return *instance;
}

std::optional<PdfFirstPage::Drawer> drawer() {
    {
        Helpers& s = helpers();
        std::lock_guard guard(s.lock);
        if (s.chosen) return s.chosen;
    }
    static const std::optional<fs::path> own = []() -> std::optional<fs::path> {
        if (!QCoreApplication::instance()) return std::nullopt;
        const auto found = PdfFirstPage::helperFor(QCoreApplication::applicationDirPath().toStdString());
        if (!found && Log::enabled())
            Log::print(std::string("desktop icons: ") + PdfFirstPage::helperName +
                       " is missing; documents are skipped");
        return found;
    }();
    if (!own) return std::nullopt;
    return PdfFirstPage::Drawer{*own, {}};
}

std::optional<std::string> keyOf(const fs::path& file) {
    std::error_code error;
    const auto modified = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    const auto bytes = fs::file_size(file, error);
    if (error) return std::nullopt;
    return file.string() + "|" + std::to_string(modified.time_since_epoch().count()) + "|" +
           std::to_string(bytes);
}

// Every helper may take its whole memory limit: only a few run at once, the rest wait their turn.
std::counting_semaphore<PdfFirstPage::maxHelpers>& helperSlots() {
    static auto* instance = new std::counting_semaphore<PdfFirstPage::maxHelpers>(
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, PdfFirstPage::maxHelpers));
    return *instance;
}

// The largest page the helper may answer with; anything larger is no answer.
int largestPage(int side) { return 2 * side + 2; }

int millisecondsLeft(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 3'600'000));
}

enum class Run { notStarted, failed, done };

// Runs the helper on `file` and gathers its standard output, at most `maxBytes`; the helper is
// killed when it answers with more or is still running at the deadline.
Run runHelper(const PdfFirstPage::Drawer& drawer, const fs::path& file, int side, qint64 maxBytes,
              QByteArray& out) {
    struct Slot {
        Slot() { helperSlots().acquire(); }
        ~Slot() { helperSlots().release(); }
    } slot;
    QProcess process;
    process.setProgram(QString::fromStdString(drawer.helper.string()));
    // An argument list, never a shell line: the file's name is passed as it is.
    process.setArguments({QString::fromStdString(file.string()), QString::number(side),
                          QString::number(drawer.limits.memoryMiB),
                          QString::number(drawer.limits.cpuSeconds)});
    // Below the stage's priority: on a busy machine a few helpers would otherwise take every
    // core from it. Set between fork and exec, so the document is never opened any higher.
    process.setChildProcessModifier([] {
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0) ::setpriority(PRIO_PROCESS, 0, std::min(own + PdfFirstPage::niceness, 19));
    });
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(
        std::chrono::milliseconds(static_cast<qint64>(std::max(0.0, drawer.limits.wallSeconds) * 1000)));
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(millisecondsLeft(deadline))) {
        process.kill();
        process.waitForFinished(millisecondsLeft(QDeadlineTimer(5000)));
        return Run::notStarted;
    }
    const auto stop = [&] {
        process.kill();
        process.waitForFinished(millisecondsLeft(QDeadlineTimer(5000)));
        return Run::failed;
    };
    for (;;) {
        out += process.readAllStandardOutput();
        if (out.size() > maxBytes) return stop();
        if (process.state() == QProcess::NotRunning) break;
        if (deadline.hasExpired()) return stop();
        // False once the helper has ended or closed its output; it then gets the time that is left.
        if (!process.waitForReadyRead(millisecondsLeft(deadline)) &&
            process.state() != QProcess::NotRunning && !process.waitForFinished(millisecondsLeft(deadline)))
            return stop();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? Run::done : Run::failed;
}

// The helper's answer as a picture: a PNG of at least one pixel and at most `largestPage`.
std::optional<QImage> pageOf(const QByteArray& png, int side) {
    // Anything else would only make the PNG reader complain on standard error.
    if (!png.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"))) return std::nullopt;
    QBuffer buffer;
    buffer.setData(png);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || std::max(size.width(), size.height()) > largestPage(side))
        return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull() || image.size() != size) return std::nullopt;
    return image;
}

}  // namespace

std::optional<QImage> PdfFirstPage::draw(const fs::path& file, int side) {
    side = std::max(1, side);
    const auto chosen = drawer();
    if (!chosen) return std::nullopt;
    const auto key = keyOf(file);
    if (!key) return std::nullopt;
    {
        Helpers& s = helpers();
        std::lock_guard guard(s.lock);
        if (s.failed.contains(*key)) return std::nullopt;
    }
    // A PNG is never much larger than its raw pixels.
    const qint64 largest = largestPage(side);
    const qint64 maxBytes = 64 * 1024 + largest * (largest * 4 + 1) * 2;
    QByteArray out;
    const Run run = runHelper(*chosen, file, side, maxBytes, out);
    if (run == Run::notStarted) return std::nullopt;
    std::optional<QImage> page;
    if (run == Run::done) page = pageOf(out, side);
    if (!page) {
        Helpers& s = helpers();
        std::lock_guard guard(s.lock);
        s.failed.insert(*key);
    }
    return page;
}

std::optional<fs::path> PdfFirstPage::helperFor(const fs::path& programFolder) {
    return shippedFile(programFolder, helperName);
}

void PdfFirstPage::drawWith(std::optional<Drawer> drawer) {
    Helpers& s = helpers();
    std::lock_guard guard(s.lock);
    s.chosen = std::move(drawer);
}

}  // namespace orvane
