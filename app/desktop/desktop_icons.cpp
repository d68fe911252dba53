#include "app/desktop/desktop_icons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/desktop/heic_file.h"
#include "app/desktop/icon_theme_file.h"
#include "app/desktop/pdf_first_page.h"
#include "app/desktop/wallpaper_config.h"
#include "platform/defaults/regular_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderKey = "desktopIconsFolder";
constexpr const char* kRawKey = "desktopIconsRaw";
// Decoding above this many bytes of pixels is refused (Qt's own default limit).
constexpr int kAllocationLimitMB = 256;
constexpr qint64 kMaxPixels = qint64(kAllocationLimitMB) * 1024 * 1024 / 4;

// Every bitmap made in this process, keyed by path, time, size and side; never emptied.
struct Cache {
    std::mutex lock;
    std::map<std::string, QImage> images;
};
Cache& cache() {
    static Cache* instance = new Cache;
    return *instance;
}

// What a command-line run set for itself; consulted before the stored values.
struct RunValues {
    std::mutex lock;
    std::optional<std::optional<std::string>> folder;
    std::optional<bool> raw;
};
RunValues& run() {
    static RunValues* values = new RunValues;
    return *values;
}

void skip(const fs::path& entry, const std::string& reason, bool quiet = false) {
    if (!quiet && Log::enabled()) Log::print("desktop icons: skipped " + entry.filename().string() + reason);
}

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

// Opaque pictures stay without an alpha channel: the grid outlines those.
QImage premultiplied(const QImage& image) {
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return image.format() == format ? image : image.convertToFormat(format);
}

// Pictures are decoded at the icon's size where the format allows it, so a large picture
// never costs its full size in memory.
// A document's first page on white paper, as large as fits `side` × `side`; none when the
// document cannot be opened (damaged, locked), its page gives no picture, or drawing it passes
// the helper process's limits.
std::optional<QImage> firstPage(const fs::path& file, int side) {
    const std::optional<QImage> image = PdfFirstPage::draw(file, side);
    if (!image) return std::nullopt;
    if (std::max(image->width(), image->height()) > side) return DesktopIcons::scaled(*image, side);
    return premultiplied(*image);
}

std::optional<QImage> thumbnail(const fs::path& file, int side, std::string* refused = nullptr) {
    QImageReader reader(qpath(file));
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    if (!reader.canRead()) return std::nullopt;
    const QSize size = reader.size();
    // A small file may claim a huge picture. Only JPEG and WebP decode at a smaller size; any
    // other format is decoded whole first, so past the limit it is refused.
    const qint64 pixels = qint64(std::max(0, size.width())) * qint64(std::max(0, size.height()));
    const bool scalesWhileReading = reader.format() == "jpeg" || reader.format() == "webp";
    if (pixels > kMaxPixels && !scalesWhileReading) {
        if (refused)
            *refused = ": " + std::to_string(size.width()) + " × " + std::to_string(size.height()) +
                       " pixels, too large";
        return std::nullopt;
    }
    if (size.isValid() && std::max(size.width(), size.height()) > side) {
        QSize target = size.scaled(side, side, Qt::KeepAspectRatio);
        target = target.expandedTo(QSize(1, 1));
        reader.setScaledSize(target);
    }
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Handlers that cannot scale while reading leave the size to us.
    if (std::max(image.width(), image.height()) > side) return DesktopIcons::scaled(image, side);
    return premultiplied(image);
}

// A regular file within the size limit, or nothing: a FIFO or device must never be opened.
bool readableFile(const fs::path& file) {
    if (notRegularFile(file)) return false;
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return !error && bytes <= DesktopIcons::maxBytes;
}

struct ApplicationEntry {
    QString name;
    QString icon;
};

// The "Desktop Entry" group's name in the user's language and its Icon; the entry's Exec is
// never looked at.
ApplicationEntry readApplication(const fs::path& file) {
    ApplicationEntry entry;
    QFile f(qpath(file));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return entry;
    const std::vector<QString> nameKeys = DesktopIcons::nameKeys(WallpaperConfig::current().messagesLocale);
    std::size_t nameRank = nameKeys.size();
    bool inGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // The first line of each key counts.
        const auto rank = static_cast<std::size_t>(std::find(nameKeys.begin(), nameKeys.end(), key) - nameKeys.begin());
        if (rank < nameRank && !value.isEmpty()) {
            entry.name = value;
            nameRank = rank;
        }
        if (key == "Icon" && entry.icon.isEmpty()) entry.icon = value;
    }
    return entry;
}

