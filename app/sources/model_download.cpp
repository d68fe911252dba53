/*
 * Turns a catalogue entry into an installed file or folder in two separate steps. Staging
 * validates the entry, then takes its files one at a time through a single temporary name: each is
 * received, measured, hashed where a digest is given, and renamed into a staging item beside the
 * final place. Committing then swaps that item with whatever is installed, so it has to follow a
 * staging that succeeded. The steps share no object; they meet through names derived from the
 * folder and the entry's installed name. Failures travel as one variant, which keeps a
 * cancellation apart from errors that carry a text.
 */
#include "app/sources/model_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "app/sources/redirect_rule.h"
#include "platform/log/log.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

using InstallFailure = ModelDownload::Failure;
using DownloadError = ModelLibrary::DownloadError;

// A file of 66764249 bytes takes about 16 reads of this size (4194304 bytes each), and memory use
// stays at one chunk however long the file is.
constexpr std::size_t digestChunk = 4 * 1024 * 1024;
// How often a running transfer looks at the cancel flag.
constexpr int cancelPollMs = 50;
constexpr int maxRedirects = 10;

// These helpers return the whole Failure variant rather than a bare PlatformError, so the result
// can go straight into fail.
InstallFailure platform(std::string description) {
    return ModelDownload::PlatformError{std::move(description)};
}
InstallFailure platform(const std::error_code& ec) { return platform(ec.message()); }
InstallFailure errnoFailure(int error) { return platform(std::error_code(error, std::generic_category())); }

// Lowercase matters because digests are compared as strings with the output of toHex, which is
// lowercase; an uppercase digest would never match.
bool isLowerHexDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool isLiteralLoopback(const QString& host) {
    // QUrl keeps IPv6 hosts without their brackets.
    return isLoopbackAddress(host);
}

// The name a file is reported by when it fails its checks.
std::string fileName(const ModelLibrary::Entry& entry, const ModelLibrary::File& file) {
    // A single-file entry leaves the path empty, so the installed name is reported instead.
    return file.path.empty() ? entry.installedName : file.path;
}

