/*
 * Lists the picture sets of the collage folder, adds and removes the user's own pictures, and
 * downloads sticker packs into it. The state lives on the library's thread; scans, copies,
 * keychain calls and downloads run on other threads with copies of what they need and hand results
 * back through post(). A download goes from download() to a queued row, then through pump() and
 * run() to ended(), which rescans the folder and pumps again. Setters emit their signal only when
 * the value really changed.
 */
#include "app/collage/collage_library.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

#include "app/collage/bot_sticker_client.h"
#include "app/collage/collage_images.h"
#include "app/collage/sticker_catalogue.h"
#include "app/collage/sticker_config.h"
#include "app/collage/sticker_http.h"
#include "app/collage/sticker_replies.h"
#include "app/model/collage_sources.h"
#include "core/base/text.h"
#include "platform/defaults/regular_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/handover.h"
#include "platform/keychain/keychain.h"

namespace orvane {

namespace fs = std::filesystem;

// Workers hold this by shared pointer instead of the library itself, so it outlives the library.
// The destructor clears `library` under the mutex, and from then on a late result is dropped.
struct CollageLibrary::Anchor {
    std::mutex mutex;
    CollageLibrary* library = nullptr;
};

// One pack being downloaded. The thread takes only its own copies of the name and the flag; the
// Run itself is touched on the library's thread alone, which waits for `thread` and then deletes
// it.
struct CollageLibrary::Run {
    std::string name;
    // Shared, because the download's lambda keeps its own reference to the flag.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    QThread* thread = nullptr;
};

namespace {

// Both the set's id and the name of its folder under the root.
constexpr std::string_view mineSet = "mine";
constexpr std::size_t maxPackFileBytes = 64 * 1024;

// Lower case and without the dot: "Cat.WEBM" gives "webm", a name with no extension gives an empty
// string. The cast to unsigned char is needed because tolower is undefined for negative values,
// which the bytes of a non-Latin name can be.
std::string lowerExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Goes by the extension alone; scan() counts these files as the animated part of a set.
bool isSticker(const fs::path& file) {
    const std::string ext = lowerExtension(file);
    return ext == "webm" || ext == "tgs";
}

// The result is a view into `text`, so the caller's string has to outlive it. Line breaks are left
// in place.
std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Decoding replaces each malformed sequence with U+FFFD, so encoding again gives other bytes and
// the comparison fails.
bool isUtf8(const std::string& bytes) {
    const QByteArray raw = QByteArray::fromStdString(bytes);
    return QString::fromUtf8(raw).toUtf8() == raw;
}

// Titles compare as code points of their composed forms, not by the user's locale.
std::string sortKey(const std::string& title) {
    // "й" may be stored as one code point or as "и" plus a breve; composing makes both sort alike.
    // UTF-8 bytes order the same way as code points, so a plain < on the strings is enough.
    return QString::fromStdString(title).normalized(QString::NormalizationForm_C).toStdString();
}

// The file's path below the root with "/" between levels; its name when it is not below it.
std::string relativePath(const fs::path& file, const fs::path& root) {
    // The prefix ends in exactly one "/", so for the root "/a/Collage/" the file
    // "/a/Collage/mine/x.png" gives "mine/x.png", while "/a/Collage2/x.png" does not count as
    // below it.
    const std::string full = file.lexically_normal().generic_string();
    std::string prefix = root.lexically_normal().generic_string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
    if (full.starts_with(prefix)) return full.substr(prefix.size());
    return file.filename().string();
}

// Flushed at once, since stdout is held in a buffer when it goes to a pipe and a reader would get
// the line late.
void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Queues `work` for the library's thread; it never runs inside this call. The mutex is held over
// both the check and the queueing, so the library cannot be destroyed between them. Work that
// needs the library looks at anchor->library again when it runs.
template <class F>
void CollageLibrary::post(const std::shared_ptr<Anchor>& anchor, F work) {
    std::lock_guard lock(anchor->mutex);
    if (anchor->library)
        QMetaObject::invokeMethod(anchor->library, handedOver(std::move(work)), Qt::QueuedConnection);
}

// The fields not set here keep their defaults. The two variables come from StickerConfig and take
// precedence over the saved address and the keychain.
CollageLibrary::Environment CollageLibrary::Environment::standard() {
    Environment e;
    e.root = CollageImages::defaultFolder();
    e.defaults = UserDefaults::standard();
    e.keychain = Keychain::system();
    e.stickersUrlVariable = StickerConfig::current().stickersUrl;
    e.tokenVariable = StickerConfig::current().telegramToken;
    return e;
}

// Members are built first, then the first keychain question and the first scan are started. Both
// answer later through the event loop, so the source list starts out empty.
CollageLibrary::CollageLibrary(Environment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      anchor_(std::make_shared<Anchor>()),
      workers_(new QThreadPool(this)),
      keychainWorker_(new QThreadPool(this)) {
    // Has to come before any job starts: a job that ended earlier would find no library in post()
    // and its result would be lost.
    anchor_->library = this;
    // One thread, so saving, removing and reading the token happen in the order they were asked
    // for.
    keychainWorker_->setMaxThreadCount(1);
    // A negative timeout keeps the idle thread alive, so keychain calls stay on the same thread.
    keychainWorker_->setExpiryTimeout(-1);
    service_ = serviceURL(env_);
    // A token from the environment makes the keychain question needless. The field is set directly
    // because nothing can be connected to the signal yet.
    if (env_.tokenVariable && !env_.tokenVariable->empty())
        hasToken_ = true;
    else
        askKeychain({});
    refresh();
}

// The anchor is cleared before the waiting starts, so jobs that end meanwhile post nothing to a
// library that is going away.
CollageLibrary::~CollageLibrary() {
    {
        // Released before stopDownloads(): a worker blocked in post() on this mutex could never
        // end, and the wait would hang.
        std::lock_guard lock(anchor_->mutex);
        anchor_->library = nullptr;
    }
    stopDownloads();
}

// Blocks until every download, scan, copy and keychain job has ended. A second call finds runs_
// empty and idle pools, so the quit handler and the destructor may both call it.
void CollageLibrary::stopDownloads() {
    // All flags go up before the first wait, so the downloads wind down together and not one after
    // another.
    for (auto& run : runs_) run->cancelled->store(true, std::memory_order_release);
    for (auto& run : runs_) {
        run->thread->wait();
        delete run->thread;
    }
    runs_.clear();
    workers_->waitForDone();
    keychainWorker_->waitForDone();
}

CollageLibrary& CollageLibrary::shared() {
    // Made once and never deleted, so its destructor does not run among the statics at exit. The
    // first caller's thread becomes the library's thread, the one that posted work runs on.
    static CollageLibrary* library = [] {
        auto* made = new CollageLibrary(Environment::standard());
        // Downloads stop before the application goes, so no transfer outlives it. A keychain that
        // does not answer is left unanswered: the quit never waits for it.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] {
                // Must come first, since stopDownloads() waits for the keychain worker too.
                if (made->env_.keychain) made->env_.keychain->stopAsking();
                made->stopDownloads();
            });
        return made;
    }();
    return *library;
}

// Rescan -------------------------------------------------------------------------------------

void CollageLibrary::refresh() {
    // Scans run side by side on the workers; only the newest one's list is taken, so a scan that
    // started before a change and ends after the one that saw it leaves nothing stale behind.
    const std::uint64_t number = ++scans_;
    // scan() is static and gets a copy of the root, so it needs no lock. The number is compared
    // back on the library's thread, where scans_ is also raised.
    workers_->start(handedOver([anchor = anchor_, root = env_.root, number] {
        auto found = scan(root);
        post(anchor, [anchor, number, found = std::move(found)]() mutable {
            CollageLibrary* library = anchor->library;
            if (library && number == library->scans_) library->setSources(std::move(found));
        });
    }));
}

// Groups the pictures by set in the order their paths come, then titles and sorts the sets. The
// user's own sets come before the packs, each part by title.
std::vector<CollageLibrary::Source> CollageLibrary::scan(const fs::path& root) {
    std::vector<Source> sets;
    std::map<std::string, std::size_t> index;
    for (const fs::path& file : CollageImages::files(root, {})) {
        const std::string id = CollageSources::source(relativePath(file, root));
        // The new set's index is sets.size() before the push; for an id already known try_emplace
        // changes nothing and `it` points at the earlier index.
        auto [it, added] = index.try_emplace(id, sets.size());
        if (added) sets.push_back(Source{id, {}, 0, 0});
        Source& set = sets[it->second];
        ++set.pictures;
        if (isSticker(file)) ++set.animated;
    }
    std::vector<std::string> keys;
    for (Source& set : sets) {
        set.title = title(root, set.id);
        keys.push_back(sortKey(set.title));
    }
    // Indices are sorted instead of the sets, so keys[i] keeps belonging to sets[i] and each title
    // is composed only once.
    std::vector<std::size_t> order(sets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::string packPrefix = std::string(CollageSources::packs) + "/";
    // Stable, so sets with the same title stay in path order and do not swap places from scan to
    // scan.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool packA = sets[a].id.starts_with(packPrefix), packB = sets[b].id.starts_with(packPrefix);
        if (packA != packB) return !packA;
        return keys[a] < keys[b];
    });
    std::vector<Source> sorted;
    sorted.reserve(sets.size());
    for (std::size_t i : order) sorted.push_back(std::move(sets[i]));
    return sorted;
}

