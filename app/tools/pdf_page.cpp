// Draws the first page of a PDF for the desktop icons, in a process of its own, so that a hostile
// document (nesting without end, a page that takes minutes, pictures past memory) costs this
// process and never the program:
//
//     orvane_pdf_page FILE SIDE MEMORY_MIB CPU_SECONDS
//
// Before the document is opened the process limits its own address space and processor time and
// makes no core file. The page, on white paper and as large as fits SIDE × SIDE, goes to standard
// output as a PNG; any failure ends the process with a non-zero status.
#include <poppler-qt6.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

namespace {

std::optional<long long> number(const char* text, long long low, long long high) {
    long long value = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc() || at != end || value < low || value > high) return std::nullopt;
    return value;
}

bool limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit now{};
    if (::getrlimit(resource, &now) != 0) return false;
    // A limit may only be lowered: one already below ours stays.
    if (now.rlim_max != RLIM_INFINITY) hard = std::min(hard, now.rlim_max);
    const rlimit wanted{std::min(soft, hard), hard};
    return ::setrlimit(resource, &wanted) == 0;
}

bool writeAll(const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const auto side = number(argv[2], 1, 4096);
    const auto memoryMiB = number(argv[3], 64, 1 << 20);
    const auto cpuSeconds = number(argv[4], 1, 3600);
    if (!side || !memoryMiB || !cpuSeconds) return 2;
    // The program may be gone before the page is: this process goes with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlim_t bytes = static_cast<rlim_t>(*memoryMiB) << 20;
    const rlim_t seconds = static_cast<rlim_t>(*cpuSeconds);
    // Past the soft processor limit comes SIGXCPU, a second later SIGKILL.
    if (!limit(RLIMIT_CORE, 0, 0) || !limit(RLIMIT_AS, bytes, bytes) ||
        !limit(RLIMIT_CPU, seconds, seconds + 1))
        return 3;
    std::signal(SIGXCPU, SIG_DFL);

    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(QFile::decodeName(argv[1]));
    if (!document || document->isLocked() || document->numPages() < 1) return 1;
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page) return 1;
    const QSizeF points = page->pageSizeF();
    const double longest = std::max(points.width(), points.height());
    if (!(longest > 0)) return 1;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const double dpi = 72.0 * static_cast<double>(*side) / longest;
    const QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull()) return 1;

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return 1;
    return writeAll(png) ? 0 : 1;
}
