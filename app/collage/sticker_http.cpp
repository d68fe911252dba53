#include "app/collage/sticker_http.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <mutex>
#include <set>

#include "app/sources/redirect_rule.h"

namespace orvane {

namespace {

// How often a transfer or a wait looks at the cancel flag.
constexpr int pollMs = 20;
constexpr int maxRedirects = 5;

// The one thread on which every sticker request is made, through one network manager that
// both clients and every pack share and that lives, like the thread, for the process. Qt ends a
// request's objects on its own HTTP thread with queued calls; a manager destroyed just after a
// request ended stopped that thread before they ran, and lost them.
class NetworkThread {
public:
    // Runs `work` there with the shared network, or none when it cannot be opened; false once
    // the thread has stopped.
    static bool post(std::function<void(Http*)> work) { return shared().send(std::move(work)); }

private:
    NetworkThread() {
        thread_.setObjectName(QStringLiteral("orvane.net"));
        // The thread object answers to the application's thread, not to the download that
        // happened to start it and will end.
        if (const auto* app = QCoreApplication::instance()) thread_.moveToThread(app->thread());
        context_.moveToThread(&thread_);
        thread_.start();
        // Stopped with the application, whose downloads have ended by then.
        qAddPostRoutine(&NetworkThread::stop);
    }

    static NetworkThread& shared() {
        // Never destroyed, nor is the network manager: a running thread must not be.
        static NetworkThread* const thread = new NetworkThread();
        return *thread;
    }

    bool send(std::function<void(Http*)> work) {
        // Sent before a stop marks the thread stopped, work runs before the thread ends.
        std::lock_guard lock(mutex_);
        // Without an application Qt delivers nothing to the thread.
        if (stopped_ || !QCoreApplication::instance()) return false;
        QMetaObject::invokeMethod(
            &context_,
            [this, work = std::move(work)] {
                if (!network_) {
                    // Nothing of a request is kept: no cookies, no cache. A failure is tried
                    // again at the next request.
                    auto opened = Http::open({.cookies = false});
                    if (opened) network_ = std::move(*opened);
                }
                work(network_.get());
            },
            Qt::QueuedConnection);
        return true;
    }

    static void stop();

    QThread thread_;
    QObject context_;
    std::mutex mutex_;
    bool stopped_ = false;
    // Only the network thread reaches it.
    std::unique_ptr<Http> network_;
};

// One GET on the network thread, from its start to the answer handed to the waiting caller.
class Transfer final : public QObject {
public:
    using Answer = Result<StickerHttp::Response, PlatformFailure>;

    static void start(Http& network, const QUrl& url, std::size_t cap, const StickerHttp::Options& options,
                      std::shared_ptr<const std::atomic<bool>> cancelled, std::promise<Answer>& promise) {
        auto* transfer = new Transfer(url, cap, std::move(cancelled), promise);
        transfer->begin(network, options);
    }

    // Ends every transfer still running: the thread is about to stop.
    static void haltAll() {
        const auto running = live();
        for (Transfer* transfer : running) transfer->halt(Stop::cancelled);
    }

private:
    enum class Stop { none, cancelled, tooBig, connectTimeout, deadline, redirectRefused, badLength };

    Transfer(const QUrl& url, std::size_t cap, std::shared_ptr<const std::atomic<bool>> cancelled,
             std::promise<Answer>& promise)
        : url_(url), cap_(cap), cancelled_(std::move(cancelled)), promise_(&promise) {
        live().insert(this);
    }
    ~Transfer() override { live().erase(this); }

    // Only the network thread reaches it.
    static std::set<Transfer*>& live() {
        static std::set<Transfer*> running;
        return running;
    }

    bool cancelled() const { return cancelled_ && cancelled_->load(std::memory_order_acquire); }