// The fixed ids have fixed titles. Other sets take the title from their pack file and fall back to
// the folder name when that file cannot be read or decoded.
std::string CollageLibrary::title(const fs::path& root, const std::string& id) {
    if (id == CollageSources::loose) return "Картинки в самой папке";
    if (id == "memes") return "Мемы";
    if (id == mineSet) return "Мои картинки";
    const fs::path folder = root / id;
    const RegularFileRead read = readRegularFile(folder / PackFile::fileName, maxPackFileBytes);
    if (read.state == RegularFileRead::State::read) {
        if (auto pack = PackFile::decode(read.bytes)) return cutText(pack->title, shownTitleLength);
    }
    return cutText(folder.filename().string(), shownTitleLength);
}

// Own pictures -------------------------------------------------------------------------------

int CollageLibrary::copyPictures(const fs::path& root, const std::vector<fs::path>& files) {
    // Everything lands flat in one folder, even pictures from nested folders. Errors go to `ec`
    // and only skip the file concerned; the result counts the files really copied.
    const fs::path mine = root / mineSet;
    std::error_code ec;
    fs::create_directories(mine, ec);
    int copied = 0;
    for (const fs::path& given : files) {
        std::vector<fs::path> candidates;
        // symlink_status does not follow links, which is what lets a link be told from a folder
        // here.
        const auto status = fs::symlink_status(given, ec);
        if (fs::is_directory(status)) {
            candidates = CollageImages::files(given, {});
        } else if (fs::is_symlink(status)) {
            // A link to a folder is not walked; a link to a picture is copied as the picture.
            if (!fs::is_directory(fs::status(given, ec))) candidates.push_back(given);
        } else {
            candidates.push_back(given);
        }
        for (const fs::path& candidate : candidates) {
            // Unlike the check above, this one follows links, so a broken link or a device is
            // skipped.
            if (!fs::is_regular_file(fs::status(candidate, ec))) continue;
            if (!CollageImages::isPicture(fs::canonical(candidate, ec))) continue;
            const std::string stem = candidate.stem().string();
            const std::string ext = candidate.extension().string();
            fs::path target = mine / candidate.filename();
            // A taken name gets a number: with cat.png and cat-2.png there, the next is cat-3.png.
            // Asking without following links makes a broken link count as taken too.
            for (int k = 2; fs::exists(fs::symlink_status(target, ec)); ++k)
                target = mine / (stem + "-" + std::to_string(k) + ext);
            // Without an overwrite option the copy fails if the target appeared since the check,
            // so no existing picture is replaced.
            if (fs::copy_file(candidate, target, fs::copy_options::none, ec)) ++copied;
        }
    }
    return copied;
}