// Fetches one file into `temp`, checking status, size and digest. `temp` holds exactly the
// file's bytes when this succeeds.
Result<Unit, InstallFailure> fetch(Http& network, const ModelLibrary::Entry& entry,
                                   const ModelLibrary::File& file, const fs::path& temp,
                                   const std::function<void(double)>& progress,
                                   const std::atomic<bool>& cancelled,
                                   const ModelDownload::Options& options) {
    std::error_code ec;
    // NewOnly makes the open below fail when the name is taken, so a leftover has to go first. The
    // error code is not tested because that open then reports the problem.
    fs::remove(temp, ec);
    QFile out(QString::fromStdString(temp.string()));
    // A new file only: whatever sits at this name (a symbolic link included) is never written through.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(platform(out.errorString().toStdString()));

    // Parsed in the same strict mode as in validate, so the address requested is the one that
    // passed the check there.
    const QUrl url(QString::fromStdString(file.url), QUrl::StrictMode);
    const std::unique_ptr<HttpReply> reply = network.get({
        .url = url,
        .maxRedirects = maxRedirects,
        .transferTimeout = options.transferTimeout,
        // The bytes on the wire are the file's bytes, so Content-Length is its size.
        .headers = {{"Accept-Encoding", "identity"}},
        .maxBodyBytes = file.bytes,
    });

    // An aborted reply ends with a general error, so the reason for stopping is kept here and
    // consulted before the reply's own error.
    enum class Stop { none, cancelled, wrongSize, writeFailed, redirectRefused };
    Stop stop = Stop::none;
    int refusedStatus = 0;
    std::uint64_t written = 0;
    auto halt = [&](Stop why) {
        // The first reason wins: a later callback may call this again while the abort is under way
        // and must not change what is reported.
        if (stop == Stop::none) stop = why;
        reply->abort();
    };
    auto status = [&] { return reply->status(); };

    QEventLoop loop;
    reply->finished = [&] { loop.quit(); };
    std::vector<QString> handoffHosts;
    for (const std::string& host : file.redirectHosts) handoffHosts.push_back(QString::fromStdString(host));
    RedirectRule::guard(
        *reply, url,
        [&] {
            // Keeps the status as it stands at the refusal, or 0 when there is none; it ends up in
            // the server error returned below.
            refusedStatus = status().value_or(0);
            if (stop == Stop::none) stop = Stop::redirectRefused;
        },
        [&](const QUrl& to) { return ModelDownload::isAllowedUrl(to, options.allowLoopbackHttp); },
        handoffHosts);
    reply->metaDataChanged = [&] {
        // Redirects and error pages have headers too, and their lengths say nothing about the
        // file. An absent status also compares unequal to 200.
        if (status() != 200) return;
        // A length that is not the file's is refused before its bytes are fetched.
        const auto length = reply->contentLength();
        // A missing length is let through; the count in readyRead and the final comparison still
        // hold the body to its size.
        if (length && *length != file.bytes) halt(Stop::wrongSize);
    };
    reply->readyRead = [&] {
        // Read before the test, so data that arrives after a stop or with another status is taken
        // out of the reply and dropped.
        const QByteArray data = reply->readAll();
        if (stop != Stop::none || status() != 200 || data.isEmpty()) return;
        const auto size = static_cast<std::uint64_t>(data.size());
        // Written never exceeds file.bytes, so the subtraction cannot wrap. With 8342 bytes
        // expected and 8000 written, a block of 342 is accepted and one of 343 stops the transfer
        // before anything of it is written.
        if (size > file.bytes - written) {
            halt(Stop::wrongSize);
            return;
        }
        if (out.write(data) != data.size()) {
            halt(Stop::writeFailed);
            return;
        }
        written += size;
        progress(static_cast<double>(written) / static_cast<double>(file.bytes));
    };
    QTimer poll;
    // The timer fires inside the event loop below, on the same thread as the reply's callbacks, so
    // stop and written need no lock.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cancelled.load(std::memory_order_acquire)) halt(Stop::cancelled);
    });
    poll.start(cancelPollMs);
    // A reply that has already finished would never quit a loop entered afterwards, and the wait
    // would not end.
    if (!reply->isFinished()) loop.exec();
    poll.stop();

    // QFile buffers its writes, so a full disk can show up only at this point. The digest below
    // reads the file by name and needs the bytes out of the buffer.
    const bool flushed = out.flush();
    out.close();
    // Reading the flag again catches a cancel that came after the last poll; it takes precedence
    // over every other outcome.
    if (stop == Stop::cancelled || cancelled.load(std::memory_order_acquire))
        return fail(InstallFailure{ModelDownload::Cancelled{}});
    if (stop == Stop::writeFailed || !flushed) return fail(platform(out.errorString().toStdString()));
    if (stop == Stop::wrongSize) return fail(InstallFailure{DownloadError::corrupted(fileName(entry, file))});
    if (stop == Stop::redirectRefused) return fail(InstallFailure{DownloadError::server(refusedStatus)});
    const std::optional<int> code = status();
    const HttpError error = reply->error();
    // Tested before the reply's error, so a 404 is reported as the server's answer and not as a
    // general network failure.
    if (code && *code != 200) return fail(InstallFailure{DownloadError::server(*code)});
    if (reply->overLimit()) return fail(InstallFailure{DownloadError::corrupted(fileName(entry, file))});
    // Only the transfer time-out cancels a reply that was not cancelled here; it reads as one.
    if (error == HttpError::operationCanceled) return fail(platform(describe(HttpError::timeout)));
    if (error != HttpError::none) return fail(platform(describe(error)));
    // The reply ended without an error and without any HTTP status, which is reported as status 0.
    if (!code) return fail(InstallFailure{DownloadError::server(0)});
    // Catches a body that ended early: the callbacks stop only an excess or a wrong announced
    // length.
    if (written != file.bytes) return fail(InstallFailure{DownloadError::corrupted(fileName(entry, file))});
    // Hashing reads the whole file again, so it comes last, after the cheaper checks. Without a
    // published digest the size alone decides here.
    if (file.sha256) {
        auto digest = ModelDownload::sha256(temp);
        if (!digest) return fail(platform(digest.error()));
        if (*digest != *file.sha256)
            return fail(InstallFailure{DownloadError::corrupted(fileName(entry, file))});
    }
    return Unit{};
}

}  // namespace

std::optional<std::string> ModelDownload::message(const ModelDownload::Failure& failure) {
    if (std::holds_alternative<Cancelled>(failure)) return std::nullopt;
    if (const auto* error = std::get_if<DownloadError>(&failure)) return error->description();
    // The other two alternatives have returned by now, so this get cannot throw.
    return std::get<PlatformError>(failure).description;
}

bool ModelDownload::isAllowedUrl(const QUrl& url, bool allowLoopbackHttp) {
    // An empty host or a user part in front of the host is refused for every scheme, before the
    // scheme is looked at.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return allowLoopbackHttp && scheme == QLatin1String("http") && isLiteralLoopback(url.host());
}