// Qt's icon theme settings have no lock, and the main thread uses them: they are read there,
// while the icon files they lead to are checked and decoded where the load runs, as any file
// named directly (a theme folder may hold a FIFO or a vast picture as well as any other).
std::atomic<bool> themeLookupsAbandoned{false};

// The theme settings, read on the main thread: at once there, else handed to it while the caller
// waits (never from the main thread's own workers, see `load`); none without a GUI or at a quit.
std::optional<IconThemeFile::Themes> themesFromMain() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    if (MainQueue::isMainThread()) return IconThemeFile::current();
    struct Answer {
        std::mutex lock;
        std::condition_variable ready;
        bool over = false;
        std::optional<IconThemeFile::Themes> themes;
    };
    // Says the answer is over when the work is dropped too, run or not (a queue that ends).
    struct Over {
        std::shared_ptr<Answer> answer;
        ~Over() {
            std::lock_guard guard(answer->lock);
            answer->over = true;
            answer->ready.notify_all();
        }
    };
    const auto answer = std::make_shared<Answer>();
    // Held by the work alone: its end, whichever way, is the answer's.
    const bool posted = MainQueue::post([over = std::shared_ptr<Over>(new Over{answer})] {
        auto themes = IconThemeFile::current();
        std::lock_guard guard(over->answer->lock);
        over->answer->themes = std::move(themes);
    });
    if (!posted) return std::nullopt;
    std::unique_lock guard(answer->lock);
    // A quit waits for the workers while the main thread runs nothing more: it lets them go.
    while (!answer->ready.wait_for(guard, std::chrono::milliseconds(100), [&] { return answer->over; }))
        if (themeLookupsAbandoned) return std::nullopt;
    return answer->themes;
}

// The bitmap of a theme's icon, or of the theme's generic program icon when it has none of
// that name; the file found gets the checks of a file named directly.
std::optional<QImage> themeIcon(IconThemeFile::Finder& finder, const QString& name, int side) {
    auto file = finder.find(name);
    if (!file) file = finder.find(QStringLiteral("application-x-executable"));
    if (!file || !readableFile(*file)) return std::nullopt;
    return thumbnail(*file, side);
}

// An application whose icon is a theme's: the name, for the lookup after the parallel reading.
struct ThemeWanted {
    fs::path entry;
    std::string key;
    QString name;
    QString icon;
};

// A bitmap made for an entry, checked and kept in the cache; none, with its skip line, when
// there is none or it is empty.
std::optional<DesktopIcons::Icon> made(const fs::path& entry, const std::string& key, const QString& name,
                                       const std::optional<QImage>& image, const std::string& refused = {}) {
    if (!image || image->isNull()) {
        skip(entry, refused.empty() ? ": not a picture after all" : refused);
        return std::nullopt;
    }
    if (DesktopIcons::isEmpty(*image)) {
        skip(entry, ": empty");
        return std::nullopt;
    }
    {
        Cache& c = cache();
        std::lock_guard guard(c.lock);
        c.images[key] = *image;
    }
    return DesktopIcons::Icon{name, *image};
}

// An entry that may give an icon, as far as its kind, link and size tell without opening it.
struct Candidate {
    fs::path target;
    bool linked = false;
    std::string ext;
    std::uintmax_t bytes = 0;
};