// Copies on a worker. `done` runs on the library's thread with the number copied, after the rescan
// is started but before its list arrives; it is not called if the library has gone.
void CollageLibrary::add(std::vector<fs::path> files, std::function<void(int)> done) {
    workers_->start(handedOver(
        [anchor = anchor_, root = env_.root, files = std::move(files), done = std::move(done)]() mutable {
            const int copied = copyPictures(root, files);
            post(anchor, [anchor, copied, done = std::move(done)] {
                CollageLibrary* library = anchor->library;
                if (!library) return;
                library->setMessage(copied == 0
                                        ? std::optional<std::string>("Среди них нет картинок или стикеров")
                                        : std::nullopt);
                library->refresh();
                if (done) done(copied);
            });
        }));
}

// Deletes the set's folder on the calling thread. Only the user's own set and the packs qualify;
// other ids return without a change.
void CollageLibrary::remove(const Source& source) {
    const std::string packPrefix = std::string(CollageSources::packs) + "/";
    if (source.id != mineSet && !source.id.starts_with(packPrefix)) return;
    // What follows the prefix must be a plain folder name: "..", for one, would lead out of the
    // packs folder and remove_all would take its parent.
    const std::string name = source.id == mineSet ? std::string() : source.id.substr(packPrefix.size());
    // A set id from a scan is one folder level; anything else is not ours to delete.
    if (source.id != mineSet &&
        (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos))
        return;
    std::error_code ec;
    // A failure goes to `ec`, and the rescan then lists whatever is still there.
    fs::remove_all(env_.root / source.id, ec);
    refresh();
}

