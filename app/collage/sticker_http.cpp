#include "app/collage/sticker_http.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/sources/redirect_rule.h"

namespace orvane {

namespace {

// How often a transfer or a wait looks at the cancel flag.
constexpr int pollMs = 20;
constexpr int maxRedirects = 5;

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

    if (!network_) {
        // Nothing of a request is kept between runs: no cookies.
        auto opened = Http::open({.cookies = false});
        if (!opened) return fail(PlatformFailure{"не загрузилась сетевая библиотека"});
        network_ = std::move(*opened);
    }
    const std::unique_ptr<HttpReply> reply = network_->get({.url = url,
                                                            .maxRedirects = maxRedirects,
                                                            .transferTimeout = options_.transferTimeout,
                                                            .headers = {},
                                                            .maxBodyBytes = cap});
    enum class Stop { none, cancelled, tooBig, connectTimeout, deadline, redirectRefused, badLength };
    Stop stop = Stop::none;
    bool answered = false;
    Response response;
    auto halt = [&](Stop why) {
        if (stop == Stop::none) stop = why;
        reply->abort();
    };
    auto status = [&] { return reply->status().value_or(0); };

    QEventLoop loop;
    reply->finished = [&] { loop.quit(); };
    RedirectRule::guard(
        *reply, url,
        [&] {
            if (stop == Stop::none) stop = Stop::redirectRefused;
        },
        &StickerHttp::isAllowed);
    int redirects = 0;
    reply->redirected = [&redirects, follow = std::move(reply->redirected)](const QUrl& to) {
        ++redirects;
        follow(to);
    };
    reply->metaDataChanged = [&] {
        answered = true;
        // A length that is no number of bytes leaves no way to tell a whole body from a cut one.
        if (reply->rawHeader("Content-Length") && !reply->contentLength()) halt(Stop::badLength);
    };
    reply->readyRead = [&] {
        answered = true;
        const QByteArray data = reply->readAll();
        if (stop != Stop::none) return;
        if (response.body.size() + static_cast<std::size_t>(data.size()) > cap) {
            halt(Stop::tooBig);
            return;
        }
        response.body.append(data.constData(), static_cast<std::size_t>(data.size()));
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cancelled()) halt(Stop::cancelled);
    });
    poll.start(pollMs);
    const auto timerMs = [](std::chrono::milliseconds ms) {
        return static_cast<int>(std::clamp<std::int64_t>(ms.count(), 1, 3600000));
    };
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, &loop, [&] {
        if (!answered) halt(Stop::connectTimeout);
    });
    connectTimer.start(timerMs(options_.connectTimeout));
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { halt(Stop::deadline); });
    deadline.start(timerMs(options_.requestDeadline));
    if (!reply->isFinished()) loop.exec();
    poll.stop();
    connectTimer.stop();
    deadline.stop();
    if (reply->overLimit() && stop == Stop::none) stop = Stop::tooBig;

    switch (stop) {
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
            response.tooBig = true;
            response.body.clear();
            break;
        case Stop::none:
            break;
    }
    response.status = status();
    // A loop ends on no answer of its own past its last redirect (Qt then reports the status 100).
    if (!response.tooBig && redirects > 0 && (response.status < 200 || response.status >= 300))
        return fail(PlatformFailure{describe(HttpError::tooManyRedirects)});
    if (!response.tooBig && response.status > 0 && response.status < 200)
        return fail(PlatformFailure{"сервер прислал непонятный ответ", PlatformFailure::Cause::malformed});
    if (const HttpError error = reply->error(); error != HttpError::none && !response.tooBig) {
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
    const QByteArray rest = response.tooBig ? QByteArray() : reply->readAll();
    if (response.body.size() + static_cast<std::size_t>(rest.size()) > cap) {
        response.tooBig = true;
        response.body.clear();
    } else {
        response.body.append(rest.constData(), static_cast<std::size_t>(rest.size()));
    }
    // A close before the told length can end a reply without an error; the length is the body's
    // own only when nothing was decoded from it.
    const auto told = reply->contentLength();
    const auto coding = reply->rawHeader("Content-Encoding");
    const bool plain = !coding || coding->trimmed().isEmpty() || coding->trimmed().toLower() == "identity";
    if (!response.tooBig && told && plain && response.body.size() != *told)
        return fail(PlatformFailure{"сервер оборвал ответ", PlatformFailure::Cause::cutOff});
    if (const auto wait = reply->rawHeader("Retry-After")) response.retryAfter = wait->toStdString();
    return response;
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
