#include "platform/defaults/json_file_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "core/base/json.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/regular_file.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace {

// A defaults file is a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxFileBytes = 64 << 20;

std::string localTimeStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// The n-th candidate name beside `path` for a file kept for diagnosis.
std::string asideName(const std::filesystem::path& path, int n) {
    const std::string base = path.string() + ".unreadable-" + localTimeStamp();
    return n == 1 ? base : base + "-" + std::to_string(n);
}

// Renames `path` to a name no other file has; no value when that failed (`why` says why).
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string& why) {
    for (int n = 1; n <= 100; ++n) {
        const std::string candidate = asideName(path, n);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), candidate.c_str()) == 0) return std::filesystem::path(candidate);
        why = std::strerror(errno);
        return std::nullopt;
    }
    why = "no free name";
    return std::nullopt;
}

// Writes `bytes` (the file as read) to a new file of a name no other file has, leaving `path`
// in place until a save replaces it; no value when that failed (`why` says why).
std::optional<std::filesystem::path> copyAside(const std::filesystem::path& path, std::string_view bytes,
                                               std::string& why) {
    for (int n = 1; n <= 100; ++n) {
        const std::string candidate = asideName(path, n);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            why = std::strerror(errno);
            return std::nullopt;
        }
        std::string_view rest = bytes;
        bool ok = true;
        while (ok && !rest.empty()) {
            const ssize_t w = ::write(fd, rest.data(), rest.size());
            if (w < 0 && errno == EINTR) continue;
            if (w < 0)
                ok = false;
            else
                rest.remove_prefix(static_cast<std::size_t>(w));
        }
        if (ok && ::fsync(fd) != 0) ok = false;
        if (!ok) why = std::strerror(errno);
        if (::close(fd) != 0 && ok) {
            ok = false;
            why = std::strerror(errno);
        }
        if (ok) return std::filesystem::path(candidate);
        ::unlink(candidate.c_str());
        return std::nullopt;
    }
    why = "no free name";
    return std::nullopt;
}

void logLine(const std::string& line) {
    if (Log::enabled()) Log::print(line);
}

}  // namespace

std::filesystem::path JsonFileDefaults::defaultPath() {
    return Paths::shared().config / "Orvane" / "defaults.json";
}

JsonFileDefaults::JsonFileDefaults(std::filesystem::path path, JsonFileDefaultsOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    load();
    writer_ = std::thread([this] { writerLoop(); });
}

JsonFileDefaults::~JsonFileDefaults() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
    flush();
}

void JsonFileDefaults::load() {
    const std::string fileName = path_.filename().string();
    if (const int n = removeStaleTemporaryFiles(path_.parent_path(),
                                                [&](std::string_view target) { return target == fileName; }))
        logLine("defaults: removed " + std::to_string(n) + " temporary file(s) left by an interrupted save");

    RegularFileRead r = readRegularFile(path_, kMaxFileBytes);
    if (r.state == RegularFileRead::State::missing) return;
    std::string reason = r.reason;
    if (r.state == RegularFileRead::State::read) {
        // Each value is parsed on its own, so one that does not parse costs only its key.
        auto members = splitJsonObject(r.bytes);
        if (!members) {
            reason = members.error().message;
        } else {
            Json object = Json::object();
            std::vector<DefaultsDocument::Dropped> unparsed;
            for (const JsonMember& m : *members) {
                if (auto v = parseJson(m.value)) {
                    object[m.key] = std::move(v).value();
                } else {
                    object.erase(m.key);  // an earlier member of the same key does not stand in
                    unparsed.push_back({m.key, JsonError{"$." + m.key, v.error().message}});
                }
            }
            DefaultsDocument doc = std::move(decodeDefaultsDocumentLeniently(object)).value();
            doc.dropped.insert(doc.dropped.begin(), unparsed.begin(), unparsed.end());
            values_ = std::move(doc.values);
            if (!doc.dropped.empty()) keepPartlyRead(r.bytes, doc.dropped);
            return;
        }
    }
    std::string why;
    movedAside_ = moveAside(path_, why);
    if (!movedAside_) writable_ = false;
    if (movedAside_) {
        logLine("defaults: cannot read " + path_.string() + " (" + reason + "); moved it to " +
                movedAside_->string() + " and started with empty defaults");
    } else {
        logLine("defaults: cannot read " + path_.string() + " (" + reason + ") and cannot move it aside (" +
                why + "); changes will not be saved");
    }
}