// Server and token ---------------------------------------------------------------------------

std::optional<QUrl> CollageLibrary::serviceURL(const Environment& environment) {
    // A variable that is set wins even when empty: it hides the saved address and gives no
    // service.
    std::optional<std::string> raw = environment.stickersUrlVariable;
    if (!raw && environment.defaults) raw = environment.defaults->getString(serviceKey);
    if (!raw) return std::nullopt;
    const std::string_view text = trimSpacesAndTabs(*raw);
    // Strict parsing refuses a malformed address instead of repairing it.
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    // The scheme as typed: https, or http to this computer only.
    if (text.starts_with("https:")) return url;
    if (text.starts_with("http:") && isLoopbackHost(url.host())) return url;
    return std::nullopt;
}

// May wait on the keychain, so it is called only from the keychain worker and the download
// threads. Bytes that are not UTF-8 count as no token.
std::optional<std::string> CollageLibrary::token(const Environment& environment) {
    if (environment.tokenVariable && !environment.tokenVariable->empty()) return environment.tokenVariable;
    if (!environment.keychain) return std::nullopt;
    auto data = environment.keychain->read(keychainService, keychainAccount);
    if (!data || !isUtf8(*data)) return std::nullopt;
    return data;
}

// Saves the text first and reads it back through serviceURL(), so an address set by variable still
// wins and a refused one leaves no service.
void CollageLibrary::setService(std::string_view typed) {
    const std::string_view text = trimSpacesAndTabs(typed);
    if (env_.defaults) {
        if (text.empty())
            env_.defaults->remove(serviceKey);
        else
            env_.defaults->set(serviceKey, DefaultsValue(text));
    }
    assignService(serviceURL(env_));
    if (text.empty() || (service_ && service_->toString(QUrl::FullyEncoded).toStdString() == text))
        setMessage(std::nullopt);
    else
        setMessage("Адрес сервера должен начинаться с https://");
}

// Runs `change`, if there is one, and reads the token again in the same job, so hasToken_ reflects
// the change. A status other than 0 becomes a message.
void CollageLibrary::askKeychain(std::function<int(Keychain*)> change) {
    // Raised and lowered on the library's thread only. Above 0 it means the answer is still open,
    // which download() must not take for "no token".
    ++keychainPending_;
    keychainWorker_->start(handedOver([anchor = anchor_, env = env_, change = std::move(change)] {
        int status = 0;
        if (change) status = change(env.keychain.get());
        const bool has = token(env).has_value();
        post(anchor, [anchor, status, has, changed = static_cast<bool>(change)] {
            CollageLibrary* library = anchor->library;
            if (!library) return;
            --library->keychainPending_;
            library->setHasToken(has);
            if (changed && status != 0)
                library->setMessage("Связка ключей не сохранила токен (код " + std::to_string(status) + ")");
        });
    }));
}