// Takes one name off the front per round. For "a/../b" the first round accepts "a" and the second
// meets ".." and refuses; "a/" is refused because the part after its slash is empty.
bool ModelDownload::isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    while (true) {
        const auto slash = path.find('/');
        // When no slash is left, the length is npos and substr gives the rest of the path.
        const std::string_view part = path.substr(0, slash);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

std::optional<std::string> ModelDownload::validate(const ModelLibrary::Entry& entry, bool allowLoopbackHttp) {
    if (!isSafeRelativePath(entry.installedName) || entry.installedName.find('/') != std::string::npos)
        return "the installed name is not one plain name";
    if (entry.files.empty()) return "the model has no files";
    // One file with an empty path means the installed item is that file itself; in every other
    // case the installed name is a folder and each file needs a path inside it.
    const bool single = entry.files.size() == 1 && entry.files.front().path.empty();
    std::set<std::string> paths;
    for (const auto& file : entry.files) {
        if (!single && !isSafeRelativePath(file.path)) return "a file's place is not a plain relative path";
        // Two equal paths would make the second rename in stage replace the first file. Paths are
        // compared as exact strings.
        if (!paths.insert(file.path).second) return "two files share one place";
        // Progress divides by this size and by the total, so zero has to be refused before any
        // transfer.
        if (file.bytes == 0) return "a file has no size";
        if (file.sha256 && !isLowerHexDigest(*file.sha256))
            return "a digest is not 64 lowercase hexadecimal digits";
        if (!isAllowedUrl(QUrl(QString::fromStdString(file.url), QUrl::StrictMode), allowLoopbackHttp))
            return "a file's address is not an allowed https address";
    }
    return std::nullopt;
}

Result<std::string, std::string> ModelDownload::sha256(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::error_code(errno, std::generic_category()).message());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    std::string error;
    std::vector<char> chunk(digestChunk);
    while (error.empty()) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            // A signal interrupted the read before any data came, so the same read is tried again.
            if (errno == EINTR) continue;
            error = std::error_code(errno, std::generic_category()).message();
        } else if (n == 0) {
            break;
        } else {
            // A read may return less than a full chunk, so only the first n bytes count; the rest
            // of the buffer is left from earlier rounds.
            digest.addData(QByteArrayView(chunk.data(), n));
        }
    }
    ::close(fd);
    if (!error.empty()) return fail(std::move(error));
    return digest.result().toHex().toStdString();
}

fs::path ModelDownload::targetPath(const ModelLibrary::Entry& entry, const fs::path& folder) {
    return folder / entry.installedName;
}

fs::path ModelDownload::stagingPath(const ModelLibrary::Entry& entry, const fs::path& folder) {
    return folder / (entry.installedName + ".partial");
}

fs::path ModelDownload::downloadPath(const ModelLibrary::Entry& entry, const fs::path& folder) {
    return folder / (entry.installedName + ".download");
}

// The installed item is not touched. Staging may be a file or a folder, and remove_all handles
// both; a name that does not exist is no error.
void ModelDownload::discard(const ModelLibrary::Entry& entry, const fs::path& folder) {
    std::error_code ec;
    // remove_all deletes a symbolic link itself, never what it points to.
    fs::remove_all(stagingPath(entry, folder), ec);
    fs::remove(downloadPath(entry, folder), ec);
}