// The entry's candidate; none, with its skip line unless `quiet`, when it cannot give an icon.
std::optional<Candidate> candidate(const fs::path& entry, const fs::path& folder, bool quiet) {
    Candidate c;
    c.target = entry;
    std::error_code error;
    const auto own = fs::symlink_status(entry, error);
    if (!error && fs::is_symlink(own)) {
        c.linked = true;
        c.target = fs::canonical(entry, error);
        if (error) {
            skip(entry, ": the alias leads nowhere", quiet);
            return std::nullopt;
        }
        if (!inside(c.target, folder)) {
            skip(entry, ": the link leads out of the folder", quiet);
            return std::nullopt;
        }
    }
    const auto status = fs::status(c.target, error);
    if (error) {
        skip(entry, ": unreadable", quiet);
        return std::nullopt;
    }
    c.ext = lowerExtension(c.target);
    if (!fs::is_regular_file(status) || (c.ext != "desktop" && !DesktopIcons::pictures().contains(c.ext))) {
        skip(entry, ": not a picture or an app", quiet);
        return std::nullopt;
    }
    c.bytes = fs::file_size(c.target, error);
    if (error) c.bytes = 0;
    if (c.bytes > DesktopIcons::maxBytes) {
        skip(entry, ": " + std::to_string(c.bytes >> 20) + " MB, over 30", quiet);
        return std::nullopt;
    }
    return c;
}

// The folder's visible entries in the file manager's order; none, with the log line unless
// `quiet`, when it cannot be listed.
std::optional<std::vector<fs::path>> listed(const fs::path& folder, bool quiet) {
    std::error_code error;
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.') entries.push_back(it->path());
    }
    if (error) {
        if (!quiet && Log::enabled()) Log::print("desktop icons: cannot read " + folder.string());
        return std::nullopt;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return DesktopIcons::before(qpath(a.filename()), qpath(b.filename()));
    });
    return entries;
}

// Links may lead only into the folder as it really is.
fs::path realFolder(const fs::path& folder) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(folder, error);
    return error ? folder : real;
}

// The icon of one entry; for an application with a theme's icon none yet, with `wanted` filled.
std::optional<DesktopIcons::Icon> iconAt(const fs::path& entry, const fs::path& folder, int side,
                                         std::optional<ThemeWanted>& wanted) {
    const auto found = candidate(entry, folder, false);
    if (!found) return std::nullopt;
    const fs::path& target = found->target;
    const bool linked = found->linked;
    const std::string& ext = found->ext;
    const bool application = ext == "desktop";
    const std::uintmax_t bytes = found->bytes;
    const QDateTime modified = QFileInfo(qpath(target)).lastModified();
    const std::string key = target.string() + "|" +
                            std::to_string(modified.isValid() ? modified.toSecsSinceEpoch() : 0) + "|" +
                            std::to_string(bytes) + "|" + std::to_string(side);

    std::optional<ApplicationEntry> app;
    if (application) app = readApplication(target);
    QString name = DesktopIcons::label(entry);
    if (app && !linked && !app->name.isEmpty()) name = app->name;

    {
        Cache& c = cache();
        std::lock_guard guard(c.lock);
        if (const auto it = c.images.find(key); it != c.images.end())
            return DesktopIcons::Icon{name, it->second};
    }

    std::optional<QImage> image;
    std::string refused;
    // A theme's icon has a plain name: one with "/" would lead out of the theme's folders.
    if (app && !app->icon.startsWith('/') && !IconThemeFile::isPlainName(app->icon) && !app->icon.isEmpty()) {
        skip(entry, ": the icon name is no theme's");
        return std::nullopt;
    }
    if (app && !app->icon.startsWith('/')) {
        wanted = ThemeWanted{entry, key, name, app->icon};
        return std::nullopt;
    }
    if (app) {
        const fs::path file = app->icon.toStdString();
        if (readableFile(file)) image = thumbnail(file, side);
    } else if (ext == "ico" || ext == "icns") {
        image = DesktopIcons::bestOfSet(target, side);
    } else if (ext == "pdf") {
        image = firstPage(target, side);
    } else if (ext == "heic" || ext == "heif") {
        // HEIF pictures decode at full size before they are scaled; the reader bounds that.
        if (auto read = HeicFile::read(target, side))
            image = premultiplied(*read);
        else
            refused = ": " + read.error();
    } else {
        image = thumbnail(target, side, &refused);
    }
    return made(entry, key, name, image, refused);
}