// The typed text is copied because the job runs after this call has returned. The old entry goes
// first, so the new token replaces it; with no keychain the status is -1 and the user sees a
// message.
void CollageLibrary::saveToken(std::string_view typed) {
    askKeychain([text = std::string(trimWhitespace(typed))](Keychain* keychain) {
        if (!keychain) return -1;
        keychain->remove(keychainService, keychainAccount);
        return keychain->add(keychainService, keychainAccount, text);
    });
}

// Reports 0 whatever happens, so no message appears. A token given by variable stays in force, and
// hasToken_ then stays true.
void CollageLibrary::removeToken() {
    askKeychain([](Keychain* keychain) {
        if (keychain) keychain->remove(keychainService, keychainAccount);
        return 0;
    });
}

// Download queue -----------------------------------------------------------------------------

void CollageLibrary::download(std::string_view link) {
    setMessage(std::nullopt);
    const auto name = TelegramStickers::packName(link);
    if (!name) {
        setMessage("Это не ссылка на стикерпак: нужна вида t.me/addstickers/имя");
        return;
    }
    // While the keychain has not answered, the pack is queued: its run reads the token itself.
    if (!canDownload() && keychainPending_ == 0) {
        setMessage("Сначала вставьте токен бота от @BotFather");
        return;
    }
    // A pack still queued or running is not queued twice, so at most one run has a given name;
    // ended() relies on that to find it.
    const bool waiting = std::any_of(downloads_.begin(), downloads_.end(),
                                     [&](const Download& row) { return row.id == *name && !row.ended(); });
    if (waiting) return;
    // An ended row of the same pack is dropped and the new one goes to the end, which keeps ids
    // unique for update().
    std::vector<Download> rows;
    for (const Download& row : downloads_)
        if (row.id != *name) rows.push_back(row);
    rows.push_back(Download{*name, *name, 0, 0, Download::State::queued, {}});
    setDownloads(std::move(rows));
    pump();
}

// Rows not yet ended stay, because pump() and the running downloads find them by name.
void CollageLibrary::clearFinished() {
    std::vector<Download> rows;
    for (const Download& row : downloads_)
        if (!row.ended()) rows.push_back(row);
    setDownloads(std::move(rows));
}

// Starts queued packs, oldest first, until parallelPacks are downloading. Each round counts
// afresh: with a limit of 2 and three queued packs, two start and the third waits for an ended()
// to call this again.
void CollageLibrary::pump() {
    while (true) {
        const auto running = std::count_if(downloads_.begin(), downloads_.end(), [](const Download& row) {
            return row.state == Download::State::downloading;
        });
        if (running >= parallelPacks) return;
        const auto next = std::find_if(downloads_.begin(), downloads_.end(), [](const Download& row) {
            return row.state == Download::State::queued;
        });
        if (next == downloads_.end()) return;
        // A copy, because update() replaces downloads_ and leaves `next` dangling.
        const std::string name = next->id;
        update(name, [](Download& row) { row.state = Download::State::downloading; });
        run(name);
    }
}