void JsonFileDefaults::keepPartlyRead(std::string_view bytes,
                                      const std::vector<DefaultsDocument::Dropped>& dropped) {
    for (const auto& d : dropped)
        logLine("defaults: dropped the value of \"" + d.key + "\" in " + path_.string() + " (" +
                d.error.describe() + ")");
    // The file as it was stays beside it for diagnosis; the values read are written back
    // without the dropped ones, so the next launch reads it cleanly.
    std::string why;
    movedAside_ = copyAside(path_, bytes, why);
    if (movedAside_) {
        ++generation_;
        logLine("defaults: kept the file as read in " + movedAside_->string());
    } else {
        writable_ = false;
        logLine("defaults: cannot keep a copy of " + path_.string() + " (" + why +
                "); changes will not be saved");
    }
}

std::optional<DefaultsValue> JsonFileDefaults::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool JsonFileDefaults::set(std::string_view key, DefaultsValue value) {
    if (!isStorableDefaultsKey(key) || !value.isStorable()) return false;
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it != values_.end() && it->second == value) return true;
        values_.insert_or_assign(std::string(key), std::move(value));
        ++generation_;
    }
    wake_.notify_all();
    return true;
}

void JsonFileDefaults::remove(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return;
        values_.erase(it);
        ++generation_;
    }
    wake_.notify_all();
}

DefaultsValue::Dictionary JsonFileDefaults::allValues() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool JsonFileDefaults::synchronize() { return flush(); }

bool JsonFileDefaults::flush() {
    std::lock_guard writing(writeMutex_);
    DefaultsValue::Dictionary snapshot;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (generation_ == savedGeneration_) return true;
        if (!writable_) {
            failedGeneration_ = generation_;
            return false;
        }
        snapshot = values_;
        generation = generation_;
    }
    // Encoding and disk work happen outside the value lock so readers never wait on a sync.
    Result<Unit, std::string> written = fail(std::string("encode failed"));
    try {
        const std::string text = encodeDefaultsDocument(snapshot).dump(2) + "\n";
        written = writeFileAtomically(path_, text, options_.beforeRename);
    } catch (const Json::exception& e) {
        // Stored values are checked on the way in; this guards the file against a missed case.
        written = fail(std::string("encode: ") + e.what());
    }
    SaveFailure onFailure;
    {
        std::lock_guard lock(mutex_);
        if (written) {
            savedGeneration_ = generation;
            return true;
        }
        failedGeneration_ = generation;
        onFailure = onSaveFailure_;
    }
    const std::string& error = written.error();
    if (Log::enabled()) Log::print("defaults: cannot save " + path_.string() + ": " + error);
    // The error names the step that failed before the system's description.
    const auto colon = error.rfind(": ");
    if (onFailure) onFailure(colon == std::string::npos ? error : error.substr(colon + 2));
    return false;
}

void JsonFileDefaults::setSaveFailure(SaveFailure onFailure) {
    std::lock_guard lock(mutex_);
    onSaveFailure_ = std::move(onFailure);
}

void JsonFileDefaults::writerLoop() {
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, options_.coalesceSeconds)));
    std::unique_lock lock(mutex_);
    for (;;) {
        // A failed write is retried only after a further change, not in a loop.
        wake_.wait(lock, [&] {
            return stopping_ || (generation_ != savedGeneration_ && generation_ != failedGeneration_);
        });
        if (stopping_) return;
        wake_.wait_for(lock, delay, [&] { return stopping_; });
        if (stopping_) return;  // the destructor writes
        lock.unlock();
        flush();
        lock.lock();
    }
}

}  // namespace orvane
