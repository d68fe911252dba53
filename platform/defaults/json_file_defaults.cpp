#include "platform/defaults/json_file_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/defaults/atomic_file.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace {

// A defaults file is a few kilobytes; anything near this is not one.
constexpr off_t kMaxFileBytes = 64 << 20;

enum class ReadState { missing, read, unreadable };

struct ReadOutcome {
    ReadState state;
    std::string bytes;
    std::string reason;
};

ReadOutcome readFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {ReadState::missing, {}, {}};
        return {ReadState::unreadable, {}, std::strerror(errno)};
    }
    ReadOutcome out{ReadState::read, {}, {}};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out = {ReadState::unreadable, {}, std::strerror(errno)};
    } else if (!S_ISREG(st.st_mode)) {
        out = {ReadState::unreadable, {}, "not a regular file"};
    } else if (st.st_size > kMaxFileBytes) {
        out = {ReadState::unreadable, {}, "file too large"};
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out = {ReadState::unreadable, {}, std::strerror(errno)};
                break;
            }
            if (n == 0) break;
            out.bytes.append(buf, static_cast<std::size_t>(n));
            if (out.bytes.size() > static_cast<std::size_t>(kMaxFileBytes)) {
                out = {ReadState::unreadable, {}, "file too large"};
                break;
            }
        }
    }
    ::close(fd);
    return out;
}

std::string localTimeStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Renames `path` to a name no other file has; no value when that failed (`why` says why).
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string& why) {
    const std::string base = path.string() + ".unreadable-" + localTimeStamp();
    for (int n = 1; n <= 100; ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), candidate.c_str()) == 0) return std::filesystem::path(candidate);
        why = std::strerror(errno);
        return std::nullopt;
    }
    why = "no free name";
    return std::nullopt;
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
    ReadOutcome r = readFile(path_);
    if (r.state == ReadState::missing) return;
    std::string reason = r.reason;
    if (r.state == ReadState::read) {
        auto json = parseJson(r.bytes);
        if (!json) {
            reason = "malformed JSON";
        } else if (auto doc = decodeDefaultsDocument(json.value())) {
            values_ = std::move(doc).value();
            return;
        } else {
            reason = doc.error().describe();
        }
    }
    std::string why;
    movedAside_ = moveAside(path_, why);
    if (!movedAside_) writable_ = false;
    if (!Log::enabled()) return;
    if (movedAside_) {
        Log::print("defaults: cannot read " + path_.string() + " (" + reason + "); moved it to " +
                   movedAside_->string() + " and started with empty defaults");
    } else {
        Log::print("defaults: cannot read " + path_.string() + " (" + reason +
                   ") and cannot move it aside (" + why + "); changes will not be saved");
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

DefaultsValue::Dictionary JsonFileDefaults::dictionaryRepresentation() const {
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
    std::lock_guard lock(mutex_);
    if (written) {
        savedGeneration_ = generation;
        return true;
    }
    failedGeneration_ = generation;
    if (Log::enabled()) Log::print("defaults: cannot save " + path_.string() + ": " + written.error());
    return false;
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