Result<Unit, ModelDownload::Failure> ModelDownload::stage(const ModelLibrary::Entry& entry,
                                                          const fs::path& folder, const Progress& progress,
                                                          const std::atomic<bool>& cancelled,
                                                          const Options& options) {
    // This comes before any path is built from the entry, because the names go into removals and
    // renames below.
    if (auto problem = validate(entry, options.allowLoopbackHttp)) return fail(platform(*problem));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(platform(ec));

    discard(entry, folder);
    // Its destructor runs on every return below, so no error path has to clean up by itself. It
    // holds references to the parameters, which outlive it.
    struct Cleanup {
        const ModelLibrary::Entry& entry;
        const fs::path& folder;
        bool keepStaging = false;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove(downloadPath(entry, folder), ignored);
            if (!keepStaging) fs::remove_all(stagingPath(entry, folder), ignored);
        }
    } cleanup{entry, folder};

    const fs::path staging = stagingPath(entry, folder);
    const fs::path temp = downloadPath(entry, folder);
    // For a single file, staging becomes that file through the rename below; otherwise it is a
    // folder that has to exist first.
    const bool single = entry.files.size() == 1 && entry.files.front().path.empty();
    if (!single) {
        fs::create_directory(staging, ec);
        if (ec) return fail(platform(ec));
    }

    // Cookies a server sets pass to the download's later requests, as a browser's would.
    auto network = Http::open({.cookies = true});
    if (!network) return fail(platform("не загрузилась сетевая библиотека"));
    const double total = static_cast<double>(entry.totalBytes());
    double done = 0;
    for (const auto& file : entry.files) {
        // Covers a cancel between two files, before another request is sent.
        if (cancelled.load(std::memory_order_acquire)) return fail(InstallFailure{Cancelled{}});
        const double weight = static_cast<double>(file.bytes);
        auto fetched = fetch(
            **network, entry, file, temp,
            [&](double fraction) {
                // Files count by their bytes. For sizes 8342 and 248007048, half of the second
                // file gives (8342 + 124003524) / 248015390, about 0.5. The outer min keeps
                // rounding from passing 1.
                progress(std::min((done + std::clamp(fraction, 0.0, 1.0) * weight) / total, 1.0));
            },
            cancelled, options);
        if (!fetched) return fail(fetched.error());

        const fs::path destination = single ? staging : staging / file.path;
        // A file's path may name subfolders that do not exist yet; folders already there are no
        // error.
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return fail(platform(ec));
        // Moving the file away frees the temporary name for the next one. Only a file that passed
        // the checks in fetch gets this far.
        fs::rename(temp, destination, ec);
        if (ec) return fail(platform(ec));
        done += weight;
        progress(std::min(done / total, 1.0));
    }
    if (cancelled.load(std::memory_order_acquire)) return fail(InstallFailure{Cancelled{}});
    // Size and digest say the bytes arrived as sent; only the reader says they are a model
    // (a file without a published digest may be anything of the right size).
    if (options.check) {
        std::vector<fs::path> files;
        // Same order as entry.files, and the paths are those in staging, not the final ones.
        for (const auto& file : entry.files) files.push_back(single ? staging : staging / file.path);
        if (const auto problem = options.check(files)) {
            if (Log::enabled()) Log::print("models: " + entry.installedName + " does not open: " + *problem);
            // The check judges the files together, so for several files no single one can be
            // blamed and the model's name is given.
            return fail(InstallFailure{DownloadError::corrupted(single ? fileName(entry, entry.files.front())
                                                                       : entry.installedName)});
        }
    }
    // The check may take a while, so the flag is read once more before the staging item is kept.
    if (cancelled.load(std::memory_order_acquire)) return fail(InstallFailure{Cancelled{}});
    cleanup.keepStaging = true;
    return Unit{};
}

Result<Unit, ModelDownload::Failure> ModelDownload::commit(const ModelLibrary::Entry& entry,
                                                           const fs::path& folder) {
    const fs::path staging = stagingPath(entry, folder);
    const fs::path target = targetPath(entry, folder);
    const fs::path aside = folder / (entry.installedName + ".old");
    std::error_code ec;
    // symlink_status looks at the name itself, so a link that leads nowhere still counts as
    // present, here and for the target below.
    if (!fs::exists(fs::symlink_status(staging, ec))) return fail(platform("the downloaded files are gone"));

    // With nothing installed there is nothing to preserve, and a plain rename is enough.
    if (!fs::exists(fs::symlink_status(target, ec))) {
        fs::rename(staging, target, ec);
        if (ec) {
            discard(entry, folder);
            return fail(platform(ec));
        }
        return Unit{};
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // The staging name now holds the earlier installation.
        fs::remove_all(staging, ec);
        return Unit{};
    }
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    // EINVAL and ENOSYS say that the exchange is not supported here, which the slower way below
    // can handle. Any other error ends the commit with the target unchanged.
    if (error != EINVAL && error != ENOSYS) {
        discard(entry, folder);
        return fail(errnoFailure(error));
    }
    // No exchange on this file system: the old item steps aside, the new one moves in, and
    // the old one comes back if that fails.
    fs::remove_all(aside, ec);
    // The old name was cleared just before because a folder cannot be renamed onto one that is not
    // empty.
    fs::rename(target, aside, ec);
    if (ec) {
        discard(entry, folder);
        return fail(platform(ec));
    }
    fs::rename(staging, target, ec);
    if (ec) {
        // A separate code keeps ec intact, so the report names the move that failed and not the
        // attempt to undo it.
        std::error_code ignored;
        fs::rename(aside, target, ignored);
        discard(entry, folder);
        return fail(platform(ec));
    }
    // The earlier installation goes only now that the new one is in place; a failure to delete it
    // does not undo the success.
    fs::remove_all(aside, ec);
    return Unit{};
}

}  // namespace orvane