// Starts the pack's thread and returns. The thread reads no member of the library: it works on
// captured copies and reports through post().
void CollageLibrary::run(const std::string& name) {
    announce("telegram: " + name + " started");
    auto run = std::make_unique<Run>();
    run->name = name;
    const fs::path packs = env_.root / CollageSources::packs;
    // The client is chosen on the run's own thread: asking the keychain may wait on the desktop.
    run->thread = QThread::create(
        [anchor = anchor_, name, packs, service = service_, env = env_, cancelled = run->cancelled] {
            const auto bot = token(env);
            // An address from the variable beats the bot token, while a saved address is used only
            // when there is no token. With both a saved address and a token, the bot is asked.
            const bool viaService = service && (env.stickersUrlVariable.has_value() || !bot);
            std::optional<std::string> failure;
            if (!viaService && !bot) {
                failure = "Нет ни сервера стикеров, ни токена бота";
            } else {
                StickerHttp http(env.http, cancelled);
                // The callbacks run on the download's thread, so they only post row changes.
                PackProgress progress;
                progress.described = [anchor, name](const std::string& whole, int total) {
                    post(anchor, [anchor, name, title = cutText(whole, shownTitleLength), total] {
                        if (!anchor->library) return;
                        anchor->library->update(name, [&](Download& row) {
                            row.title = title;
                            row.total = total;
                        });
                    });
                };
                progress.handled = [anchor, name](int done) {
                    post(anchor, [anchor, name, done] {
                        if (anchor->library)
                            anchor->library->update(name, [&](Download& row) { row.done = done; });
                    });
                };
                const auto result =
                    viaService ? StickerCatalogue::download(http, name, *service, packs, progress)
                               : BotStickerClient::download(http, name, *bot, env.botBase, packs, progress);
                if (!result) failure = cutText(describe(result.error()), shownFailureLength);
            }
            // Posted on failure as well, since ended() is what frees the thread and lets the next
            // pack start.
            post(anchor, [anchor, name, failure] {
                if (anchor->library) anchor->library->ended(name, failure);
            });
        });
    // Set before start(), when Qt takes the object name for the system thread.
    run->thread->setObjectName(QStringLiteral("orvane.stickers"));
    run->thread->start();
    runs_.push_back(std::move(run));
}

// Runs on the library's thread as the last step of a download, whether it worked or not.
void CollageLibrary::ended(const std::string& name, std::optional<std::string> failure) {
    // The run may be gone already: stopDownloads() clears runs_ while this call can still be
    // waiting in the event queue.
    const auto found =
        std::find_if(runs_.begin(), runs_.end(), [&](const auto& r) { return r->name == name; });
    if (found != runs_.end()) {
        (*found)->thread->wait();
        // Only after the wait, since destroying a QThread that is still running aborts the
        // program.
        delete (*found)->thread;
        runs_.erase(found);
    }
    update(name, [&](Download& row) {
        row.state = failure ? Download::State::failed : Download::State::finished;
        row.failure = failure.value_or(std::string());
    });
    refresh();
    announce("telegram: " + name + " done");
    // After the row has left the downloading state, or pump() would still count it and the freed
    // place would stay empty.
    pump();
}

// State --------------------------------------------------------------------------------------

void CollageLibrary::update(const std::string& name, const std::function<void(Download&)>& change) {
    const auto found =
        std::find_if(downloads_.begin(), downloads_.end(), [&](const Download& r) { return r.id == name; });
    // A late report for a row that is no longer listed is ignored.
    if (found == downloads_.end()) return;
    // The change is made on a copy, so that setDownloads() can compare old and new and stay silent
    // when nothing differs.
    std::vector<Download> rows = downloads_;
    change(rows[static_cast<std::size_t>(found - downloads_.begin())]);
    setDownloads(std::move(rows));
}

void CollageLibrary::announce(const std::string& line) {
    if (env_.announce)
        env_.announce(line);
    else
        printLine(line);
}

// As in the other setters, the value is stored before the signal, so a slot that reads it back
// sees the new one.
void CollageLibrary::setDownloads(std::vector<Download> rows) {
    if (rows == downloads_) return;
    downloads_ = std::move(rows);
    emit downloadsChanged();
}

void CollageLibrary::setMessage(std::optional<std::string> message) {
    if (message == message_) return;
    message_ = std::move(message);
    emit messageChanged();
}

void CollageLibrary::setHasToken(bool value) {
    if (value == hasToken_) return;
    hasToken_ = value;
    emit hasTokenChanged();
}

void CollageLibrary::assignService(std::optional<QUrl> value) {
    if (value == service_) return;
    service_ = std::move(value);
    emit serviceChanged();
}

// Rescans are frequent and often find the same sets; the comparison spares the listeners a rebuild
// then.
void CollageLibrary::setSources(std::vector<Source> value) {
    if (value == sources_) return;
    sources_ = std::move(value);
    emit sourcesChanged();
}

}  // namespace orvane
