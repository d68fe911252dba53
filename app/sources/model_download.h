#pragma once

#include <QUrl>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/sources/model_library.h"
#include "core/base/result.h"

namespace orvane {

// Bringing one model's files onto the computer: fetching over Qt Network, checking size and
// digest before anything else reads a file, gathering the files in the staging item, and
// putting the staging item in place. `stage` runs off the main thread; `commit` runs on the
// main thread, so that a cancel or remove there is never overtaken by the final move.
class ModelDownload {
public:
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    // A failure described by the platform: the network, a time-out, a file operation.
    struct PlatformError {
        std::string description;
        bool operator==(const PlatformError&) const = default;
    };
    using Failure = std::variant<Cancelled, ModelLibrary::DownloadError, PlatformError>;
    // The user's text; none for a cancellation.
    static std::optional<std::string> message(const Failure& failure);

    struct Options {
        bool allowLoopbackHttp = false;
        std::chrono::milliseconds transferTimeout{30000};
        // Opens the staged files with the model's reader (`ModelLibrary::Settings::check`).
        std::function<std::optional<std::string>(const std::vector<std::filesystem::path>&)> check;
    };

    // https with a host and no user part; plain http only when allowed and only to a
    // literal loopback address (127.0.0.0/8, ::1).
    static bool isAllowedUrl(const QUrl& url, bool allowLoopbackHttp);
    // One or more "/"-separated names, none empty, "." or "..", and not absolute.
    static bool isSafeRelativePath(std::string_view path);
    // Why the entry cannot be downloaded or looked up, or none when it can.
    static std::optional<std::string> validate(const ModelLibrary::Entry& entry, bool allowLoopbackHttp);

    // The SHA-256 of a file's content as 64 lowercase hexadecimal digits, read in 4 MiB
    // chunks; the error is the platform's description.
    static Result<std::string, std::string> sha256(const std::filesystem::path& file);

    static std::filesystem::path targetPath(const ModelLibrary::Entry& entry,
                                            const std::filesystem::path& folder);
    static std::filesystem::path stagingPath(const ModelLibrary::Entry& entry,
                                             const std::filesystem::path& folder);
    static std::filesystem::path downloadPath(const ModelLibrary::Entry& entry,
                                              const std::filesystem::path& folder);

    // Called with the overall fraction 0…1, from the thread that runs `stage`.
    using Progress = std::function<void(double)>;

    // Fetches every file of the entry, in order, into a fresh staging item in `folder`.
    // Each file must arrive with status 200, exactly its catalogue size and, where the
    // catalogue has one, its digest; then the whole must open with `options.check`, or the
    // model is corrupted. On any failure or cancellation the staging item and
    // the file being fetched are deleted; an installed item is never touched. Needs the
    // Qt application to exist; runs its own event loop on the calling thread.
    static Result<Unit, Failure> stage(const ModelLibrary::Entry& entry, const std::filesystem::path& folder,
                                       const Progress& progress, const std::atomic<bool>& cancelled,
                                       const Options& options);

    // Puts the staging item in place of the installed one: an atomic exchange where the
    // file system has one, else the old item steps aside first; only then is the old item
    // deleted. On failure an earlier installation stays as it was.
    static Result<Unit, Failure> commit(const ModelLibrary::Entry& entry,
                                        const std::filesystem::path& folder);

    // Deletes the staging item and the file being fetched, ignoring failures.
    static void discard(const ModelLibrary::Entry& entry, const std::filesystem::path& folder);
};

}  // namespace orvane