    void begin(Http& network, const StickerHttp::Options& options) {
        reply_ = network.get({.url = url_,
                              .maxRedirects = maxRedirects,
                              .transferTimeout = options.transferTimeout,
                              .headers = {},
                              .maxBodyBytes = cap_});
        reply_->finished = [this] { finish(); };
        RedirectRule::guard(
            *reply_, url_,
            [this] {
                if (stop_ == Stop::none) stop_ = Stop::redirectRefused;
            },
            &StickerHttp::isAllowed);
        reply_->redirected = [this, follow = std::move(reply_->redirected)](const QUrl& to) {
            ++redirects_;
            follow(to);
        };
        reply_->metaDataChanged = [this] {
            answered_ = true;
            // A length that is no number of bytes leaves no way to tell a whole body from a cut one.
            if (reply_->rawHeader("Content-Length") && !reply_->contentLength()) halt(Stop::badLength);
        };
        reply_->readyRead = [this] {
            answered_ = true;
            const QByteArray data = reply_->readAll();
            if (stop_ != Stop::none) return;
            if (response_.body.size() + static_cast<std::size_t>(data.size()) > cap_) {
                halt(Stop::tooBig);
                return;
            }
            response_.body.append(data.constData(), static_cast<std::size_t>(data.size()));
        };
        const auto timerMs = [](std::chrono::milliseconds ms) {
            return static_cast<int>(std::clamp<std::int64_t>(ms.count(), 1, 3600000));
        };
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (cancelled()) halt(Stop::cancelled);
        });
        poll_.start(pollMs);
        connectTimer_.setSingleShot(true);
        connect(&connectTimer_, &QTimer::timeout, this, [this] {
            if (!answered_) halt(Stop::connectTimeout);
        });
        connectTimer_.start(timerMs(options.connectTimeout));
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { halt(Stop::deadline); });
        deadline_.start(timerMs(options.requestDeadline));
        if (reply_->isFinished()) finish();
    }

    void halt(Stop why) {
        if (stop_ == Stop::none) stop_ = why;
        if (!done_) reply_->abort();
    }

    void finish() {
        if (done_) return;
        done_ = true;
        poll_.stop();
        connectTimer_.stop();
        deadline_.stop();
        Answer answer = conclude();
        // Not now: this runs inside a signal of the reply.
        deleteLater();
        // Last: the caller goes on, and the promise with it, as soon as this is set.
        promise_->set_value(std::move(answer));
    }

    Answer conclude() {
        if (reply_->overLimit() && stop_ == Stop::none) stop_ = Stop::tooBig;
        switch (stop_) {
            case Stop::cancelled:
                return fail(PlatformFailure{"загрузка прервана"});
            case Stop::connectTimeout:
            case Stop::deadline:
                return fail(PlatformFailure{"сервер не ответил вовремя"});
            case Stop::redirectRefused:
                return fail(PlatformFailure{"сервер перенаправил запрос не туда"});
            case Stop::badLength:
                return fail(
                    PlatformFailure{"сервер прислал ответ неверной длины", PlatformFailure::Cause::malformed});
            case Stop::tooBig:
                response_.tooBig = true;
                response_.body.clear();
                break;
            case Stop::none:
                break;
        }
        StickerHttp::Response& response = response_;
        response.status = reply_->status().value_or(0);
        // A loop ends on no answer of its own past its last redirect (Qt then reports the status 100).
        if (!response.tooBig && redirects_ > 0 && (response.status < 200 || response.status >= 300))
            return fail(PlatformFailure{describe(HttpError::tooManyRedirects)});
        if (!response.tooBig && response.status > 0 && response.status < 200)
            return fail(PlatformFailure{"сервер прислал непонятный ответ", PlatformFailure::Cause::malformed});
        if (const HttpError error = reply_->error(); error != HttpError::none && !response.tooBig) {
            if (response.status == 0 || error == HttpError::operationCanceled || error == HttpError::timeout)
                return fail(PlatformFailure{describe(error)});
            // Redirects Qt would not follow: a loop, another scheme.
            if (response.status >= 300 && response.status < 400)
                return fail(PlatformFailure{
                    describe(error == HttpError::tooManyRedirects ? error : HttpError::insecureRedirect)});
            // An error status is an answer with its body, unless the transfer itself broke off; past
            // a success status any error means the body did not come whole: cut off, or not to be
            // decoded.
            if (static_cast<int>(error) < 100)
                return fail(PlatformFailure{"сервер оборвал ответ", PlatformFailure::Cause::cutOff});
            if (response.status < 400)
                return fail(
                    PlatformFailure{"сервер прислал испорченный ответ", PlatformFailure::Cause::malformed});
        }
        // What remained after the last readyRead.
        const QByteArray rest = response.tooBig ? QByteArray() : reply_->readAll();
        if (response.body.size() + static_cast<std::size_t>(rest.size()) > cap_) {
            response.tooBig = true;
            response.body.clear();
        } else {
            response.body.append(rest.constData(), static_cast<std::size_t>(rest.size()));
        }
        // A close before the told length can end a reply without an error; the length is the body's
        // own only when nothing was decoded from it.
        const auto told = reply_->contentLength();
        const auto coding = reply_->rawHeader("Content-Encoding");
        const bool plain = !coding || coding->trimmed().isEmpty() || coding->trimmed().toLower() == "identity";
        if (!response.tooBig && told && plain && response.body.size() != *told)
            return fail(PlatformFailure{"сервер оборвал ответ", PlatformFailure::Cause::cutOff});
        if (const auto wait = reply_->rawHeader("Retry-After")) response.retryAfter = wait->toStdString();
        return std::move(response);
    }

    QUrl url_;
    std::size_t cap_ = 0;
    std::shared_ptr<const std::atomic<bool>> cancelled_;
    std::promise<Answer>* promise_;
    std::unique_ptr<HttpReply> reply_;
    QTimer poll_;
    QTimer connectTimer_;
    QTimer deadline_;
    Stop stop_ = Stop::none;
    bool answered_ = false;
    bool done_ = false;
    int redirects_ = 0;
    StickerHttp::Response response_;
};