// Case-insensitive, with runs of digits compared by value.
int naturalCompare(const QString& a, const QString& b) {
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == u'0') ++si;
            while (sj + 1 < ej && b[sj] == u'0') ++sj;
            const QStringView na = QStringView(a).mid(si, ei - si), nb = QStringView(b).mid(sj, ej - sj);
            if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
            if (const int c = na.compare(nb); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

const std::set<std::string>& DesktopIcons::pictures() {
    static const std::set<std::string> set{"png",  "jpg",  "jpeg", "heic", "heif", "gif", "tif",
                                           "tiff", "webp", "bmp",  "pdf",  "icns", "ico"};
    return set;
}

std::optional<fs::path> DesktopIcons::folder() {
    {
        RunValues& r = run();
        std::lock_guard guard(r.lock);
        if (r.folder) return *r.folder ? std::optional<fs::path>(**r.folder) : std::nullopt;
    }
    if (const auto path = UserDefaults::standard()->getString(kFolderKey)) return fs::path(*path);
    return std::nullopt;
}

void DesktopIcons::setFolder(const std::optional<fs::path>& folder) {
    if (!persists) {
        RunValues& r = run();
        std::lock_guard guard(r.lock);
        r.folder = folder ? std::optional<std::string>(folder->string()) : std::nullopt;
        return;
    }
    if (folder)
        UserDefaults::standard()->set(kFolderKey, folder->string());
    else
        UserDefaults::standard()->remove(kFolderKey);
}

bool DesktopIcons::raw() {
    {
        RunValues& r = run();
        std::lock_guard guard(r.lock);
        if (r.raw) return *r.raw;
    }
    return UserDefaults::standard()->getBool(kRawKey).value_or(false);
}

void DesktopIcons::setRaw(bool raw) {
    if (!persists) {
        RunValues& r = run();
        std::lock_guard guard(r.lock);
        r.raw = raw;
        return;
    }
    UserDefaults::standard()->set(kRawKey, raw);
}

bool DesktopIcons::before(const QString& a, const QString& b) {
    const QString baseA = QFileInfo(a).completeBaseName(), baseB = QFileInfo(b).completeBaseName();
    if (const int c = naturalCompare(baseA, baseB); c != 0) return c < 0;
    return naturalCompare(a, b) < 0;
}

int DesktopIcons::count(const fs::path& folder) {
    const auto entries = listed(folder, true);
    if (!entries) return 0;
    const fs::path real = realFolder(folder);
    return static_cast<int>(std::count_if(entries->begin(), entries->end(), [&](const fs::path& entry) {
        return candidate(entry, real, true).has_value();
    }));
}

std::vector<DesktopIcons::Icon> DesktopIcons::load(const fs::path& folder, int side) {
    side = std::max(1, side);
    const auto listing = listed(folder, false);
    if (!listing) return {};
    const std::vector<fs::path>& entries = *listing;
    const fs::path real = realFolder(folder);

    struct Slots {
        std::mutex lock;
        std::vector<std::optional<Icon>> items;
        std::vector<std::optional<ThemeWanted>> wanted;
    } entrySlots;
    entrySlots.items.resize(entries.size());
    entrySlots.wanted.resize(entries.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            std::optional<ThemeWanted> wanted;
            auto icon = iconAt(entries[i], real, side, wanted);
            std::lock_guard guard(entrySlots.lock);
            entrySlots.items[i] = std::move(icon);
            entrySlots.wanted[i] = std::move(wanted);
        }
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count = std::min(entries.size(), cores);
    {
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < count; ++t) workers.emplace_back(work);
        work();
    }
    // The theme's icons, after one hand-over for the theme settings, on the calling thread: the
    // workers above are gone, so a main thread that called is never waited for by its own.
    std::vector<std::size_t> themed;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entrySlots.wanted[i]) themed.push_back(i);
    if (!themed.empty()) {
        const auto themes = themesFromMain();
        std::optional<IconThemeFile::Finder> finder;
        if (themes) finder.emplace(*themes, side);
        for (std::size_t k = 0; k < themed.size(); ++k) {
            const ThemeWanted& w = *entrySlots.wanted[themed[k]];
            entrySlots.items[themed[k]] =
                made(w.entry, w.key, w.name, finder ? themeIcon(*finder, w.icon, side) : std::nullopt);
        }
    }
    std::vector<Icon> icons;
    for (auto& slot : entrySlots.items)
        if (slot) icons.push_back(std::move(*slot));
    return icons;
}

