#pragma once

#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/base/result.h"
#include "platform/net/http.h"

namespace orvane {

// A finished sentence for the user, shown as it stands.
struct StickerFailure {
    std::string message;
    bool operator==(const StickerFailure&) const = default;
};
// A failure of the network or the file system, in our own words: never a request address,
// which may carry the bot token. Shown after "Не скачалось: ".
struct PlatformFailure {
    enum class Cause {
        network,    // no answer, or none in time; a redirect that was not followed
        cutOff,     // the answer began and did not arrive whole
        malformed,  // the answer's head cannot be used
    };
    std::string description;
    Cause cause = Cause::network;
    bool operator==(const PlatformFailure&) const = default;
};
using StickerError = std::variant<StickerFailure, PlatformFailure>;

// The user's text of an error: the sentence itself, or "Не скачалось: " and the description.
std::string describe(const StickerError& error);

// "localhost" or a loopback address: the only hosts plain http may reach.
bool isLoopbackHost(const QString& host);

// Plain GET requests of the sticker clients. Each is made on the program's one network thread,
// through the one network manager every pack shares, while the calling thread waits for its
// answer. Bodies are held in memory and capped while they stream in.
class StickerHttp {
public:
    static constexpr std::chrono::milliseconds defaultRequestDeadline{60000};

    struct Options {
        std::chrono::milliseconds connectTimeout{15000};
        // The longest stretch without a byte arriving.
        std::chrono::milliseconds transferTimeout{30000};
        // The largest JSON reply.
        std::size_t maxReplyBytes = 1024 * 1024;
        // The longest a request may take from start to its last byte, however steadily its
        // bytes come, so that a server dripping an answer cannot hold a pack for good.
        std::chrono::milliseconds requestDeadline{defaultRequestDeadline};
    };

    struct Response {
        int status = 0;  // 0 when the answer was not HTTP
        std::optional<std::string> retryAfter;
        std::string body;
        bool tooBig = false;  // the body passed the cap and the transfer was stopped
    };

    // Used from one thread at a time, never the network thread. `cancelled`, when given, is
    // watched during transfers and waits.
    StickerHttp(Options options, std::shared_ptr<const std::atomic<bool>> cancelled = {});
    ~StickerHttp();
    StickerHttp(const StickerHttp&) = delete;
    StickerHttp& operator=(const StickerHttp&) = delete;

    const Options& options() const { return options_; }

    // https, or plain http to a loopback host; with a host and no user part.
    static bool isAllowed(const QUrl& url);

    // One GET, following allowed redirects. A body past `cap` bytes stops the transfer; the
    // network layer holds no more than that for it. A transfer that does not finish (cut off,
    // past the deadline, a broken length) is a failure, never a response with part of a body.
    Result<Response, PlatformFailure> get(const QUrl& url, std::size_t cap);

    // How long to wait before asking again: only after 429 or 503; "Retry-After" in seconds,
    // else 2; clamped to 0.5…10.
    static std::optional<double> retryAfter(const Response& response);

    // A sticker file: at most one retry after its wait, status 200 with a body of at most
    // `cap` bytes.
    Result<std::string, StickerError> fetch(const QUrl& url, std::size_t cap);

    // Waits on the monotonic clock; false when cancelled meanwhile.
    bool sleep(double seconds);
    bool cancelled() const;

private:
    Options options_;
    std::shared_ptr<const std::atomic<bool>> cancelled_;
};

}  // namespace orvane