void NetworkThread::stop() {
    NetworkThread& network = shared();
    {
        std::lock_guard lock(network.mutex_);
        if (network.stopped_) return;
        network.stopped_ = true;
    }
    // Work sent before runs first; a caller still waiting gets its answer.
    QMetaObject::invokeMethod(&network.context_, &Transfer::haltAll, Qt::BlockingQueuedConnection);
    network.thread_.quit();
    network.thread_.wait();
}

}  // namespace


bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    return isLoopbackAddress(host);
}

std::string describe(const StickerError& error) {
    if (const auto* failure = std::get_if<StickerFailure>(&error)) return failure->message;
    return "Не скачалось: " + std::get<PlatformFailure>(error).description;
}

StickerHttp::StickerHttp(Options options, std::shared_ptr<const std::atomic<bool>> cancelled)
    : options_(options), cancelled_(std::move(cancelled)) {}

StickerHttp::~StickerHttp() = default;

bool StickerHttp::cancelled() const { return cancelled_ && cancelled_->load(std::memory_order_acquire); }

bool StickerHttp::isAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

Result<StickerHttp::Response, PlatformFailure> StickerHttp::get(const QUrl& url, std::size_t cap) {
    if (!isAllowed(url)) return fail(PlatformFailure{"адрес не подходит"});
    if (cancelled()) return fail(PlatformFailure{"загрузка прервана"});

    // The caller waits for the answer, so the work may hold its locals by reference.
    std::promise<Transfer::Answer> promise;
    std::future<Transfer::Answer> answer = promise.get_future();
    const bool posted = NetworkThread::post([&](Http* network) {
        if (!network) {
            promise.set_value(fail(PlatformFailure{"не загрузилась сетевая библиотека"}));
            return;
        }
        Transfer::start(*network, url, cap, options_, cancelled_, promise);
    });
    if (!posted) return fail(PlatformFailure{"загрузка прервана"});
    return answer.get();
}

std::optional<double> StickerHttp::retryAfter(const Response& response) {
    if (response.status != 429 && response.status != 503) return std::nullopt;
    double wait = 2;
    if (response.retryAfter) {
        std::string_view text = *response.retryAfter;
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(value))
            wait = value;
    }
    return std::clamp(wait, 0.5, 10.0);
}

Result<std::string, StickerError> StickerHttp::fetch(const QUrl& url, std::size_t cap) {
    auto response = get(url, cap);
    if (!response) return fail(StickerError{response.error()});
    if (const auto wait = retryAfter(*response)) {
        if (!sleep(*wait)) return fail(StickerError{PlatformFailure{"загрузка прервана"}});
        response = get(url, cap);
        if (!response) return fail(StickerError{response.error()});
    }
    if (response->status == 200 && (response->tooBig || !response->body.empty())) {
        if (response->tooBig) return fail(StickerError{StickerFailure{"Слишком большой файл стикера"}});
        return std::move(response->body);
    }
    return fail(StickerError{StickerFailure{"Не отдался файл стикера (HTTP " +
                                            std::to_string(response->status) + ") — попробуйте ещё раз"}});
}

bool StickerHttp::sleep(double seconds) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::max(seconds, 0.0)));
    while (std::chrono::steady_clock::now() < until) {
        if (cancelled()) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        QThread::msleep(static_cast<unsigned long>(std::clamp<std::int64_t>(left.count(), 1, pollMs)));
    }
    return !cancelled();
}

}  // namespace orvane