void DesktopIcons::abandonThemeLookups() { themeLookupsAbandoned = true; }

std::optional<std::vector<DesktopIcons::Icon>> DesktopIcons::forScene(int side) {
    const auto chosen = folder();
    if (!chosen) return std::nullopt;
    std::error_code error;
    if (!fs::is_directory(*chosen, error)) {
        if (Log::enabled()) Log::print("desktop icons: no folder at " + chosen->string() + "; our own set");
        return std::nullopt;
    }
    auto icons = load(*chosen, side);
    if (icons.empty()) {
        if (Log::enabled())
            Log::print("desktop icons: nothing to show in " + chosen->filename().string() + "; our own set");
        return std::nullopt;
    }
    return icons;
}

void DesktopIcons::apply(const std::optional<std::string>& folderArgument, bool rawArgument) {
    if (!folderArgument) {
        if (rawArgument) {
            persists = false;
            setRaw(true);
        }
        return;
    }
    // The command line speaks for this run; the stored choices stay.
    persists = false;
    if (*folderArgument == "none") {
        setFolder(std::nullopt);
        if (Log::enabled()) Log::print("desktop icons: our own set");
        return;
    }
    std::string path = *folderArgument;
    if (!path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/'))
        path = QDir::homePath().toStdString() + path.substr(1);
    setFolder(fs::path(path));
    setRaw(rawArgument);
    if (Log::enabled())
        Log::print("desktop icons: " + *folderArgument + (rawArgument ? " (as they are)" : ""));
}

std::vector<QString> DesktopIcons::nameKeys(std::string_view locale) {
    // language[_COUNTRY][.ENCODING][@MODIFIER]
    QString text = QString::fromUtf8(locale.data(), static_cast<qsizetype>(locale.size()));
    QString modifier;
    if (const qsizetype at = text.indexOf('@'); at >= 0) {
        modifier = text.mid(at);
        text.truncate(at);
    }
    if (const qsizetype dot = text.indexOf('.'); dot >= 0) text.truncate(dot);
    const QString language = text.section('_', 0, 0);
    std::vector<QString> keys;
    const auto add = [&keys](const QString& tag) {
        const QString key = "Name[" + tag + "]";
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    };
    if (!language.isEmpty() && text != "C" && text != "POSIX") {
        if (text != language && !modifier.isEmpty()) add(text + modifier);
        if (text != language) add(text);
        if (!modifier.isEmpty()) add(language + modifier);
        add(language);
    }
    keys.push_back("Name");
    return keys;
}

QString DesktopIcons::label(const fs::path& file) {
    const QString base = QFileInfo(qpath(file.filename())).completeBaseName();
    static const QRegularExpression leadingNumber(QStringLiteral("^\\d{1,3}[ ._-]+"));
    QString stripped = base;
    stripped.remove(leadingNumber);
    return stripped.isEmpty() ? base : stripped;
}

QImage DesktopIcons::scaled(const QImage& image, int side) {
    if (image.isNull()) return image;
    const double factor = static_cast<double>(side) / std::max(image.width(), image.height());
    const int w = std::max(1, static_cast<int>(image.width() * factor));
    const int h = std::max(1, static_cast<int>(image.height() * factor));
    QImage out(w, h, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull()) return image;
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(0, 0, w, h), image);
    return out;
}

int DesktopIcons::pick(const std::vector<int>& widths, int side) {
    int chosen = 0;
    for (int i = 1; i < static_cast<int>(widths.size()); ++i) {
        const int w = widths[static_cast<std::size_t>(i)], best = widths[static_cast<std::size_t>(chosen)];
        if (w >= side ? (best < side || w < best) : (best < side && w > best)) chosen = i;
    }
    return chosen;
}

std::optional<QImage> DesktopIcons::bestOfSet(const fs::path& file, int side) {
    QImageReader reader(qpath(file));
    reader.setAllocationLimit(kAllocationLimitMB);
    if (!reader.canRead()) return std::nullopt;
    const int count = std::max(1, reader.imageCount());
    std::vector<int> widths;
    std::vector<QImage> read;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QSize size = reader.size();
        if (!size.isValid()) {
            // The handler cannot tell without decoding.
            read.resize(static_cast<std::size_t>(i) + 1);
            read.back() = reader.read();
            size = read.back().size();
        }
        widths.push_back(std::max(0, size.width()));
    }
    if (widths.empty()) return std::nullopt;
    const int chosen = pick(widths, side);
    QImage image;
    if (static_cast<std::size_t>(chosen) < read.size() && !read[static_cast<std::size_t>(chosen)].isNull()) {
        image = read[static_cast<std::size_t>(chosen)];
    } else {
        QImageReader again(qpath(file));
        again.setAllocationLimit(kAllocationLimitMB);
        if (chosen > 0 && !again.jumpToImage(chosen)) return std::nullopt;
        image = again.read();
    }
    if (image.isNull()) return std::nullopt;
    if (std::max(image.width(), image.height()) > side) return scaled(image, side);
    return premultiplied(image);
}

bool DesktopIcons::isEmpty(const QImage& image) {
    const int w = std::min(image.width(), 64), h = std::min(image.height(), 64);
    if (w <= 0 || h <= 0) return false;
    QImage probe(w, h, QImage::Format_ARGB32_Premultiplied);
    if (probe.isNull()) return false;
    probe.fill(Qt::transparent);
    {
        QPainter p(&probe);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(0, 0, w, h), image);
    }
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) >= 128) return false;
    }
    return true;
}

QImage DesktopIcons::posterized(const QImage& image, SkinScene::PixelCanvas& canvas, const QRectF& fit,
                                bool sharp) {
    QImage bitmap(canvas.w, canvas.h, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) return canvas.image();
    bitmap.fill(Qt::transparent);
    {
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::SmoothPixmapTransform, !sharp);
        p.drawImage(QRectF(fit.toAlignedRect()), image);
    }
    static constexpr int dither[2][2] = {{0, 2}, {3, 1}};
    const auto& palette = SkinScene::allVga;
    for (int row = 0; row < canvas.h; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(bitmap.constScanLine(row));
        const int cellRow = canvas.h - 1 - row;
        for (int x = 0; x < canvas.w; ++x) {
            const double a = qAlpha(line[x]) / 255.0;
            if (a < 0.5) continue;
            const double offset = ((dither[cellRow % 2][x % 2] + 0.5) * 0.25 - 0.5) * 0.33;
            const double r = qRed(line[x]) / 255.0 / a + offset;
            const double g = qGreen(line[x]) / 255.0 / a + offset;
            const double b = qBlue(line[x]) / 255.0 / a + offset;
            std::size_t best = 0;
            double bestDistance = 0;
            for (std::size_t i = 0; i < palette.size(); ++i) {
                const auto rgb = static_cast<std::uint32_t>(palette[i]);
                const double dr = r - ((rgb >> 16) & 0xFF) / 255.0;
                const double dg = g - ((rgb >> 8) & 0xFF) / 255.0;
                const double db = b - (rgb & 0xFF) / 255.0;
                const double d = 0.3 * dr * dr + 0.59 * dg * dg + 0.11 * db * db;
                if (i == 0 || d < bestDistance) {
                    best = i;
                    bestDistance = d;
                }
            }
            canvas.set(x, cellRow, palette[best], 0);
        }
    }
    return canvas.image();
}

void DesktopIcons::arrow(QPainter& painter, const QRectF& box, SkinScene::Pen::Era era) {
    if (era == SkinScene::Pen::Era::pixel98) {
        SkinScene::PixelCanvas canvas(static_cast<int>(box.width()), static_cast<int>(box.height()));
        const SkinScene::Pen pen{&painter, QRectF(0, 0, canvas.w, canvas.h), era, &canvas};
        pen.shortcutArrow();
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(box, canvas.image());
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The artwork measures y upward; the flip maps the box onto itself.
    painter.translate(0, box.top() + box.bottom());
    painter.scale(1, -1);
    const SkinScene::Pen pen{&painter, box, era, nullptr};
    pen.shortcutArrow();
    painter.restore();
}

}  // namespace orvane
